/*
 * Wraps one prepared statement: parameters are bound, the statement is stepped and columns are
 * read, and it is finalized when destroyed or overwritten by a move. remember() latches any failed
 * bind in m_bindFailed so that step() refuses to run. An empty object answers SQLITE_MISUSE to
 * binds and steps, and zero or empty to column reads. run() steps until no row comes and turns
 * Done into Ok.
 */
#include "storage/AvSqliteStatement.h"

#include <sqlite3.h>

#include <utility>

// Callers test results against the AvSqlite constants without including sqlite3.h, so the build
// stops if any of them differs from SQLite's own value.
static_assert(AvSqlite::Ok == SQLITE_OK && AvSqlite::Error == SQLITE_ERROR && AvSqlite::Busy == SQLITE_BUSY
    && AvSqlite::ReadOnly == SQLITE_READONLY && AvSqlite::IoError == SQLITE_IOERR && AvSqlite::Corrupt == SQLITE_CORRUPT
    && AvSqlite::Full == SQLITE_FULL && AvSqlite::CantOpen == SQLITE_CANTOPEN
    && AvSqlite::Constraint == SQLITE_CONSTRAINT && AvSqlite::Misuse == SQLITE_MISUSE
    && AvSqlite::NotADatabase == SQLITE_NOTADB && AvSqlite::Row == SQLITE_ROW && AvSqlite::Done == SQLITE_DONE);

AvSqliteStatement::AvSqliteStatement(sqlite3* db, sqlite3_stmt* statement)
    : m_db(db)
    , m_statement(statement)
{
}

AvSqliteStatement::~AvSqliteStatement()
{
    finalize();
}

// The source is left empty, so its destructor finalizes nothing.
AvSqliteStatement::AvSqliteStatement(AvSqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_bindFailed(std::exchange(other.m_bindFailed, false))
{
}

AvSqliteStatement& AvSqliteStatement::operator=(AvSqliteStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalized before the other's is taken, or it would never be
        // freed.
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_bindFailed = std::exchange(other.m_bindFailed, false);
    }
    return *this;
}

void AvSqliteStatement::finalize()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

// Once set, the flag stays set (only a move hands it on), so a later successful bind cannot hide
// an earlier failed one.
bool AvSqliteStatement::remember(int result)
{
    if (result != SQLITE_OK)
        m_bindFailed = true;
    return result == SQLITE_OK;
}

bool AvSqliteStatement::bind(int index, std::int64_t value)
{
    return remember(m_statement ? sqlite3_bind_int64(m_statement, index, value) : SQLITE_MISUSE);
}

bool AvSqliteStatement::bindDouble(int index, double value)
{
    return remember(m_statement ? sqlite3_bind_double(m_statement, index, value) : SQLITE_MISUSE);
}

// SQLITE_TRANSIENT: SQLite keeps its own copy, so the caller's buffer may go.
bool AvSqliteStatement::bind(int index, std::string_view text)
{
    return remember(m_statement
            ? sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)
            : SQLITE_MISUSE);
}

bool AvSqliteStatement::bindBlob(int index, std::string_view bytes)
{
    return remember(m_statement
            ? sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT)
            : SQLITE_MISUSE);
}

bool AvSqliteStatement::bindNull(int index)
{
    return remember(m_statement ? sqlite3_bind_null(m_statement, index) : SQLITE_MISUSE);
}

int AvSqliteStatement::step()
{
    if (!m_statement)
        return SQLITE_MISUSE;
    // For example, if bind(1, ...) fails and bind(2, ...) succeeds, step() returns SQLITE_ERROR
    // without running the statement.
    if (m_bindFailed)
        return SQLITE_ERROR;
    return sqlite3_step(m_statement);
}

int AvSqliteStatement::run()
{
    int rc = step();
    while (rc == SQLITE_ROW)
        rc = step();
    // Rows are stepped past and dropped; reaching Done gives 0, so callers test for 0 and not for
    // Done.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int AvSqliteStatement::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

bool AvSqliteStatement::columnIsInteger(int column) const
{
    return m_statement && sqlite3_column_type(m_statement, column) == SQLITE_INTEGER;
}

std::int64_t AvSqliteStatement::columnInt64(int column) const
{
    return m_statement ? sqlite3_column_int64(m_statement, column) : 0;
}

int AvSqliteStatement::columnInt(int column) const
{
    return m_statement ? sqlite3_column_int(m_statement, column) : 0;
}

std::string AvSqliteStatement::columnText(int column) const
{
    if (!m_statement)
        return {};
    // A NULL value gives a null pointer here, so NULL and '' both come back as an empty string.
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (!text)
        return {};
    // The length is taken after the text so that it counts the bytes of the text just fetched.
    const int length = sqlite3_column_bytes(m_statement, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::string AvSqliteStatement::columnBlob(int column) const
{
    if (!m_statement)
        return {};
    // A zero-length blob also gives a null pointer, so it comes back empty just like NULL.
    const void* bytes = sqlite3_column_blob(m_statement, column);
    if (!bytes)
        return {};
    const int length = sqlite3_column_bytes(m_statement, column);
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::string AvSqliteStatement::errorText() const
{
    // A default-constructed statement has no connection to ask.
    if (!m_db)
        return {};
    const char* text = sqlite3_errmsg(m_db);
    return text ? std::string(text) : std::string();
}
