#pragma once

// A transaction on an open AvSqliteDb that is rolled back unless committed.
// The plain form begins an immediate transaction (the write lock is taken at
// once, so two writers wait for each other instead of failing half-way); the
// named form is a savepoint inside a running transaction, so that a group of
// statements can be undone without giving up the rest. A guard whose begin
// failed is inactive: commit() then does nothing and answers true, as the
// statements ran outside a transaction.

#include <string>

class AvSqliteDb;

class AvSqliteTransaction
{
public:
    explicit AvSqliteTransaction(AvSqliteDb& db);
    AvSqliteTransaction(AvSqliteDb& db, std::string savepoint);
    ~AvSqliteTransaction();

    AvSqliteTransaction(const AvSqliteTransaction&) = delete;
    AvSqliteTransaction& operator=(const AvSqliteTransaction&) = delete;

    bool active() const { return m_active; }
    // Makes the changes stay. False (after rolling back, with SQLite's code
    // and text of the failed commit in errorCode() and errorText()) when
    // that failed.
    bool commit();
    // Undoes the changes now.
    void rollback();

    int errorCode() const { return m_errorCode; }
    const std::string& errorText() const { return m_errorText; }

private:
    AvSqliteDb& m_db;
    std::string m_savepoint;
    bool m_active = false;
    int m_errorCode = 0;
    std::string m_errorText;
};
