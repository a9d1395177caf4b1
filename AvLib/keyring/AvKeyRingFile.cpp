#include "keyring/AvKeyRingFile.h"

#include "keyring/AvKeyring.h"
#include "keyring/AvSealedKey.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "storage/AvSqliteCodes.h"
#include "storage/AvSqliteTransaction.h"
#include "util/AvBase64.h"
#include "util/StagedFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

const char* const kCreatePKeys = "CREATE TABLE PKeys(KeyID INTEGER, Key, ActiveKey, PRIMARY KEY(KeyID ASC));";
const char* const kCreatePwRec = "CREATE TABLE PwRec(PartialPassword);";
const char* const kCreateInfo = "CREATE TABLE Info(Key TEXT, Value TEXT, PRIMARY KEY(Key ASC));";

// CREATE TABLE answers 1 (SQLITE_ERROR) when the table is already there.
bool tableIsReady(int rc)
{
    return rc == AvSqlite::Ok || rc == AvSqlite::Error;
}

bool fileIsReadable(const std::string& path)
{
    std::ifstream probe(path, std::ios::binary);
    return static_cast<bool>(probe);
}

// Key ids are unsigned; SQLite stores 64-bit signed integers. The cast is
// exact both ways, so every id round-trips.
std::int64_t toSqlId(std::uint64_t keyId)
{
    return static_cast<std::int64_t>(keyId);
}

// The operating system's error number behind a failed change of the file at
// `path`. SQLite's own record may be gone once the transaction was rolled
// back; a file system without free space then still tells.
int errnoOf(const AvSqliteDb& db, const std::string& path)
{
    if (const int number = db.systemErrno(); number != 0)
        return number;
    switch (AvSqlite::primary(db.lastErrorCode())) {
    case AvSqlite::Full:
        return ENOSPC;
    case AvSqlite::ReadOnly:
        return EROFS;
    default:
        break;
    }
    struct statvfs space = {};
    const std::string folder = fs::path(path).parent_path().string();
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return ENOSPC;
    return EIO;
}

// Why the last rewrite of a key-ring file failed; guarded by the file mutex.
int g_lastWriteError = 0;

} // namespace

std::mutex& AvKeyRingFile::fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

int AvKeyRingFile::load(AvKeyring& ring)
{
    std::vector<KeyRow> rows;
    {
        std::lock_guard lock(fileMutex());
        AvSqliteDb db = open(ring.userName(), false);
        if (!db)
            return 0;
        rows = readKeyRows(db);
    }
    // Opening a key may derive the fallback key: done without the lock.
    int count = 0;
    for (const KeyRow& row : rows) {
        if (!ring.FindPrivateKey(row.keyId) && !ring.ImportKey(row.keyId, base64Decode(row.sealedKeyText), false)) {
            AV_LOG(AvLog::Warning) << "AvKeyring - - LoadKeys Keyimport Denied on Keyid: " << row.keyId;
            continue;
        }
        if (row.active)
            ring.setActiveCryptKeyID(row.keyId);
        ++count;
    }
    return count;
}

bool AvKeyRingFile::save(AvKeyring& ring)
{
    // Taken before the ring's state is read: saves reach the file in the
    // order they saw the ring.
    std::lock_guard lock(fileMutex());
    const AvKeyring::SignedInState state = ring.signedInState();
    if (!state.credentials)
        return false;

    Contents contents;
    bool result = true;
    for (const auto& [keyId, key] : state.privateKeys) {
        const std::string sealedKey = AvSealedKey::seal(*key, *state.credentials);
        if (sealedKey.empty()) {
            // Writing an empty key would destroy the stored one.
            AV_LOG(AvLog::Error) << "AvKeyring - - SaveKey.SealFailed on Keyid: " << keyId;
            result = false;
            continue;
        }
        contents.keys.push_back({ keyId, base64Encode(sealedKey), keyId == state.activeKeyId });
    }
    contents.userId = state.credentials->userId();
    contents.userName = state.credentials->userName();
    contents.firstName = state.firstName;
    contents.lastName = state.lastName;
    contents.passwordRecovery = state.usePasswordRecovery;
    contents.partialPassword = state.credentials->partialPasswordText();
    return rewrite(contents.userName, true, [&](AvSqliteDb& db) { return write(db, contents); }) && result;
}

