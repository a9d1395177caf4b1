/*
 * Creates and keeps, in one folder, an EC P-256 certificate authority and a server certificate
 * signed by it, using OpenSSL for keys and certificates and POSIX calls for files.
 * ensureServerCertificate first finishes or discards a CA left staged under ".new" names. It then
 * loads the CA, rebuilds its certificate from a lone key, or creates a new one. Last, it keeps the
 * server pair when serverCertificateUsable accepts it and issues a new pair otherwise. Files are
 * written under ".tmp", synced and renamed, and the folder is synced so the renames last through a
 * crash.
 */
#include "CertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace keyserver {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BigNumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)>;

struct FileCloser
{
    // Lets FilePtr close a stream on every return path. A null stream is skipped because fclose
    // must not be given null.
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Lifetimes in days: CA, server certificate, and the remaining time below which the server
// certificate is reissued.
constexpr long kCaDays = 3650;
constexpr long kServerDays = 397;
constexpr long kRenewBeforeDays = 30;

bool isIpAddress(const std::string& host)
{
    // Sixteen bytes hold an IPv4 or IPv6 address. The parsed bytes are thrown away; only whether
    // parsing succeeded counts.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Hosts that mean "every interface" name no certificate subject.
bool isWildcardHost(const std::string& host)
{
    return host.empty() || host == "0.0.0.0" || host == "::" || host == "*";
}

std::string tlsErrorText()
{
    // The oldest queued OpenSSL error. The queue is then cleared, so stale errors do not show up
    // in a later message.
    const unsigned long code = ERR_get_error();
    char text[256] = "unknown error";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

KeyPtr newKey()
{
    // Null when key generation fails. Callers check for it before use.
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
}

KeyPtr readKey(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "r"));
    // A missing file and an unreadable PEM both give null, so callers treat them alike as "no
    // key".
    return KeyPtr(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
}

CertPtr readCertificate(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "r"));
    return CertPtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // Any path stat succeeds on counts, whatever kind of file it is.
    return ::stat(path.c_str(), &info) == 0;
}

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Syncing the directory makes the renames done in it durable. A folder that cannot be opened
    // counts as a failed sync.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes through `write` into a temporary file of the given mode, then renames it into place.
template <typename WriteFunction>
bool writeFileAtomically(const std::string& path, mode_t mode, WriteFunction write)
{
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    // O_EXCL fails on a leftover ".tmp", which is why the unlink above comes first. The mode
    // applies only to this new file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // From here the stream owns fd, so fd is closed through the stream and not separately, except
    // when fdopen fails.
    FILE* raw = ::fdopen(fd, "w");
    if (!raw) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok;
    {
        FilePtr file(raw);
        // The flush moves stdio buffers into fd before fsync. Leaving the block closes the stream
        // before the rename.
        ok = write(file.get()) && std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
    }
    // rename replaces the target in one step, so readers see either the old file or the whole new
    // one.
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

bool writeKey(const std::string& path, EVP_PKEY* key)
{
    // Owner-only mode, no passphrase.
    return writeFileAtomically(path, 0600,
        [key](FILE* file) { return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

bool writeCertificates(const std::string& path, X509* first, X509* second)
{
    return writeFileAtomically(path, 0644, [first, second](FILE* file) {
        // `second` is optional. server.pem gets the server certificate followed by the CA.
        return PEM_write_X509(file, first) == 1 && (!second || PEM_write_X509(file, second) == 1);
    });
}

bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Giving the issuer lets "keyid:always" take the issuer's key identifier. A self-signed CA
    // passes itself as issuer.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), &X509_EXTENSION_free);
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate with a random 127-bit serial, validity from an hour ago
// (clock skew) for `days`, and a subject of O and CN.
CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, long days)
{
    CertPtr certificate(X509_new(), &X509_free);
    BigNumPtr serial(BN_new(), &BN_free);
    // Version 2 is X.509 v3, the encoding is zero-based. BN_rand gives a non-negative serial below
    // 2^127.
    if (!certificate || !serial || X509_set_version(certificate.get(), 2) != 1
        || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()))
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * 24 * 3600)
        || X509_set_pubkey(certificate.get(), key) != 1)
        return CertPtr(nullptr, &X509_free);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* organization = reinterpret_cast<const unsigned char*>("Ardentvault");
    const auto* cn = reinterpret_cast<const unsigned char*>(commonName.c_str());
    // A length of -1 means NUL-terminated, and a location of -1 appends the entry.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, organization, -1, -1, 0) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1)
        return CertPtr(nullptr, &X509_free);
    return certificate;
}

