// Account operations: local accounts (create, sign out, unlock, change the
// password) and how unlock and password change of a server account use the
// key ring's connector, or behave without one.

#include "FileSizeLimitedRun.h"
#include "KeyringTestFixture.h"

#include "server/AvServerAccount.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the scripted key server answers, and what it was asked.
struct ServerScript
{
    std::string authenticate = "OK";
    std::string userkeys = "OK";
    std::string changePassword = "OK";
    // Hook that GetUserkeys runs before it answers; tests use it to import keys into the ring, so
    // the ring finds them as if the server had sent them.
    std::function<void()> onGetUserkeys;

    // Connector calls in the order they were made, by the names the connector pushes. Tests
    // compare this list whole, so an extra or missing call fails them.
    std::vector<std::string> calls;
    // Copy of the connector's report flag at the moment Authenticate ran. Tests read it to see
    // whether the ring turned connection-failure reporting off during authentication.
    bool reportDuringAuthenticate = true;
};

// Connector whose answers come from a ServerScript held by reference. The script must outlive
// every connector the factory builds; the fixture member m_server does.
class ScriptedConnector : public AvKeyringConnector
{
public:
    explicit ScriptedConnector(ServerScript& script)
        : m_script(script)
    {
    }
    // The flag starts true for each new connector, so every connector the factory builds reports
    // connection failures until the ring turns that off.
    void setReportConnectionFailure(bool on) override { m_report = on; }
    bool reportConnectionFailure() const override { return m_report; }
    std::string Authenticate() override
    {
        m_script.calls.push_back("Authenticate3");
        m_script.reportDuringAuthenticate = m_report;
        return m_script.authenticate;
    }
    std::string GetUserkeys() override
    {
        m_script.calls.push_back("GetUserkeys2");
        if (m_script.onGetUserkeys)
            m_script.onGetUserkeys();
        return m_script.userkeys;
    }
    std::string ChangePassword(const SecureString&, bool) override
    {
        m_script.calls.push_back("ChangePassword2");
        return m_script.changePassword;
    }
    // Always answers "Error"; the call is still recorded, so a look-up made during an account
    // operation would show up in `calls`.
    std::string GetUserPublicKey(const std::string&) override
    {
        m_script.calls.push_back("GetUserPublicKey2");
        return "Error";
    }

private:
    ServerScript& m_script;
    bool m_report = true;
};

const std::string kServerUser = "alice@example.org";

// The number `operation` reported from a child on a "full disk" (see
// FileSizeLimitedRun.h), -1 when it reported none.
int runWithFileSizeLimit(rlim_t maxFileSize, const std::function<int()>& operation)
{
    // Qualified so that the global helper is called and not this wrapper, which hides it. The int
    // crosses as a uint32_t and back: an operation returning 1 reports 1, and no report at all
    // gives -1.
    std::uint32_t result = 0;
    const bool reported = ::runWithFileSizeLimit(
        maxFileSize, [&] { return static_cast<std::uint32_t>(operation()); }, result);
    return reported ? static_cast<int>(result) : -1;
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads end the loop on the first error, so a missing folder gives an empty
    // list instead of throwing.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

} // namespace

class KeyringAccountTest : public KeyringTest
{
protected:
    void installServer()
    {
        // Every connector the ring builds reads and records into m_server, so calls made by any
        // operation after this show up in m_server.calls.
        ring().setConnectorFactory([this](AvKeyring&) { return std::make_unique<ScriptedConnector>(m_server); });
    }

    // Writes a key-ring file for a server account with one active key pair.
    std::uint64_t writeServerAccountFile(const char* password)
    {
        // Creates the key pair with these credentials, saves it, then calls Reset. The ring ends
        // up locked, and the file on disk is the only copy of the key; the id is returned so tests
        // can compare against it.
        useCredentials(kServerUser, password);
        const std::uint64_t keyId = ring().CreateKeyPair();
        ring().setActiveCryptKeyID(keyId);
        EXPECT_TRUE(ring().SaveKey());
        ring().Reset();
        return keyId;
    }

    ServerScript m_server;
};

