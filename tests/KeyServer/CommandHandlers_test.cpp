// Every command through the dispatcher, over a real SQLite store: main paths
// and the failures a client can provoke.

#include "KeyServerHarness.h"

#include "AvTempHome.h"
#include "util/AvStrings.h"

#include <functional>
#include <gtest/gtest.h>

using namespace keyserver;

namespace {

// Drives each command through the harness's send() and checks the answer's Result and Error
// members, plus the effects that later commands can observe. Most tests build accounts with
// createAccount, which gives a verified account, or registerAccount, which leaves the address
// unverified with a code mailed, and read that code back through lastCodeFor. A change, or its
// absence, is proved afterwards by signing in again with Authenticate3 or by fetching keys. Table
// tests apply one RequestCase change to an otherwise good request, so each row isolates a single
// fault. The harness's mailer and clock let tests count mails, make delivery fail and age codes
// past their lifetime.
std::string resultOf(const Json::Value& answer)
{
    return answer["Result"].asString();
}

// A change to an otherwise good request and the answer it must get.
struct RequestCase
{
    // Label streamed into every failure message, so a failing row of a table names itself.
    const char* name;
    // Mutates a request that would otherwise succeed; an empty lambda leaves it good and checks
    // the main path.
    std::function<void(Json::Value&)> change;
    // Expected value of the answer's "Result" member.
    const char* result;
    const char* error; // "" when the answer has no "Error"
};

// Checks both members of one answer against one row; a missing "Error" reads as an empty string in
// jsoncpp, so the row's "" matches an answer without one.
void expectAnswer(const Json::Value& answer, const RequestCase& row)
{
    EXPECT_EQ(answer["Result"].asString(), row.result) << row.name << ": " << answer.toStyledString();
    EXPECT_EQ(answer["Error"].asString(), row.error) << row.name;
}

// Fixture giving each test its own temporary home and a fresh harness built on it, so no account,
// code or mail carries over between tests.
class CommandHandlers : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        // Runs after the base SetUp because the harness is built on home(), which must exist
        // first.
        server = std::make_unique<KeyServerHarness>(home());
    }
    void TearDown() override
    {
        // The harness is destroyed before the base TearDown so that it no longer holds anything
        // inside the home when that home is torn down.
        server.reset();
        AvTempHome::TearDown();
    }

    std::unique_ptr<KeyServerHarness> server;
};

TEST_F(CommandHandlers, RegisterUser3GivesANewAddressALoginIdAndMailsACode)
{
    const Json::Value answer = server->send(makeRequest(
        "RegisterUser3", { { "EMail", "  Alice@Example.ORG " }, { "Firstname", "Alice" }, { "Lastname", "Example" } }));

    EXPECT_EQ(resultOf(answer), "OK");
    EXPECT_TRUE(answer["Validation"].isString());
    const std::string loginId = answer["LoginID"].asString();
    // The login id is expected to be exactly nine characters, all digits.
    EXPECT_EQ(loginId.size(), 9u);
    EXPECT_TRUE(isNumericId(loginId));
    ASSERT_EQ(server->mailer.mails.size(), 1u);
    EXPECT_EQ(server->mailer.mails[0].to, "alice@example.org");
    // The mailed verification code is expected to be eight characters long.
    EXPECT_EQ(server->lastCodeFor("alice@example.org").size(), 8u);
}

TEST_F(CommandHandlers, RegisterUser3AnswersDuplicateOnceTheAddressIsVerified)
{
    server->createAccount("bob@example.org");
    // The uppercase spelling must still match the verified address, so lookup ignores case here.
    const Json::Value answer = server->send(makeRequest("RegisterUser3", { { "EMail", "BOB@example.org" } }));
    EXPECT_EQ(resultOf(answer), "Duplicate");
    // A duplicate answer must not reveal the existing account's login id.
    EXPECT_FALSE(answer.isMember("LoginID"));
}

// Registering an unverified address again (the owner going back a page, or
// a stranger) mails a new code under the same login id but voids none: the
// owner's mailed code still works, and the names kept are those that came
// with the code entered, not the last registration's.
TEST_F(CommandHandlers, RegisterUser3AgainBeforeVerificationKeepsEveryCodeWithItsNames)
{
    const TestAccount owner = server->registerAccount("carol@example.org", "Carol", "Owner");
    const std::string ownerCode = server->lastCodeFor("carol@example.org");
    const TestAccount stranger = server->registerAccount("carol@example.org", "Mallory", "Stranger");
    const std::string strangerCode = server->lastCodeFor("carol@example.org");

    EXPECT_EQ(stranger.loginId, owner.loginId);
    EXPECT_EQ(server->mailer.mails.size(), 2u);
    ASSERT_NE(ownerCode, strangerCode);
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::validateRequest(owner, ownerCode))), "OK");
    const Json::Value signIn = server->send(KeyServerHarness::signedRequest("Authenticate3", owner));
    EXPECT_EQ(signIn["Firstname"].asString(), "Carol");
    EXPECT_EQ(signIn["Lastname"].asString(), "Owner");
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::validateRequest(stranger, strangerCode))), "Denied")
        << "verifying used up every code of the address";

    // The other way round: the names of the later code, when that one is entered.
    const TestAccount first = server->registerAccount("dora@example.org", "Dora", "Before");
    // The return value is ignored; this registration only mails a second code with the names
    // "After", and lastCodeFor then reads that later code.
    server->registerAccount("dora@example.org", "Dora", "After");
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::validateRequest(first, server->lastCodeFor(first.email)))), "OK");
    // The code entered was the one mailed with "After", so that surname wins even though the
    // account object came from the first registration.
    EXPECT_EQ(server->send(KeyServerHarness::signedRequest("Authenticate3", first))["Lastname"].asString(), "After");
}