void AvKeyRingFile::savePasswordRecovery(AvKeyring& ring, bool on)
{
    std::lock_guard lock(fileMutex());
    ring.setPasswordRecoveryFlag(on);
    const auto credentials = ring.credentials();
    if (!credentials)
        return;
    // Only an existing file is changed: a file holding nothing but the
    // recovery row would be no account's key-ring file. The next save
    // writes the row with everything else.
    const std::string partialPassword = credentials->partialPasswordText();
    rewrite(
        credentials->userName(), false, [&](AvSqliteDb& db) { return writePasswordRecovery(db, on, partialPassword); });
}

int AvKeyRingFile::lastWriteError()
{
    std::lock_guard lock(fileMutex());
    return g_lastWriteError;
}

std::string AvKeyRingFile::pathFor(const std::string& userName)
{
    AvGlobalLibSettings& settings = AvGlobalLibSettings::instance();
    const std::string dataFolder = settings.dataFolderPath();
    // Without a name the file would be "Keys/.avltkey", shared by nobody in particular.
    if (dataFolder.empty() || userName.empty())
        return {};
    const std::string keysFolder = dataFolder + "Keys";
    std::error_code error;
    if (!fs::exists(keysFolder, error)) {
        // Private keys: nobody else may even list the folder.
        if (::mkdir(keysFolder.c_str(), 0700) != 0) {
            AV_LOG(AvLog::Error) << "Catch: create_dir " << keysFolder;
        }
    }
    return settings.keyRingFilePath(userName);
}

bool AvKeyRingFile::rewrite(const std::string& userName, bool mayCreate, const std::function<bool(AvSqliteDb&)>& change)
{
    g_lastWriteError = 0;
    const std::string path = pathFor(userName);
    if (path.empty())
        return false;
    const bool exists = fileIsReadable(path);
    if (!exists && !mayCreate)
        return false;

    // The new version is built beside the file and renamed over it only when
    // complete: a full disk or a crash leaves the old file, or none, but
    // never an empty or half-written one that would pass for an account.
    StagedFile staged;
    if (!staged.create(path, StagedFile::Naming::Named) || (exists && !staged.copyFrom(path))) {
        g_lastWriteError = errno != 0 ? errno : EIO;
        return false;
    }
    staged.setFinalMode(0600);
    int failure = 0;
    {
        AvSqliteDb db = AvSqliteDb::open(staged.path());
        // Nothing to roll back into on disk: a failed change discards the
        // whole staging file, so its journal stays in memory.
        if (!db || db.exec("PRAGMA journal_mode=MEMORY") != AvSqlite::Ok || !createTables(db) || !change(db))
            failure = db ? errnoOf(db, path) : EIO;
    }
    if (failure == 0 && !staged.commit())
        failure = errno != 0 ? errno : EIO;
    if (failure != 0) {
        AV_LOG(AvLog::Error) << "AvKeyring - - The key-ring file could not be written: " << path << " ("
                             << std::strerror(failure) << ")";
    }
    g_lastWriteError = failure;
    return failure == 0;
}

bool AvKeyRingFile::createTables(AvSqliteDb& db)
{
    const int rc = db.exec(kCreatePKeys);
    if (!tableIsReady(rc)) {
        if (!db.errorText().empty()) {
            AV_LOG(AvLog::Error) << "AvKeyring - - openPrivateKeyDB.Failed with ErrorCode: " << db.errorText();
        }
        return false;
    }
    return tableIsReady(db.exec(kCreatePwRec)) && tableIsReady(db.exec(kCreateInfo));
}

AvSqliteDb AvKeyRingFile::open(const std::string& userName, bool create)
{
    const std::string path = pathFor(userName);
    if (path.empty() || (!create && !fileIsReadable(path)))
        return {};
    AvSqliteDb db = AvSqliteDb::open(path);
    if (!db)
        return {};
    // Readable by the owner only, whatever the umask (SQLite gives its
    // journal the same mode).
    if (create)
        ::chmod(path.c_str(), 0600);
    if (!createTables(db))
        return {};
    return db;
}

std::vector<AvKeyRingFile::KeyRow> AvKeyRingFile::readKeyRows(AvSqliteDb& db)
{
    std::vector<KeyRow> rows;
    AvSqliteStatement select = db.prepare("SELECT KeyID, Key, ActiveKey FROM PKeys");
    if (!select) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.LoadKeys.Select.Failed";
        return rows;
    }
    while (select.step() == AvSqlite::Row)
        rows.push_back(
            { static_cast<std::uint64_t>(select.columnInt64(0)), select.columnText(1), select.columnInt(2) == 1 });
    return rows;
}

