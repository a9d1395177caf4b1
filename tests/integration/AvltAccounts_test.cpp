// avlt's account commands and sharing, run as real processes against the
// real key server on 127.0.0.1: each "computer" is its own HOME.

#include "AvltRunner.h"
#include "KeyServerProcess.h"

#include "AvTempHome.h"
#include "storage/AvSqliteDb.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// The two addresses that most tests register; each gets its own computer folder and password.
constexpr const char* kAlice = "alice@example.org";
constexpr const char* kBob = "bob@example.org";

// Starts one key server process for each test under the temporary home, so accounts, mailed codes
// and request counts never carry over between tests.
class AvltAccountsTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        // The server keeps its data under the keyserver folder of the home; expireMailedCodes
        // opens the database there.
        m_server = std::make_unique<KeyServerProcess>(home() + "/keyserver");
        // On failure the server process's output is printed, to show why it did not start.
        ASSERT_TRUE(m_server->start()) << m_server->output();
    }
    void TearDown() override
    {
        // The server process is stopped before the base class tears down the home it runs in.
        m_server.reset();
        AvTempHome::TearDown();
    }

    // avlt on a computer of its own, pointed at the key server.
    AvltRunner computer(const std::string& name) const
    {
        // Each computer is a folder of its own under the temporary home, used as avlt's home, with
        // a work folder inside it where the files are vaulted.
        const std::string computerHome = home() + "/" + name;
        fs::create_directories(computerHome + "/work");
        AvltRunner runner(computerHome, computerHome + "/work");
        // Every runner is pointed at this test's server and trusts its CA file; tests that want a
        // failing server overwrite these two variables.
        runner.setEnv("ARDENTVAULT_SERVER_URL", m_server->url());
        runner.setEnv("ARDENTVAULT_CA_FILE", m_server->caFile());
        return runner;
    }

    // register + verify with the mailed code; the new password from the environment.
    void createAccount(AvltRunner& avlt, const std::string& email, const std::string& password)
    {
        // Registering prints the login id on stdout and, on stderr, the verify command to run
        // next; both are checked below.
        const AvltResult registered =
            avlt.run({ "account", "register", "--email", email, "--first", "ann", "--last", "example" });
        ASSERT_EQ(registered.status, 0) << registered.err;
        EXPECT_NE(registered.out.find_first_of("0123456789"), std::string::npos) << "prints the login id";
        EXPECT_NE(registered.err.find("avlt account verify --email " + email), std::string::npos) << registered.err;
        // Reads the code the server mailed for this address; an empty result means no code was
        // sent.
        const std::string code = m_server->nextCodeFor(email);
        ASSERT_FALSE(code.empty());
        // avlt takes the password for the new account from AVLT_NEW_PASSWORD rather than asking
        // for it.
        avlt.setEnv("AVLT_NEW_PASSWORD", password);
        const AvltResult verified = avlt.run({ "account", "verify", "--email", email, "--code", code });
        ASSERT_EQ(verified.status, 0) << verified.err;
        EXPECT_NE(verified.out.find("Signed in as " + email), std::string::npos) << verified.out;
        // Unset afterwards so that later runs on this computer do not pick the new password up by
        // accident.
        avlt.unsetEnv("AVLT_NEW_PASSWORD");
    }

    // Every code the server has mailed expires now, as if its lifetime had
    // passed; the server reads its codes from the database at each check.
    void expireMailedCodes() const
    {
        // Opens the database file of the running server directly, beside the server's own
        // connection.
        AvSqliteDb db = AvSqliteDb::open(m_server->dataDir() + "/keyserver.db");
        // strftime '%s' gives the current Unix time in seconds; setting expires_at 60 seconds
        // before that makes every pending code expired at the server's next check.
        ASSERT_EQ(
            db.exec("UPDATE pending_codes SET expires_at = CAST(strftime('%s', 'now') AS INTEGER) - 60"), AvSqlite::Ok)
            << db.errorText();
        // At least one row must change, so the test fails here if no code was pending.
        ASSERT_GT(db.changes(), 0);
    }

    std::unique_ptr<KeyServerProcess> m_server;
};

} // namespace