TEST_F(KeyringAccountTest, CreateLocalAccountGivesASixDigitIdAndSignsIn)
{
    const std::string id = ring().CreateLocalAccount(SecureString("local pw"));
    // An id such as "100000" passes: six characters, all digits, first digit not zero, at least
    // 100000.
    ASSERT_EQ(id.size(), 6u);
    EXPECT_TRUE(isNumericId(id));
    EXPECT_NE(id[0], '0');
    EXPECT_GE(std::stoi(id), 100000);

    EXPECT_TRUE(ring().unlocked());
    EXPECT_EQ(ring().AccountKind(), AvKeyring::LocalAccount);
    EXPECT_EQ(ring().userName(), id);
    EXPECT_EQ(ring().userId(), id);
    ASSERT_NE(ring().activeCryptKeyID(), 0u);
    EXPECT_NE(ring().FindPrivateKey(ring().activeCryptKeyID()), nullptr);
    // The key-ring file is named after the account id, with the ".avltkey" extension, under the
    // data folder's Keys folder.
    EXPECT_TRUE(fs::exists(m_dataFolder + "Keys/" + id + ".avltkey"));

    const auto rows = readKeyRows(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].active, 1);
    EXPECT_EQ(readPartialPasswords(id).size(), 1u);
}

TEST_F(KeyringAccountTest, LocalAccountSignsOutAndUnlocksOnlyWithItsPassword)
{
    const std::string id = ring().CreateLocalAccount(SecureString("local pw"));
    ASSERT_FALSE(id.empty());
    const std::uint64_t active = ring().activeCryptKeyID();

    // Reset serves as sign-out: the account kind goes back to NotUnlocked and the private keys are
    // dropped from memory.
    ring().Reset(); // sign out
    EXPECT_EQ(ring().AccountKind(), AvKeyring::NotUnlocked);
    EXPECT_TRUE(ring().privateKeys().empty());

    struct Case
    {
        const char* password;
        const char* result;
        int kind;
    };
    // Only the exact password opens the ring. A change of letter case ("Local pw") and the empty
    // password are denied like any wrong one.
    const Case cases[] = {
        { "wrong pw", "Denied", AvKeyring::NotUnlocked },
        { "local pw", "OK", AvKeyring::LocalAccount },
        { "Local pw", "Denied", AvKeyring::NotUnlocked },
        { "", "Denied", AvKeyring::NotUnlocked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // Each case starts from a locked ring, so a denial cannot be masked by the previous case's
        // unlock.
        ring().Reset();
        EXPECT_EQ(ring().UnlockWithPassword(id, SecureString(c.password)), c.result);
        EXPECT_EQ(ring().AccountKind(), c.kind);
        // The active key comes back from the file only on a successful unlock; after a denial it
        // is 0.
        EXPECT_EQ(ring().activeCryptKeyID(), c.kind == AvKeyring::LocalAccount ? active : 0u);
    }
}

TEST_F(KeyringAccountTest, UnlockingTwiceWithTheSameCredentialsDoesNotReadTheFile)
{
    const std::string id = ring().CreateLocalAccount(SecureString("local pw"));
    ASSERT_FALSE(id.empty());
    // The file is deleted while the ring is still unlocked. The unlock that follows can then
    // succeed only if the same credentials skip reading the file.
    fs::remove(keyRingPath(id));

    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("local pw")), "OK");
    EXPECT_TRUE(ring().unlocked());
    // Other credentials do read it, and find nothing.
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("other pw")), "Denied");
}

TEST_F(KeyringAccountTest, LocalAccountNeverTalksToTheServer)
{
    // The connector is installed before the account exists, so any server call made during
    // creation or unlock would be recorded.
    installServer();
    const std::string id = ring().CreateLocalAccount(SecureString("local pw"));
    ASSERT_FALSE(id.empty());
    ring().Reset();
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("local pw")), "OK");
    ring().Reset();
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("wrong")), "Denied");
    EXPECT_TRUE(m_server.calls.empty());
}

