// Failure counting per account and per client address, and the mail limit,
// with a hand-moved clock.

#include "KeyServerHarness.h"
#include "RateLimiter.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace keyserver;

namespace {

// Worked times with limit 3 in 60 s: events at 0, 10 and 20 s leave the clock at 30 s and block
// "k"; at 59 s the first event is still inside the window; at 60 s it has left, two remain and "k"
// is free until one more record.
TEST(RateLimiter, BlocksAtTheLimitUntilTheOldestEventLeavesTheWindow)
{
    ManualClock clock;
    // The braces give the limit (3 events) and the window (60 s).
    RateLimiter limiter({ 3, std::chrono::seconds(60) }, clock);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limiter.isBlocked("k")) << i;
        limiter.record("k");
        clock.advance(std::chrono::seconds(10));
    }
    EXPECT_TRUE(limiter.isBlocked("k"));
    // Keys are counted apart, so events on "k" never block "other".
    EXPECT_FALSE(limiter.isBlocked("other"));
    clock.advance(std::chrono::seconds(29)); // the first event is 59 s old
    EXPECT_TRUE(limiter.isBlocked("k"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(limiter.isBlocked("k"));
    limiter.record("k");
    EXPECT_TRUE(limiter.isBlocked("k"));
    // clear drops every event of the key at once, without waiting for the window.
    limiter.clear("k");
    EXPECT_FALSE(limiter.isBlocked("k"));
}

// Tests call start with their own policy instead of building the harness in SetUp, so each picks
// its limits first; TearDown stops the server before the temporary home is removed.
class RateLimiting : public AvTempHome
{
protected:
    void start(ServerPolicy policy) { server = std::make_unique<KeyServerHarness>(home(), policy); }
    void TearDown() override
    {
        server.reset();
        AvTempHome::TearDown();
    }
    // Sends a signed Authenticate3 for `account` from the given client address and returns only
    // the Result text.
    std::string signIn(const TestAccount& account, const std::string& address = KeyServerHarness::kClientAddress)
    {
        return server->send(KeyServerHarness::signedRequest("Authenticate3", account), address)["Result"].asString();
    }

    std::unique_ptr<KeyServerHarness> server;
};

// Guesses block the guessers, never the owner: an address that failed on
// the account is refused even with the right password, while one without
// failures (the owner's) gets through; while the account is under attack
// from many addresses, each new address gets one try.
TEST_F(RateLimiting, WrongPasswordsBlockTheGuessersNotTheOwner)
{
    ServerPolicy policy = testPolicy();
    policy.failuresPerAccount = { 3, std::chrono::minutes(15) };
    start(policy);
    const TestAccount account = server->createAccount("ann@example.org");
    TestAccount guess = account;
    for (int i = 0; i < 3; ++i) {
        guess.password = randomBase64(16);
        EXPECT_EQ(signIn(guess, "203.0.113." + std::to_string(i)), "Denied");
    }
    const Json::Value blocked = server->send(KeyServerHarness::signedRequest("Authenticate3", account), "203.0.113.0");
    EXPECT_EQ(blocked["Result"].asString(), "Denied") << "the same result text as a wrong password";
    EXPECT_EQ(blocked["Error"].asString(), "TooManyAttempts");
    EXPECT_EQ(blocked["RetryAfterMinutes"].asInt(), 15) << "so the client can say when to try again";
    // The default client address has no failures on the account, so the owner gets in while the
    // account is at its limit.
    EXPECT_EQ(signIn(account), "OK") << "the owner, from an address without failures";

    for (int i = 0; i < 3; ++i) { // the attack goes on after the owner's sign-in
        guess.password = randomBase64(16);
        EXPECT_EQ(signIn(guess, "203.0.113." + std::to_string(10 + i)), "Denied");
    }
    guess.password = randomBase64(16);
    EXPECT_EQ(signIn(guess, "198.51.100.99"), "Denied") << "a new address gets one try";
    EXPECT_EQ(
        server->send(KeyServerHarness::signedRequest("Authenticate3", guess), "198.51.100.99")["Error"].asString(),
        "TooManyAttempts");
    EXPECT_EQ(signIn(account), "OK") << "still the owner";

    server->clock.advance(std::chrono::minutes(15));
    EXPECT_EQ(signIn(account, "203.0.113.0"), "OK");
}

// One guesser from one place is stopped at the limit, and an IPv6 guesser
// cannot escape by moving to other addresses of its /64.
TEST_F(RateLimiting, FailuresCountPerAccountAndAddressBlock)
{
    // Account limit 3 and address limit 6, each in 15 minutes.
    ServerPolicy policy = testPolicy();
    policy.failuresPerAccount = { 3, std::chrono::minutes(15) };
    policy.failuresPerAddress = { 6, std::chrono::minutes(15) };
    start(policy);
    const TestAccount account = server->createAccount("ivy@example.org");
    TestAccount guess = account;
    for (int i = 0; i < 3; ++i) {
        guess.password = randomBase64(16);
        // Three failures from ::1, ::2 and ::3 of 2001:db8:1:2::/64 reach the account limit for
        // that block.
        EXPECT_EQ(signIn(guess, "2001:db8:1:2::" + std::to_string(i + 1)), "Denied");
    }
    EXPECT_EQ(server->send(KeyServerHarness::signedRequest("Authenticate3", account), "2001:db8:1:2:ffff::9")["Error"]
                  .asString(),
        "TooManyAttempts")
        << "another address of the same /64";
    // 2001:db8:1:3::1 differs in the fourth group, so it lies in another /64 with no failures.
    EXPECT_EQ(signIn(account, "2001:db8:1:3::1"), "OK") << "the next /64 is someone else";

    // Misses on other names (GetLoginID3 probing) count per block as well.
    for (int i = 0; i < 6; ++i)
        server->send(makeRequest("GetLoginID3", { { "EMail", "probe" + std::to_string(i) + "@example.org" } }),
            "2001:db8:7:7::" + std::to_string(i + 1));
    // Six misses from six addresses of 2001:db8:7:7::/64 reach the address limit of 6, so a
    // seventh address of the block is refused even for an email that exists; 2001:db8:7:8::1 is
    // outside the block and gets OK.
    EXPECT_EQ(server->send(makeRequest("GetLoginID3", { { "EMail", account.email } }), "2001:db8:7:7::abc")["Error"]
                  .asString(),
        "TooManyAttempts");
    EXPECT_EQ(server->send(makeRequest("GetLoginID3", { { "EMail", account.email } }), "2001:db8:7:8::1")["Result"]
                  .asString(),
        "OK");
}

TEST_F(RateLimiting, UnknownAccountsAreLimitedLikeKnownOnes)
{
    ServerPolicy policy = testPolicy();
    // With a limit of 2, the first two attempts are judged and the third is blocked.
    policy.failuresPerAccount = { 2, std::chrono::minutes(15) };
    start(policy);
    const TestAccount known = server->createAccount("bea@example.org");
    TestAccount unknown = known;
    unknown.loginId = "nobody@example.org";
    TestAccount wrong = known;
    wrong.password = randomBase64(16);

    // The wrong password is tried first and the unknown name second; each gets three attempts from
    // the default address, and the whole styled answers are compared so any difference counts.
    for (TestAccount* account : { &wrong, &unknown }) {
        std::vector<std::string> answers;
        for (int i = 0; i < 3; ++i)
            answers.push_back(
                server->send(KeyServerHarness::signedRequest("Authenticate3", *account)).toStyledString());
        EXPECT_EQ(answers[0], answers[1]);
        EXPECT_NE(answers[1], answers[2]) << "the third attempt is blocked";
    }
}

TEST_F(RateLimiting, OneAddressTryingManyAccountsIsBlocked)
{
    ServerPolicy policy = testPolicy();
    // Four failures from one address, each on a different unknown name, reach the address limit
    // without any one account being over its own.
    policy.failuresPerAddress = { 4, std::chrono::minutes(15) };
    start(policy);
    const TestAccount account = server->createAccount("cid@example.org");
    for (int i = 0; i < 4; ++i) {
        TestAccount probe = account;
        probe.loginId = "probe" + std::to_string(i) + "@example.org";
        EXPECT_EQ(signIn(probe, "203.0.113.9"), "Denied");
    }
    EXPECT_EQ(
        server->send(KeyServerHarness::signedRequest("Authenticate3", account), "203.0.113.9")["Error"].asString(),
        "TooManyAttempts");
    EXPECT_EQ(signIn(account, "203.0.113.10"), "OK");
}

TEST_F(RateLimiting, WrongCodesCountAgainstTheAccount)
{
    ServerPolicy policy = testPolicy();
    policy.failuresPerAccount = { 3, std::chrono::minutes(15) };
    // The code itself allows 100 wrong entries, so the refusal below comes from the account's
    // failure limit of 3 and not from a voided code.
    policy.maxWrongCodeAttempts = 100;
    start(policy);
    const TestAccount account = server->createAccount("dan@example.org");
    ASSERT_EQ(server->send(makeRequest("PasswordRecovery2", { { "User", account.email } }))["Result"].asString(), "OK");
    const std::string code = server->lastCodeFor(account.email);
    for (int i = 0; i < 3; ++i) {
        // Eight digits that differ from the mailed code.
        const std::string wrong = code == "11111111" ? "22222222" : "11111111";
        EXPECT_EQ(server
                      ->send(makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", wrong } }),
                          "203.0.113." + std::to_string(i))["Result"]
                      .asString(),
            "Denied");
    }
    const Json::Value blocked = server->send(
        makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", code } }), "203.0.113.0");
    EXPECT_EQ(blocked["Error"].asString(), "TooManyAttempts");
    EXPECT_EQ(blocked["RetryAfterMinutes"].asInt(), 15) << "so the client can say when to try again";
    // While blocked, even the right code reveals no PartialPassword, and the same code for
    // PasswordReset2 from that address is refused too.
    EXPECT_FALSE(blocked.isMember("PartialPassword"));
    const Json::Value reset = server->send(
        makeRequest("PasswordReset2", { { "User", account.email }, { "ResetCode", code } }), "203.0.113.0");
    EXPECT_EQ(reset["Error"].asString(), "TooManyAttempts");
    EXPECT_EQ(reset["RetryAfterMinutes"].asInt(), 15);
    const Json::Value owner =
        server->send(makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", code } }));
    // From the default address, which has no failures, the code still works, so the three wrong
    // entries did not void it.
    EXPECT_EQ(owner["Result"].asString(), "OK") << "the owner's address has no failures";
}

TEST_F(RateLimiting, MailsToOneAccountAreLimited)
{
    ServerPolicy policy = testPolicy();
    // Two mails per account per hour.
    policy.mailsPerAccount = { 2, std::chrono::hours(1) };
    start(policy);
    const Json::Value request = makeRequest("RegisterUser3", { { "EMail", "eve@example.org" } });
    EXPECT_EQ(server->send(request)["Result"].asString(), "OK");
    EXPECT_EQ(server->send(request)["Result"].asString(), "OK");
    // The third registration for the same email is refused and sends no mail, which the count of
    // two mails confirms.
    EXPECT_EQ(server->send(request)["Error"].asString(), "TooManyRequests");
    EXPECT_EQ(server->mailer.mails.size(), 2u);
    // An hour later both earlier mails have left the window.
    server->clock.advance(std::chrono::hours(1));
    EXPECT_EQ(server->send(request)["Result"].asString(), "OK");
}

// A refused registration writes nothing, and registrations that run at the
// same time can together never send more mails than the limit allows.
TEST_F(RateLimiting, RegistrationsOverTheMailLimitAddNoAccountsEvenInParallel)
{
    ServerPolicy policy = testPolicy();
    // Five mails per address per hour; all 16 threads send from the default address, so at most
    // five may pass.
    policy.mailsPerAddress = { 5, std::chrono::hours(1) };
    start(policy);
    std::vector<std::thread> clients;
    std::atomic<int> accepted{ 0 };
    // Server and counter are captured by reference, `i` by value, so each thread registers its own
    // email; the counter is atomic because threads add to it at once.
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            const Json::Value request =
                makeRequest("RegisterUser3", { { "EMail", "flood" + std::to_string(i) + "@example.org" } });
            if (server->send(request)["Result"].asString() == "OK")
                ++accepted;
        });
    // All threads are joined before the counters and the store are read.
    for (std::thread& client : clients)
        client.join();
    // Exactly five accepted, five mails and five account rows show that the eleven refused
    // registrations neither mailed nor wrote a row.
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(server->mailer.mails.size(), 5u);
    std::int64_t accounts = 0;
    ASSERT_EQ(server->store().countAccounts(accounts), AccountStore::Status::Ok);
    EXPECT_EQ(accounts, 5) << "refused registrations left account rows";
}

TEST(RateLimiter, TryRecordTakesAPlaceOnlyWhileThereIsOne)
{
    ManualClock clock;
    // Worked sequence with limit 2: two places are taken, the third tryRecord fails, and since
    // forgetNewest then leaves only one event, the failed call recorded nothing.
    RateLimiter limiter({ 2, std::chrono::seconds(60) }, clock);
    EXPECT_TRUE(limiter.tryRecord("k"));
    EXPECT_TRUE(limiter.tryRecord("k"));
    EXPECT_FALSE(limiter.tryRecord("k"));
    EXPECT_TRUE(limiter.isBlocked("k"));
    limiter.forgetNewest("k");
    EXPECT_FALSE(limiter.isBlocked("k"));
    EXPECT_TRUE(limiter.tryRecord("k"));
    // After 60 s both events from time 0 have left the window, so a place is free again.
    clock.advance(std::chrono::seconds(60));
    EXPECT_TRUE(limiter.tryRecord("k"));
}

// Every sign-in does the same hashing work, whatever its outcome, so the
// time an answer takes tells nothing the answer does not.
TEST_F(RateLimiting, EverySignInCostsTheSameHashingWork)
{
    ServerPolicy policy = testPolicy();
    policy.failuresPerAccount = { 1, std::chrono::minutes(15) };
    start(policy);
    const TestAccount verified = server->createAccount("hal@example.org");
    TestAccount unverified = server->registerAccount("uma@example.org");
    TestAccount unknown = verified;
    unknown.loginId = "nobody@example.org";
    TestAccount wrong = verified;
    wrong.password = randomBase64(16);
    struct Row
    {
        const char* name;
        const TestAccount* account;
        const char* address;
    };
    // Each row lists a different outcome, ending with a blocked sign-in by the right password, so
    // every path is measured against the same cost.
    const Row rows[] = {
        { "right password", &verified, "192.0.2.1" },
        { "account not verified", &unverified, "192.0.2.1" },
        { "unknown account", &unknown, "192.0.2.1" },
        { "wrong password", &wrong, "192.0.2.2" },
        { "throttled", &verified, "192.0.2.2" },
    };
    // roundsSpent is a running total, so each request's work is the difference before and after
    // it.
    const VerifierHash& hash = server->dispatcher().verifierHash();
    for (const Row& row : rows) {
        const std::uint64_t before = hash.roundsSpent();
        server->send(KeyServerHarness::signedRequest("Authenticate3", *row.account), row.address);
        // Each outcome must cost exactly verifierIterations rounds; the cast matches the unsigned
        // counter.
        EXPECT_EQ(hash.roundsSpent() - before, static_cast<std::uint64_t>(policy.verifierIterations)) << row.name;
    }
}

} // namespace
