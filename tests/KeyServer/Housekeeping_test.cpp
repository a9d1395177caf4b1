// Housekeeping with a hand-moved clock: expired codes once they have been
// kept long enough to be answered "expired", and accounts never verified once
// no code can verify them, go; verified accounts, accounts with a live code,
// and outbox files younger than their age or not the server's stay.

#include "Housekeeping.h"
#include "KeyServerHarness.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace keyserver {
namespace {

class HousekeepingTest : public AvTempHome
{
};

TEST_F(HousekeepingTest, RemovesWhatCanNoLongerBeUsedAndKeepsTheRest)
{
    ServerPolicy policy = testPolicy();
    policy.verificationCodeLifetime = std::chrono::hours(24);
    policy.unverifiedAccountLifetime = std::chrono::hours(48);
    policy.outboxFileLifetime = std::chrono::hours(24 * 7);
    KeyServerHarness server(home(), policy);
    const TestAccount abandoned = server.registerAccount("gone@example.org");
    server.createAccount("kept@example.org");
    server.clock.advance(std::chrono::hours(30));
    const TestAccount late = server.registerAccount("late@example.org");
    server.registerAccount("retry@example.org");
    server.clock.advance(std::chrono::hours(19)); // 49 h after the first registration
    server.registerAccount("retry@example.org"); // a new code for an old account keeps it

    namespace fs = std::filesystem;
    const std::string outbox = home() + "/outbox";
    fs::create_directories(outbox);
    for (const char* name : { "old.eml", ".old.tmp", "new.eml", "notes.txt" })
        ASSERT_TRUE(writeWholeFile(outbox + "/" + name, "x"));
    const auto eightDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    for (const char* name : { "old.eml", ".old.tmp", "notes.txt" })
        fs::last_write_time(outbox + "/" + name, eightDaysAgo);

    Housekeeping housekeeping(server.store(), outbox, server.clock, policy, nullptr);
    housekeeping.sweep();

    Account account;
    EXPECT_EQ(server.store().findByEmail("gone@example.org", account), AccountStore::Status::NotFound);
    for (const char* address : { "kept@example.org", "late@example.org", "retry@example.org" })
        EXPECT_EQ(server.store().findByEmail(address, account), AccountStore::Status::Ok) << address;
    EXPECT_EQ(
        server.send(KeyServerHarness::validateRequest(late, server.lastCodeFor(late.email)))["Result"].asString(), "OK")
        << "a kept account can still be verified";
    EXPECT_FALSE(fs::exists(outbox + "/old.eml"));
    EXPECT_FALSE(fs::exists(outbox + "/.old.tmp"));
    EXPECT_TRUE(fs::exists(outbox + "/new.eml"));
    EXPECT_TRUE(fs::exists(outbox + "/notes.txt")) << "not the server's file";

    // Once its last code has expired, an account never verified goes too.
    server.clock.advance(std::chrono::hours(30));
    housekeeping.sweep();
    EXPECT_EQ(server.store().findByEmail("retry@example.org", account), AccountStore::Status::NotFound);
    EXPECT_EQ(server.store().findByEmail("kept@example.org", account), AccountStore::Status::Ok);
}

// An expired code is kept for its retention, so that its owner is told it
// expired; it keeps no account alive that it can no longer verify.
TEST_F(HousekeepingTest, ExpiredCodesAreKeptForTheirRetentionOnly)
{
    ServerPolicy policy = testPolicy();
    policy.recoveryCodeLifetime = std::chrono::minutes(30);
    policy.verificationCodeLifetime = std::chrono::hours(24);
    policy.unverifiedAccountLifetime = std::chrono::hours(48);
    policy.expiredCodeRetention = std::chrono::hours(24 * 7);
    KeyServerHarness server(home(), policy);
    const TestAccount account = server.createAccount("late@example.org");
    const TestAccount unverified = server.registerAccount("never@example.org");
    ASSERT_EQ(server.send(makeRequest("PasswordRecovery2", { { "User", account.email } }))["Result"].asString(), "OK");
    const Json::Value late = makeRequest(
        "PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", server.lastCodeFor(account.email) } });
    Housekeeping housekeeping(server.store(), "", server.clock, policy, nullptr);

    server.clock.advance(std::chrono::hours(49));
    housekeeping.sweep();
    EXPECT_EQ(server.send(late)["Error"].asString(), "CodeExpired");
    Account stored;
    EXPECT_EQ(server.store().findByEmail(unverified.email, stored), AccountStore::Status::NotFound)
        << "its expired code verifies nothing";

    server.clock.advance(std::chrono::hours(24 * 7) - std::chrono::hours(48));
    housekeeping.sweep();
    const Json::Value gone = server.send(late);
    EXPECT_EQ(gone["Result"].asString(), "Denied");
    EXPECT_EQ(gone["Error"].asString(), "") << "removed after its retention";
}

} // namespace
} // namespace keyserver