TEST_F(KeyringAccountTest, ChangePasswordOfALocalAccountResealsItsKeys)
{
    const std::string id = ring().CreateLocalAccount(SecureString("old pw"));
    ASSERT_FALSE(id.empty());
    const std::uint64_t active = ring().activeCryptKeyID();

    // The wrong old password is refused before offline mode is set, so the refusal does not depend
    // on the server setting.
    EXPECT_EQ(ring().ChangePassword(SecureString("not the old pw"), SecureString("new pw"), true), "Denied");
    AvGlobalLibSettings::instance().offlineMode = true; // a local account needs no server
    EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString("new pw"), true), "OK");
    EXPECT_TRUE(ring().unlocked());
    // After the change, the single partial-password row holds the new credentials' partial
    // password.
    EXPECT_EQ(readPartialPasswords(id), std::vector<std::string>{ ring().credentials()->partialPasswordText() });

    struct Case
    {
        const char* password;
        const char* result;
    };
    for (const Case c : { Case{ "old pw", "Denied" }, Case{ "new pw", "OK" } }) {
        SCOPED_TRACE(c.password);
        ring().Reset();
        EXPECT_EQ(ring().UnlockWithPassword(id, SecureString(c.password)), c.result);
    }
    // Checked after the last case, which unlocked with "new pw": resealing kept the same active
    // key pair.
    EXPECT_EQ(ring().activeCryptKeyID(), active);
}

TEST_F(KeyringAccountTest, ChangePasswordWithRecoveryOffEmptiesTheRecoveryRow)
{
    const std::string id = ring().CreateLocalAccount(SecureString("old pw"));
    ASSERT_FALSE(id.empty());
    // With recovery turned off, no partial-password row is left.
    EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString("new pw"), false), "OK");
    EXPECT_TRUE(readPartialPasswords(id).empty());
    EXPECT_FALSE(ring().usePasswordRecovery());
}

TEST_F(KeyringAccountTest, ChangePasswordNeedsAnUnlockedRing)
{
    EXPECT_EQ(ring().ChangePassword(SecureString("a"), SecureString("b"), true), "Denied");
    // Credentials without an unlocked ring are still refused, just as no account at all is.
    useCredentials("123456", "a");
    EXPECT_EQ(ring().ChangePassword(SecureString("a"), SecureString("b"), true), "Denied");
}

TEST_F(KeyringAccountTest, ChangePasswordReportsAFailedResealAndKeepsTheOldPassword)
{
    const std::string id = ring().CreateLocalAccount(SecureString("old pw"));
    ASSERT_FALSE(id.empty());
    // The saved file holds two key pairs: the one from account creation and this one. The third
    // key pair is never saved.
    ring().CreateKeyPair();
    ASSERT_TRUE(ring().SaveKey());
    const std::uint64_t broken = ring().CreateKeyPair();
    breakPrivateKey(broken); // cannot be sealed

    // The broken key cannot be sealed, so the change reports "Error" and the file is left sealed
    // with the old password. Unlocking with "old pw" then finds the two saved key pairs.
    EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString("new pw"), true), "Error");
    ring().Reset();
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("old pw")), "OK");
    EXPECT_EQ(ring().privateKeys().size(), 2u);
}

TEST_F(KeyringAccountTest, ServerAccountWithoutKeyServer)
{
    struct Case
    {
        const char* what;
        bool withFile;
        bool offline;
        const char* result;
    };
    // This test installs no connector. With a key-ring file the unlock succeeds from the file.
    // Without one, the answer depends on offline mode: "UnknownHostException" when online and
    // "Offlinemode" when offline.
    const Case cases[] = {
        { "file, server unreachable", true, false, "OK" },
        { "no file, server unreachable", false, false, "UnknownHostException" },
        { "file, offline", true, true, "OK" },
        { "no file, offline", false, true, "Offlinemode" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a fresh Keys folder. Offline mode stays off while the file is
        // written, and the case's setting applies only to the unlock.
        fs::remove_all(m_dataFolder + "Keys");
        AvGlobalLibSettings::instance().offlineMode = false;
        if (c.withFile)
            writeServerAccountFile("server pw");
        ring().Reset();
        AvCredentials::clearUserIdCache();
        AvGlobalLibSettings::instance().offlineMode = c.offline;
        EXPECT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("server pw")), c.result);
        EXPECT_EQ(
            ring().AccountKind(), std::string(c.result) == "OK" ? AvKeyring::ServerAccount : AvKeyring::NotUnlocked);
    }
}

TEST_F(KeyringAccountTest, ServerAnswersThatEndTheUnlockLeaveTheRingLocked)
{
    writeServerAccountFile("server pw");
    installServer();
    // Each of these answers is passed through as the unlock result. The ring stays locked but
    // keeps the credentials, so userName still reports the server user.
    for (const char* answer : { "Denied", "CheckEmailValCode", "CompleteNewAccountData", "UnknownHostException" }) {
        SCOPED_TRACE(answer);
        m_server.authenticate = answer;
        ring().Reset();
        EXPECT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("server pw")), answer);
        EXPECT_FALSE(ring().unlocked());
        ASSERT_NE(ring().credentials(), nullptr);
        EXPECT_EQ(ring().userName(), kServerUser);
    }
}

