#include "storage/AvSqliteTransaction.h"

#include "storage/AvSqliteDb.h"

#include <utility>

AvSqliteTransaction::AvSqliteTransaction(AvSqliteDb& db)
    : m_db(db)
{
    m_active = m_db.exec("BEGIN IMMEDIATE") == AvSqlite::Ok;
}

AvSqliteTransaction::AvSqliteTransaction(AvSqliteDb& db, std::string savepoint)
    : m_db(db)
    , m_savepoint(std::move(savepoint))
{
    m_active = m_db.exec("SAVEPOINT " + m_savepoint) == AvSqlite::Ok;
}

AvSqliteTransaction::~AvSqliteTransaction()
{
    rollback();
}

bool AvSqliteTransaction::commit()
{
    if (!m_active)
        return true;
    if (m_db.exec(m_savepoint.empty() ? "COMMIT" : "RELEASE " + m_savepoint) == AvSqlite::Ok) {
        m_active = false;
        return true;
    }
    // Taken before the rollback, which leaves its own result on the connection.
    m_errorCode = m_db.lastErrorCode();
    m_errorText = m_db.lastErrorText();
    rollback();
    return false;
}

void AvSqliteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_savepoint.empty()) {
        m_db.exec("ROLLBACK");
        return;
    }
    // Rolling back to a savepoint keeps it open; releasing it ends it.
    m_db.exec("ROLLBACK TO " + m_savepoint);
    m_db.exec("RELEASE " + m_savepoint);
}
