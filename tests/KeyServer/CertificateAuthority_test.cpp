// The generated CA and server certificate: what they say, that they verify,
// that they are reused, renewed or refused when they do not fit, that a CA
// cut off while it was written is finished or made anew at the next start,
// and that a lost CA is not replaced while accounts depend on it.

#include "CertificateAuthority.h"
#include "KeyServerApp.h"
#include "KeyServerHarness.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace keyserver;

namespace {

using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Returns null when the file cannot be opened or holds no PEM certificate. The FILE is closed by
// the unique_ptr deleter, which is not called for a null pointer.
CertPtr readCertificate(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    return CertPtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
}

// Verifies the server certificate for TLS server use against the CA alone.
bool verifiesAgainst(X509* server, X509* ca)
{
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    // The store holds only the CA, so the server certificate must be signed by it directly; no
    // intermediate is offered.
    X509_STORE_add_cert(store.get(), ca);
    X509_STORE_CTX_init(context.get(), store.get(), server, nullptr);
    // The SSL-server purpose also requires key usage fit for a TLS server, not just a valid
    // signature.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    // X509_verify_cert returns 1 on success, and 0 or a negative value otherwise; both count as
    // false.
    return X509_verify_cert(context.get()) == 1;
}

// Keeps only the permission bits. stat's result is ignored, so a missing path leaves the zeroed
// struct and yields 0, which fails the mode checks.
mode_t modeOf(const std::string& path)
{
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Each test runs under a fresh temporary home, with the TLS files in its tls folder.
class CertificateAuthorityTest : public AvTempHome
{
protected:
    std::string folder() const { return home() + "/tls"; }
};

TEST_F(CertificateAuthorityTest, FirstStartCreatesACaAndAServerCertificateForLoopback)
{
    CertificateAuthority authority(folder());
    std::string error;
    ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;

    CertPtr ca = readCertificate(authority.caCertificatePath());
    CertPtr server = readCertificate(authority.serverCertificatePath());
    ASSERT_TRUE(ca && server);
    EXPECT_EQ(X509_check_ca(ca.get()), 1);
    EXPECT_EQ(X509_check_ca(server.get()), 0);
    EXPECT_TRUE(verifiesAgainst(server.get(), ca.get()));
    EXPECT_EQ(X509_check_ip_asc(server.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_host(server.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_NE(X509_check_host(server.get(), "example.org", 0, 0, nullptr), 1);
    EXPECT_EQ(modeOf(authority.caKeyPath()), 0600u);
    EXPECT_EQ(modeOf(authority.serverKeyPath()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

// The second start asks for "localhost", which the first certificate already names, so both files
// must stay byte for byte the same.
TEST_F(CertificateAuthorityTest, LaterStartsReuseTheFiles)
{
    std::string error;
    ASSERT_TRUE(CertificateAuthority(folder()).ensureServerCertificate("127.0.0.1", error)) << error;
    const std::string ca = readWholeFile(folder() + "/ca.pem");
    const std::string server = readWholeFile(folder() + "/server.pem");
    ASSERT_TRUE(CertificateAuthority(folder()).ensureServerCertificate("localhost", error)) << error;
    EXPECT_EQ(readWholeFile(folder() + "/ca.pem"), ca);
    EXPECT_EQ(readWholeFile(folder() + "/server.pem"), server);
}

// A new host reissues the server certificate from the unchanged CA. The new certificate names both
// the new and the old address.
TEST_F(CertificateAuthorityTest, AnotherListenHostGetsANewServerCertificateFromTheSameCa)
{
    std::string error;
    CertificateAuthority authority(folder());
    ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;
    const std::string ca = readWholeFile(authority.caCertificatePath());
    ASSERT_TRUE(authority.ensureServerCertificate("192.0.2.10", error)) << error;
    EXPECT_EQ(readWholeFile(authority.caCertificatePath()), ca);
    CertPtr server = readCertificate(authority.serverCertificatePath());
    ASSERT_TRUE(server);
    EXPECT_EQ(X509_check_ip_asc(server.get(), "192.0.2.10", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(server.get(), "127.0.0.1", 0), 1);
    EXPECT_TRUE(verifiesAgainst(server.get(), readCertificate(authority.caCertificatePath()).get()));
}

// A valid certificate and key from another CA are copied in. The next call must see they do not
// verify against this CA and reissue them.
TEST_F(CertificateAuthorityTest, ServerCertificateOfAnotherCaIsReplaced)
{
    std::string error;
    ASSERT_TRUE(CertificateAuthority(home() + "/other").ensureServerCertificate("127.0.0.1", error)) << error;
    CertificateAuthority authority(folder());
    ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;
    ASSERT_TRUE(writeWholeFile(authority.serverCertificatePath(), readWholeFile(home() + "/other/server.pem")));
    ASSERT_TRUE(writeWholeFile(authority.serverKeyPath(), readWholeFile(home() + "/other/server-key.pem")));

    ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;
    EXPECT_TRUE(verifiesAgainst(readCertificate(authority.serverCertificatePath()).get(),
        readCertificate(authority.caCertificatePath()).get()));
}

// A corrupt CA key must make the call fail with a message and leave the key file as written, not
// replace the CA silently.
TEST_F(CertificateAuthorityTest, UnreadableCaIsReportedAndLeftAlone)
{
    std::string error;
    CertificateAuthority authority(folder());
    ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << error;
    ASSERT_TRUE(writeWholeFile(authority.caKeyPath(), "not a key"));
    EXPECT_FALSE(authority.ensureServerCertificate("127.0.0.1", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readWholeFile(authority.caKeyPath()), "not a key");
}

// The states a crash can leave while a new CA is written, made from the
// files of a real CA: each start ends with a CA whose key and certificate
// match and a server certificate it signed.
TEST_F(CertificateAuthorityTest, ACaCutOffWhileWrittenIsFinishedOrMadeAnew)
{
    std::string error;
    CertificateAuthority source(home() + "/source");
    ASSERT_TRUE(source.ensureServerCertificate("127.0.0.1", error)) << error;
    const std::string caText = readWholeFile(source.caCertificatePath());
    const std::string keyText = readWholeFile(source.caKeyPath());
    // Each row lists the files written before the start; staged names end in ".new".
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        bool keepsTheCa; // the finished CA is the staged (or the lone key's) one
    };
    // Rows 1–3 hold a whole key plus a whole certificate, or a lone key under its final name, and
    // the CA is expected to be kept. Rows 4–5 hold a staged certificate cut to 100 bytes or a lone
    // staged key, and a new CA is expected.
    const Row rows[] = {
        { "both staged, none renamed", { { "ca.pem.new", caText }, { "ca-key.pem.new", keyText } }, true },
        { "key renamed, certificate staged", { { "ca.pem.new", caText }, { "ca-key.pem", keyText } }, true },
        { "key without certificate (older server)", { { "ca-key.pem", keyText } }, true },
        { "staged certificate cut short", { { "ca.pem.new", caText.substr(0, 100) }, { "ca-key.pem.new", keyText } },
            false },
        { "staged key alone", { { "ca-key.pem.new", keyText } }, false },
    };
    int index = 0;
    for (const Row& row : rows) {
        // A separate folder per row keeps the leftovers of one case from affecting the next.
        const std::string folder = home() + "/case" + std::to_string(index++);
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : row.files)
            ASSERT_TRUE(writeWholeFile(folder + "/" + name, text));
        CertificateAuthority authority(folder);
        ASSERT_TRUE(authority.ensureServerCertificate("127.0.0.1", error)) << row.name << ": " << error;
        CertPtr ca = readCertificate(authority.caCertificatePath());
        ASSERT_TRUE(ca) << row.name;
        EXPECT_TRUE(verifiesAgainst(readCertificate(authority.serverCertificatePath()).get(), ca.get())) << row.name;
        // The key equals the source key exactly when the row expects the CA to be kept.
        EXPECT_EQ(readWholeFile(authority.caKeyPath()) == keyText, row.keepsTheCa) << row.name;
        if (row.keepsTheCa) { // trusted wherever the original was
            EXPECT_TRUE(verifiesAgainst(readCertificate(authority.serverCertificatePath()).get(),
                readCertificate(source.caCertificatePath()).get()))
                << row.name;
        }
        // Whatever the case, no staged file may remain.
        EXPECT_FALSE(std::filesystem::exists(folder + "/ca.pem.new")) << row.name;
        EXPECT_FALSE(std::filesystem::exists(folder + "/ca-key.pem.new")) << row.name;
    }
}

TEST_F(CertificateAuthorityTest, ALostCaIsNotReplacedWhileAccountsExistUnlessAsked)
{
    // The first start creates the CA. An account is then stored directly and the CA files removed,
    // so the second start faces a lost CA while an account depends on it.
    ServerOptions options;
    options.listenHost = "127.0.0.1";
    options.dataDir = home() + "/server";
    // One stream is shared by all three apps, so the find below searches everything written so
    // far.
    std::ostringstream output;
    {
        KeyServerApp app(options, output, testPolicy());
        ASSERT_TRUE(app.start()) << output.str();
    }
    {
        std::string error;
        auto store = SqliteAccountStore::open(options.dataDir + "/keyserver.db", error);
        ASSERT_TRUE(store) << error;
        Account account;
        account.loginId = 123456789;
        account.email = "owner@example.org";
        ASSERT_EQ(store->insertAccount(account), AccountStore::Status::Ok);
    }
    for (const char* name : { "ca.pem", "ca-key.pem" })
        std::filesystem::remove(options.dataDir + "/tls/" + name);

    {
        KeyServerApp refused(options, output, testPolicy());
        // The refused start must explain why and must not write a new ca.pem.
        EXPECT_FALSE(refused.start());
        EXPECT_NE(output.str().find("cannot start: the CA files (ca.pem, ca-key.pem) are missing"), std::string::npos)
            << output.str();
        EXPECT_FALSE(std::filesystem::exists(options.dataDir + "/tls/ca.pem"));
    }
    // newCa lets the start make a new CA even though an account exists.
    options.newCa = true;
    KeyServerApp renewed(options, output, testPolicy());
    EXPECT_TRUE(renewed.start()) << output.str();
    EXPECT_TRUE(std::filesystem::exists(options.dataDir + "/tls/ca.pem"));
}

} // namespace