TEST_F(KeyringAccountTest, UnlockWithLocalKeysTurnsConnectionFailureReportOffForAuthentication)
{
    const std::uint64_t keyId = writeServerAccountFile("server pw");
    installServer();
    // Authenticate fails, yet the unlock returns "OK" because the local file opens with the
    // password.
    m_server.authenticate = "Error"; // what an unreachable server gives with the report off
    EXPECT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("server pw")), "OK");
    // Reporting was off while Authenticate ran because local keys existed. It is back on
    // afterwards, and no GetUserkeys call follows.
    EXPECT_FALSE(m_server.reportDuringAuthenticate);
    EXPECT_TRUE(ring().connector()->reportConnectionFailure());
    EXPECT_EQ(ring().activeCryptKeyID(), keyId);
    EXPECT_EQ(m_server.calls, std::vector<std::string>{ "Authenticate3" });
}

TEST_F(KeyringAccountTest, RefreshKeysFetchesAndSavesTheServerKeyList)
{
    // The server's key list, sealed with the account's credentials.
    useCredentials(kServerUser, "server pw");
    const std::uint64_t keyId = ring().CreateKeyPair();
    ring().setActiveCryptKeyID(keyId);
    // The exported key list stands in for what GetUserkeys delivers; Reset then leaves no key in
    // memory and no file on disk.
    const Json::Value keyList = *ring().ExportKeys();
    ring().Reset();

    installServer();
    m_server.authenticate = "RefreshKeys";
    // The "RefreshKeys" answer makes the ring call GetUserkeys. The hook imports the key there,
    // and the ring then saves it as the file's one active row.
    m_server.onGetUserkeys = [&] { ring().ImportPrivateKey(keyList, keyId); };
    EXPECT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("server pw")), "OK");
    EXPECT_TRUE(m_server.reportDuringAuthenticate) << "no local keys: an unreachable server is reported";
    EXPECT_EQ(m_server.calls, (std::vector<std::string>{ "Authenticate3", "GetUserkeys2" }));
    EXPECT_EQ(ring().activeCryptKeyID(), keyId);

    const auto rows = readKeyRows(kServerUser);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].keyId, keyId);
    EXPECT_EQ(rows[0].active, 1);
}

TEST_F(KeyringAccountTest, ChangePasswordOfAServerAccount)
{
    struct Case
    {
        const char* what;
        bool withServer;
        bool offline;
        const char* userkeys;
        const char* changePassword;
        const char* result;
        std::vector<std::string> calls;
    };
    // Offline mode or a missing connector stops the change before any server call. A refused key
    // list stops it after GetUserkeys. Only "accepted" gets past ChangePassword.
    const Case cases[] = {
        { "offline", true, true, "OK", "OK", "Offlinemode", {} },
        { "no key server", false, false, "OK", "OK", "UnknownHostException", {} },
        { "key list refused", true, false, "Denied", "OK", "Denied", { "GetUserkeys2" } },
        { "change refused", true, false, "OK", "Error", "Error", { "GetUserkeys2", "ChangePassword2" } },
        { "accepted", true, false, "OK", "OK", "OK", { "GetUserkeys2", "ChangePassword2" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dataFolder + "Keys");
        // The unlock that sets up each round runs with no connector, from the local file alone.
        // The connector for the round is installed only afterwards.
        ring().setConnectorFactory({});
        AvGlobalLibSettings::instance().offlineMode = false;
        writeServerAccountFile("old pw");
        ASSERT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("old pw")), "OK");

        // A fresh script, so `calls` holds only what ChangePassword itself asks of the server.
        m_server = ServerScript();
        m_server.userkeys = c.userkeys;
        m_server.changePassword = c.changePassword;
        if (c.withServer)
            ring().setConnectorFactory([this](AvKeyring&) { return std::make_unique<ScriptedConnector>(m_server); });
        AvGlobalLibSettings::instance().offlineMode = c.offline;

        EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString("new pw"), true), c.result);
        EXPECT_EQ(m_server.calls, c.calls);

        // Only an accepted change re-seals the key-ring file.
        const std::string sealed = readKeyRows(kServerUser)[0].key;
        const bool resealed = std::string(c.result) == "OK";
        const std::uint64_t keyId = readKeyRows(kServerUser)[0].keyId;
        // The stored key opens with exactly one of the two passwords: the new one when the result
        // was "OK", the old one otherwise.
        EXPECT_EQ(opensWith(keyId, base64Decode(sealed), makeCredentials(kServerUser, "new pw")), resealed);
        EXPECT_EQ(opensWith(keyId, base64Decode(sealed), makeCredentials(kServerUser, "old pw")), !resealed);
    }
}