CertPtr makeCaCertificate(EVP_PKEY* caKey)
{
    CertPtr ca = newCertificate(caKey, "Ardentvault Key Server CA", kCaDays);
    // Self-signed: issuer equals subject. pathlen:0 allows it to sign end certificates only.
    if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1
        || !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
        || !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash")
        || !addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always")
        || X509_sign(ca.get(), caKey, EVP_sha256()) <= 0)
        return CertPtr(nullptr, &X509_free);
    return ca;
}

std::string subjectAltNames(const std::string& listenHost)
{
    std::string names = "IP:127.0.0.1,DNS:localhost";
    if (isWildcardHost(listenHost) || listenHost == "127.0.0.1" || listenHost == "localhost")
        return names;
    // Loopback names are always present. The listen host is added only when it is not a wildcard
    // or already listed, as "IP:" for an address and "DNS:" for a name.
    return names + (isIpAddress(listenHost) ? ",IP:" : ",DNS:") + listenHost;
}

CertPtr makeServerCertificate(EVP_PKEY* serverKey, X509* ca, EVP_PKEY* caKey, const std::string& listenHost)
{
    // A wildcard listen host has no name of its own, so the subject uses localhost.
    const std::string commonName = isWildcardHost(listenHost) ? std::string("localhost") : listenHost;
    CertPtr server = newCertificate(serverKey, commonName, kServerDays);
    if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(ca)) != 1
        || !addExtension(server.get(), ca, NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(server.get(), ca, NID_key_usage, "critical,digitalSignature")
        || !addExtension(server.get(), ca, NID_ext_key_usage, "serverAuth")
        || !addExtension(server.get(), ca, NID_subject_alt_name, subjectAltNames(listenHost))
        || !addExtension(server.get(), ca, NID_subject_key_identifier, "hash")
        || !addExtension(server.get(), ca, NID_authority_key_identifier, "keyid:always")
        || X509_sign(server.get(), caKey, EVP_sha256()) <= 0)
        return CertPtr(nullptr, &X509_free);
    return server;
}

bool coversHost(X509* certificate, const std::string& host)
{
    if (isWildcardHost(host))
        return X509_check_ip_asc(certificate, "127.0.0.1", 0) == 1;
    if (isIpAddress(host))
        return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    return X509_check_host(certificate, host.c_str(), host.size(), 0, nullptr) == 1;
}

bool validForAWhile(X509* certificate)
{
    // The certificate passes only if notAfter lies beyond now plus 30 days. A comparison error
    // returns 0 and counts as not valid.
    std::time_t renewAt = std::time(nullptr) + kRenewBeforeDays * 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(certificate), &renewAt) > 0;
}

bool serverCertificateUsable(X509* server, EVP_PKEY* serverKey, EVP_PKEY* caKey, const std::string& host)
{
    // X509_verify with the current CA key means a certificate signed by any other CA gets
    // reissued.
    return server && serverKey && X509_verify(server, caKey) == 1 && X509_check_private_key(server, serverKey) == 1
        && validForAWhile(server) && coversHost(server, host);
}

// A start that finds a staged CA certificate finishes the renames when the
// staged pair matches, and otherwise discards the unfinished set.
bool finishStagedCa(const std::string& folder, const std::string& caCertificatePath, const std::string& caKeyPath)
{
    const std::string stagedCertificate = caCertificatePath + ".new";
    const std::string stagedKey = caKeyPath + ".new";
    if (!fileExists(stagedCertificate)) {
        // Without its certificate the staged key was never part of a set.
        ::unlink(stagedKey.c_str());
        // Returning true here lets the start go on normally.
        return true;
    }
    const bool keyStaged = fileExists(stagedKey);
    // With no staged key, the key was already renamed into place (the key goes first), so the live
    // key belongs to the staged certificate.
    KeyPtr key = readKey(keyStaged ? stagedKey : caKeyPath);
    CertPtr certificate = readCertificate(stagedCertificate);
    ERR_clear_error();
    if (!key || !certificate || X509_check_private_key(certificate.get(), key.get()) != 1) {
        // Cut off while the staged files were written: start over.
        ::unlink(stagedKey.c_str());
        ::unlink(stagedCertificate.c_str());
        return true;
    }
    // Same order as createCa: key, then certificate, then sync. On false, errno feeds the caller's
    // message.
    return (!keyStaged || ::rename(stagedKey.c_str(), caKeyPath.c_str()) == 0)
        && ::rename(stagedCertificate.c_str(), caCertificatePath.c_str()) == 0 && syncFolder(folder);
}

