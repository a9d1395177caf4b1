// The key server's database: schema versions and step-wise migration,
// persistence across reopening, and values kept exactly as given.

#include "SqliteAccountStore.h"

#include "AvTempHome.h"

#include "storage/AvSqliteDb.h"

#include <gtest/gtest.h>

using namespace keyserver;

namespace {

// Runs statements on a database file without the store, as an older server
// or a person with the sqlite3 tool would.
class RawDatabase
{
public:
    // Opens a connection of its own to the file, apart from any store, so a test can shape a file
    // before the store opens it or read the file after the store is gone.
    explicit RawDatabase(const std::string& path)
        : m_db(AvSqliteDb::open(path))
    {
    }

    // True only when the SQL text ran with an Ok result; the tests pass several
    // semicolon-separated statements in one call.
    bool exec(const std::string& sql) { return m_db.exec(sql) == AvSqlite::Ok; }
    std::string scalar(const std::string& sql)
    {
        AvSqliteStatement statement = m_db.prepare(sql);
        // Gives the first column of the first row as text, or an empty string when the statement
        // yields no row, so a missing value never equals an expected number.
        return statement.step() == AvSqlite::Row ? statement.columnText(0) : std::string();
    }

private:
    AvSqliteDb m_db;
};

Account sampleAccount(std::int64_t loginId, const std::string& email)
{
    Account account;
    account.loginId = loginId;
    account.email = email;
    // A first name holding a quote and SQL statement text; the round trip in
    // AccountsKeysAndCodesPersistExactly expects it back byte for byte.
    account.firstName = "Ann'; DROP TABLE accounts;--";
    // The explicit length 9 keeps the NUL byte in the middle; built from the literal alone, the
    // string would stop at the NUL and be four bytes long.
    account.lastName = std::string("Null\0Byte", 9);
    account.language = "de_DE";
    account.createdAt = 1767225600;
    return account;
}

CredentialUpdate sampleCredentials()
{
    CredentialUpdate update;
    // A salt with an embedded NUL, kept by the length 9, a 32-byte hash of 0x01 bytes and 1000
    // iterations; all three are compared after the file is reopened.
    update.verifier = Verifier{ std::string("salt\0salt", 9), std::string(32, '\x01'), 1000 };
    update.passwordRecovery = true;
    update.partialPassword = "cGFydGlhbA==";
    // The largest signed 64-bit value, the top of what an SQLite integer holds; reading it back
    // equal shows that neither width nor sign was lost.
    update.activeKey = 9223372036854775807ULL;
    // Two keys: the first has the same large id as activeKey, and the second has id 42 and an
    // empty public key.
    update.keys = { { 9223372036854775807ULL, "cHJpdg==", "cHVi" }, { 42, "b2xk", "" } };
    update.markVerified = true;
    return update;
}

// Each test gets a fresh home folder from AvTempHome; the database has a fixed name inside it, so
// a second open() reaches the same file.
class SqliteAccountStoreTest : public AvTempHome
{
protected:
    std::string path() const { return home() + "/keyserver.db"; }
    std::unique_ptr<SqliteAccountStore> open()
    {
        std::string error;
        auto store = SqliteAccountStore::open(path(), error);
        // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void;
        // on failure the store's error text is printed and a null pointer is returned.
        EXPECT_TRUE(store) << error;
        return store;
    }
};

TEST_F(SqliteAccountStoreTest, NewFileGetsTheCurrentSchemaInWalMode)
{
    open();
    RawDatabase raw(path());
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::to_string(SqliteAccountStore::schemaVersion()));
    // The journal mode is stored in the file, so a separate connection reads back the "wal" that
    // the store set.
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
    // At least 2, so there is a second migration step for the next test to apply.
    EXPECT_GE(SqliteAccountStore::schemaVersion(), 2);
}

