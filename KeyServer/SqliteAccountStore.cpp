#include "SqliteAccountStore.h"

#include "ServerLog.h"

#include "util/AvStrings.h"

#include "storage/AvSqliteTransaction.h"

#include <string_view>

namespace keyserver {

namespace {

// Binds values to parameters 1, 2, ... in order: integers and texts as
// such, Blob as a BLOB. A value that cannot be bound makes the step fail.
struct Blob
{
    std::string_view bytes;
};

void bindOne(AvSqliteStatement& statement, int index, std::int64_t value)
{
    statement.bind(index, value);
}

void bindOne(AvSqliteStatement& statement, int index, std::string_view text)
{
    statement.bind(index, text);
}

void bindOne(AvSqliteStatement& statement, int index, Blob blob)
{
    statement.bindBlob(index, blob.bytes);
}

template <class... Values>
void bindAll(AvSqliteStatement& statement, const Values&... values)
{
    int index = 0;
    (bindOne(statement, ++index, values), ...);
}

void bindGuard(AvSqliteStatement& statement, const std::string& expectedVerifierHash)
{
    if (expectedVerifierHash.empty())
        statement.bindNull(9);
    else
        statement.bindBlob(9, expectedVerifierHash);
}

const char* purposeName(CodePurpose purpose)
{
    switch (purpose) {
    case CodePurpose::Verification:
        return "verification";
    case CodePurpose::Recovery:
        return "recovery";
    case CodePurpose::Reset:
        return "reset";
    }
    return "unknown";
}

std::uint64_t keyIdFromText(const std::string& text)
{
    std::uint64_t keyId = 0;
    return textToKeyId(text, keyId) ? keyId : 0;
}

// The condition every guarded write adds: ?9 is the verifier hash the
// request was authenticated against, or NULL for no check.
constexpr const char* kVerifierGuard = " AND (?9 IS NULL OR verifier_hash = ?9)";

constexpr const char* kAccountColumns =
    "SELECT login_id, email, first_name, last_name, language, verified, verifier_salt, verifier_hash, "
    "verifier_iterations, password_recovery, partial_password, active_key, created_at FROM accounts ";

} // namespace

const std::vector<std::string>& SqliteAccountStore::migrationSteps()
{
    static const std::vector<std::string> steps = {
        // 0 -> 1: accounts and their key lists.
        "CREATE TABLE accounts("
        " login_id INTEGER PRIMARY KEY,"
        " email TEXT NOT NULL UNIQUE,"
        " first_name TEXT NOT NULL DEFAULT '',"
        " last_name TEXT NOT NULL DEFAULT '',"
        " language TEXT NOT NULL DEFAULT '',"
        " verified INTEGER NOT NULL DEFAULT 0,"
        " verifier_salt BLOB,"
        " verifier_hash BLOB,"
        " verifier_iterations INTEGER NOT NULL DEFAULT 0,"
        " password_recovery INTEGER NOT NULL DEFAULT 0,"
        " partial_password TEXT NOT NULL DEFAULT '',"
        " active_key TEXT NOT NULL DEFAULT '0',"
        " created_at INTEGER NOT NULL);"
        "CREATE TABLE account_keys("
        " login_id INTEGER NOT NULL REFERENCES accounts(login_id) ON DELETE CASCADE,"
        " key_id TEXT NOT NULL,"
        " position INTEGER NOT NULL,"
        " private_key TEXT NOT NULL,"
        " public_key TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY(login_id, key_id));",
        // 1 -> 2: pending codes, kept only as salted hashes.
        "CREATE TABLE pending_codes("
        " login_id INTEGER NOT NULL REFERENCES accounts(login_id) ON DELETE CASCADE,"
        " purpose TEXT NOT NULL,"
        " code_salt BLOB NOT NULL,"
        " code_hash BLOB NOT NULL,"
        " expires_at INTEGER NOT NULL,"
        " wrong_attempts INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY(login_id, purpose));",
        // 2 -> 3: several verification codes per account, each with the
        // names of the registration that asked for it.
        "CREATE TABLE pending_codes_3("
        " code_id INTEGER PRIMARY KEY,"
        " login_id INTEGER NOT NULL REFERENCES accounts(login_id) ON DELETE CASCADE,"
        " purpose TEXT NOT NULL,"
        " code_salt BLOB NOT NULL,"
        " code_hash BLOB NOT NULL,"
        " expires_at INTEGER NOT NULL,"
        " wrong_attempts INTEGER NOT NULL DEFAULT 0,"
        " has_profile INTEGER NOT NULL DEFAULT 0,"
        " first_name TEXT NOT NULL DEFAULT '',"
        " last_name TEXT NOT NULL DEFAULT '',"
        " language TEXT NOT NULL DEFAULT '');"
        "INSERT INTO pending_codes_3(login_id, purpose, code_salt, code_hash, expires_at, wrong_attempts)"
        " SELECT login_id, purpose, code_salt, code_hash, expires_at, wrong_attempts FROM pending_codes;"
        "DROP TABLE pending_codes;"
        "ALTER TABLE pending_codes_3 RENAME TO pending_codes;"
        "CREATE INDEX pending_codes_owner ON pending_codes(login_id, purpose);",
    };
    return steps;
}

int SqliteAccountStore::schemaVersion()
{
    return static_cast<int>(migrationSteps().size());
}

std::unique_ptr<SqliteAccountStore> SqliteAccountStore::open(const std::string& path, std::string& error)
{
    AvSqliteDb db = AvSqliteDb::open(path);
    if (!db) {
        error = "cannot open database " + path + ": " + db.errorText();
        return nullptr;
    }
    std::unique_ptr<SqliteAccountStore> store(new SqliteAccountStore(std::move(db)));
    if (!store->configure(error) || !store->migrate(error))
        return nullptr;
    return store;
}

SqliteAccountStore::SqliteAccountStore(AvSqliteDb db)
    : m_db(std::move(db))
{
}

SqliteAccountStore::~SqliteAccountStore() = default;

bool SqliteAccountStore::configure(std::string& error)
{
    m_db.setBusyTimeout(5000);
    for (const char* pragma : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON" }) {
        if (m_db.exec(pragma) != AvSqlite::Ok) {
            error = std::string(pragma) + " failed: " + m_db.lastErrorText();
            return false;
        }
    }
    return true;
}

bool SqliteAccountStore::migrate(std::string& error)
{
    int version = 0;
    {
        AvSqliteStatement query = m_db.prepare("PRAGMA user_version");
        if (query.step() != AvSqlite::Row) {
            error = "cannot read the schema version: " + m_db.lastErrorText();
            return false;
        }
        version = static_cast<int>(query.columnInt64(0));
    }
    if (version > schemaVersion()) {
        error = "the database has schema version " + std::to_string(version) + ", newer than this server's "
            + std::to_string(schemaVersion());
        return false;
    }
    for (; version < schemaVersion(); ++version) {
        AvSqliteTransaction transaction(m_db);
        const std::string step =
            migrationSteps()[static_cast<std::size_t>(version)] + "PRAGMA user_version=" + std::to_string(version + 1);
        std::string reason;
        if (!transaction.active() || m_db.exec(step) != AvSqlite::Ok)
            reason = m_db.lastErrorText();
        else if (!transaction.commit())
            reason = transaction.errorText();
        else
            continue;
        error = "schema step to version " + std::to_string(version + 1) + " failed: " + reason;
        return false;
    }
    return true;
}

AccountStore::Status SqliteAccountStore::findByEmail(const std::string& email, Account& account)
{
    std::lock_guard lock(m_mutex);
    return findAccount("WHERE email = ?1", &email, 0, account);
}

AccountStore::Status SqliteAccountStore::findByLoginId(std::int64_t loginId, Account& account)
{
    std::lock_guard lock(m_mutex);
    return findAccount("WHERE login_id = ?1", nullptr, loginId, account);
}

void SqliteAccountStore::setLog(ServerLog* log)
{
    std::lock_guard lock(m_mutex);
    m_log = log;
}

AccountStore::Status SqliteAccountStore::failed()
{
    return failedWith(m_db.lastErrorCode(), m_db.lastErrorText());
}

AccountStore::Status SqliteAccountStore::failedWith(int code, const std::string& text)
{
    switch (AvSqlite::primary(code)) {
    case AvSqlite::Corrupt:
    case AvSqlite::NotADatabase:
        m_damaged = true;
        break;
    case AvSqlite::Full:
    case AvSqlite::IoError:
    case AvSqlite::ReadOnly:
    case AvSqlite::CantOpen:
        m_writesFailing = true;
        break;
    default:
        break;
    }
    if (m_log)
        m_log->write("database error: " + text + " (code " + std::to_string(code) + ")");
    return Status::Failed;
}

AccountStore::Status SqliteAccountStore::committed(AvSqliteTransaction& transaction)
{
    // A failed commit is judged by its own error, not by the rollback after it.
    if (!transaction.commit())
        return failedWith(transaction.errorCode(), transaction.errorText());
    m_writesFailing = false;
    return Status::Ok;
}

AccountStore::Status SqliteAccountStore::checkHealth()
{
    std::lock_guard lock(m_mutex);
    if (m_damaged)
        return Status::Failed;
    if (m_db.isReadOnly()) {
        if (m_log)
            m_log->write("database error: the database file is read-only");
        return Status::Failed;
    }
    AvSqliteStatement probe = m_db.prepare("SELECT login_id FROM accounts LIMIT 1");
    const int read = probe.step();
    if (read != AvSqlite::Row && read != AvSqlite::Done)
        return failed();
    if (!m_writesFailing)
        return Status::Ok;
    // Writes failed last time (full disk, I/O error): nothing else may write
    // while the server is out of service, so try a write of no consequence.
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    AvSqliteStatement touch = m_db.prepare("UPDATE accounts SET login_id = login_id WHERE login_id = -1");
    if (touch.run() != AvSqlite::Ok)
        return failed();
    return committed(transaction);
}

AccountStore::Status SqliteAccountStore::countAccounts(std::int64_t& count)
{
    std::lock_guard lock(m_mutex);
    AvSqliteStatement query = m_db.prepare("SELECT COUNT(*) FROM accounts");
    if (query.step() != AvSqlite::Row)
        return failed();
    count = query.columnInt64(0);
    return Status::Ok;
}

AccountStore::Status SqliteAccountStore::findAccount(
    const char* whereClause, const std::string* email, std::int64_t loginId, Account& account)
{
    AvSqliteStatement query = m_db.prepare(std::string(kAccountColumns) + whereClause);
    if (email)
        bindAll(query, *email);
    else
        bindAll(query, loginId);
    const int result = query.step();
    if (result == AvSqlite::Done)
        return Status::NotFound;
    if (result != AvSqlite::Row)
        return failed();
    account = Account{};
    account.loginId = query.columnInt64(0);
    account.email = query.columnText(1);
    account.firstName = query.columnText(2);
    account.lastName = query.columnText(3);
    account.language = query.columnText(4);
    account.verified = query.columnInt64(5) != 0;
    account.verifier.salt = query.columnBlob(6);
    account.verifier.hash = query.columnBlob(7);
    account.verifier.iterations = static_cast<int>(query.columnInt64(8));
    account.passwordRecovery = query.columnInt64(9) != 0;
    account.partialPassword = query.columnText(10);
    account.activeKey = keyIdFromText(query.columnText(11));
    account.createdAt = query.columnInt64(12);
    return loadKeys(account.loginId, account.keys);
}

AccountStore::Status SqliteAccountStore::loadKeys(std::int64_t loginId, std::vector<StoredKey>& keys)
{
    keys.clear();
    AvSqliteStatement query = m_db.prepare("SELECT key_id, private_key, public_key FROM account_keys "
                                           "WHERE login_id = ?1 ORDER BY position");
    bindAll(query, loginId);
    int result;
    while ((result = query.step()) == AvSqlite::Row)
        keys.push_back(StoredKey{ keyIdFromText(query.columnText(0)), query.columnText(1), query.columnText(2) });
    return result == AvSqlite::Done ? Status::Ok : failed();
}

AccountStore::Status SqliteAccountStore::insertAccount(const Account& account)
{
    std::lock_guard lock(m_mutex);
    AvSqliteStatement insert =
        m_db.prepare("INSERT INTO accounts(login_id, email, first_name, last_name, language, created_at) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    bindAll(insert, account.loginId, account.email, account.firstName, account.lastName, account.language,
        account.createdAt);
    const int result = insert.step();
    if (result == AvSqlite::Done)
        return Status::Ok;
    return AvSqlite::primary(result) == AvSqlite::Constraint ? Status::Conflict : failed();
}

AccountStore::Status SqliteAccountStore::updateProfile(std::int64_t loginId, const std::string& firstName,
    const std::string& lastName, const std::string& language, const std::string& expectedVerifierHash)
{
    std::lock_guard lock(m_mutex);
    AvSqliteStatement update = m_db.prepare(
        std::string("UPDATE accounts SET first_name = ?2, last_name = ?3, language = ?4 WHERE login_id = ?1")
        + kVerifierGuard);
    bindAll(update, loginId, firstName, lastName, language);
    bindGuard(update, expectedVerifierHash);
    if (update.run() != AvSqlite::Ok)
        return failed();
    return m_db.changes() == 1 ? Status::Ok : missedUpdate(loginId);
}

AccountStore::Status SqliteAccountStore::missedUpdate(std::int64_t loginId)
{
    AvSqliteStatement query = m_db.prepare("SELECT 1 FROM accounts WHERE login_id = ?1");
    bindAll(query, loginId);
    const int result = query.step();
    if (result == AvSqlite::Row)
        return Status::Conflict;
    return result == AvSqlite::Done ? Status::NotFound : failed();
}

AccountStore::Status SqliteAccountStore::checkKeyIdsFree(std::int64_t loginId, const std::vector<StoredKey>& keys)
{
    for (const StoredKey& key : keys) {
        AvSqliteStatement owner =
            m_db.prepare("SELECT 1 FROM account_keys WHERE key_id = ?1 AND login_id <> ?2 LIMIT 1");
        bindAll(owner, keyIdToText(key.keyId), loginId);
        const int result = owner.step();
        if (result == AvSqlite::Row)
            return Status::KeyIdTaken;
        if (result != AvSqlite::Done)
            return failed();
    }
    return Status::Ok;
}

bool SqliteAccountStore::replaceKeys(std::int64_t loginId, const std::vector<StoredKey>& keys)
{
    AvSqliteStatement clear = m_db.prepare("DELETE FROM account_keys WHERE login_id = ?1");
    bindAll(clear, loginId);
    if (clear.run() != AvSqlite::Ok)
        return false;
    std::int64_t position = 0;
    for (const StoredKey& key : keys) {
        AvSqliteStatement insert =
            m_db.prepare("INSERT INTO account_keys(login_id, key_id, position, private_key, public_key) "
                         "VALUES(?1, ?2, ?3, ?4, ?5)");
        bindAll(insert, loginId, keyIdToText(key.keyId), position++, key.privateKey, key.publicKey);
        if (insert.run() != AvSqlite::Ok)
            return false;
    }
    return true;
}

AccountStore::Status SqliteAccountStore::storeCredentials(
    std::int64_t loginId, const CredentialUpdate& update, const CodePurpose* consumeCode)
{
    std::lock_guard lock(m_mutex);
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    if (consumeCode) {
        const Status consumed = deleteCodeRow(loginId, *consumeCode);
        if (consumed != Status::Ok)
            return consumed == Status::NotFound ? Status::Conflict : consumed;
    }
    AvSqliteStatement write =
        m_db.prepare(std::string("UPDATE accounts SET verifier_salt = ?2, verifier_hash = ?3, "
                                 "verifier_iterations = ?4, password_recovery = ?5, partial_password = ?6, "
                                 "active_key = ?7, verified = MAX(verified, ?8) WHERE login_id = ?1")
            + kVerifierGuard);
    bindAll(write, loginId, Blob{ update.verifier.salt }, Blob{ update.verifier.hash }, update.verifier.iterations,
        update.passwordRecovery ? 1 : 0, update.passwordRecovery ? update.partialPassword : std::string(),
        keyIdToText(update.activeKey), update.markVerified ? 1 : 0);
    bindGuard(write, update.expectedVerifierHash);
    if (write.run() != AvSqlite::Ok)
        return failed();
    if (m_db.changes() != 1)
        return missedUpdate(loginId);
    if (update.setProfile) {
        AvSqliteStatement names =
            m_db.prepare("UPDATE accounts SET first_name = ?2, last_name = ?3, language = ?4 WHERE login_id = ?1");
        bindAll(names, loginId, update.firstName, update.lastName, update.language);
        if (names.run() != AvSqlite::Ok)
            return failed();
    }
    if (const Status free = checkKeyIdsFree(loginId, update.keys); free != Status::Ok)
        return free;
    if (!replaceKeys(loginId, update.keys))
        return failed();
    return committed(transaction);
}

AccountStore::Status SqliteAccountStore::storeKeys(std::int64_t loginId, std::uint64_t activeKey,
    const std::vector<StoredKey>& keys, const std::string& expectedVerifierHash)
{
    std::lock_guard lock(m_mutex);
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    AvSqliteStatement write =
        m_db.prepare(std::string("UPDATE accounts SET active_key = ?2 WHERE login_id = ?1") + kVerifierGuard);
    bindAll(write, loginId, keyIdToText(activeKey));
    bindGuard(write, expectedVerifierHash);
    if (write.run() != AvSqlite::Ok)
        return failed();
    if (m_db.changes() != 1)
        return missedUpdate(loginId);
    if (const Status free = checkKeyIdsFree(loginId, keys); free != Status::Ok)
        return free;
    if (!replaceKeys(loginId, keys))
        return failed();
    return committed(transaction);
}

namespace {

// Verification codes pile up (up to this many), the others replace each other.
constexpr int kPendingVerificationCodes = 8;

} // namespace

AccountStore::Status SqliteAccountStore::saveCode(std::int64_t loginId, CodePurpose purpose, const StoredCode& code)
{
    std::lock_guard lock(m_mutex);
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    if (purpose != CodePurpose::Verification) {
        AvSqliteStatement clear = m_db.prepare("DELETE FROM pending_codes WHERE login_id = ?1 AND purpose = ?2");
        bindAll(clear, loginId, purposeName(purpose));
        if (clear.run() != AvSqlite::Ok)
            return failed();
    }
    AvSqliteStatement write =
        m_db.prepare("INSERT INTO pending_codes(login_id, purpose, code_salt, code_hash, expires_at, wrong_attempts, "
                     "has_profile, first_name, last_name, language) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    bindAll(write, loginId, purposeName(purpose), Blob{ code.salt }, Blob{ code.hash }, code.expiresAt,
        code.wrongAttempts, code.hasProfile ? 1 : 0, code.firstName, code.lastName, code.language);
    if (write.run() != AvSqlite::Ok)
        return failed();
    AvSqliteStatement trim = m_db.prepare(
        "DELETE FROM pending_codes WHERE login_id = ?1 AND purpose = ?2 AND code_id NOT IN "
        "(SELECT code_id FROM pending_codes WHERE login_id = ?1 AND purpose = ?2 ORDER BY code_id DESC LIMIT ?3)");
    bindAll(trim, loginId, purposeName(purpose), kPendingVerificationCodes);
    if (trim.run() != AvSqlite::Ok)
        return failed();
    return committed(transaction);
}

AccountStore::Status SqliteAccountStore::findCode(std::int64_t loginId, CodePurpose purpose, StoredCode& code)
{
    std::vector<StoredCode> codes;
    const Status found = findCodes(loginId, purpose, codes);
    if (found == Status::Ok)
        code = codes.front();
    return found;
}

AccountStore::Status SqliteAccountStore::findCodes(
    std::int64_t loginId, CodePurpose purpose, std::vector<StoredCode>& codes)
{
    std::lock_guard lock(m_mutex);
    codes.clear();
    AvSqliteStatement query = m_db.prepare(
        "SELECT code_salt, code_hash, expires_at, wrong_attempts, has_profile, first_name, last_name, language "
        "FROM pending_codes WHERE login_id = ?1 AND purpose = ?2 ORDER BY code_id DESC");
    bindAll(query, loginId, purposeName(purpose));
    int result;
    while ((result = query.step()) == AvSqlite::Row) {
        StoredCode code;
        code.salt = query.columnBlob(0);
        code.hash = query.columnBlob(1);
        code.expiresAt = query.columnInt64(2);
        code.wrongAttempts = static_cast<int>(query.columnInt64(3));
        code.hasProfile = query.columnInt64(4) != 0;
        code.firstName = query.columnText(5);
        code.lastName = query.columnText(6);
        code.language = query.columnText(7);
        codes.push_back(std::move(code));
    }
    if (result != AvSqlite::Done)
        return failed();
    return codes.empty() ? Status::NotFound : Status::Ok;
}

AccountStore::Status SqliteAccountStore::countWrongCode(std::int64_t loginId, CodePurpose purpose, int limit)
{
    std::lock_guard lock(m_mutex);
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    AvSqliteStatement count = m_db.prepare("UPDATE pending_codes SET wrong_attempts = wrong_attempts + 1 "
                                           "WHERE login_id = ?1 AND purpose = ?2");
    bindAll(count, loginId, purposeName(purpose));
    if (count.run() != AvSqlite::Ok)
        return failed();
    if (m_db.changes() == 0)
        return Status::NotFound;
    AvSqliteStatement expire =
        m_db.prepare("DELETE FROM pending_codes WHERE login_id = ?1 AND purpose = ?2 AND wrong_attempts >= ?3");
    bindAll(expire, loginId, purposeName(purpose), limit);
    if (expire.run() != AvSqlite::Ok)
        return failed();
    return committed(transaction);
}

AccountStore::Status SqliteAccountStore::removeExpired(std::int64_t now, std::int64_t expiredBefore,
    std::int64_t unverifiedBefore, std::int64_t& removedCodes, std::int64_t& removedAccounts)
{
    std::lock_guard lock(m_mutex);
    AvSqliteTransaction transaction(m_db);
    if (!transaction.active())
        return failed();
    AvSqliteStatement codes = m_db.prepare("DELETE FROM pending_codes WHERE expires_at <= ?1");
    bindAll(codes, expiredBefore);
    if (codes.run() != AvSqlite::Ok)
        return failed();
    removedCodes = m_db.changes();
    // Expired codes kept for their owner's late entry verify nothing.
    AvSqliteStatement accounts = m_db.prepare(
        "DELETE FROM accounts WHERE verified = 0 AND created_at < ?1 AND NOT EXISTS (SELECT 1 FROM pending_codes "
        "WHERE pending_codes.login_id = accounts.login_id AND pending_codes.expires_at > ?2)");
    bindAll(accounts, unverifiedBefore, now);
    if (accounts.run() != AvSqlite::Ok)
        return failed();
    removedAccounts = m_db.changes();
    return committed(transaction);
}

AccountStore::Status SqliteAccountStore::deleteCode(std::int64_t loginId, CodePurpose purpose)
{
    std::lock_guard lock(m_mutex);
    return deleteCodeRow(loginId, purpose);
}

AccountStore::Status SqliteAccountStore::deleteCodeRow(std::int64_t loginId, CodePurpose purpose)
{
    AvSqliteStatement remove = m_db.prepare("DELETE FROM pending_codes WHERE login_id = ?1 AND purpose = ?2");
    bindAll(remove, loginId, purposeName(purpose));
    if (remove.run() != AvSqlite::Ok)
        return failed();
    return m_db.changes() >= 1 ? Status::Ok : Status::NotFound;
}

} // namespace keyserver