TEST_F(CommandHandlers, RegisterUser3RefusesMalformedMembers)
{
    // Every row expects InvalidRequest: bad address types and shapes, control characters, quotes,
    // path characters, a host without a dot, overlong values, invalid UTF-8 and non-string names.
    const RequestCase rows[] = {
        { "missing address", [](Json::Value& r) { r.removeMember("EMail"); }, "Error", "InvalidRequest" },
        { "address is a number", [](Json::Value& r) { r["EMail"] = 42; }, "Error", "InvalidRequest" },
        { "address without @", [](Json::Value& r) { r["EMail"] = "dave.example.org"; }, "Error", "InvalidRequest" },
        { "address with a quote", [](Json::Value& r) { r["EMail"] = "d'--@example.org"; }, "Error", "InvalidRequest" },
        { "address with a double quote", [](Json::Value& r) { r["EMail"] = "\"d\"@example.org"; }, "Error",
            "InvalidRequest" },
        { "address with NUL", [](Json::Value& r) { r["EMail"] = std::string("dave\0x@example.org", 18); }, "Error",
            "InvalidRequest" },
        { "address with a line break", [](Json::Value& r) { r["EMail"] = "dave@example.org\r\nBcc: x@y.org"; }, "Error",
            "InvalidRequest" },
        { "address with a slash", [](Json::Value& r) { r["EMail"] = "../dave@example.org"; }, "Error",
            "InvalidRequest" },
        { "address without domain dot", [](Json::Value& r) { r["EMail"] = "dave@localhost"; }, "Error",
            "InvalidRequest" },
        { "overlong address", [](Json::Value& r) { r["EMail"] = std::string(250, 'a') + "@example.org"; }, "Error",
            "InvalidRequest" },
        { "first name with NUL", [](Json::Value& r) { r["Firstname"] = std::string("Da\0ve", 5); }, "Error",
            "InvalidRequest" },
        { "first name with invalid UTF-8", [](Json::Value& r) { r["Firstname"] = "Da\xc3ve"; }, "Error",
            "InvalidRequest" },
        { "last name is an object", [](Json::Value& r) { r["Lastname"] = Json::Value(Json::objectValue); }, "Error",
            "InvalidRequest" },
        { "overlong name", [](Json::Value& r) { r["Lastname"] = std::string(200, 'x'); }, "Error", "InvalidRequest" },
    };
    // Each row starts from a fresh, valid registration for the same address, so only the row's
    // change can cause the refusal.
    for (const RequestCase& row : rows) {
        Json::Value request = makeRequest(
            "RegisterUser3", { { "EMail", "dave@example.org" }, { "Firstname", "Dave" }, { "Lastname", "X" } });
        row.change(request);
        expectAnswer(server->send(request), row);
    }
    // No row may get as far as mailing a code; a single mail here would mean some malformed
    // request was accepted.
    EXPECT_TRUE(server->mailer.mails.empty());
}

TEST_F(CommandHandlers, NamesWithQuotesAreStoredAsGiven)
{
    // Quotes and SQL-like text in names are valid input; the account is then validated and signed
    // in to show that the names come back unchanged.
    const TestAccount account = server->registerAccount("erin@example.org", "Erin \"E\"", "O'Hara'); DROP TABLE x;--");
    ASSERT_EQ(
        resultOf(server->send(KeyServerHarness::validateRequest(account, server->lastCodeFor(account.email)))), "OK");
    const Json::Value answer = server->send(KeyServerHarness::signedRequest("Authenticate3", account));
    EXPECT_EQ(answer["Firstname"].asString(), "Erin \"E\"");
    EXPECT_EQ(answer["Lastname"].asString(), "O'Hara'); DROP TABLE x;--");
}

TEST_F(CommandHandlers, RegisterUser3ReportsAMailThatCouldNotBeSent)
{
    // Makes the harness mailer fail, so the server's handling of a delivery failure is what gets
    // checked.
    server->mailer.failing = true;
    const Json::Value answer = server->send(makeRequest("RegisterUser3", { { "EMail", "frank@example.org" } }));
    EXPECT_EQ(resultOf(answer), "Error");
    EXPECT_EQ(answer["Error"].asString(), "MailDeliveryFailed");
}