TEST_F(SqliteAccountStoreTest, OlderFileIsMigratedStepByStepKeepingItsRows)
{
    {
        RawDatabase raw(path());
        // Builds a version-1 file by hand: only the first migration step's SQL, then user_version
        // 1, as an older server would have left it.
        ASSERT_TRUE(raw.exec(SqliteAccountStore::migrationSteps()[0] + "PRAGMA user_version=1;"));
        ASSERT_TRUE(raw.exec("INSERT INTO accounts(login_id, email, verified, created_at) "
                             "VALUES(111222333, 'old@example.org', 1, 0)"));
    }
    // Opening must run each later step without losing the row inserted above.
    auto store = open();
    ASSERT_TRUE(store);
    Account account;
    ASSERT_EQ(store->findByEmail("old@example.org", account), AccountStore::Status::Ok);
    EXPECT_EQ(account.loginId, 111222333);
    EXPECT_TRUE(account.verified);
    // The table of the second step is there and usable.
    EXPECT_EQ(store->saveCode(111222333, CodePurpose::Reset, StoredCode{ "s", "h", 10, 0, false, {}, {}, {} }),
        AccountStore::Status::Ok);
    // Closes the store first, then reads the version over a separate connection to show that the
    // upgrade reached the file.
    store.reset();
    EXPECT_EQ(RawDatabase(path()).scalar("PRAGMA user_version"), std::to_string(SqliteAccountStore::schemaVersion()));
}

TEST_F(SqliteAccountStoreTest, FileFromANewerServerIsRefusedUntouched)
{
    {
        RawDatabase raw(path());
        // Stamps the file with version 99 and a table the store does not know; opening must fail,
        // name 99 in the error and leave the version as it was.
        ASSERT_TRUE(raw.exec("CREATE TABLE future(x); PRAGMA user_version=99;"));
    }
    std::string error;
    EXPECT_FALSE(SqliteAccountStore::open(path(), error));
    EXPECT_NE(error.find("99"), std::string::npos);
    EXPECT_EQ(RawDatabase(path()).scalar("PRAGMA user_version"), "99");
}

TEST_F(SqliteAccountStoreTest, AccountsKeysAndCodesPersistExactly)
{
    {
        // Scoped, so the store closes at the end of the block and the reads below go through a
        // fresh open of the same file.
        auto store = open();
        ASSERT_EQ(store->insertAccount(sampleAccount(500600700, "ann@example.org")), AccountStore::Status::Ok);
        // A null purpose stores the credentials without a pending code, unlike the test further
        // down that passes one.
        ASSERT_EQ(store->storeCredentials(500600700, sampleCredentials(), nullptr), AccountStore::Status::Ok);
        ASSERT_EQ(
            store->saveCode(500600700, CodePurpose::Recovery, StoredCode{ "salt", "hash", 99, 2, false, {}, {}, {} }),
            AccountStore::Status::Ok);
    }
    auto store = open();
    Account account;
    ASSERT_EQ(store->findByLoginId(500600700, account), AccountStore::Status::Ok);
    // The expected values come from the same helpers, so the odd names, the NUL bytes and the
    // large ids are all compared.
    const Account expected = sampleAccount(500600700, "ann@example.org");
    const CredentialUpdate credentials = sampleCredentials();
    EXPECT_EQ(account.email, expected.email);
    EXPECT_EQ(account.firstName, expected.firstName);
    EXPECT_EQ(account.lastName, expected.lastName);
    EXPECT_EQ(account.language, "de_DE");
    EXPECT_TRUE(account.verified);
    EXPECT_EQ(account.verifier.salt, credentials.verifier.salt);
    EXPECT_EQ(account.verifier.hash, credentials.verifier.hash);
    EXPECT_EQ(account.verifier.iterations, 1000);
    EXPECT_TRUE(account.passwordRecovery);
    EXPECT_EQ(account.partialPassword, "cGFydGlhbA==");
    EXPECT_EQ(account.activeKey, 9223372036854775807ULL);
    // The test expects the keys back in the order sampleCredentials gave them: the large id first,
    // then 42.
    ASSERT_EQ(account.keys.size(), 2u);
    EXPECT_EQ(account.keys[0].keyId, 9223372036854775807ULL);
    EXPECT_EQ(account.keys[0].publicKey, "cHVi");
    EXPECT_EQ(account.keys[1].keyId, 42u);
    EXPECT_EQ(account.keys[1].privateKey, "b2xk");
    StoredCode code;
    ASSERT_EQ(store->findCode(500600700, CodePurpose::Recovery, code), AccountStore::Status::Ok);
    EXPECT_EQ(code.hash, "hash");
    EXPECT_EQ(code.expiresAt, 99);
    EXPECT_EQ(code.wrongAttempts, 2);
}