bool createCa(const std::string& folder, const std::string& caCertificatePath, const std::string& caKeyPath,
    KeyPtr& caKey, CertPtr& ca, std::string& error)
{
    // Both files are written whole under staging names, then the key and
    // last the certificate are renamed into place: a crash at any point
    // leaves either no CA, or a set the next start finishes.
    const std::string stagedCertificate = caCertificatePath + ".new";
    const std::string stagedKey = caKeyPath + ".new";
    caKey = newKey();
    ca = caKey ? makeCaCertificate(caKey.get()) : CertPtr(nullptr, &X509_free);
    // If the run stops after the key rename, the staged certificate stays, and finishStagedCa
    // completes the set at the next start.
    if (!ca || !writeCertificates(stagedCertificate, ca.get(), nullptr) || !writeKey(stagedKey, caKey.get())
        || !syncFolder(folder) || ::rename(stagedKey.c_str(), caKeyPath.c_str()) != 0
        || ::rename(stagedCertificate.c_str(), caCertificatePath.c_str()) != 0 || !syncFolder(folder)) {
        error = "cannot create the CA in " + folder + ": " + tlsErrorText();
        return false;
    }
    return true;
}

} // namespace

CertificateAuthority::CertificateAuthority(std::string folder)
    : m_folder(std::move(folder))
{
}

bool CertificateAuthority::ensureServerCertificate(const std::string& listenHost, std::string& error, bool mayCreateCa)
{
    // An existing folder keeps whatever mode it has; only a new one gets 0700.
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + m_folder;
        return false;
    }
    if (!finishStagedCa(m_folder, caCertificatePath(), caKeyPath())) {
        error = "cannot finish the CA staged in " + m_folder + ": " + std::strerror(errno);
        return false;
    }

    KeyPtr caKey(nullptr, &EVP_PKEY_free);
    CertPtr ca(nullptr, &X509_free);
    // Three cases follow: a lone key, an existing CA, or nothing. With nothing, the CA is created
    // only when mayCreateCa allows it.
    const bool haveCertificate = fileExists(caCertificatePath());
    if (!haveCertificate && fileExists(caKeyPath())) {
        // The key without its certificate (a server of an older version
        // stopped between the two): a certificate made anew from the same
        // key and name is trusted wherever the lost one was.
        caKey = readKey(caKeyPath());
        ca = caKey ? makeCaCertificate(caKey.get()) : CertPtr(nullptr, &X509_free);
        if (!ca || !writeCertificates(caCertificatePath(), ca.get(), nullptr) || !syncFolder(m_folder)) {
            error =
                "the CA key in " + m_folder + " has no certificate and cannot be used to make one: " + tlsErrorText();
            return false;
        }
    } else if (haveCertificate) {
        // An existing CA is what clients already trust: never replace it silently.
        caKey = readKey(caKeyPath());
        ca = readCertificate(caCertificatePath());
        if (!caKey || !ca || X509_check_private_key(ca.get(), caKey.get()) != 1) {
            error = "the CA in " + m_folder + " cannot be read; remove ca.pem and ca-key.pem to make a new one";
            return false;
        }
    } else if (!mayCreateCa) {
        error = "the CA files (ca.pem, ca-key.pem) are missing in " + m_folder
            + " but the database holds accounts whose clients trust the old CA; restore them, or start with "
              "--new-ca to make a new CA that every client must then be given";
        return false;
    } else if (!createCa(m_folder, caCertificatePath(), caKeyPath(), caKey, ca, error)) {
        return false;
    }

    KeyPtr serverKey = readKey(serverKeyPath());
    CertPtr server = readCertificate(serverCertificatePath());
    if (serverCertificateUsable(server.get(), serverKey.get(), caKey.get(), listenHost))
        return true;
    // Drops errors from failed reads or checks, so tlsErrorText reports the errors from issuing
    // instead.
    ERR_clear_error();

    serverKey = newKey();
    server = serverKey ? makeServerCertificate(serverKey.get(), ca.get(), caKey.get(), listenHost)
                       : CertPtr(nullptr, &X509_free);
    // The key is written before the certificate. If the certificate write fails, the new key no
    // longer matches the old certificate, so the next start issues a new pair.
    if (!server || !writeKey(serverKeyPath(), serverKey.get())
        || !writeCertificates(serverCertificatePath(), server.get(), ca.get())) {
        error = "cannot create the server certificate in " + m_folder + ": " + tlsErrorText();
        return false;
    }
    return true;
}

} // namespace keyserver