TEST_F(CommandHandlers, ValidateUser3ChecksCodeAndUpload)
{
    // Rows cover accepted codes (an exact one, and one with spaces around and inside), refused
    // codes and users answered with a plain Denied, and malformed key uploads or recovery settings
    // answered with InvalidRequest.
    const RequestCase rows[] = {
        { "right code", [](Json::Value&) {}, "OK", "" },
        { "code typed with spaces",
            [](Json::Value& r) { r["Verifier"] = " " + r["Verifier"].asString().insert(4, " "); }, "OK", "" },
        { "wrong code", [](Json::Value& r) { r["Verifier"] = "00000000x"; }, "Denied", "" },
        { "empty code", [](Json::Value& r) { r["Verifier"] = ""; }, "Denied", "" },
        { "unknown address", [](Json::Value& r) { r["User"] = "nobody@example.org"; }, "Denied", "" },
        { "address with a quote", [](Json::Value& r) { r["User"] = "x' OR '1'='1"; }, "Denied", "" },
        { "no active key", [](Json::Value& r) { r.removeMember("ActiveKey"); }, "Error", "InvalidRequest" },
        { "active key not in the list", [](Json::Value& r) { r["ActiveKey"] = "12345"; }, "Error", "InvalidRequest" },
        { "active key without public key", [](Json::Value& r) { r["Userkeys"][0].removeMember("PublicKey"); }, "Error",
            "InvalidRequest" },
        { "key id not a number", [](Json::Value& r) { r["Userkeys"][0]["KeyID"] = "12ab"; }, "Error",
            "InvalidRequest" },
        { "key id as JSON number", [](Json::Value& r) { r["Userkeys"][0]["KeyID"] = 12; }, "Error", "InvalidRequest" },
        { "private key not Base64", [](Json::Value& r) { r["Userkeys"][0]["PrivateKey"] = "not base64!"; }, "Error",
            "InvalidRequest" },
        { "key list not an array", [](Json::Value& r) { r["Userkeys"] = "[]"; }, "Error", "InvalidRequest" },
        { "empty key list", [](Json::Value& r) { r["Userkeys"] = Json::Value(Json::arrayValue); }, "Error",
            "InvalidRequest" },
        { "recovery flag as text", [](Json::Value& r) { r["PasswordRecovery"] = "1"; }, "Error", "InvalidRequest" },
        { "recovery flag 2", [](Json::Value& r) { r["PasswordRecovery"] = 2; }, "Error", "InvalidRequest" },
        { "recovery without its half", [](Json::Value& r) { r.removeMember("PartialPassword"); }, "Error",
            "InvalidRequest" },
        { "password value missing", [](Json::Value& r) { r.removeMember("NewPassword"); }, "Error", "InvalidRequest" },
        { "password value is a number", [](Json::Value& r) { r["NewPassword"] = 7; }, "Error", "InvalidRequest" },
    };
    // Numbers the addresses (user1, user2 and so on) so that every row gets its own account,
    // because a successful row uses up its code.
    int n = 0;
    for (const RequestCase& row : rows) {
        const TestAccount account = server->registerAccount("user" + std::to_string(++n) + "@example.org");
        Json::Value request = KeyServerHarness::validateRequest(account, server->lastCodeFor(account.email));
        row.change(request);
        expectAnswer(server->send(request), row);
        const std::string signIn = resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account)));
        // Afterwards, sign-in must succeed only if the row was expected to succeed; every refused
        // row must leave the address unverified, which sign-in reports as CheckEmailValCode.
        EXPECT_EQ(signIn, std::string(row.result) == "OK" ? "OK" : "CheckEmailValCode") << row.name;
    }
}

TEST_F(CommandHandlers, ValidateUser3CodeCompletesOnlyOnce)
{
    const TestAccount account = server->registerAccount("gina@example.org");
    const Json::Value request = KeyServerHarness::validateRequest(account, server->lastCodeFor(account.email));
    EXPECT_EQ(resultOf(server->send(request)), "OK");
    // A copy of the same account after renew(); its validation with the already used code must be
    // refused, and its sign-in denied, while the original still signs in.
    TestAccount intruder = account;
    intruder.renew();
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::validateRequest(intruder, server->lastCodeFor(account.email)))),
        "Denied");
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "OK");
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", intruder))), "Denied");
}

