// The client library against the real key server over TLS on 127.0.0.1:
// accounts registered with mailed codes, a file shared between two accounts
// on different computers (HOME folders), password change, recovery, reset
// and offline mode.

#include "AvTestEnvironment.h"
#include "KeyServerProcess.h"

#include "AvTempHome.h"

#include "crypto/AvCredentials.h"
#include "files/FileTools.h"
#include "files/FileToolsCodes.h"
#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "server/AVServerConnector.h"
#include "server/AvKeyServerClient.h"
#include "server/AvServerAccount.h"
#include "settings/AvGlobalLibSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Addresses of the two server accounts. An address must go through createAccount before it can
// sign in or be shared with.
constexpr const char* kAlice = "alice@example.org";
constexpr const char* kBob = "bob@example.org";

// Deterministic filler. Because 131 is odd, i * 131 cycles through all 256 byte values. The i >> 9
// term adds one every 512 bytes, so neighbouring 512-byte blocks differ. With seed 1, byte 0 is 7
// and byte 512 is 8.
std::string someBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

// Each test gets its own key server process, and the client is pointed at it through two
// environment variables that are restored afterwards. useComputer stands in for separate machines
// by swapping HOME.
class KeyServerClientTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        // The earlier values are read before setenv replaces them, so TearDown can put them back.
        m_savedUrl = readVariable(AVServerConnector::kServerUrlVariable);
        m_savedCaFile = readVariable(AVServerConnector::kCaFileVariable);
        m_server = std::make_unique<KeyServerProcess>(home() + "/keyserver");
        // A failed start returns from SetUp with the server's output in the message. gtest then
        // skips the test body but still runs TearDown, which also checks stop() on this process.
        ASSERT_TRUE(m_server->start()) << m_server->output();
        ::setenv(AVServerConnector::kServerUrlVariable, m_server->url().c_str(), 1);
        ::setenv(AVServerConnector::kCaFileVariable, m_server->caFile().c_str(), 1);
        installKeyServerClient();
        // offlineMode lives in a process-wide settings instance, so every test starts online
        // whatever an earlier test left.
        AvGlobalLibSettings::instance().offlineMode = false;
        m_savedLogLevel = AvLog::level();
        // Client logging goes to a file under this test's temporary home at Info level. The
        // previous level is kept so TearDown can restore it.
        AvLog::setLogPath(home() + "/client.log");
        AvLog::setEnabled(true);
        AvLog::setLevel(AvLog::Info);
    }

    // Undoes SetUp: client and in-memory sign-in state first, then logging, then the server, then
    // the environment, and the temporary home last.
    void TearDown() override
    {
        removeKeyServerClient();
        ring().Reset();
        AvCredentials::clearUserIdCache();
        AvGlobalLibSettings::instance().offlineMode = false;
        AvLog::setEnabled(false);
        AvLog::setLogPath(std::string());
        AvLog::setLevel(m_savedLogLevel);
        // m_server is null only when a test stopped and released the server itself, as the
        // unreachable-server test does.
        if (m_server) {
            EXPECT_TRUE(m_server->stop()) << "the key server stops cleanly on SIGTERM\n" << m_server->output();
        }
        restoreVariable(AVServerConnector::kServerUrlVariable, m_savedUrl);
        restoreVariable(AVServerConnector::kCaFileVariable, m_savedCaFile);
        AvTempHome::TearDown();
    }

    static AvKeyring& ring() { return AvKeyring::instance(); }

    // Moves to another computer: its own HOME, nothing signed in, nothing
    // remembered in memory.
    std::string useComputer(const std::string& name)
    {
        // Both in-memory states are dropped before HOME changes, so a sign-in never carries over
        // to the next simulated computer. Using a name again returns to the same HOME with its
        // files intact, which is how tests reopen a computer with only memory cleared.
        ring().Reset();
        AvCredentials::clearUserIdCache();
        const std::string computerHome = home() + "/" + name;
        // create_directories does nothing when the folder exists, so revisiting a computer keeps
        // its key-ring and cache files.
        fs::create_directories(computerHome + "/Documents/Ardentvault");
        ::setenv("HOME", computerHome.c_str(), 1);
        // Read after HOME changes, so the path belongs to the new computer. Callers append file
        // names straight onto it, as in aliceFolder + "Publickeys.pref".
        return AvGlobalLibSettings::instance().dataFolderPath();
    }

    // Registers and verifies a server account with the mailed code.
    void createAccount(const std::string& email, const char* password, const char* firstName, bool recovery = true)
    {
        std::string loginId;
        bool validationRequired = false;
        // A fatal ASSERT in this helper returns only from the helper; the calling test carries on
        // and its later checks fail instead.
        ASSERT_EQ(AvServerAccount::RegisterAccount(email, firstName, "example", loginId, validationRequired), "OK");
        ASSERT_TRUE(validationRequired);
        ASSERT_FALSE(loginId.empty());
        // The server process captures the verification mail; an empty result means none was
        // recorded for this address.
        const std::string mailed = m_server->nextCodeFor(email);
        ASSERT_FALSE(mailed.empty()) << "no code was mailed to " << email;
        // Typed with blanks around it: trimmed, and the trimmed code written back.
        std::string code = " " + mailed + " ";
        // code is passed by reference, and ValidateAccount is expected to trim the blanks and
        // store the trimmed value back. Passing false for recovery leaves the account without a
        // recovery key, which the reset test relies on.
        ASSERT_EQ(AvServerAccount::ValidateAccount(email, loginId, code, SecureString(password), recovery), "OK");
        EXPECT_EQ(code, mailed);
    }

    static std::string signIn(const std::string& user, const char* password)
    {
        // Returns the key ring's status text, not a bool. Tests compare it with "OK", "Denied",
        // "Offlinemode", "UnknownHostException" and "CheckEmailValCode".
        return ring().UnlockWithPassword(user, SecureString(password));
    }

    // Vaults `bytes` as `name` in the current data folder; returns the container path.
    static std::string vault(const std::string& dataFolder, const std::string& name, const std::string& bytes)
    {
        const std::string plain = dataFolder + name;
        EXPECT_TRUE(writeWholeFile(plain, bytes));
        const std::string container = plain + ".avlt";
        // The final true pairs with the DoneRemoved result expected here. EXPECT rather than
        // ASSERT means the container path is still returned on failure, and unvaulting it then
        // fails visibly.
        EXPECT_EQ(FileTools::EncryptFile(plain, container, nullptr, nullptr, true), FileToolsCode::DoneRemoved);
        return container;
    }

    // Decrypts next to the container under a .plain suffix. With false the container is kept, so
    // DoneKept is the only success. Any other code gives nullopt, which never equals an expected
    // string.
    static std::optional<std::string> unvault(const std::string& container)
    {
        const std::string target = container + ".plain";
        const std::uint32_t code = FileTools::DecryptFile(container, target, nullptr, nullptr, false);
        if (code != FileToolsCode::DoneKept)
            return std::nullopt;
        return readWholeFile(target);
    }

    // Protected so test bodies can read mailed codes, count requests or stop and release the
    // server.
    std::unique_ptr<KeyServerProcess> m_server;

