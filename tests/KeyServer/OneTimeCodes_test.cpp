// Mailed codes: their form, single use, expiry and the wrong-attempt limit.

#include "CodeGenerator.h"
#include "KeyServerHarness.h"
#include "OneTimeCodes.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>
#include <set>

using namespace keyserver;

namespace {

// Each row pairs a requested length with the length expected back: 6, 8 and 9 come back unchanged,
// a request for 3 yields 6 digits and one for 12 yields 9, so requests outside 6..9 are pulled to
// the nearest end of that range.
TEST(CodeGenerator, DrawsCodesOfSixToNineDigits)
{
    struct Row
    {
        int asked;
        std::size_t length;
    };
    for (const Row row : { Row{ 6, 6 }, Row{ 8, 8 }, Row{ 9, 9 }, Row{ 3, 6 }, Row{ 12, 9 } }) {
        std::set<std::string> seen;
        for (int i = 0; i < 200; ++i) {
            const std::string code = CodeGenerator::generate(row.asked);
            ASSERT_EQ(code.size(), row.length) << row.asked;
            // find_first_not_of returns npos only when every character is one of the ten digits.
            ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
            seen.insert(code);
        }
        // 200 draws from a million or more values hardly ever repeat.
        EXPECT_GT(seen.size(), 195u) << row.asked;
    }
}

// Each test gets a fresh SQLite file in its temporary home, one account with login id kId, and a
// OneTimeCodes built over that store, a hand-moved clock and the policy filled in here.
class OneTimeCodesTest : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        // The policy values are set before the OneTimeCodes is made on the last line of SetUp, so
        // it starts with a limit of three wrong entries, 24 hours for verification codes and 30
        // minutes for recovery codes.
        policy.maxWrongCodeAttempts = 3;
        policy.verificationCodeLifetime = std::chrono::hours(24);
        policy.recoveryCodeLifetime = std::chrono::minutes(30);
        std::string error;
        store = SqliteAccountStore::open(home() + "/codes.db", error);
        ASSERT_TRUE(store) << error;
        Account account;
        account.loginId = 123456789;
        account.email = "codes@example.org";
        ASSERT_EQ(store->insertAccount(account), AccountStore::Status::Ok);
        codes = std::make_unique<OneTimeCodes>(*store, clock, policy);
    }
    void TearDown() override
    {
        // The objects go in reverse order of creation: codes was built from *store, and the
        // store's file lives in the temporary home that AvTempHome::TearDown removes last.
        codes.reset();
        store.reset();
        AvTempHome::TearDown();
    }

    // Must equal the loginId inserted in SetUp, or every call below would refer to an account that
    // does not exist.
    static constexpr std::int64_t kId = 123456789;
    ServerPolicy policy;
    ManualClock clock;
    std::unique_ptr<SqliteAccountStore> store;
    std::unique_ptr<OneTimeCodes> codes;
};

TEST_F(OneTimeCodesTest, AMatchingCodeWorksUntilConsumed)
{
    const std::string code = codes->issue(kId, CodePurpose::Recovery);
    ASSERT_EQ(code.size(), 8u);
    // A check does not use a code up, so the same entry matches twice; codes are kept per purpose,
    // so the same digits under Reset find nothing.
    EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, code), OneTimeCodes::Check::Match);
    EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, code), OneTimeCodes::Check::Match);
    EXPECT_EQ(codes->check(kId, CodePurpose::Reset, code), OneTimeCodes::Check::Missing);
    // consume reports true only while a code is pending: the second call finds none, and
    // afterwards the code is Missing.
    EXPECT_TRUE(codes->consume(kId, CodePurpose::Recovery));
    EXPECT_FALSE(codes->consume(kId, CodePurpose::Recovery));
    EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, code), OneTimeCodes::Check::Missing);
}