// An expired code is still refused with "Denied", but the one who entered
// the mailed code learns why (the detail "CodeExpired"), on every try; a wrong
// code after the expiry gets the plain refusal, so a guess learns nothing.
// Nothing changes either way.
TEST_F(CommandHandlers, AnExpiredCodeIsDeniedAsExpiredToWhoeverHasItOnly)
{
    using Request = std::function<Json::Value(const TestAccount&, const std::string&)>;
    // Builds the request form of PasswordReset2, which sends only the user and the code; it is
    // reused as one of the flows below.
    const Request reset = [](const TestAccount& account, const std::string& code) {
        return makeRequest("PasswordReset2", { { "User", account.email }, { "ResetCode", code } });
    };
    const struct
    {
        const char* name;
        const char* mailCommand; // null: the registration mailed the code
        // How far the test clock is moved after the code is mailed: 24 hours for registration
        // codes, 30 minutes for recovery and reset codes.
        std::chrono::seconds lifetime;
        // Builds the request that presents a code for this flow.
        Request request;
    } flows[] = {
        { "ValidateUser3", nullptr, std::chrono::hours(24),
            [](const TestAccount& account, const std::string& code) {
                return KeyServerHarness::validateRequest(account, code);
            } },
        { "PasswordRecovery2", "PasswordRecovery2", std::chrono::minutes(30),
            [](const TestAccount& account, const std::string& code) {
                return makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", code } });
            } },
        { "PasswordReset2 (request form)", "PasswordReset2", std::chrono::minutes(30), reset },
        { "PasswordReset2 (complete form)", "PasswordReset2", std::chrono::minutes(30),
            [](const TestAccount& account, const std::string& code) {
                // The complete form presents renewed credentials and keys; if the expired code
                // were accepted, the stored key id checked afterwards would no longer be the
                // original.
                TestAccount renewed = account;
                renewed.renew();
                return makeRequest("PasswordReset2",
                    { { "User", renewed.email }, { "NewPassword", renewed.password }, { "ResetCode", code },
                        { "ActiveKey", keyIdToText(renewed.keyId) }, { "Userkeys", renewed.userkeys() },
                        { "PasswordRecovery", 0 } });
            } },
    };
    int n = 0;
    for (const auto& flow : flows) {
        const std::string email = "late" + std::to_string(++n) + "@example.org";
        // Recovery and reset codes are requested for a verified account; the registration flow
        // starts from an unverified one whose code was mailed on registration.
        const TestAccount account = flow.mailCommand ? server->createAccount(email) : server->registerAccount(email);
        if (flow.mailCommand) {
            ASSERT_EQ(resultOf(server->send(makeRequest(flow.mailCommand, { { "User", email } }))), "OK") << flow.name;
        }
        const std::string code = server->lastCodeFor(email);
        std::string wrong = code;
        // Flips the last character so the wrong code always differs from the real one: a final '0'
        // becomes '1', and anything else becomes '0'.
        wrong.back() = wrong.back() == '0' ? '1' : '0';
        // Advances by exactly the lifetime, so a code whose age equals its lifetime must already
        // count as expired.
        server->clock.advance(flow.lifetime);

        const struct
        {
            // Holds a reference to code or wrong, both of which live for this whole loop pass, so
            // the tries array never outlives them.
            const std::string& entered;
            const char* error;
        } tries[] = { { code, "CodeExpired" }, { code, "CodeExpired" }, { wrong, "" } };
        for (const auto& attempt : tries) {
            const Json::Value answer = server->send(flow.request(account, attempt.entered));
            EXPECT_EQ(resultOf(answer), "Denied") << flow.name;
            EXPECT_EQ(answer["Error"].asString(), attempt.error) << flow.name << ", entered " << attempt.entered;
            // No refusal may carry the recovery half of the password.
            EXPECT_FALSE(answer.isMember("PartialPassword")) << flow.name;
        }
        Account stored;
        ASSERT_EQ(server->store().findByEmail(email, stored), AccountStore::Status::Ok);
        // Nothing changed: the registration account stays unverified with no keys, and the
        // verified accounts keep exactly their one original key.
        EXPECT_EQ(stored.verified, flow.mailCommand != nullptr) << flow.name;
        EXPECT_EQ(stored.keys.size(), flow.mailCommand ? 1u : 0u) << flow.name;
        if (flow.mailCommand) {
            EXPECT_EQ(stored.keys.front().keyId, account.keyId) << flow.name;
        }
    }
}

TEST_F(CommandHandlers, Authenticate3AnswersNamesRecoveryFlagAndKeys)
{
    const TestAccount account = server->createAccount("ida@example.org");
    // The extra members are client status fields that sign-in must accept without changing the
    // answer.
    const Json::Value answer = server->send(KeyServerHarness::signedRequest("Authenticate3", account,
        { { "EncryptedFilesCount", "0" }, { "ManualLogin", true }, { "HasDB", 0 }, { "HasOutlook", 0 } }));

    EXPECT_EQ(resultOf(answer), "OK");
    // These names and the recovery flag of 1 are the values createAccount stores when no others
    // are given.
    EXPECT_EQ(answer["Firstname"].asString(), "Alice");
    EXPECT_EQ(answer["Lastname"].asString(), "Example");
    ASSERT_TRUE(answer["PasswordRecovery"].isInt());
    EXPECT_EQ(answer["PasswordRecovery"].asInt(), 1);
    ASSERT_TRUE(answer["ActiveKey"].isString());
    EXPECT_EQ(answer["ActiveKey"].asString(), keyIdToText(account.keyId));
    ASSERT_TRUE(answer["Keylist"].isArray());
    ASSERT_EQ(answer["Keylist"].size(), 1u);
    // Keylist carries key ids as text, not as JSON numbers.
    EXPECT_EQ(answer["Keylist"][0].asString(), keyIdToText(account.keyId));
}

TEST_F(CommandHandlers, Authenticate3AcceptsTheAddressOrTheIdWithSpaces)
{
    TestAccount account = server->createAccount("jack@example.org");
    const std::string id = account.loginId;
    // Tries three spellings of one user: the address with different case and a trailing space, the
    // id as formatIdForDisplay shows it, and the bare id.
    for (const std::string& user : { std::string("JACK@example.org "), formatIdForDisplay(id), id }) {
        account.loginId = user;
        EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "OK") << user;
    }
}