private:
    // Optional, so a variable that was unset before the test is kept apart from one set to an
    // empty string.
    std::optional<std::string> m_savedUrl;
    std::optional<std::string> m_savedCaFile;
    int m_savedLogLevel = 0;
};

} // namespace

TEST_F(KeyServerClientTest, FileSharedWithASecondAccountOpensOnItsFreshComputer)
{
    // Bob is registered first on his own computer, so his public key is on the server before Alice
    // shares with him.
    useComputer("bob-laptop");
    createAccount(kBob, "bob's password", "bob");

    const std::string aliceFolder = useComputer("alice-desktop");
    createAccount(kAlice, "alice's password", "alice");
    ASSERT_EQ(signIn(kAlice, "alice's password"), "OK");
    // Registered with the first name "alice", the key ring reports it capitalized.
    EXPECT_EQ(ring().firstName(), "Alice");
    // 1536 * 1024 + 17 = 1572881 bytes: just over 1.5 MiB, with an odd length that ends part-way
    // through any power-of-two block.
    const std::string contents = someBytes(1536 * 1024 + 17, 1);
    const std::string container = vault(aliceFolder, "report.bin", contents);

    // Bob's key comes from the key server and lands in the public key cache.
    EXPECT_FALSE(FileToolsCode::isFailure(FileTools::SetFileShares(container, { kAlice, kBob })));
    // Compared as an ordered vector, so the shares must come back in the order they were given.
    EXPECT_EQ(FileTools::GetFileShares(container), (std::vector<std::string>{ kAlice, kBob }));
    EXPECT_TRUE(fs::exists(aliceFolder + "Publickeys.pref"));
    // Someone the key server does not know leaves the shares as they were.
    EXPECT_EQ(FileTools::SetFileShares(container, { kAlice, kBob, "carol@example.org" }), FileToolsCode::UnknownUser);
    EXPECT_EQ(FileTools::GetFileShares(container), (std::vector<std::string>{ kAlice, kBob }));

    // Bob, on a computer that has never seen his account, signs in and gets his keys.
    const std::string bobFolder = useComputer("bob-new-desktop");
    // keyRingFilePath follows the new HOME. Its absence here shows that the file present after
    // signIn came from the server.
    ASSERT_FALSE(fs::exists(AvGlobalLibSettings::instance().keyRingFilePath(kBob)));
    fs::copy_file(container, bobFolder + "report.bin.avlt");
    ASSERT_EQ(signIn(kBob, "bob's password"), "OK");
    EXPECT_TRUE(fs::exists(AvGlobalLibSettings::instance().keyRingFilePath(kBob)));
    EXPECT_EQ(unvault(bobFolder + "report.bin.avlt"), contents);

    // A wrong password gets nothing.
    useComputer("bob-new-desktop");
    EXPECT_EQ(signIn(kBob, "not bob's password"), "Denied");
    EXPECT_FALSE(ring().unlocked());
}