// An empty new password is refused on every path of the library, before
// anything changes: the signed-in account stays signed in.
TEST_F(KeyringAccountTest, AnEmptyNewPasswordIsRefusedEverywhere)
{
    const std::string id = ring().CreateLocalAccount(SecureString("old pw"));
    ASSERT_FALSE(id.empty());
    // Counts only ".avltkey" files, so other files in the Keys folder do not affect the count.
    const auto keyFiles = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(m_dataFolder + "Keys"))
            count += entry.path().extension() == ".avltkey";
        return count;
    };
    ASSERT_EQ(keyFiles(), 1u);

    // An empty password gives no id and no new file, and the account created above stays signed
    // in.
    EXPECT_EQ(ring().CreateLocalAccount(SecureString()), "");
    EXPECT_EQ(keyFiles(), 1u);
    EXPECT_EQ(ring().userName(), id);
    EXPECT_EQ(ring().AccountKind(), AvKeyring::LocalAccount);

    EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString(), true), AvKeyring::EmptyPasswordResult);
    std::string code = "123456";
    std::string user = "bob@example.org";
    EXPECT_EQ(
        AvServerAccount::ValidateAccount(user, "4711", code, SecureString(), true), AvKeyring::EmptyPasswordResult);
    EXPECT_EQ(AvServerAccount::ResetPassword(user, code, SecureString(), true), AvKeyring::EmptyPasswordResult);
    EXPECT_EQ(AvServerAccount::RecoverPassword(user, code, SecureString()), AvKeyring::EmptyPasswordResult);

    ring().Reset();
    // The old password still opens the file, so none of the refused calls resealed it.
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("old pw")), "OK");
}

// The key server took the new password, but the key-ring file could not be
// re-sealed: the result says so instead of "the change failed".
TEST_F(KeyringAccountTest, APasswordChangeTheServerTookButTheFileDidNotIsReportedAsSuch)
{
    writeServerAccountFile("old pw");
    ASSERT_EQ(ring().UnlockWithPassword(kServerUser, SecureString("old pw")), "OK");
    m_server = ServerScript();
    m_server.userkeys = "OK";
    m_server.changePassword = "OK";
    // The connector goes in only after the unlock, so only ChangePassword's calls are recorded.
    ring().setConnectorFactory([this](AvKeyring&) { return std::make_unique<ScriptedConnector>(m_server); });
    const std::uint64_t broken = ring().CreateKeyPair();
    breakPrivateKey(broken); // cannot be sealed: the save fails

    // Both server calls succeed and only the save fails, so the result is
    // ChangedOnServerOnlyResult rather than "Error".
    EXPECT_EQ(ring().ChangePassword(SecureString("old pw"), SecureString("new pw"), true),
        AvKeyring::ChangedOnServerOnlyResult);
    EXPECT_EQ(m_server.calls, (std::vector<std::string>{ "GetUserkeys2", "ChangePassword2" }));
}

