/*
 * Keeps other users' public keys in a SQLite cache file and moves them between that file and a key
 * ring. loadInto and saveFrom wrap load and save in one process-wide mutex, while the ring's own
 * import and export run outside it. lookup tries the ring's memory first, then the connector, then
 * the cache file. open runs the CREATE TABLE on every call, so load and save need no separate
 * setup, and usableKey vets a raw key before anyone may store it.
 */
#include "keyring/AvPublicKeyCache.h"

#include "keyring/AvKeyring.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <fstream>

namespace {

const char* const kCreatePubKeys = "CREATE TABLE PubKeys(User, KeyID INTEGER, Key, PRIMARY KEY(User ASC));";

bool fileIsReadable(const std::string& path)
{
    // Opened for reading only, to test that the file exists and can be read; the stream closes
    // when probe goes out of scope.
    std::ifstream probe(path, std::ios::binary);
    return static_cast<bool>(probe);
}

} // namespace

std::mutex& AvPublicKeyCache::fileMutex()
{
    // A function-local static is built once, thread-safely, and shared by every caller, so this
    // one lock covers all cache-file access in the process.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const AvKeyPublic> AvPublicKeyCache::loadInto(AvKeyring& ring, const std::string& name)
{
    std::optional<Row> row;
    {
        // The lock covers only the file read; ImportPublicKey runs after it is released.
        std::lock_guard lock(fileMutex());
        row = load(name);
    }
    if (!row || !ring.ImportPublicKey(row->keyId, name, row->rawKey))
        return nullptr;
    // Looked up again by name so the caller gets the key the ring now holds.
    return ring.FindPublicKeyByUser(name);
}

bool AvPublicKeyCache::saveFrom(const AvKeyring& ring, const AvKeyPublic& key)
{
    // Exported before the lock is taken; an empty result means the ring has no key with this id.
    const std::string rawKey = ring.ExportPublicKey(key.keyId);
    if (rawKey.empty())
        return false;
    std::lock_guard lock(fileMutex());
    return save(key.userName, key.keyId, rawKey);
}

std::string AvPublicKeyCache::lookup(AvKeyring& ring, const std::string& name)
{
    // Already in memory: neither the server nor the file is consulted.
    if (ring.FindPublicKeyByUser(name))
        return "OK";
    if (const auto connector = ring.connector())
        return connector->GetUserPublicKey(name);
    // No key server: answer as "GetUserPublicKey2" does when the server cannot
    // be reached, from the cache file alone.
    if (loadInto(ring, name))
        return "OK_FromCache";
    // The same texts the connector gives: "Error" in offline mode, otherwise
    // "UnknownHostException".
    return AvGlobalLibSettings::instance().offlineMode ? "Error" : "UnknownHostException";
}

std::shared_ptr<AvKeyPublic> AvPublicKeyCache::usableKey(
    std::uint64_t keyId, const std::string& name, std::string_view rawKey)
{
    auto key = std::make_shared<AvKeyPublic>();
    key->keyId = keyId;
    if (!key->fromRaw(
            reinterpret_cast<const std::uint8_t*>(rawKey.data()), static_cast<std::uint32_t>(rawKey.size()))) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Error importing Public Key with Keyid: " << keyId;
        return nullptr;
    }
    // Another user's key decides who can read what is shared with them: one
    // that does not fit the format or is weak is refused before it replaces
    // the user's older key or reaches the cache.
    if (!key->isUsable()) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Refused unusable Public Key with Keyid: " << keyId;
        return nullptr;
    }
    // The name is normalized only after both checks pass.
    key->userName = normalizeUserName(name);
    return key;
}

AvSqliteDb AvPublicKeyCache::open(bool create)
{
    const std::string dataFolder = AvGlobalLibSettings::instance().dataFolderPath();
    if (dataFolder.empty())
        return {};
    const std::string path = dataFolder + "Publickeys.pref";
    // Reading never creates the file: a missing cache yields nothing rather than a new empty file.
    if (!create && !fileIsReadable(path))
        return {};
    AvSqliteDb db = AvSqliteDb::open(path);
    if (!db)
        return {};
    // CREATE TABLE answers 1 (SQLITE_ERROR) when the table is already there.
    const int rc = db.exec(kCreatePubKeys);
    // Any code other than Ok or Error gives up and returns an empty handle.
    if (rc != AvSqlite::Ok && rc != AvSqlite::Error) {
        if (!db.errorText().empty()) {
            AV_LOG(AvLog::Error) << "AvKeyring - - openPublicKeyDB.Failed with ErrorCode: " << db.errorText();
        }
        return {};
    }
    return db;
}

std::optional<AvPublicKeyCache::Row> AvPublicKeyCache::load(const std::string& name)
{
    AvSqliteDb db = open(false);
    if (!db)
        return std::nullopt;
    AvSqliteStatement select = db.prepare("SELECT KeyID, Key FROM PubKeys WHERE User=?1");
    if (!select) {
        AV_LOG(AvLog::Error) << "AvKeyring - Keyring.LoadPublicKey failed.";
        return std::nullopt;
    }
    select.bind(1, name);
    // Only one row is read; the primary key on User allows at most one per name.
    if (select.step() != AvSqlite::Row)
        return std::nullopt;
    // KeyID is stored as a signed 64-bit INTEGER and cast back; the Key column holds Base64 text,
    // decoded here.
    return Row{ static_cast<std::uint64_t>(select.columnInt64(0)), base64Decode(select.columnText(1)) };
}

bool AvPublicKeyCache::save(const std::string& name, std::uint64_t keyId, const std::string& rawKey)
{
    AvSqliteDb db = open(true);
    if (!db)
        return false;
    const std::string keyText = base64Encode(rawKey);
    const auto bindRow = [&](AvSqliteStatement& statement) {
        statement.bind(1, name);
        statement.bind(2, static_cast<std::int64_t>(keyId));
        statement.bind(3, keyText);
    };

    // The table is named "Pubkeys" here and "PubKeys" above; SQLite does not mind.
    AvSqliteStatement insert = db.prepare("INSERT INTO Pubkeys (User, KeyID, Key) VALUES (?1,?2,?3)");
    bindRow(insert);
    const int rc = insert.run();
    if (rc == AvSqlite::Ok)
        return true;

    // A constraint failure means the user already has a row, so the key id and key are replaced in
    // place.
    if (rc == AvSqlite::Constraint) {
        AvSqliteStatement update = db.prepare("UPDATE Pubkeys SET Key=?3, KeyID=?2 WHERE User=?1");
        bindRow(update);
        if (update.run() == AvSqlite::Ok)
            return true;
        // The statement's text when it was prepared, otherwise the database's, for example when
        // prepare failed.
        const std::string text = update ? update.errorText() : db.errorText();
        if (!text.empty()) {
            AV_LOG(AvLog::Error) << "SavePubKey.Failed: " << text;
        }
        return false;
    }

    const std::string text = insert ? insert.errorText() : db.errorText();
    if (!text.empty()) {
        AV_LOG(AvLog::Error) << "SavePubKey.Failed2: " << text;
    }
    return false;
}