TEST_F(CommandHandlers, Authenticate3FailuresLookAlikeWhetherOrNotTheAccountExists)
{
    const TestAccount account = server->createAccount("kate@example.org");
    // Rows mix a wrong password, unknown users and malformed members; all of them must get the
    // same bare Denied.
    const RequestCase rows[] = {
        { "wrong password", [](Json::Value& r) { r["Password"] = randomBase64(16); }, "Denied", "" },
        { "unknown address", [](Json::Value& r) { r["User"] = "nobody@example.org"; }, "Denied", "" },
        { "unknown id", [](Json::Value& r) { r["User"] = "100000001"; }, "Denied", "" },
        { "id with quote", [](Json::Value& r) { r["User"] = "1' OR '1'='1"; }, "Denied", "" },
        { "password is a number", [](Json::Value& r) { r["Password"] = 5; }, "Denied", "" },
        { "no password", [](Json::Value& r) { r.removeMember("Password"); }, "Denied", "" },
        { "no user", [](Json::Value& r) { r.removeMember("User"); }, "Denied", "" },
        { "user is an array", [](Json::Value& r) { r["User"] = Json::Value(Json::arrayValue); }, "Denied", "" },
    };
    for (const RequestCase& row : rows) {
        Json::Value request = KeyServerHarness::signedRequest("Authenticate3", account);
        row.change(request);
        const Json::Value answer = server->send(request);
        expectAnswer(answer, row);
        // The answer must contain only "Result", so a denial for an existing account carries
        // nothing that sets it apart from one for an unknown account.
        EXPECT_EQ(answer.getMemberNames().size(), 1u) << row.name;
    }
}

TEST_F(CommandHandlers, Authenticate3TellsAnUnverifiedAddress)
{
    const TestAccount account = server->registerAccount("leo@example.org");
    // Correct credentials on an unverified address get CheckEmailValCode instead of OK.
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "CheckEmailValCode");
}

TEST_F(CommandHandlers, GetUserkeys2ReturnsTheUploadedList)
{
    const TestAccount account = server->createAccount("mia@example.org");
    const Json::Value answer = server->send(KeyServerHarness::signedRequest("GetUserkeys2", account));
    EXPECT_EQ(resultOf(answer), "OK");
    EXPECT_EQ(answer["ActiveKey"].asString(), keyIdToText(account.keyId));
    // The key list must come back exactly as it was uploaded when the account was created.
    EXPECT_EQ(answer["Userkeys"], account.userkeys());

    TestAccount wrong = account;
    wrong.password = randomBase64(16);
    const Json::Value denied = server->send(KeyServerHarness::signedRequest("GetUserkeys2", wrong));
    EXPECT_EQ(resultOf(denied), "Denied");
    // A denial must not carry the key list.
    EXPECT_FALSE(denied.isMember("Userkeys"));
}

TEST_F(CommandHandlers, ChangePassword2ReplacesVerifierKeysAndRecoveryHalf)
{
    TestAccount account = server->createAccount("nina@example.org");
    const TestAccount before = account;
    TestAccount after = account;
    after.password = randomBase64(16);
    // Only the sealed private key text changes; the key id and public key stay as before.
    after.privateKey = randomBase64(650); // the same key sealed anew

    // As the client exports it: every key, "PublicKey" only with the active one.
    Json::Value keys = after.userkeys();
    // A second key with id "77" and no "PublicKey"; only the active key carries one.
    Json::Value second(Json::objectValue);
    second["KeyID"] = "77";
    second["PrivateKey"] = randomBase64(650);
    keys.append(second);
    // Signed with the old credentials, and sends PasswordRecovery 0, which drops the recovery
    // half.
    const Json::Value answer = server->send(KeyServerHarness::signedRequest("ChangePassword2", before,
        { { "NewPassword", after.password }, { "Userkeys", keys }, { "PasswordRecovery", 0 } }));
    EXPECT_EQ(resultOf(answer), "OK");

    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", before))), "Denied");
    const Json::Value signIn = server->send(KeyServerHarness::signedRequest("Authenticate3", after));
    EXPECT_EQ(resultOf(signIn), "OK");
    EXPECT_EQ(signIn["PasswordRecovery"].asInt(), 0);
    // Both uploaded keys are now listed, the original one and "77".
    EXPECT_EQ(signIn["Keylist"].size(), 2u);
    const Json::Value fetched = server->send(KeyServerHarness::signedRequest("GetUserkeys2", after));
    EXPECT_EQ(fetched["Userkeys"], keys);
    // With the recovery half dropped, a recovery request is answered Unavailable rather than with
    // a mailed code.
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordRecovery2", { { "User", account.email } }))), "Unavailable");
}

TEST_F(CommandHandlers, ChangePassword2WithAListThatNamesNoActiveKeyChangesNothing)
{
    const TestAccount account = server->createAccount("olga@example.org");
    const std::string newPassword = randomBase64(16);
    // Every row breaks a single rule of the upload: no active key, more than one public key, a
    // repeated key id, no list at all, or a wrong old password.
    const RequestCase rows[] = {
        { "list without the active key",
            [](Json::Value& r) {
                // Renaming the only key and stripping its public key leaves a list in which
                // nothing is the active key.
                r["Userkeys"][0]["KeyID"] = "99";
                r["Userkeys"][0].removeMember("PublicKey");
            },
            "Error", "InvalidRequest" },
        { "two public keys",
            [](Json::Value& r) {
                Json::Value other = r["Userkeys"][0];
                other["KeyID"] = "98";
                r["Userkeys"].append(other);
            },
            "Error", "InvalidRequest" },
        { "duplicate key ids", [](Json::Value& r) { r["Userkeys"].append(r["Userkeys"][0]); }, "Error",
            "InvalidRequest" },
        { "no key list", [](Json::Value& r) { r.removeMember("Userkeys"); }, "Error", "InvalidRequest" },
        { "wrong old password", [](Json::Value& r) { r["Password"] = randomBase64(16); }, "Denied", "" },
    };
    // Each row starts again from the account's current good list and the same new password.
    for (const RequestCase& row : rows) {
        Json::Value request = KeyServerHarness::signedRequest("ChangePassword2", account,
            { { "NewPassword", newPassword }, { "Userkeys", account.userkeys() }, { "PasswordRecovery", 0 } });
        row.change(request);
        expectAnswer(server->send(request), row);
        // The original password must still sign in after every row, which proves that a refused
        // change wrote nothing.
        EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "OK") << row.name;
    }
}