// A sign-in that fails leaves the account that was signed in signed in, with
// its keys (the same objects, so keys in use stay valid); one that succeeds
// replaces it.
TEST_F(KeyringAccountTest, AFailedSignInKeepsThePreviousAccountSignedIn)
{
    const std::string other = ring().CreateLocalAccount(SecureString("other pw"));
    ASSERT_FALSE(other.empty());
    // Creating the second account signs it in, replacing the first. `id` is the signed-in account
    // from here on.
    const std::string id = ring().CreateLocalAccount(SecureString("my pw"));
    ASSERT_FALSE(id.empty());
    const std::uint64_t fileKeyId = ring().NewFileKey();
    const auto fileKey = ring().FindFileKey(fileKeyId);
    const std::uint64_t active = ring().activeCryptKeyID();

    for (const auto& [user, password] :
        { std::pair<std::string, const char*>{ id, "wrong pw" }, { other, "wrong pw" }, { "999999", "my pw" } }) {
        SCOPED_TRACE(user);
        EXPECT_EQ(ring().UnlockWithPassword(user, SecureString(password)), "Denied");
        EXPECT_EQ(ring().AccountKind(), AvKeyring::LocalAccount);
        EXPECT_EQ(ring().userName(), id);
        EXPECT_EQ(ring().activeCryptKeyID(), active);
        EXPECT_NE(ring().FindPrivateKey(active), nullptr);
        // Comparing the pointers checks that the very same file-key object is kept, not an equal
        // copy.
        EXPECT_EQ(ring().FindFileKey(fileKeyId), fileKey);
    }
    EXPECT_EQ(ring().UnlockWithPassword(other, SecureString("other pw")), "OK");
    EXPECT_EQ(ring().userName(), other);
    // A successful sign-in replaces the account, and the file key made under the previous one is
    // gone.
    EXPECT_EQ(ring().FindFileKey(fileKeyId), nullptr);
}

// A key-ring file that cannot be written completely (a full disk; here a
// file-size limit) is not written at all: no empty or half-written file is
// left to pass for an account, an existing file stays as it was, and the
// failure is told apart from a wrong password.
TEST_F(KeyringAccountTest, KeyRingFilesAreWrittenWholeOrNotAtAll)
{
    const std::string keys = m_dataFolder + "Keys";
    // A new local account.
    const int created = runWithFileSizeLimit(0, [] {
        const bool noId = ring().CreateLocalAccount(SecureString("local pw")).empty();
        return noId && AvKeyring::lastKeyRingWriteError() != 0 ? 1 : 0;
    });
    EXPECT_EQ(created, 1) << "no id, and the cause is the file system's";
    // The folder has no entries at all, so not even a staging file was left behind.
    EXPECT_EQ(entriesOf(keys), std::vector<std::string>{}) << "no key-ring file and no staging file";

    // A server account whose keys the key server hands out at sign-in.
    useCredentials(kServerUser, "server pw");
    const std::uint64_t keyId = ring().CreateKeyPair();
    ring().setActiveCryptKeyID(keyId);
    const Json::Value keyList = *ring().ExportKeys();
    ring().Reset();
    installServer();
    m_server.authenticate = "RefreshKeys";
    m_server.onGetUserkeys = [&] { ring().ImportPrivateKey(keyList, keyId); };
    const int signedIn = runWithFileSizeLimit(0, [] {
        // The server accepted the password and handed out keys, but the file could not be written.
        // The unlock reports KeyRingNotWrittenResult rather than "Denied".
        return ring().UnlockWithPassword(kServerUser, SecureString("server pw")) == AvKeyring::KeyRingNotWrittenResult
            ? 1
            : 0;
    });
    EXPECT_EQ(signedIn, 1) << "not \"Denied\": the server took the password";
    EXPECT_EQ(entriesOf(keys), std::vector<std::string>{});
    // The scripted connector is removed, so the local account below is created with no connector.
    ring().setConnectorFactory({});

    // A password change that cannot re-seal the existing file leaves it as it was.
    const std::string id = ring().CreateLocalAccount(SecureString("local pw"));
    ASSERT_FALSE(id.empty());
    const std::string before = readWholeFile(keyRingPath(id));
    ASSERT_FALSE(before.empty());
    // The limit is half the existing file's size; for a 4000-byte file that is 2000 bytes. A full
    // rewrite cannot fit under it.
    const int changed = runWithFileSizeLimit(before.size() / 2, [] {
        return ring().ChangePassword(SecureString("local pw"), SecureString("new pw"), true) == "Error" ? 1 : 0;
    });
    EXPECT_EQ(changed, 1);
    // The file is byte-for-byte unchanged, and it is the only entry in the folder. The old
    // password still opens it afterwards.
    EXPECT_EQ(readWholeFile(keyRingPath(id)), before);
    EXPECT_EQ(entriesOf(keys), std::vector<std::string>{ id + ".avltkey" });
    ring().Reset();
    EXPECT_EQ(ring().UnlockWithPassword(id, SecureString("local pw")), "OK");
}
