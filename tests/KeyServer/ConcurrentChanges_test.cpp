// Writes authenticated by a password that race each other. One request is
// held at the pause point between its authentication and its write while
// another one, made with the same password, runs to the end; the held one
// must then be refused, so the account never ends with keys sealed under a
// password it no longer has.

#include "KeyServerHarness.h"

#include "AvTempHome.h"
#include "util/AvStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace keyserver {
namespace {

class ConcurrentChanges : public AvTempHome
{
protected:
    void SetUp() override
    {
        AvTempHome::SetUp();
        // The harness is built only after AvTempHome::SetUp, so home() already names the directory
        // that this test was given.
        server = std::make_unique<KeyServerHarness>(home());
    }
    void TearDown() override
    {
        // The harness and its server are released before the base class's own teardown runs.
        server.reset();
        AvTempHome::TearDown();
    }

    // Runs `held` until its pause point, then `racer` to the end, then lets
    // `held` finish; returns both answers' "Result".
    std::pair<std::string, std::string> race(const Json::Value& held, const Json::Value& racer)
    {
        std::promise<void> paused;
        std::promise<void> resume;
        std::shared_future<void> resumed = resume.get_future().share();
        // Only the first request to reach the pause point is held, because exchange turns the flag
        // false once. If the racer also waited here, it would block on `resumed`, which is set
        // only after the racer has answered, and the test would hang.
        std::atomic<bool> first{ true };
        server->dispatcher().setPauseBeforeAccountWrite([&] {
            if (first.exchange(false)) {
                paused.set_value();
                resumed.wait();
            }
        });
        // The held request needs its own thread because it blocks inside the hook until `resume`
        // is set.
        auto heldAnswer = std::async(std::launch::async, [&] { return server->send(held)["Result"].asString(); });
        // Waiting here means the held request has already passed its authentication before the
        // racer is sent.
        paused.get_future().wait();
        const std::string racerResult = server->send(racer)["Result"].asString();
        // `resume` is released only after the racer has its answer, so the held request reaches
        // its write after the racer's change has landed.
        resume.set_value();
        const std::string heldResult = heldAnswer.get();
        // The hook is cleared before returning so that later sends do not pause. It also means no
        // hook that captures this call's locals by reference outlives them.
        server->dispatcher().setPauseBeforeAccountWrite({});
        return { heldResult, racerResult };
    }

    // Authenticated as `from`, the request installs `to`'s password and key set, with
    // PasswordRecovery set to 0.
    static Json::Value changePassword(const TestAccount& from, const TestAccount& to)
    {
        return KeyServerHarness::signedRequest("ChangePassword2", from,
            { { "NewPassword", to.password }, { "Userkeys", to.userkeys() }, { "PasswordRecovery", 0 } });
    }

    std::unique_ptr<KeyServerHarness> server;
};

TEST_F(ConcurrentChanges, OfTwoPasswordChangesWithTheSameOldPasswordOnlyOneLands)
{
    const TestAccount account = server->createAccount("race@example.org");
    // The two targets differ from the created account, and from each other, only in password and
    // private key. The key that ends up stored therefore shows which change landed.
    TestAccount first = account;
    first.password = randomBase64(16);
    first.privateKey = randomBase64(650);
    TestAccount second = account;
    second.password = randomBase64(16);
    second.privateKey = randomBase64(650);

    // `first` is the held change and `second` the racer, so afterwards only `second`'s password
    // may sign in and its key must be the stored one.
    const auto [heldResult, racerResult] = race(changePassword(account, first), changePassword(account, second));
    EXPECT_EQ(racerResult, "OK");
    EXPECT_EQ(heldResult, "Denied");

    EXPECT_EQ(server->send(KeyServerHarness::signedRequest("Authenticate3", first))["Result"].asString(), "Denied");
    const Json::Value keys = server->send(KeyServerHarness::signedRequest("GetUserkeys2", second));
    ASSERT_EQ(keys["Result"].asString(), "OK");
    EXPECT_EQ(keys["Userkeys"][0]["PrivateKey"].asString(), second.privateKey)
        << "the keys are those sealed under the password that works";
}

TEST_F(ConcurrentChanges, KeysOrNamesSentWithAPasswordThatWasJustReplacedAreRefused)
{
    const TestAccount account = server->createAccount("late@example.org");
    TestAccount changed = account;
    changed.password = randomBase64(16);
    changed.privateKey = randomBase64(650);
    TestAccount resealed = account;
    // `resealed` keeps the old password, so its keys would be sealed under a password that is
    // replaced before they land.
    resealed.privateKey = randomBase64(650); // still sealed under the old password

    struct Row
    {
        const char* name;
        Json::Value held;
    };
    const Row rows[] = {
        { "SetUserkeys",
            KeyServerHarness::signedRequest("SetUserkeys", account,
                { { "Userkeys", resealed.userkeys() }, { "ActiveKey", keyIdToText(account.keyId) } }) },
        { "UpdateAccount",
            KeyServerHarness::signedRequest("UpdateAccount", account, { { "Firstname", "X" }, { "Lastname", "Y" } }) },
    };
    // `current` tracks the account's live password. Each row's request is held, and a change away
    // from `current` is raced past it.
    TestAccount current = account;
    for (const Row& row : rows) {
        Json::Value held = row.held;
        // The rows were signed with the original account. Setting Password here gives the held
        // request the password that is live when it authenticates, which from the second row on is
        // no longer the original one.
        held["Password"] = current.password;
        // `changed` keeps the same private key in every round and gets a new password each time.
        // So whatever the rounds do, the stored key must end as changed.privateKey.
        changed.password = randomBase64(16);
        const auto [heldResult, racerResult] = race(held, changePassword(current, changed));
        EXPECT_EQ(racerResult, "OK") << row.name;
        EXPECT_EQ(heldResult, "Denied") << row.name;
        current = changed;
    }
    const Json::Value keys = server->send(KeyServerHarness::signedRequest("GetUserkeys2", current));
    ASSERT_EQ(keys["Result"].asString(), "OK");
    EXPECT_EQ(keys["Userkeys"][0]["PrivateKey"].asString(), changed.privateKey);
    const Json::Value signIn = server->send(KeyServerHarness::signedRequest("Authenticate3", current));
    // The refused UpdateAccount's "X" never replaced the first name, and sign-in still reports
    // "Alice".
    EXPECT_EQ(signIn["Firstname"].asString(), "Alice");
}

} // namespace
} // namespace keyserver