TEST_F(CommandHandlers, GetUserPublicKey2FindsUsersByAddressOrId)
{
    const TestAccount caller = server->createAccount("paul@example.org");
    const TestAccount target = server->createAccount("quinn@example.org");
    // An unverified account has no uploaded key, so looking it up must give the same not-found
    // error as an unknown user.
    server->registerAccount("rita@example.org"); // never verified, so no key

    struct Row
    {
        std::string invoked;
        const char* result;
        const char* error;
    };
    // The target is found by its address (with different case or spaces), by its bare id and by
    // its displayed id; unknown, unverified and quote-bearing values must all be not found.
    const Row rows[] = {
        { "quinn@example.org", "OK", "" },
        { " Quinn@Example.org", "OK", "" },
        { target.loginId, "OK", "" },
        { formatIdForDisplay(target.loginId), "OK", "" },
        { "nobody@example.org", "Error", "GetUserPublicKey2.NoUserwithIDfound" },
        { "100000002", "Error", "GetUserPublicKey2.NoUserwithIDfound" },
        { "rita@example.org", "Error", "GetUserPublicKey2.NoUserwithIDfound" },
        { "q' OR ''='", "Error", "GetUserPublicKey2.NoUserwithIDfound" },
    };
    for (const Row& row : rows) {
        const Json::Value answer = server->send(
            KeyServerHarness::signedRequest("GetUserPublicKey2", caller, { { "InvokedUser", row.invoked } }));
        EXPECT_EQ(resultOf(answer), row.result) << row.invoked;
        EXPECT_EQ(answer["Error"].asString(), row.error) << row.invoked;
        if (std::string(row.result) == "OK") {
            EXPECT_EQ(answer["PublicKey"].asString(), target.publicKey);
            EXPECT_EQ(answer["ActiveKey"].asString(), keyIdToText(target.keyId));
        }
    }
    // The caller's copy with a random password; lookups require a valid sign-in and are answered
    // Denied, not with an error.
    TestAccount stranger = caller;
    stranger.password = randomBase64(16);
    EXPECT_EQ(resultOf(server->send(
                  KeyServerHarness::signedRequest("GetUserPublicKey2", stranger, { { "InvokedUser", target.email } }))),
        "Denied");
}

TEST_F(CommandHandlers, GetLoginID3AnswersForRegisteredAddressesOnly)
{
    const TestAccount pending = server->registerAccount("sam@example.org");
    // The address is still unverified, yet its login id is returned, so verification is not
    // required here.
    const Json::Value answer = server->send(makeRequest("GetLoginID3", { { "EMail", "sam@example.org" } }));
    EXPECT_EQ(resultOf(answer), "OK");
    EXPECT_EQ(answer["LoginID"].asString(), pending.loginId);

    // An unknown address, a non-string value and an address with a quote must all get Denied.
    for (const Json::Value& address : { Json::Value("nobody@example.org"), Json::Value(5), Json::Value("x'@y.org") })
        EXPECT_EQ(resultOf(server->send(makeRequest("GetLoginID3", { { "EMail", address } }))), "Denied");
}