TEST_F(SqliteAccountStoreTest, TakenAddressOrIdIsAConflict)
{
    auto store = open();
    ASSERT_EQ(store->insertAccount(sampleAccount(100000001, "a@example.org")), AccountStore::Status::Ok);
    // Same address with a new id is refused, and so is the same id with a new address on the next
    // line.
    EXPECT_EQ(store->insertAccount(sampleAccount(100000002, "a@example.org")), AccountStore::Status::Conflict);
    EXPECT_EQ(store->insertAccount(sampleAccount(100000001, "b@example.org")), AccountStore::Status::Conflict);
    Account account;
    EXPECT_EQ(store->findByEmail("b@example.org", account), AccountStore::Status::NotFound);
}

TEST_F(SqliteAccountStoreTest, CredentialsThatNeedACodeAreStoredOnlyWhileTheCodeIsThere)
{
    auto store = open();
    ASSERT_EQ(store->insertAccount(sampleAccount(100000003, "c@example.org")), AccountStore::Status::Ok);
    const CodePurpose purpose = CodePurpose::Verification;
    // No Verification code has been saved yet, so the update is refused; the checks below show
    // that the verified flag and the keys stayed unchanged.
    EXPECT_EQ(store->storeCredentials(100000003, sampleCredentials(), &purpose), AccountStore::Status::Conflict);
    Account account;
    ASSERT_EQ(store->findByLoginId(100000003, account), AccountStore::Status::Ok);
    EXPECT_FALSE(account.verified);
    EXPECT_TRUE(account.keys.empty());

    ASSERT_EQ(store->saveCode(100000003, purpose, StoredCode{ "s", "h", 10, 0, false, {}, {}, {} }),
        AccountStore::Status::Ok);
    // With the code present the update succeeds and uses the code up, so findCode then reports
    // NotFound.
    EXPECT_EQ(store->storeCredentials(100000003, sampleCredentials(), &purpose), AccountStore::Status::Ok);
    StoredCode code;
    EXPECT_EQ(store->findCode(100000003, purpose, code), AccountStore::Status::NotFound);
    ASSERT_EQ(store->findByLoginId(100000003, account), AccountStore::Status::Ok);
    EXPECT_TRUE(account.verified);
    EXPECT_EQ(account.keys.size(), 2u);
}

TEST_F(SqliteAccountStoreTest, WrongCodeEntriesAreCountedUpToTheLimit)
{
    auto store = open();
    ASSERT_EQ(store->insertAccount(sampleAccount(100000004, "d@example.org")), AccountStore::Status::Ok);
    ASSERT_EQ(store->saveCode(100000004, CodePurpose::Reset, StoredCode{ "s", "h", 10, 0, false, {}, {}, {} }),
        AccountStore::Status::Ok);
    // With limit 2, the first wrong entry raises wrongAttempts from 0 to 1 and the code stays.
    EXPECT_EQ(store->countWrongCode(100000004, CodePurpose::Reset, 2), AccountStore::Status::Ok);
    StoredCode code;
    ASSERT_EQ(store->findCode(100000004, CodePurpose::Reset, code), AccountStore::Status::Ok);
    EXPECT_EQ(code.wrongAttempts, 1);
    // The second wrong entry reaches the limit of 2 and the code is deleted, so findCode finds
    // nothing.
    EXPECT_EQ(store->countWrongCode(100000004, CodePurpose::Reset, 2), AccountStore::Status::Ok);
    EXPECT_EQ(store->findCode(100000004, CodePurpose::Reset, code), AccountStore::Status::NotFound);
}

} // namespace