// An expired code no longer matches; entered, it is told apart as expired
// (only from the code itself: another entry finds nothing), and that is no
// wrong entry that would void it.
TEST_F(OneTimeCodesTest, CodesExpireAfterTheirLifetime)
{
    const std::string verification = codes->issue(kId, CodePurpose::Verification);
    const std::string recovery = codes->issue(kId, CodePurpose::Recovery);
    // Any eight-digit string other than the issued code serves as a wrong entry.
    const std::string other = recovery == "00000000" ? "00000001" : "00000000";
    // Worked times for the 30-minute recovery lifetime: at 29 min 59 s the code still matches; one
    // second later its age equals the lifetime and it is Expired, so the lifetime's end is not
    // included.
    clock.advance(std::chrono::minutes(30) - std::chrono::seconds(1));
    EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, recovery), OneTimeCodes::Check::Match);
    clock.advance(std::chrono::seconds(1));
    // Four rounds, one more than maxWrongCodeAttempts: if either the expired entry or the other
    // digits counted as a wrong entry, the code would be voided and later rounds would see Missing
    // instead of Expired.
    for (int i = 0; i < policy.maxWrongCodeAttempts + 1; ++i) {
        EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, recovery), OneTimeCodes::Check::Expired) << i;
        EXPECT_EQ(codes->check(kId, CodePurpose::Recovery, other), OneTimeCodes::Check::Missing) << i;
    }
    // The verification code is 30 minutes old against a 24-hour lifetime; 24 hours more puts it at
    // 24 h 30 min, past its end.
    EXPECT_EQ(codes->check(kId, CodePurpose::Verification, verification), OneTimeCodes::Check::Match);
    clock.advance(std::chrono::hours(24));
    EXPECT_EQ(codes->check(kId, CodePurpose::Verification, verification), OneTimeCodes::Check::Expired);
    // No Reset code was ever issued, so there is nothing to consume.
    EXPECT_FALSE(codes->consume(kId, CodePurpose::Reset));
}

// With a newer code pending, the older one expired: each is judged on its own.
TEST_F(OneTimeCodesTest, AnExpiredVerificationCodeBesideALiveOne)
{
    // First issued at 0 h and second at 20 h; at 25 h the first is 25 h old (past 24) and the
    // second 5 h old, so one is Expired while the other still matches.
    const std::string first = codes->issue(kId, CodePurpose::Verification);
    clock.advance(std::chrono::hours(20));
    std::string second = codes->issue(kId, CodePurpose::Verification);
    // Redrawing until the digits differ keeps the check of `first` from matching `second` by
    // chance.
    while (second == first)
        second = codes->issue(kId, CodePurpose::Verification);
    clock.advance(std::chrono::hours(5));
    EXPECT_EQ(codes->check(kId, CodePurpose::Verification, first), OneTimeCodes::Check::Expired);
    StoredCode matched;
    // The optional last argument receives the stored record that matched; a positive expiresAt
    // only shows it was filled in.
    EXPECT_EQ(codes->check(kId, CodePurpose::Verification, second, &matched), OneTimeCodes::Check::Match);
    EXPECT_GT(matched.expiresAt, 0);
}

TEST_F(OneTimeCodesTest, TooManyWrongEntriesVoidTheCode)
{
    const std::string code = codes->issue(kId, CodePurpose::Reset);
    const std::string wrong = code == "00000000" ? "00000001" : "00000000";
    // Three wrong entries reach maxWrongCodeAttempts from SetUp; after the third the code is gone,
    // so even the right digits find nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(codes->check(kId, CodePurpose::Reset, wrong), OneTimeCodes::Check::Mismatch) << i;
    EXPECT_EQ(codes->check(kId, CodePurpose::Reset, code), OneTimeCodes::Check::Missing);
}

// A new recovery or reset code replaces the pending one; a new verification
// code is added beside it (a second registration must not void the first).
TEST_F(OneTimeCodesTest, ANewCodeReplacesThePendingOneExceptForVerification)
{
    // For Recovery and Reset the first code is replaced, so it is a Mismatch against the pending
    // one; for Verification both stay pending and both match.
    for (CodePurpose purpose : { CodePurpose::Recovery, CodePurpose::Reset, CodePurpose::Verification }) {
        std::string first = codes->issue(kId, purpose);
        std::string second = codes->issue(kId, purpose);
        while (second == first)
            second = codes->issue(kId, purpose);
        const bool kept = purpose == CodePurpose::Verification;
        EXPECT_EQ(codes->check(kId, purpose, first), kept ? OneTimeCodes::Check::Match : OneTimeCodes::Check::Mismatch);
        EXPECT_EQ(codes->check(kId, purpose, second), OneTimeCodes::Check::Match);
    }
}

TEST_F(OneTimeCodesTest, OnlyAHashOfTheCodeIsStored)
{
    const std::string code = codes->issue(kId, CodePurpose::Verification);
    StoredCode stored;
    // Reads the row straight from the store, past OneTimeCodes, to see what is actually kept.
    ASSERT_EQ(store->findCode(kId, CodePurpose::Verification, stored), AccountStore::Status::Ok);
    EXPECT_EQ(stored.hash.size(), 32u);
    // The stored 32-byte hash must not contain the plain digits, and each code has a 16-byte salt
    // of its own.
    EXPECT_EQ(stored.hash.find(code), std::string::npos);
    EXPECT_EQ(stored.salt.size(), 16u);
}

} // namespace