TEST_F(KeyServerClientTest, PasswordChangeKeepsEveryFileReadable)
{
    const std::string folder = useComputer("alice-desktop");
    createAccount(kAlice, "first password", "alice");
    ASSERT_EQ(signIn(kAlice, "first password"), "OK");
    // One file is sealed before the change and one after. Both must open later with the new
    // password.
    const std::string before = vault(folder, "before.txt", "written before the change");

    // A wrong current password is refused with "Denied"; the correct one then succeeds.
    EXPECT_EQ(ring().ChangePassword(SecureString("wrong"), SecureString("second password"), true), "Denied");
    ASSERT_EQ(ring().ChangePassword(SecureString("first password"), SecureString("second password"), true), "OK");
    const std::string after = vault(folder, "after.txt", "written after the change");

    // Same computer, new password.
    useComputer("alice-desktop");
    // Each attempt starts from a fresh useComputer, so the successful sign-in reuses nothing from
    // the refused one.
    EXPECT_EQ(signIn(kAlice, "first password"), "Denied");
    useComputer("alice-desktop");
    ASSERT_EQ(signIn(kAlice, "second password"), "OK");
    EXPECT_EQ(unvault(before), "written before the change");
    EXPECT_EQ(unvault(after), "written after the change");

    // Another computer: the keys come from the server, sealed with the new password.
    const std::string laptop = useComputer("alice-laptop");
    // The laptop has no key-ring file, so this sign-in succeeds only with keys fetched from the
    // server and opened with the new password.
    fs::copy_file(before, laptop + "before.txt.avlt");
    ASSERT_EQ(signIn(kAlice, "second password"), "OK");
    EXPECT_EQ(unvault(laptop + "before.txt.avlt"), "written before the change");
}