bool AvKeyRingFile::write(AvSqliteDb& db, const Contents& contents)
{
    // One transaction: a crash in the middle leaves the file as it was rather
    // than some rows sealed one way and some the other, or keys sealed with
    // a new password beside the recovery half of the old one.
    AvSqliteTransaction transaction(db);
    bool result = true;
    for (const KeyRow& row : contents.keys) {
        if (!writeKeyRow(db, row))
            result = false;
    }
    writeInfoRows(db, contents);
    // A recovery row that cannot be written leaves the old one, as on its own.
    {
        AvSqliteTransaction savepoint(db, "recovery");
        std::string recoveryError;
        if (replaceRecoveryRow(db, contents.passwordRecovery, contents.partialPassword, recoveryError)) {
            savepoint.commit();
        } else {
            savepoint.rollback();
            if (!recoveryError.empty()) {
                AV_LOG(AvLog::Error) << "AvKeyring - - UsePasswordRecovery.Failed with ErrorCode: " << recoveryError;
            }
        }
    }
    if (!transaction.commit())
        result = false;
    return result;
}

bool AvKeyRingFile::writePasswordRecovery(AvSqliteDb& db, bool on, const std::string& partialPassword)
{
    // The old row stays unless the new one is written: a failed insert must
    // not silently switch recovery off.
    AvSqliteTransaction transaction(db);
    std::string errorText;
    const bool written = replaceRecoveryRow(db, on, partialPassword, errorText);
    if (written && transaction.commit())
        return true;
    if (written)
        errorText = transaction.errorText();
    transaction.rollback();
    if (!errorText.empty()) {
        AV_LOG(AvLog::Error) << "AvKeyring - - UsePasswordRecovery.Failed with ErrorCode: " << errorText;
    }
    return false;
}

bool AvKeyRingFile::writeKeyRow(AvSqliteDb& db, const KeyRow& row)
{
    AvSqliteStatement insert = db.prepare("INSERT INTO PKeys (KeyID, Key, ActiveKey) VALUES (?1,?2,?3)");
    insert.bind(1, toSqlId(row.keyId));
    insert.bind(2, row.sealedKeyText);
    insert.bind(3, std::int64_t{ row.active ? 1 : 0 });
    const int rc = insert.run();
    if (rc == AvSqlite::Ok)
        return true;
    if (rc != AvSqlite::Constraint)
        return false;

    // The row exists: replace its key and active flag.
    AvSqliteStatement update = db.prepare("UPDATE PKeys SET Key=?2, ActiveKey=?3 WHERE KeyID=?1");
    update.bind(1, toSqlId(row.keyId));
    update.bind(2, row.sealedKeyText);
    update.bind(3, std::int64_t{ row.active ? 1 : 0 });
    if (update.run() == AvSqlite::Ok)
        return true;
    const std::string text = update ? update.errorText() : db.errorText();
    if (!text.empty()) {
        AV_LOG(AvLog::Error) << "AvKeyring - SaveKey.Failed on Update with ErrorCode: " << text;
    }
    return false;
}

void AvKeyRingFile::writeInfoRows(AvSqliteDb& db, const Contents& contents)
{
    std::vector<std::pair<const char*, std::string>> rows = { { "UserID", contents.userId },
        { "Username", contents.userName } };
    if (!contents.firstName.empty())
        rows.emplace_back("Firstname", contents.firstName);
    if (!contents.lastName.empty())
        rows.emplace_back("Lastname", contents.lastName);

    // Failures here do not fail the save, but they must not leave the account
    // without its Info rows: the old rows stay unless all new ones went in.
    AvSqliteTransaction savepoint(db, "info");
    bool written = db.exec("DELETE FROM Info") == AvSqlite::Ok;
    for (const auto& [key, value] : rows) {
        if (!written)
            break;
        AvSqliteStatement insert = db.prepare("INSERT INTO Info (Key, Value) VALUES(?1,?2)");
        insert.bind(1, std::string_view(key));
        insert.bind(2, base64Encode(value));
        written = insert.run() == AvSqlite::Ok;
    }
    if (written)
        savepoint.commit();
}

bool AvKeyRingFile::replaceRecoveryRow(
    AvSqliteDb& db, bool on, const std::string& partialPassword, std::string& errorText)
{
    int rc = db.exec("DELETE FROM PwRec");
    errorText = db.errorText();
    if (rc == AvSqlite::Ok && on) {
        if (partialPassword.empty()) {
            rc = AvSqlite::Misuse;
            errorText = "no partial password";
        } else {
            AvSqliteStatement insert = db.prepare("INSERT INTO PwRec (PartialPassword) VALUES (?1)");
            insert.bind(1, partialPassword);
            rc = insert.run();
            errorText = insert ? insert.errorText() : db.errorText();
        }
    }
    return rc == AvSqlite::Ok;
}
