/*
 * Owns one SQLite connection and closes it on destruction or on assignment over it. The wrapper is
 * moved, never copied, and a moved-from object holds no handle. A failed open yields an object
 * with no handle that keeps SQLite's reason, so lastErrorText works before and after opening. exec
 * and prepare clear the stored text first, so it always describes the latest call.
 */
#include "storage/AvSqliteDb.h"

#include <sqlite3.h>

#include <utility>

namespace {

constexpr int kBusyTimeoutMs = 2000;

} // namespace

AvSqliteDb::~AvSqliteDb()
{
    close();
}

// The source is left without a handle so its destructor closes nothing.
AvSqliteDb::AvSqliteDb(AvSqliteDb&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_errorText(std::move(other.m_errorText))
{
}

AvSqliteDb& AvSqliteDb::operator=(AvSqliteDb&& other) noexcept
{
    // Without this check, self-assignment would close the handle it is about to keep.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_errorText = std::move(other.m_errorText);
    }
    return *this;
}

AvSqliteDb AvSqliteDb::open(const std::string& path)
{
    // Creates the file when it does not exist, unlike openReadOnly.
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

AvSqliteDb AvSqliteDb::openReadOnly(const std::string& path)
{
    return openWith(path, SQLITE_OPEN_READONLY);
}

AvSqliteDb AvSqliteDb::openWith(const std::string& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite hands out a handle even on failure (none when out of
        // memory); it carries the reason and still has to be closed.
        std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return failedToOpen(std::move(reason));
    }
    // Another process (or a second connection of this one) may hold the file
    // for a moment; wait for it instead of failing at once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return AvSqliteDb(db);
}

AvSqliteDb AvSqliteDb::failedToOpen(std::string reason)
{
    AvSqliteDb empty;
    empty.m_errorText = std::move(reason);
    return empty;
}

void AvSqliteDb::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

int AvSqliteDb::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool AvSqliteDb::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

int AvSqliteDb::systemErrno() const
{
    return m_db ? sqlite3_system_errno(m_db) : 0;
}

int AvSqliteDb::lastErrorCode() const
{
    // With no connection the code reported is SQLITE_MISUSE.
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
}

std::string AvSqliteDb::lastErrorText() const
{
    if (!m_db)
        return m_errorText;
    const char* text = sqlite3_errmsg(m_db);
    return text ? std::string(text) : std::string();
}

int AvSqliteDb::exec(const std::string& sql)
{
    m_errorText.clear();
    if (!m_db)
        return SQLITE_MISUSE;
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite allocates the message, so it must be freed with sqlite3_free after being copied.
    if (message) {
        m_errorText = message;
        sqlite3_free(message);
    }
    return rc;
}

AvSqliteStatement AvSqliteDb::prepare(const std::string& sql)
{
    m_errorText.clear();
    if (!m_db)
        return AvSqliteStatement();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    // SQL that is empty or only a comment prepares with SQLITE_OK but no statement; it is treated
    // as a failure too.
    if (rc != SQLITE_OK || !statement) {
        if (const char* text = sqlite3_errmsg(m_db))
            m_errorText = text;
        sqlite3_finalize(statement);
        return AvSqliteStatement();
    }
    return AvSqliteStatement(m_db, statement);
}

void AvSqliteDb::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}
