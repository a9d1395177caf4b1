#pragma once

// AccountStore in one SQLite file (WAL journal). The schema carries its
// version in PRAGMA user_version and is brought up to date on open, one step
// per version, each step in its own transaction; a file written by a newer
// server is refused rather than guessed at. Every value reaches SQL as a bound
// parameter. One connection serves all threads, guarded by a mutex. Every
// failure is logged with SQLite's own message; a damaged file, or writes
// that fail (a full disk, a read-only file), make checkHealth() fail.

#include "AccountStore.h"

#include "storage/AvSqliteDb.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AvSqliteTransaction;

namespace keyserver {

class ServerLog;

class SqliteAccountStore : public AccountStore
{
public:
    // Opens (creating when missing) and migrates the database; null with a
    // reason in `error` when that fails.
    static std::unique_ptr<SqliteAccountStore> open(const std::string& path, std::string& error);
    ~SqliteAccountStore() override;

    SqliteAccountStore(const SqliteAccountStore&) = delete;
    SqliteAccountStore& operator=(const SqliteAccountStore&) = delete;

    // The schema version this build writes, and the statements of each step
    // (step i brings version i to i + 1), so tests can build older files.
    static int schemaVersion();
    static const std::vector<std::string>& migrationSteps();

    // Where storage failures are logged; null: nowhere.
    void setLog(ServerLog* log);

    Status findByEmail(const std::string& email, Account& account) override;
    Status findByLoginId(std::int64_t loginId, Account& account) override;
    Status countAccounts(std::int64_t& count) override;
    Status checkHealth() override;
    Status insertAccount(const Account& account) override;
    Status updateProfile(std::int64_t loginId, const std::string& firstName, const std::string& lastName,
        const std::string& language, const std::string& expectedVerifierHash) override;
    Status storeCredentials(
        std::int64_t loginId, const CredentialUpdate& update, const CodePurpose* consumeCode) override;
    Status storeKeys(std::int64_t loginId, std::uint64_t activeKey, const std::vector<StoredKey>& keys,
        const std::string& expectedVerifierHash) override;
    Status saveCode(std::int64_t loginId, CodePurpose purpose, const StoredCode& code) override;
    Status findCode(std::int64_t loginId, CodePurpose purpose, StoredCode& code) override;
    Status findCodes(std::int64_t loginId, CodePurpose purpose, std::vector<StoredCode>& codes) override;
    Status countWrongCode(std::int64_t loginId, CodePurpose purpose, int limit) override;
    Status deleteCode(std::int64_t loginId, CodePurpose purpose) override;
    Status removeExpired(std::int64_t now, std::int64_t expiredBefore, std::int64_t unverifiedBefore,
        std::int64_t& removedCodes, std::int64_t& removedAccounts) override;

private:
    explicit SqliteAccountStore(AvSqliteDb db);
    // Logs the connection's last error, notes what it says about the file's
    // health, and returns Failed.
    Status failed();
    Status failedWith(int code, const std::string& text);
    // Commits; a failed commit counts as failed() with the commit's own error.
    Status committed(AvSqliteTransaction& transaction);
    bool configure(std::string& error);
    bool migrate(std::string& error);

    Status findAccount(const char* whereClause, const std::string* email, std::int64_t loginId, Account& account);
    Status loadKeys(std::int64_t loginId, std::vector<StoredKey>& keys);
    bool replaceKeys(std::int64_t loginId, const std::vector<StoredKey>& keys);
    // KeyIdTaken when another account already has one of the ids (checked
    // in the writing transaction, so two uploads cannot both take an id).
    Status checkKeyIdsFree(std::int64_t loginId, const std::vector<StoredKey>& keys);
    Status deleteCodeRow(std::int64_t loginId, CodePurpose purpose);
    // After an UPDATE guarded by login id and verifier that changed no row:
    // Conflict when the account exists (its verifier moved on), else NotFound.
    Status missedUpdate(std::int64_t loginId);

    AvSqliteDb m_db;
    std::mutex m_mutex;
    ServerLog* m_log = nullptr;
    bool m_damaged = false; // corruption seen: stays until a restart
    bool m_writesFailing = false; // until a write succeeds again
};

} // namespace keyserver