TEST_F(KeyServerClientTest, RecoveryWithTheMailedCodeRebuildsTheCredentials)
{
    const std::string folder = useComputer("alice-desktop");
    createAccount(kAlice, "forgotten password", "alice");
    ASSERT_EQ(signIn(kAlice, "forgotten password"), "OK");
    // Kept to show that recovery brings back the same key rather than making a new one.
    const std::uint64_t keyId = ring().activeCryptKeyID();
    const std::string container = vault(folder, "notes.txt", "still readable after recovery");

    useComputer("alice-desktop");
    ASSERT_TRUE(AvServerAccount::HasRecoveryKey(kAlice));
    ASSERT_EQ(AvServerAccount::RequestRecoveryCode(kAlice), "OK");
    const std::string code = m_server->nextCodeFor(kAlice);
    ASSERT_FALSE(code.empty());
    // A six-digit code that always differs from the mailed one: if the mail held "123456",
    // "654321" is used.
    const std::string wrongCode = code == "123456" ? "654321" : "123456";
    EXPECT_EQ(AvServerAccount::RecoverPassword(kAlice, wrongCode, SecureString("new password")), "Denied");
    EXPECT_FALSE(ring().unlocked());
    // Blanks around the code are trimmed. Success leaves the ring unlocked with the original key
    // id.
    ASSERT_EQ(AvServerAccount::RecoverPassword(kAlice, " " + code + " ", SecureString("new password")), "OK");
    EXPECT_TRUE(ring().unlocked());
    EXPECT_EQ(ring().activeCryptKeyID(), keyId);

    useComputer("alice-desktop");
    EXPECT_EQ(signIn(kAlice, "forgotten password"), "Denied");
    useComputer("alice-desktop");
    ASSERT_EQ(signIn(kAlice, "new password"), "OK");
    EXPECT_EQ(unvault(container), "still readable after recovery");

    // A computer without the account's key-ring file holds no recovery half.
    useComputer("library-pc");
    EXPECT_FALSE(AvServerAccount::HasRecoveryKey(kAlice));
    // Without the local recovery half, the call answers "Unavailable" even with the correct mailed
    // code.
    EXPECT_EQ(AvServerAccount::RecoverPassword(kAlice, code, SecureString("x")), "Unavailable");
}

TEST_F(KeyServerClientTest, ResetGivesTheAccountNewKeys)
{
    const std::string folder = useComputer("alice-desktop");
    createAccount(kAlice, "lost password", "alice", false);
    ASSERT_EQ(signIn(kAlice, "lost password"), "OK");
    const std::uint64_t oldKey = ring().activeCryptKeyID();
    const std::string oldFile = vault(folder, "old.txt", "sealed for the old key");

    useComputer("alice-desktop");
    EXPECT_FALSE(AvServerAccount::HasRecoveryKey(kAlice)) << "recovery was off";
    std::string user = " Alice@Example.org";
    std::string noCode;
    // With an empty code and password this first call only has a code mailed; the second call,
    // with the code, performs the reset.
    ASSERT_EQ(AvServerAccount::ResetPassword(user, noCode, SecureString(), true), "OK");
    EXPECT_EQ(user, kAlice);
    std::string code = m_server->nextCodeFor(kAlice);
    ASSERT_FALSE(code.empty());
    AVServerConnector checker(true);
    // Checking the code through the connector must not use it up, since the reset that follows
    // accepts the same code.
    EXPECT_EQ(checker.PasswordReset(kAlice, code), "OK") << "the code checks out before it is used";
    ASSERT_EQ(AvServerAccount::ResetPassword(user, code, SecureString("reset password"), true), "OK");

    useComputer("alice-desktop");
    ASSERT_EQ(signIn(kAlice, "reset password"), "OK");
    // A reset brings a new key id; old containers stay closed and new ones open.
    EXPECT_NE(ring().activeCryptKeyID(), oldKey);
    std::uint32_t code32 = 0;
    EXPECT_FALSE(FileTools::CanDecryptFile(oldFile, code32)) << "files of the old keys stay closed";
    const std::string newFile = vault(folder, "new.txt", "sealed for the new key");
    EXPECT_EQ(unvault(newFile), "sealed for the new key");
    EXPECT_TRUE(AvServerAccount::HasRecoveryKey(kAlice)) << "the reset switched recovery on";
}