TEST_F(CommandHandlers, PasswordRecovery2MailsACodeThatBuysThePartialPasswordOnce)
{
    const TestAccount account = server->createAccount("tina@example.org");
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordRecovery2", { { "User", account.email } }))), "OK");
    // One mail already exists from creating the account; the recovery mail makes it two.
    ASSERT_EQ(server->mailer.mails.size(), 2u);
    EXPECT_EQ(server->mailer.mails.back().subject, "Your Ardentvault password recovery code");
    const std::string code = server->lastCodeFor(account.email);

    // A guessed code is expected to be refused unless it happens to equal the mailed code, and the
    // expectation follows that chance.
    EXPECT_EQ(resultOf(server->send(
                  makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", "12345678" } }))),
        code == "12345678" ? "OK" : "Denied");
    const Json::Value answer =
        server->send(makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", code } }));
    EXPECT_EQ(resultOf(answer), "OK");
    // The right code returns the recovery half stored when the account was created.
    EXPECT_EQ(answer["PartialPassword"].asString(), account.partialPassword);
    // The same code presented a second time must be refused; it can be used only once.
    EXPECT_EQ(resultOf(server->send(
                  makeRequest("PasswordRecovery2", { { "User", account.email }, { "RecoveryCode", code } }))),
        "Denied");
}

TEST_F(CommandHandlers, PasswordRecovery2WithoutARecoveryHalfIsUnavailable)
{
    // The false argument creates the account without a recovery half; the test expects recovery to
    // be Unavailable for it.
    const TestAccount withoutRecovery = server->createAccount("ulla@example.org", false);
    const TestAccount unverified = server->registerAccount("vic@example.org");
    const std::size_t mailsBefore = server->mailer.mails.size();
    EXPECT_EQ(
        resultOf(server->send(makeRequest("PasswordRecovery2", { { "User", withoutRecovery.email } }))), "Unavailable");
    EXPECT_EQ(
        resultOf(server->send(makeRequest("PasswordRecovery2", { { "User", unverified.email } }))), "Unavailable");
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordRecovery2", { { "User", "nobody@example.org" } }))), "Denied");
    // None of the three refusals may send a mail.
    EXPECT_EQ(server->mailer.mails.size(), mailsBefore);
}

TEST_F(CommandHandlers, PasswordReset2ChecksTheCodeThenReplacesPasswordAndKeys)
{
    // Created without a recovery half; reset must still work for such an account.
    const TestAccount old = server->createAccount("walt@example.org", false);
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordReset2", { { "User", "nobody@example.org" } }))), "Denied");
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordReset2", { { "User", old.email } }))), "OK");
    EXPECT_EQ(server->mailer.mails.back().subject, "Your Ardentvault password reset code");
    const std::string code = server->lastCodeFor(old.email);

    // The request form only checks; the code stays good for the complete form.
    EXPECT_EQ(resultOf(server->send(makeRequest("PasswordReset2", { { "User", old.email }, { "ResetCode", "9" } }))),
        "Denied");
    EXPECT_EQ(
        resultOf(server->send(makeRequest("PasswordReset2", { { "User", old.email }, { "ResetCode", code } }))), "OK");

    TestAccount renewed = old;
    renewed.renew();
    auto completeForm = [&](const std::string& resetCode) {
        return makeRequest("PasswordReset2",
            { { "User", renewed.email }, { "NewPassword", renewed.password }, { "ResetCode", resetCode },
                { "ActiveKey", keyIdToText(renewed.keyId) }, { "Userkeys", renewed.userkeys() },
                { "PasswordRecovery", 1 }, { "PartialPassword", renewed.partialPassword } });
    };
    // A wrong code on the complete form is refused before anything is replaced.
    EXPECT_EQ(resultOf(server->send(completeForm("000000"))), "Denied");
    EXPECT_EQ(resultOf(server->send(completeForm(code))), "OK");
    // The completing request uses up the code, so repeating it is refused.
    EXPECT_EQ(resultOf(server->send(completeForm(code))), "Denied");

    // The old password no longer signs in, and the renewed keys and active key are what
    // GetUserkeys2 now returns.
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", old))), "Denied");
    const Json::Value keys = server->send(KeyServerHarness::signedRequest("GetUserkeys2", renewed));
    EXPECT_EQ(keys["Userkeys"], renewed.userkeys());
    EXPECT_EQ(keys["ActiveKey"].asString(), keyIdToText(renewed.keyId));
}

TEST_F(CommandHandlers, UpdateAccountStoresTrimmedNames)
{
    const TestAccount account = server->createAccount("xena@example.org");
    // The surrounding spaces on " Xena " must be trimmed before storing; the "Language" member is
    // also accepted.
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("UpdateAccount", account,
                  { { "Firstname", " Xena " }, { "Lastname", "Warrior" }, { "Language", "de_DE" } }))),
        "OK");
    const Json::Value answer = server->send(KeyServerHarness::signedRequest("Authenticate3", account));
    EXPECT_EQ(answer["Firstname"].asString(), "Xena");
    EXPECT_EQ(answer["Lastname"].asString(), "Warrior");

    const Json::Value refused = server->send(
        KeyServerHarness::signedRequest("UpdateAccount", account, { { "Firstname", std::string("X\0", 2) } }));
    EXPECT_EQ(refused["Error"].asString(), "InvalidRequest");
}

TEST_F(CommandHandlers, UpgradeAccountConfirmsButNeverMovesTheAddress)
{
    const TestAccount account = server->createAccount("yara@example.org");
    // The address differs only in case from the stored one, so it confirms the account and the
    // names are stored.
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("UpgradeAccount", account,
                  { { "EMailAddress", "Yara@example.org" }, { "Firstname", "Yara" }, { "Lastname", "Y" },
                      { "HasOutlook", 0 } }))),
        "OK");
    // A different address is Denied, and the sign-in below shows the names from the first upgrade
    // kept.
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest(
                  "UpgradeAccount", account, { { "EMailAddress", "other@example.org" } }))),
        "Denied");
    EXPECT_EQ(server->send(KeyServerHarness::signedRequest("Authenticate3", account))["Firstname"].asString(), "Yara");
}

TEST_F(CommandHandlers, SetUserkeysReplacesTheListAndActiveKey)
{
    const TestAccount account = server->createAccount("zoe@example.org");
    TestAccount next = account;
    next.renew();
    Json::Value keys = account.userkeys();
    // The old key loses its public key, and the renewed key, which keeps its public key, is
    // appended, so only the renewed key can be the active one.
    keys[0].removeMember("PublicKey");
    keys.append(next.userkeys()[0]);

    // An active key id of "5", which is not in the list, is refused with InvalidRequest.
    EXPECT_EQ(server
                  ->send(KeyServerHarness::signedRequest(
                      "SetUserkeys", account, { { "Userkeys", keys }, { "ActiveKey", "5" } }))["Error"]
                  .asString(),
        "InvalidRequest");
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest(
                  "SetUserkeys", account, { { "Userkeys", keys }, { "ActiveKey", keyIdToText(next.keyId) } }))),
        "OK");
    const Json::Value signIn = server->send(KeyServerHarness::signedRequest("Authenticate3", account));
    EXPECT_EQ(signIn["ActiveKey"].asString(), keyIdToText(next.keyId));
    EXPECT_EQ(signIn["Keylist"].size(), 2u);
}