// Two accounts on two computers; Alice shares with Bob, and Bob opens the file on a third computer
// that has none of his data.
TEST_F(AvltAccountsTest, RegisterShareAndOpenOnAFreshComputer)
{
    AvltRunner bob = computer("bob-pc");
    createAccount(bob, kBob, "bob's password");
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");

    const std::string aliceWork = home() + "/alice-pc/work/";
    ASSERT_TRUE(writeWholeFile(aliceWork + "plan.txt", "the plan, for Bob's eyes too"));
    alice.setEnv("AVLT_PASSWORD", "alice's password");
    AvltResult result = alice.run({ "vault", "plan.txt" });
    ASSERT_EQ(result.status, 0) << result.err;
    // Bob's key is unknown on Alice's computer: fetched from the key server.
    result = alice.run({ "shares", "plan.txt.avlt", "--set", std::string(kAlice) + "," + kBob });
    ASSERT_EQ(result.status, 0) << result.err;
    result = alice.run({ "shares", "plan.txt.avlt" });
    // Listing prints one address per line, in the order they were set.
    EXPECT_EQ(result.out, std::string(kAlice) + "\n" + kBob + "\n");
    result = alice.run({ "shares", "plan.txt.avlt", "--set", std::string(kAlice) + ",nobody@example.org" });
    // An address without an account makes the whole set fail with status 1 and error code
    // 0xA0050BC0 on stderr.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("0xA0050BC0"), std::string::npos) << result.err;

    // Bob on a computer without any data folder.
    AvltRunner fresh = computer("bob-new");
    fs::copy_file(aliceWork + "plan.txt.avlt", home() + "/bob-new/work/plan.txt.avlt");
    fresh.setEnv("AVLT_PASSWORD", "bob's password");
    // --user names the account, since this computer has no data folder that could tell avlt which
    // one to use.
    result = fresh.run({ "--user", kBob, "account", "signin" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Signed in as bob@example.org (id "), std::string::npos) << result.out;
    // Registration used "ann" and "example", so the sign-in shows them capitalised, with the
    // single key of the new account.
    EXPECT_NE(result.out.find("Ann Example; 1 key"), std::string::npos) << result.out;
    result = fresh.run({ "unvault", "plan.txt.avlt" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(home() + "/bob-new/work/plan.txt"), "the plan, for Bob's eyes too");

    result = fresh.run({ "account", "whoami" });
    ASSERT_EQ(result.status, 0) << result.err;
    // whoami prints aligned fields; the id follows but is not compared, since the server assigns
    // it.
    EXPECT_NE(result.out.find("user:    bob@example.org\nkind:    server account\nid:      "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("recovery: on"), std::string::npos) << result.out;

    fresh.setEnv("AVLT_PASSWORD", "not bob's password");
    // No --user this time: the earlier sign-in made the account known on this computer, and a
    // wrong password must be reported as Denied.
    result = fresh.run({ "account", "signin" });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("(Denied)"), std::string::npos) << result.err;
}

// One vaulted file is followed through a password change, a recovery and a reset, to show which of
// them keep the keys that open it.
TEST_F(AvltAccountsTest, ChangeRecoverAndResetThePassword)
{
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "first");
    const std::string aliceWork = home() + "/alice-pc/work/";
    ASSERT_TRUE(writeWholeFile(aliceWork + "a.txt", "kept through change and recovery"));
    alice.setEnv("AVLT_PASSWORD", "first");
    // --remove-source deletes a.txt after vaulting, so the later --to folders are needed to
    // compare the content.
    ASSERT_EQ(alice.run({ "vault", "--remove-source", "a.txt" }).status, 0);

    // Change.
    alice.setEnv("AVLT_NEW_PASSWORD", "second");
    AvltResult result = alice.run({ "account", "change-password" });
    ASSERT_EQ(result.status, 0) << result.err;
    // After the change the key ring is protected by the new password, so the old one can no longer
    // open the file.
    EXPECT_EQ(alice.run({ "unvault", "a.txt.avlt" }).status, 1) << "the old password no longer opens the keys";
    alice.setEnv("AVLT_PASSWORD", "second");
    ASSERT_EQ(alice.run({ "unvault", "--to", "changed", "a.txt.avlt" }).status, 0);
    EXPECT_EQ(readWholeFile(aliceWork + "changed/a.txt"), "kept through change and recovery");

    // Recovery: a code by mail, then the new password.
    alice.unsetEnv("AVLT_PASSWORD");
    // recover without --code only asks the server to mail a code; the same command with --code
    // then sets the new password.
    result = alice.run({ "account", "recover", "--email", kAlice });
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string recoveryCode = m_server->nextCodeFor(kAlice);
    ASSERT_FALSE(recoveryCode.empty());
    alice.setEnv("AVLT_NEW_PASSWORD", "third");
    result = alice.run({ "account", "recover", "--email", kAlice, "--code", recoveryCode });
    ASSERT_EQ(result.status, 0) << result.err;
    alice.setEnv("AVLT_PASSWORD", "third");
    ASSERT_EQ(alice.run({ "unvault", "--to", "recovered", "a.txt.avlt" }).status, 0);
    EXPECT_EQ(readWholeFile(aliceWork + "recovered/a.txt"), "kept through change and recovery");

    // Recovery is only possible where the key-ring file is.
    AvltRunner elsewhere = computer("library-pc");
    // library-pc has no key ring for Alice, so recovery is refused and the message points to
    // account reset.
    result = elsewhere.run({ "account", "recover", "--email", kAlice });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("account reset"), std::string::npos) << result.err;

    // Reset from there: new keys; the old file stays closed.
    result = elsewhere.run({ "account", "reset", "--email", kAlice });
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string resetCode = m_server->nextCodeFor(kAlice);
    ASSERT_FALSE(resetCode.empty());
    elsewhere.setEnv("AVLT_NEW_PASSWORD", "fourth");
    result = elsewhere.run({ "account", "reset", "--email", kAlice, "--code", resetCode });
    ASSERT_EQ(result.status, 0) << result.err;
    alice.setEnv("AVLT_PASSWORD", "fourth");
    result = alice.run({ "unvault", "--to", "after-reset", "a.txt.avlt" });
    // a.txt.avlt was made for the keys replaced by the reset; the error code 0xA0010005 is
    // expected on stderr.
    EXPECT_EQ(result.status, 1) << "files of the old keys cannot be opened";
    EXPECT_NE(result.err.find("0xA0010005"), std::string::npos) << result.err;
    ASSERT_TRUE(writeWholeFile(aliceWork + "b.txt", "after the reset"));
    // A file vaulted after the reset opens with the new keys and the new password.
    ASSERT_EQ(alice.run({ "vault", "b.txt" }).status, 0);
    ASSERT_EQ(alice.run({ "unvault", "--to", "after-reset", "b.txt.avlt" }).status, 0);
    EXPECT_EQ(readWholeFile(aliceWork + "after-reset/b.txt"), "after the reset");
}

// Sharing with --offline must succeed from Bob's cached key, fail for an uncached user and send
// nothing to the server.
TEST_F(AvltAccountsTest, OfflineSharingUsesOnlyTheCache)
{
    AvltRunner bob = computer("bob-pc");
    createAccount(bob, kBob, "bob's password");
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");
    const std::string aliceWork = home() + "/alice-pc/work/";
    ASSERT_TRUE(writeWholeFile(aliceWork + "x.txt", "x"));
    ASSERT_TRUE(writeWholeFile(aliceWork + "y.txt", "y"));
    alice.setEnv("AVLT_PASSWORD", "alice's password");
    ASSERT_EQ(alice.run({ "vault", "x.txt", "y.txt" }).status, 0);
    // This online share fetches Bob's key and caches it on Alice's computer.
    ASSERT_EQ(alice.run({ "shares", "x.txt.avlt", "--set", std::string(kAlice) + "," + kBob }).status, 0);

    // The request count taken here must stay the same through both offline runs.
    const int requests = m_server->requestCount();
    AvltResult result = alice.run({ "--offline", "shares", "y.txt.avlt", "--set", std::string(kAlice) + "," + kBob });
    EXPECT_EQ(result.status, 0) << result.err;
    result = alice.run({ "--offline", "shares", "y.txt.avlt", "--set", std::string(kAlice) + ",carol@example.org" });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(m_server->requestCount(), requests) << "offline mode sends nothing";
}

// New content under a fresh file key, with the users kept: bob and carol open
// every replaced content while they are on the list; once carol is taken off,
// the next content is closed to her. Offline, a user whose key this computer
// has never cached stops the replacement, and the line names that user.
TEST_F(AvltAccountsTest, ReplacingTheContentKeepsTheSharesAndLeavesOutWhoWasTakenOff)
{
    const char* kCarol = "carol@example.org";
    AvltRunner bob = computer("bob-pc");
    createAccount(bob, kBob, "bob's password");
    AvltRunner carol = computer("carol-pc");
    createAccount(carol, kCarol, "carol's password");
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");
    alice.setEnv("AVLT_PASSWORD", "alice's password");
    bob.setEnv("AVLT_PASSWORD", "bob's password");
    carol.setEnv("AVLT_PASSWORD", "carol's password");

    const std::string aliceWork = home() + "/alice-pc/work/";
    // Copies Alice's current doc.avlt over the given computer's copy, removes the old output and
    // unvaults; true only if unvaulting succeeded and the content matches.
    const auto opens = [&](AvltRunner& who, const std::string& name, const std::string& content) {
        const std::string work = home() + "/" + name + "/work/";
        fs::remove(work + "doc");
        fs::copy_file(aliceWork + "doc.avlt", work + "doc.avlt", fs::copy_options::overwrite_existing);
        const AvltResult result = who.run({ "unvault", "--overwrite", "doc.avlt" });
        return result.status == 0 && readWholeFile(work + "doc") == content;
    };

    ASSERT_TRUE(writeWholeFile(aliceWork + "doc", "first"));
    // Vaulting doc creates doc.avlt beside it; the later runs rewrite that file.
    ASSERT_EQ(alice.run({ "vault", "doc" }).status, 0);
    AvltResult result = alice.run({ "shares", "doc.avlt", "--set", std::string(kAlice) + "," + kBob + "," + kCarol });
    ASSERT_EQ(result.status, 0) << result.err;

    ASSERT_TRUE(writeWholeFile(aliceWork + "doc", "second"));
    // --overwrite replaces doc.avlt with the new content under a fresh file key, and --keep-shares
    // carries the existing list over to it.
    result = alice.run({ "vault", "--overwrite", "--keep-shares", "doc" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(alice.run({ "shares", "doc.avlt" }).out, std::string(kAlice) + "\n" + kBob + "\n" + kCarol + "\n");
    EXPECT_TRUE(opens(bob, "bob-pc", "second"));
    EXPECT_TRUE(opens(carol, "carol-pc", "second"));

    // Carol is taken off before the third content is vaulted, so that content must be closed to
    // her.
    result = alice.run({ "shares", "doc.avlt", "--set", std::string(kAlice) + "," + kBob });
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(writeWholeFile(aliceWork + "doc", "third"));
    result = alice.run({ "vault", "--overwrite", "--keep-shares", "doc" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(opens(bob, "bob-pc", "third"));
    // Carol's earlier copies are gone: opens overwrote her doc.avlt with the third version.
    EXPECT_FALSE(opens(carol, "carol-pc", "third"));

    // A computer of alice's where bob's key was never looked up, offline.
    AvltRunner other = computer("alice-laptop");
    other.setEnv("AVLT_PASSWORD", "alice's password");
    ASSERT_EQ(other.run({ "--user", kAlice, "account", "signin" }).status, 0);
    const std::string laptop = home() + "/alice-laptop/work/";
    fs::copy_file(aliceWork + "doc.avlt", laptop + "doc.avlt");
    // The bytes are kept to show that the failed run leaves doc.avlt as it was.
    const std::string before = readWholeFile(laptop + "doc.avlt");
    ASSERT_TRUE(writeWholeFile(laptop + "doc", "fourth"));
    // With Bob's key uncached and no server, keeping the shares cannot work; the run fails and
    // names him and the error code.
    result = other.run({ "--offline", "vault", "--overwrite", "--keep-shares", "--remove-source", "doc" });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the key of bob@example.org cannot be had"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(0xA0050BC6)"), std::string::npos) << result.err;
    EXPECT_EQ(readWholeFile(laptop + "doc.avlt"), before);
    // Despite --remove-source, the failed run keeps the source file with its new content.
    EXPECT_EQ(readWholeFile(laptop + "doc"), "fourth");
}

// Without the key server, a sign-in with the keys on this computer says that
// it is offline and why, for an unreachable server and an untrusted one.
TEST_F(AvltAccountsTest, ASignInWithoutTheKeyServerSaysItIsOfflineAndWhy)
{
    // Signs in online first, which also checks that the keys are present on this computer for the
    // offline cases.
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");
    alice.setEnv("AVLT_PASSWORD", "alice's password");
    AvltResult online = alice.run({ "account", "signin" });
    ASSERT_EQ(online.status, 0) << online.err;
    // rfind with position 0 equals 0 only when the output starts with the text.
    EXPECT_EQ(online.out.rfind("Signed in as alice@example.org (id ", 0), 0u) << online.out;

    const std::string wrongCa = home() + "/wrong-ca.pem";
    // A CA file that is not a certificate, so the TLS connection to the real server fails to
    // verify.
    ASSERT_TRUE(writeWholeFile(wrongCa, "not a certificate\n"));
    struct Case
    {
        const char* what;
        std::string url;
        std::string ca;
    };
    // Two cases: the row labelled unreachable sends requests to port 9 on the local host, and the
    // untrusted row uses the right URL with the wrong CA file.
    for (const Case& row : { Case{ "unreachable", "https://127.0.0.1:9", m_server->caFile() },
             Case{ "untrusted certificate", m_server->url(), wrongCa } }) {
        alice.setEnv("ARDENTVAULT_SERVER_URL", row.url);
        alice.setEnv("ARDENTVAULT_CA_FILE", row.ca);
        const AvltResult result = alice.run({ "account", "signin" });
        // Both cases still exit with status 0, because the local keys are enough to sign in.
        EXPECT_EQ(result.status, 0) << row.what << ": " << result.err;
        EXPECT_EQ(result.out.rfind("Signed in offline as alice@example.org", 0), 0u) << row.what << ": " << result.out;
        // The message gives the cause in parentheses after this text; only the text is compared,
        // not the cause.
        EXPECT_NE(result.err.find("the key server could not be used ("), std::string::npos) << row.what;
        EXPECT_NE(result.err.find("signed in offline with the keys on this computer"), std::string::npos)
            << row.what << ": " << result.err;
    }
}

TEST_F(AvltAccountsTest, AThrottledSignInSaysWhenToTryAgainNotWrongPassword)
{
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");
    alice.setEnv("AVLT_PASSWORD", "wrong password");
    // After 10 refusals the eleventh attempt is throttled; each of the 10 is first checked to be
    // refused as a wrong password.
    constexpr int kFailuresBeforeThrottling = 10; // the server's limit per account and address
    for (int attempt = 1; attempt <= kFailuresBeforeThrottling; ++attempt) {
        const AvltResult refused = alice.run({ "account", "signin" });
        ASSERT_NE(refused.status, 0);
        ASSERT_NE(refused.err.find("refused (wrong password"), std::string::npos) << refused.err;
    }
    const AvltResult throttled = alice.run({ "account", "signin" });
    EXPECT_NE(throttled.status, 0);
    EXPECT_NE(throttled.err.find("cannot sign in as alice@example.org: too many attempts, try again in 15 minutes"),
        std::string::npos)
        << throttled.err;
    // The throttled run must not also blame the password.
    EXPECT_EQ(throttled.err.find("wrong password"), std::string::npos) << throttled.err;
}

// Wrong codes are throttled like wrong passwords; once they are, even the
// right code is told to wait, not called wrong.
TEST_F(AvltAccountsTest, AThrottledCodeSaysWhenToTryAgain)
{
    AvltRunner alice = computer("alice-pc");
    createAccount(alice, kAlice, "alice's password");
    alice.setEnv("AVLT_NEW_PASSWORD", "a new password");
    ASSERT_EQ(alice.run({ "account", "recover", "--email", kAlice }).status, 0);
    const std::string code = m_server->nextCodeFor(kAlice);
    ASSERT_FALSE(code.empty());
    std::string wrong = code;
    // Changes the last character so that the code surely differs: a trailing '0' becomes '1' and
    // anything else becomes '0', so 123450 becomes 123451 and 123457 becomes 123450.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    constexpr int kFailuresBeforeThrottling = 10; // the server's limit per account and address
    for (int attempt = 1; attempt <= kFailuresBeforeThrottling; ++attempt) {
        const AvltResult refused = alice.run({ "account", "recover", "--email", kAlice, "--code", wrong });
        ASSERT_NE(refused.status, 0);
        ASSERT_NE(refused.err.find("refused (wrong password, wrong code"), std::string::npos) << refused.err;
    }
    // The right code, entered after 10 wrong ones, is still refused while throttled, and the
    // message must not call it refused as wrong.
    const AvltResult throttled = alice.run({ "account", "recover", "--email", kAlice, "--code", code });
    EXPECT_NE(throttled.status, 0);
    EXPECT_NE(throttled.err.find("recovering alice@example.org failed: too many attempts, try again in 15 minutes"),
        std::string::npos)
        << throttled.err;
    EXPECT_EQ(throttled.err.find("refused"), std::string::npos) << throttled.err;
}

// A mailed code entered after it expired is not called wrong: avlt says it
// expired and which command mails a new one, for verify, recover and reset.
TEST_F(AvltAccountsTest, AnExpiredCodeSaysSoAndHowToGetANewOne)
{
    AvltRunner alice = computer("alice-pc");
    // Set before registering, so each later verify, recover and reset run has a new password to
    // use.
    alice.setEnv("AVLT_NEW_PASSWORD", "alice's password");
    const std::string email = kAlice;
    ASSERT_EQ(alice.run({ "account", "register", "--email", email, "--first", "ann", "--last", "example" }).status, 0);
    std::string code = m_server->nextCodeFor(email);
    ASSERT_FALSE(code.empty());
    // The code just mailed expires now, so both the wrong and the right code below arrive too
    // late.
    expireMailedCodes();
    std::string wrong = code;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // An expired wrong code is reported as wrong, not as expired; only the code that matches
    // reveals the expiry.
    AvltResult result = alice.run({ "account", "verify", "--email", email, "--code", wrong });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("refused (wrong password, wrong code or unknown account)"), std::string::npos)
        << "a wrong code is no expired one: " << result.err;
    result = alice.run({ "account", "verify", "--email", email, "--code", code });
    EXPECT_EQ(result.status, 1);
    // For verify, the hint names the register command with the email and NAME placeholders, since
    // registering again is what mails a new code.
    EXPECT_NE(result.err.find("verifying alice@example.org failed: the code has expired; ask for a new one with "
                              "\"avlt account register --email alice@example.org --first NAME --last NAME\""),
        std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("refused"), std::string::npos) << result.err;

    // Asked for anew, a code completes the account.
    ASSERT_EQ(alice.run({ "account", "register", "--email", email, "--first", "ann", "--last", "example" }).status, 0);
    code = m_server->nextCodeFor(email);
    result = alice.run({ "account", "verify", "--email", email, "--code", code });
    ASSERT_EQ(result.status, 0) << result.err;

    // Each literal is copied into a std::string so that it can be joined with + when the expected
    // message is built.
    for (const std::string subcommand : { "recover", "reset" }) {
        result = alice.run({ "account", subcommand, "--email", email });
        ASSERT_EQ(result.status, 0) << subcommand << ": " << result.err;
        code = m_server->nextCodeFor(email);
        ASSERT_FALSE(code.empty()) << subcommand;
        // Expires the code that was just mailed for this subcommand before it is entered.
        expireMailedCodes();
        result = alice.run({ "account", subcommand, "--email", email, "--code", code });
        EXPECT_EQ(result.status, 1) << subcommand;
        EXPECT_NE(result.err.find("failed: the code has expired; ask for a new one with \"avlt account " + subcommand
                      + " --email alice@example.org\""),
            std::string::npos)
            << result.err;
    }
    // Nothing was changed by the expired codes: the password still opens the account.
    alice.setEnv("AVLT_PASSWORD", "alice's password");
    // The recover and reset runs with expired codes must not have changed the password set at
    // verification.
    result = alice.run({ "account", "signin" });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Signed in as alice@example.org"), std::string::npos) << result.out;
}

// A computer whose data folder is a full 2 MiB tmpfs: verifying and signing
// in take the keys from the key server but cannot store them. That is said
// (the disk, not "wrong password"), no key-ring file is left to pass for an
// account, and once there is room the same sign-in works.
TEST_F(AvltAccountsTest, KeysThatCannotBeStoredLeaveNoKeyRingFileAndBlameTheDisk)
{
    // Mounting needs root, so other users skip the test instead of failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    AvltRunner bob = computer("full-pc");
    const std::string data = home() + "/full-pc/Documents/Ardentvault";
    fs::create_directories(data);
    // A 2 MiB tmpfs, readable only by its owner, is mounted over the data folder of this computer.
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Its destructor detaches the mount when the test ends, including when a failed ASSERT returns
    // early.
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{ data };
    // 3 << 20 is 3145728 bytes, more than the 2 MiB of the mount, so the write fills the disk and
    // stops partway; its result is not checked.
    writeWholeFile(data + "/filler", std::string(3 << 20, 'x'));
    // Lists the names in the Keys folder; the error_code overload makes a missing folder give an
    // empty list instead of throwing.
    const auto keyRingFiles = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data + "/Keys", error))
            names.push_back(entry.path().filename().string());
        return names;
    };

    // Registering only talks to the server, so it works on a full disk.
    ASSERT_EQ(bob.run({ "account", "register", "--email", kBob, "--first", "bob", "--last", "example" }).status, 0);
    const std::string code = m_server->nextCodeFor(kBob);
    ASSERT_FALSE(code.empty());
    bob.setEnv("AVLT_NEW_PASSWORD", "bob's password");
    // Verifying succeeds at the server but cannot store the keys here, so avlt reports status 1,
    // says the account is verified and blames the disk.
    AvltResult result = bob.run({ "account", "verify", "--email", kBob, "--code", code });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("is verified, but signing in failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the disk is full"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("wrong password"), std::string::npos) << result.err;
    EXPECT_EQ(keyRingFiles(), std::vector<std::string>{});

    bob.setEnv("AVLT_PASSWORD", "bob's password");
    // Signing in fetches the keys again and fails the same way, still leaving no key-ring file.
    result = bob.run({ "--user", kBob, "account", "signin" });
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the disk is full"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("wrong password"), std::string::npos) << result.err;
    EXPECT_EQ(keyRingFiles(), std::vector<std::string>{});
    result = bob.run({ "account", "whoami" });
    EXPECT_EQ(result.status, 1);
    // With no key-ring file there is no account on this computer for whoami to find.
    EXPECT_NE(result.err.find("no account found"), std::string::npos) << result.err;

    // Removing the filler frees the disk, and the same sign-in now succeeds and leaves an account
    // that whoami shows.
    fs::remove(data + "/filler");
    result = bob.run({ "--user", kBob, "account", "signin" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Signed in as bob@example.org"), std::string::npos) << result.out;
    result = bob.run({ "account", "whoami" });
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("user:    bob@example.org\n"), std::string::npos) << result.out;
}