TEST_F(KeyServerClientTest, OfflineModeSendsNothingAndUsesTheCachedKey)
{
    useComputer("bob-laptop");
    createAccount(kBob, "bob's password", "bob");
    const std::string folder = useComputer("alice-desktop");
    createAccount(kAlice, "alice's password", "alice");
    ASSERT_EQ(signIn(kAlice, "alice's password"), "OK");
    // Looked up while online, so Bob's key is cached before offline mode is switched on.
    ASSERT_EQ(ring().LookupPublicKey(kBob), "OK");
    const std::uint64_t bobKey = ring().FindPublicKeyByUser(kBob)->keyId;

    useComputer("alice-desktop");
    AvGlobalLibSettings::instance().offlineMode = true;
    // Snapshot taken after offline mode is on. Every later step, up to the failed laptop sign-in,
    // must leave the server's request count unchanged.
    const int requestsBefore = m_server->requestCount();
    ASSERT_EQ(signIn(kAlice, "alice's password"), "OK");
    // The cached answer is "OK_FromCache" with the same key id. An address never cached gives
    // "Error".
    EXPECT_EQ(ring().LookupPublicKey(kBob), "OK_FromCache");
    EXPECT_EQ(ring().FindPublicKeyByUser(kBob)->keyId, bobKey);
    EXPECT_EQ(ring().LookupPublicKey("carol@example.org"), "Error");
    const std::string container = vault(folder, "offline.txt", "shared without the server");
    EXPECT_FALSE(FileToolsCode::isFailure(FileTools::SetFileShares(container, { kAlice, kBob })));
    EXPECT_EQ(ring().ChangePassword(SecureString("alice's password"), SecureString("x"), true), "Offlinemode");
    EXPECT_EQ(m_server->requestCount(), requestsBefore) << m_server->output();

    // A computer without the account's key-ring file cannot sign in offline.
    useComputer("alice-laptop");
    EXPECT_EQ(signIn(kAlice, "alice's password"), "Offlinemode");
    EXPECT_EQ(m_server->requestCount(), requestsBefore);
}

TEST_F(KeyServerClientTest, UnreachableServerStillLetsAKnownComputerSignIn)
{
    useComputer("alice-desktop");
    createAccount(kAlice, "alice's password", "alice");
    ASSERT_EQ(signIn(kAlice, "alice's password"), "OK");
    // Released after stopping, so TearDown does not stop the server a second time.
    ASSERT_TRUE(m_server->stop());
    m_server.reset();

    useComputer("alice-desktop");
    // The desktop still holds its key-ring file and signs in locally. The laptop has none, and the
    // failed connection shows as "UnknownHostException".
    EXPECT_EQ(signIn(kAlice, "alice's password"), "OK");
    useComputer("alice-laptop");
    EXPECT_EQ(signIn(kAlice, "alice's password"), "UnknownHostException");
}

