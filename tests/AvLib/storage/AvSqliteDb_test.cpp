// The SQLite layer as the key server and the key ring use it: why a file
// could not be opened, values kept exactly, how many rows a guarded UPDATE
// changed, a read-only connection, a lock held by another connection, and a
// commit that fails with its own error rather than the rollback's.

#include "storage/AvSqliteDb.h"
#include "storage/AvSqliteTransaction.h"

#include "AvTempHome.h"

#include <gtest/gtest.h>

namespace {

class AvSqliteDbTest : public AvTempHome
{
protected:
    std::string path() const { return home() + "/store.db"; }
    // Opens or creates the file, checks the open, creates table t and returns the connection.
    AvSqliteDb openWithTable()
    {
        AvSqliteDb db = AvSqliteDb::open(path());
        EXPECT_TRUE(db) << db.errorText();
        EXPECT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)"), AvSqlite::Ok);
        return db;
    }
};

TEST_F(AvSqliteDbTest, AFileThatCannotBeOpenedSaysWhy)
{
    // The parent folder does not exist, so the open fails, the object tests false and errorText
    // holds SQLite's own message. A read-only open of a missing file fails too, since it does not
    // create the file.
    AvSqliteDb db = AvSqliteDb::open(home() + "/no/such/folder/store.db");
    EXPECT_FALSE(db);
    EXPECT_EQ(db.errorText(), "unable to open database file");
    EXPECT_FALSE(AvSqliteDb::openReadOnly(home() + "/missing.db"));
}

TEST_F(AvSqliteDbTest, TextsAndBlobsComeBackByteForByteWithTheirTypes)
{
    AvSqliteDb db = openWithTable();
    // The explicit length keeps the NUL and the SQL-like text. Because it is bound as a parameter,
    // it is stored as plain data.
    const std::string text("a\0b'; DROP TABLE t;--", 21);
    const std::string bytes("\0\xff\x01", 3);
    AvSqliteStatement insert = db.prepare("INSERT INTO t(id, name, data) VALUES(?1, ?2, ?3)");
    // The largest int64 value shows that no narrowing to 32 bits happens. Each bind returns false
    // on failure, and && stops at the first one.
    ASSERT_TRUE(
        insert.bind(1, std::int64_t{ 9223372036854775807 }) && insert.bind(2, text) && insert.bindBlob(3, bytes));
    ASSERT_EQ(insert.run(), AvSqlite::Ok);

    AvSqliteStatement query = db.prepare("SELECT id, name, data, typeof(name), typeof(data) FROM t");
    ASSERT_EQ(query.step(), AvSqlite::Row);
    EXPECT_EQ(query.columnInt64(0), 9223372036854775807);
    EXPECT_EQ(query.columnText(1), text);
    EXPECT_EQ(query.columnBlob(2), bytes);
    // typeof shows the storage classes: bind stored text and bindBlob stored a blob.
    EXPECT_EQ(query.columnText(3), "text");
    EXPECT_EQ(query.columnText(4), "blob");
    // Done after a single Row means exactly one row was stored.
    EXPECT_EQ(query.step(), AvSqlite::Done);
}

TEST_F(AvSqliteDbTest, ChangesCountsTheRowsTheLastWriteTouched)
{
    AvSqliteDb db = openWithTable();
    ASSERT_EQ(db.exec("INSERT INTO t(id, name) VALUES(1, 'a'), (2, 'b'), (3, 'b')"), AvSqlite::Ok);
    // One multi-row INSERT counts as a single write of three rows.
    EXPECT_EQ(db.changes(), 3);
    struct Case
    {
        const char* name;
        int changed;
    };
    // Each case prepares the UPDATE afresh. changes then counts the rows that matched the name:
    // two for "b", one for "a" and zero when none match, the case a guarded UPDATE must detect.
    for (const Case& c : { Case{ "b", 2 }, Case{ "a", 1 }, Case{ "none", 0 } }) {
        AvSqliteStatement update = db.prepare("UPDATE t SET data = x'00' WHERE name = ?1");
        ASSERT_TRUE(update.bind(1, std::string_view(c.name)));
        ASSERT_EQ(update.run(), AvSqlite::Ok);
        EXPECT_EQ(db.changes(), c.changed) << c.name;
    }
}

TEST_F(AvSqliteDbTest, AReadOnlyConnectionSaysSoAndItsWritesFailAsReadOnly)
{
    // Creates the file and table, then drops that connection. The temporary on the next line only
    // checks that a normal open is writable.
    openWithTable();
    EXPECT_FALSE(AvSqliteDb::open(path()).isReadOnly());
    AvSqliteDb reader = AvSqliteDb::openReadOnly(path());
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader.isReadOnly());
    // primary reduces an extended result code to its primary code, so the check does not depend on
    // which read-only variant SQLite reports.
    EXPECT_EQ(AvSqlite::primary(reader.exec("INSERT INTO t(id) VALUES(1)")), AvSqlite::ReadOnly);
    EXPECT_EQ(AvSqlite::primary(reader.lastErrorCode()), AvSqlite::ReadOnly);
    EXPECT_NE(reader.lastErrorText().find("readonly"), std::string::npos) << reader.lastErrorText();
}

TEST_F(AvSqliteDbTest, WithoutABusyTimeoutAHeldWriteLockFailsAtOnceAsBusy)
{
    AvSqliteDb holder = openWithTable();
    // The holder's transaction stays open, so its write lock stays held.
    AvSqliteTransaction held(holder);
    ASSERT_TRUE(held.active());

    AvSqliteDb other = AvSqliteDb::open(path());
    // A zero timeout makes the second connection report Busy at once instead of retrying.
    other.setBusyTimeout(0);
    AvSqliteTransaction blocked(other);
    EXPECT_FALSE(blocked.active());
    EXPECT_EQ(AvSqlite::primary(other.lastErrorCode()), AvSqlite::Busy);

    // After the rollback the lock is free, and the same other connection can begin.
    held.rollback();
    AvSqliteTransaction free(other);
    EXPECT_TRUE(free.active());
}

TEST_F(AvSqliteDbTest, AFailedCommitKeepsItsOwnErrorAndLeavesNothingBehind)
{
    AvSqliteDb db = AvSqliteDb::open(path());
    // foreign_keys is set per connection. DEFERRABLE INITIALLY DEFERRED moves the check to commit.
    ASSERT_EQ(db.exec("PRAGMA foreign_keys=ON;"
                      "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                      "CREATE TABLE child(parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"),
        AvSqlite::Ok);
    {
        AvSqliteTransaction transaction(db);
        ASSERT_TRUE(transaction.active());
        // A deferred foreign key is only checked when the transaction commits.
        ASSERT_EQ(db.exec("INSERT INTO child(parent) VALUES(7)"), AvSqlite::Ok);
        // Commit fails, and errorCode and errorText must come from the commit's constraint
        // failure, not from the rollback that follows. The transaction is no longer active.
        EXPECT_FALSE(transaction.commit());
        EXPECT_EQ(AvSqlite::primary(transaction.errorCode()), AvSqlite::Constraint);
        EXPECT_NE(transaction.errorText().find("FOREIGN KEY"), std::string::npos) << transaction.errorText();
        EXPECT_FALSE(transaction.active());
    }
    // After the transaction's scope, the insert has left no row behind.
    AvSqliteStatement count = db.prepare("SELECT COUNT(*) FROM child");
    ASSERT_EQ(count.step(), AvSqlite::Row);
    EXPECT_EQ(count.columnInt(0), 0);
}

} // namespace
