#pragma once

// An open SQLite database connection, closed when the object goes away. An
// empty object (no connection) stands for "could not open" (errorText() then
// says why); callers test it with operator bool. The key ring opens and closes
// its files inside every operation, so these objects live on the stack of one
// call; the key server keeps one for its whole run.

#include "storage/AvSqliteStatement.h"

#include <string>

struct sqlite3;

class AvSqliteDb
{
public:
    AvSqliteDb() = default;
    ~AvSqliteDb();

    AvSqliteDb(AvSqliteDb&& other) noexcept;
    AvSqliteDb& operator=(AvSqliteDb&& other) noexcept;
    AvSqliteDb(const AvSqliteDb&) = delete;
    AvSqliteDb& operator=(const AvSqliteDb&) = delete;

    // Opens the file for reading and writing, creating it when missing. It
    // waits up to two seconds for a lock another connection holds.
    static AvSqliteDb open(const std::string& path);
    // Opens an existing file for reading only.
    static AvSqliteDb openReadOnly(const std::string& path);

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // Runs statements without parameters; returns SQLite's result code and
    // keeps its error text for errorText().
    int exec(const std::string& sql);
    // A prepared statement, empty when preparing failed (see errorText()).
    AvSqliteStatement prepare(const std::string& sql);

    // How long a statement waits for a lock another connection holds before
    // it fails with AvSqlite::Busy; 0 fails at once.
    void setBusyTimeout(int milliseconds);
    // Rows changed by the last INSERT, UPDATE or DELETE that ran through, so
    // that an UPDATE guarded by a WHERE can tell "changed" from "no row matched".
    int changes() const;
    // True when the main database cannot be written through this connection
    // (opened read-only, or the file could only be opened for reading).
    bool isReadOnly() const;

    // The text SQLite gave for the last failure of exec(), prepare() or
    // opening, empty when it gave none.
    const std::string& errorText() const { return m_errorText; }
    // The connection's own record of its latest failure, whichever call or
    // statement it came from: the extended result code (AvSqlite::primary()
    // gives its class) and its text. Only meaningful right after a failure.
    int lastErrorCode() const;
    std::string lastErrorText() const;
    // The operating system's error number behind the latest failure (ENOSPC
    // for a full disk, for one), 0 when there was none.
    int systemErrno() const;

    void close();

private:
    static AvSqliteDb openWith(const std::string& path, int flags);
    explicit AvSqliteDb(sqlite3* db)
        : m_db(db)
    {
    }
    static AvSqliteDb failedToOpen(std::string reason);

    sqlite3* m_db = nullptr;
    std::string m_errorText;
};