// Enough wrong passwords get the sign-in throttled: still "Denied" for every
// caller, but with the server's wait, so that nobody is told the password
// was wrong when it was never looked at.
TEST_F(KeyServerClientTest, AThrottledSignInSaysHowLongToWait)
{
    useComputer("alice-desktop");
    createAccount(kAlice, "alice's password", "alice");
    useComputer("alice-laptop");
    constexpr int kFailuresBeforeThrottling = 10; // the server's limit per account and address
    // Ten refusals from the laptop stay plain: no wait is reported.
    for (int attempt = 1; attempt <= kFailuresBeforeThrottling; ++attempt) {
        ASSERT_EQ(signIn(kAlice, "wrong password"), "Denied") << "attempt " << attempt;
        EXPECT_EQ(ring().retryAfterMinutes(), 0) << "a plain wrong password, attempt " << attempt;
    }
    // Past the limit, the right password is refused exactly like a wrong one, with a 15-minute
    // wait, and the ring stays locked.
    for (const char* password : { "wrong password", "alice's password" }) {
        EXPECT_EQ(signIn(kAlice, password), "Denied") << password;
        EXPECT_EQ(ring().retryAfterMinutes(), 15) << password;
        EXPECT_FALSE(ring().unlocked());
    }
    // Tried while another account is signed in (and stays so), it says the same.
    createAccount(kBob, "bob's password", "bob");
    // Bob is not throttled and his sign-in clears the wait. A later attempt as Alice reports 15
    // minutes again and leaves Bob signed in.
    ASSERT_EQ(signIn(kBob, "bob's password"), "OK");
    EXPECT_EQ(ring().retryAfterMinutes(), 0);
    EXPECT_EQ(signIn(kAlice, "alice's password"), "Denied");
    EXPECT_EQ(ring().retryAfterMinutes(), 15);
    EXPECT_EQ(ring().userName(), kBob);
}

TEST_F(KeyServerClientTest, RegistrationRefusesATakenAddressAndAWrongCode)
{
    useComputer("alice-desktop");
    createAccount(kAlice, "alice's password", "alice");
    std::string loginId;
    bool validationRequired = false;
    EXPECT_EQ(
        AvServerAccount::RegisterAccount(" ALICE@example.org ", "A", "B", loginId, validationRequired), "Duplicate");

    ASSERT_EQ(AvServerAccount::RegisterAccount(kBob, "bob", "example", loginId, validationRequired), "OK");
    const std::string code = m_server->nextCodeFor(kBob);
    // Built to differ from the mailed code, as in the recovery test.
    std::string wrongCode = code == "111111" ? "222222" : "111111";
    EXPECT_EQ(AvServerAccount::ValidateAccount(kBob, loginId, wrongCode, SecureString("pw"), true), "Denied");
    // Not yet verified: signing in says so.
    useComputer("bob-laptop");
    // A registered but unverified account answers "CheckEmailValCode" instead of "OK" or "Denied".
    EXPECT_EQ(signIn(kBob, "pw"), "CheckEmailValCode");
}

TEST_F(KeyServerClientTest, UpgradedLocalAccountKeepsItsKeyPair)
{
    const std::string folder = useComputer("alice-desktop");
    // Made without the server and left unlocked; its id has six characters.
    const std::string localId = ring().CreateLocalAccount(SecureString("alice's password"));
    ASSERT_EQ(localId.size(), 6u);
    const std::uint64_t localKey = ring().activeCryptKeyID();
    const std::string container = vault(folder, "local.txt", "vaulted by the local account");

    std::string loginId;
    bool validationRequired = false;
    ASSERT_EQ(AvServerAccount::RegisterAccount(kAlice, "alice", "example", loginId, validationRequired), "OK");
    std::string code = m_server->nextCodeFor(kAlice);
    // The local account is still the one signed in while the server account is validated. The
    // laptop check expects the server account to carry the local key id.
    ASSERT_EQ(AvKeyring::instance().AccountKind(), AvKeyring::LocalAccount);
    ASSERT_EQ(AvServerAccount::ValidateAccount(kAlice, loginId, code, SecureString("alice's password"), true), "OK");

    // The server account starts with the local account's key pair.
    const std::string laptop = useComputer("alice-laptop");
    fs::copy_file(container, laptop + "local.txt.avlt");
    ASSERT_EQ(signIn(kAlice, "alice's password"), "OK");
    EXPECT_EQ(ring().activeCryptKeyID(), localKey);
    EXPECT_EQ(unvault(laptop + "local.txt.avlt"), "vaulted by the local account");
}