TEST_F(CommandHandlers, DispatcherRefusesWhatItDoesNotServe)
{
    const TestAccount account = server->createAccount("amy@example.org");
    struct Row
    {
        const char* name;
        Json::Value request;
        const char* error;
    };
    // A command given as a number gets InvalidRequest, while a string command that is merely
    // unknown gets UnknownCommand.
    Json::Value numericCommand(Json::objectValue);
    numericCommand["Command"] = 3;
    Json::Value commandWithNul(Json::objectValue);
    // The length of 14 keeps the trailing NUL in the string, so this name must not be taken as
    // "Authenticate3".
    commandWithNul["Command"] = std::string("Authenticate3\0", 14);
    const Row rows[] = {
        { "SQL test command",
            makeRequest("Unittest_DBExecuteScalar", { { "Sql", "DELETE FROM accounts" }, { "User", account.loginId } }),
            "CommandNotAvailable" },
        { "unknown command", makeRequest("DropEverything"), "UnknownCommand" },
        { "command with NUL", commandWithNul, "UnknownCommand" },
        { "command not a string", numericCommand, "InvalidRequest" },
        { "array instead of object", Json::Value(Json::arrayValue), "InvalidRequest" },
        { "no command", Json::Value(Json::objectValue), "InvalidRequest" },
    };
    for (const Row& row : rows) {
        const Json::Value answer = server->send(row.request);
        EXPECT_EQ(resultOf(answer), "Error") << row.name;
        EXPECT_EQ(answer["Error"].asString(), row.error) << row.name;
    }
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "OK");
    // The unsigned connectivity check still answers OK after the refused requests.
    EXPECT_EQ(resultOf(server->send(makeRequest("ConnectivityCheck"))), "OK");
}

TEST_F(CommandHandlers, AccountsSurviveARestart)
{
    const TestAccount account = server->createAccount("ben@example.org");
    const TestAccount pending = server->registerAccount("cleo@example.org");
    // Restarts the harness on the same home; verified accounts and codes that are still pending
    // must both survive.
    server->restart();
    EXPECT_EQ(resultOf(server->send(KeyServerHarness::signedRequest("Authenticate3", account))), "OK");
    EXPECT_EQ(server->send(KeyServerHarness::signedRequest("GetUserkeys2", account))["Userkeys"], account.userkeys());
    EXPECT_EQ(
        resultOf(server->send(KeyServerHarness::validateRequest(pending, server->lastCodeFor(pending.email)))), "OK");
}

// A key id is one account's: an upload that names another account's id
// (so that shares made for the owner would go to the squatter) changes
// nothing and says why, whichever command carries it.
TEST_F(CommandHandlers, KeyIdsOfAnotherAccountAreRefusedOnEveryUpload)
{
    const TestAccount owner = server->createAccount("owner@example.org");
    const TestAccount squatter = server->createAccount("squat@example.org");
    // Has the squatter's credentials but the owner's key id and a fresh public key, so an upload
    // of its keys claims the owner's id.
    TestAccount copy = squatter;
    copy.keyId = owner.keyId;
    copy.publicKey = randomBase64(132);
    TestAccount newcomer = server->registerAccount("new@example.org");
    // An unverified newcomer whose validation upload names the owner's key id.
    newcomer.keyId = owner.keyId;

    struct Row
    {
        const char* name;
        Json::Value request;
    };
    const Row rows[] = {
        { "SetUserkeys",
            KeyServerHarness::signedRequest("SetUserkeys", squatter,
                { { "Userkeys", copy.userkeys() }, { "ActiveKey", keyIdToText(copy.keyId) } }) },
        { "ChangePassword2",
            KeyServerHarness::signedRequest("ChangePassword2", squatter,
                { { "NewPassword", randomBase64(16) }, { "Userkeys", copy.userkeys() }, { "PasswordRecovery", 0 } }) },
        { "ValidateUser3", KeyServerHarness::validateRequest(newcomer, server->lastCodeFor(newcomer.email)) },
    };
    for (const Row& row : rows) {
        const Json::Value answer = server->send(row.request);
        EXPECT_EQ(resultOf(answer), "Error") << row.name;
        EXPECT_EQ(answer["Error"].asString(), "KeyIDAlreadyInUse") << row.name;
    }
    const Json::Value lookUp = server->send(
        KeyServerHarness::signedRequest("GetUserPublicKey2", squatter, { { "InvokedUser", owner.email } }));
    // The owner's public key is still what lookup returns after every refused upload.
    EXPECT_EQ(lookUp["PublicKey"].asString(), owner.publicKey);
    const Json::Value own = server->send(KeyServerHarness::signedRequest("GetUserkeys2", squatter));
    EXPECT_EQ(own["ActiveKey"].asString(), keyIdToText(squatter.keyId)) << "the squatter's keys are unchanged";
    // A key id one above the owner's, which this test expects to be free, so validating with the
    // same code must now succeed.
    newcomer.keyId = owner.keyId + 1;
    EXPECT_EQ(
        resultOf(server->send(KeyServerHarness::validateRequest(newcomer, server->lastCodeFor(newcomer.email)))), "OK")
        << "the refused upload did not use up the code";
}

} // namespace
