#include "keyring/AvKeyring.h"

#include "crypto/AvEncrypt.h"
#include "keyring/AvKeyRingFile.h"
#include "keyring/AvKeyringAccount.h"
#include "keyring/AvPublicKeyCache.h"
#include "keyring/AvSealedKey.h"
#include "log/AvLog.h"
#include "settings/AvGlobalLibSettings.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvBase64.h"
#include "util/AvStrings.h"

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>

#include <utility>
#include <vector>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string bytesToString(const std::uint8_t* bytes, std::uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

template <class Map>
typename Map::mapped_type findIn(const Map& keys, std::uint64_t keyId)
{
    const auto it = keys.find(keyId);
    return it == keys.end() ? nullptr : it->second;
}

// The key ring exists before the entry point runs, like every process-wide
// object, so that credentials built first already find stored user ids and
// containers already find their keys.
[[maybe_unused]] const AvKeyring& g_processKeyring = AvKeyring::instance();

} // namespace

AvKeyring& AvKeyring::instance()
{
    static AvKeyring keyring;
    return keyring;
}

AvKeyring::AvKeyring()
{
    Reset();
    AvCredentials::setStoredUserIdLookup(&AvKeyRingFileReader::StoredUserId);
    AvKeySource::setDefaultSource(this);
}

AvKeyring::~AvKeyring()
{
    AvKeySource::setDefaultSource(nullptr);
}

// ---------------------------------------------------------------------------
// State

void AvKeyring::Reset()
{
    Lock lock(m_mutex);
    m_firstName.clear();
    m_lastName.clear();
    m_usePasswordRecovery = true;
    m_unlocked = false;
    m_credentials.reset();
    m_privateKeys.clear();
    m_publicKeys.clear();
    m_fileKeys.clear();
    m_activeKeyId = 0;
    ++m_generation;
    makeConnector();
}

void AvKeyring::makeConnector()
{
    std::shared_ptr<AvKeyringConnector> connector = m_connectorFactory ? m_connectorFactory(*this) : nullptr;
    if (connector)
        connector->setReportConnectionFailure(true);
    m_connector = std::move(connector);
}

void AvKeyring::setConnectorFactory(ConnectorFactory factory)
{
    Lock lock(m_mutex);
    m_connectorFactory = std::move(factory);
    makeConnector();
}

std::shared_ptr<AvKeyringConnector> AvKeyring::connector() const
{
    Lock lock(m_mutex);
    return m_connector;
}

std::string AvKeyring::userName() const
{
    Lock lock(m_mutex);
    return m_credentials ? m_credentials->userName() : std::string();
}

std::string AvKeyring::userId() const
{
    Lock lock(m_mutex);
    return m_credentials ? m_credentials->userId() : std::string();
}

std::shared_ptr<const AvCredentials> AvKeyring::credentials() const
{
    Lock lock(m_mutex);
    return m_credentials;
}

void AvKeyring::setCredentials(const AvCredentials& credentials)
{
    auto copy = std::make_shared<const AvCredentials>(credentials);
    Lock lock(m_mutex);
    m_credentials = std::move(copy);
}

bool AvKeyring::unlocked() const
{
    Lock lock(m_mutex);
    return m_unlocked;
}

void AvKeyring::setUnlocked(bool on)
{
    Lock lock(m_mutex);
    m_unlocked = on;
}

std::uint64_t AvKeyring::activeCryptKeyID() const
{
    Lock lock(m_mutex);
    return m_activeKeyId;
}

void AvKeyring::setActiveCryptKeyID(std::uint64_t keyId)
{
    Lock lock(m_mutex);
    m_activeKeyId = keyId;
}

std::string AvKeyring::firstName() const
{
    Lock lock(m_mutex);
    return m_firstName;
}

std::string AvKeyring::lastName() const
{
    Lock lock(m_mutex);
    return m_lastName;
}

void AvKeyring::setNames(const std::string& firstName, const std::string& lastName)
{
    Lock lock(m_mutex);
    m_firstName = firstName;
    m_lastName = lastName;
}

bool AvKeyring::usePasswordRecovery() const
{
    Lock lock(m_mutex);
    return m_usePasswordRecovery;
}

void AvKeyring::setPasswordRecoveryFlag(bool on)
{
    Lock lock(m_mutex);
    m_usePasswordRecovery = on;
}

AvKeyring::KeyMap<AvKeyPrivate> AvKeyring::privateKeys() const
{
    Lock lock(m_mutex);
    return m_privateKeys;
}

AvKeyring::KeyMap<AvKeyPublic> AvKeyring::publicKeys() const
{
    Lock lock(m_mutex);
    return m_publicKeys;
}

AvKeyring::KeyMap<AvKeyAES> AvKeyring::fileKeys() const
{
    Lock lock(m_mutex);
    return m_fileKeys;
}

// ---------------------------------------------------------------------------
// Key-ring file

AvSqliteDb AvKeyring::openPrivateKeyDB(bool create, const std::string& name)
{
    return AvKeyRingFile::open(name.empty() ? userName() : name, create);
}

int AvKeyring::LoadKeys()
{
    std::vector<AvKeyRingFile::KeyRow> rows;
    {
        Lock lock(m_mutex);
        AvSqliteDb db = openPrivateKeyDB(false);
        if (!db)
            return 0;
        rows = AvKeyRingFile::readKeyRows(db);
    }
    // Opening a key may derive the fallback key: done without the lock.
    int count = 0;
    for (const AvKeyRingFile::KeyRow& row : rows) {
        if (!FindPrivateKey(row.keyId) && !ImportKey(row.keyId, base64Decode(row.sealedKeyText), false)) {
            AV_LOG(AvLog::Warning) << "AvKeyring - - LoadKeys Keyimport Denied on Keyid: " << row.keyId;
            continue;
        }
        if (row.active)
            setActiveCryptKeyID(row.keyId);
        ++count;
    }
    return count;
}

bool AvKeyring::SaveKey()
{
    Lock lock(m_mutex);
    if (!m_credentials)
        return false;
    AvSqliteDb db = openPrivateKeyDB(true);
    if (!db)
        return false;

    AvKeyRingFile::Contents contents;
    bool result = true;
    for (const auto& [keyId, key] : m_privateKeys) {
        const std::string sealedKey = AvSealedKey::seal(*key, *m_credentials);
        if (sealedKey.empty()) {
            // Writing an empty key would destroy the stored one.
            AV_LOG(AvLog::Error) << "AvKeyring - - SaveKey.SealFailed on Keyid: " << keyId;
            result = false;
            continue;
        }
        contents.keys.push_back({ keyId, base64Encode(sealedKey), keyId == m_activeKeyId });
    }
    contents.userId = m_credentials->userId();
    contents.userName = m_credentials->userName();
    contents.firstName = m_firstName;
    contents.lastName = m_lastName;
    contents.passwordRecovery = m_usePasswordRecovery;
    contents.partialPassword = m_credentials->partialPasswordText();
    return AvKeyRingFile::write(db, contents) && result;
}

void AvKeyring::UsePasswordRecovery(bool on)
{
    Lock lock(m_mutex);
    m_usePasswordRecovery = on;
    AvSqliteDb db = openPrivateKeyDB(true);
    if (!db)
        return;
    AvKeyRingFile::writePasswordRecovery(db, on, m_credentials ? m_credentials->partialPasswordText() : std::string());
}

// ---------------------------------------------------------------------------
// Private keys

bool AvKeyring::ImportKey(std::uint64_t keyId, std::string_view sealedKey, bool makeActive)
{
    std::shared_ptr<const AvCredentials> credentials;
    std::uint64_t generation = 0;
    {
        Lock lock(m_mutex);
        if (m_privateKeys.count(keyId) != 0) {
            AV_LOG(AvLog::Error) << "AvKeyring - - Private key already imported";
            return true;
        }
        credentials = m_credentials;
        generation = m_generation;
    }

    // Working copy in a buffer that wipes itself when it goes, whatever happens.
    SecureString opened(sealedKey.data(), sealedKey.size());
    if (!credentials || !AvSealedKey::open(keyId, opened, *credentials, credentials->userName())) {
        AV_LOG(AvLog::Warning) << "AvKeyring - - Keyring.ImportKey.UnlockDenied, KeyID: " << keyId;
        return false;
    }

    auto privateKey = std::make_shared<AvKeyPrivate>();
    privateKey->keyId = keyId;
    auto publicKey = std::make_shared<AvKeyPublic>();
    if (!privateKey->fromRaw(reinterpret_cast<const std::uint8_t*>(opened.data()),
            static_cast<std::uint32_t>(opened.size()), *publicKey)) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ImportKey.Failed, KeyID: " << keyId;
        return false;
    }
    publicKey->keyId = keyId;
    publicKey->userName = credentials->userName();

    Lock lock(m_mutex);
    // Opened for an account that has signed out meanwhile: not this ring's key.
    if (generation != m_generation || m_credentials != credentials)
        return false;
    m_privateKeys.emplace(keyId, std::move(privateKey));
    m_publicKeys.emplace(keyId, std::move(publicKey));
    if (makeActive)
        m_activeKeyId = keyId;
    return true;
}

bool AvKeyring::ImportPrivateKey(const Json::Value& keyList, std::uint64_t activeKeyId)
{
    try {
        if (keyList.isArray()) {
            for (const Json::Value& entry : keyList) {
                if (!entry.isObject())
                    continue;
                const Json::Value& idField = entry["KeyID"];
                std::uint64_t keyId = 0;
                // An id that is not a decimal text names no key.
                if (!idField.isString() || !textToKeyId(idField.asString(), keyId))
                    continue;
                if (FindPrivateKey(keyId))
                    continue;
                const Json::Value& keyField = entry["PrivateKey"];
                const std::string sealedKey = keyField.isString() ? base64Decode(keyField.asString()) : std::string();
                ImportKey(keyId, sealedKey, false);
            }
        }
    } catch (const std::exception&) {
        // jsoncpp refused an access; the keys imported so far stay.
    }

    if (activeKeyId == 0)
        return false;
    {
        Lock lock(m_mutex);
        if (m_privateKeys.count(activeKeyId) != 0) {
            m_activeKeyId = activeKeyId;
            return true;
        }
    }
    AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ImportPrivateKey.ActiveKeyInvalid with Keyid: " << activeKeyId;
    return false;
}

std::string AvKeyring::ExportPrivateKey(std::uint64_t keyId, const AvCredentials* otherCredentials) const
{
    const std::shared_ptr<const AvCredentials> own = credentials();
    const AvCredentials* sealer = otherCredentials ? otherCredentials : own.get();
    const auto key = FindPrivateKey(keyId);
    if (!sealer || !key)
        return {};
    return AvSealedKey::seal(*key, *sealer);
}

std::string AvKeyring::ExportPublicKey(std::uint64_t keyId) const
{
    const auto key = FindPublicKey(keyId);
    if (!key)
        return {};
    std::uint8_t raw[kPublicRawSize];
    std::uint32_t length = sizeof raw;
    if (!key->toRaw(raw, length))
        return {};
    return bytesToString(raw, length);
}

std::optional<Json::Value> AvKeyring::ExportKeys(const AvCredentials* otherCredentials) const
{
    const std::uint64_t activeKeyId = activeCryptKeyID();
    Json::Value keyList(Json::arrayValue);
    for (const auto& [keyId, key] : privateKeys()) {
        const std::string sealedKey = ExportPrivateKey(keyId, otherCredentials);
        if (sealedKey.empty()) {
            AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ExportKeys.Failed on Keyid: " << keyId;
            return std::nullopt;
        }
        Json::Value item(Json::objectValue);
        item["KeyID"] = keyIdToText(keyId);
        item["PrivateKey"] = base64Encode(sealedKey);
        if (keyId == activeKeyId) {
            const std::string publicKey = ExportPublicKey(keyId);
            if (publicKey.empty()) {
                AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ExportKeys.Failed on Keyid: " << keyId;
                return std::nullopt;
            }
            item["PublicKey"] = base64Encode(publicKey);
        }
        keyList.append(item);
    }
    return keyList;
}

std::uint64_t AvKeyring::CreateKeyPair()
{
    // The slow part without the lock.
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey publicKey;
    GenerateKeyPair(privateKey, publicKey);

    Lock lock(m_mutex);
    std::uint64_t keyId = 0;
    do {
        keyId = NewKeyId();
    } while (keyId == 0 || m_privateKeys.count(keyId) != 0 || m_publicKeys.count(keyId) != 0);
    m_privateKeys.emplace(keyId, std::make_shared<const AvKeyPrivate>(keyId, privateKey));
    m_publicKeys.emplace(keyId, std::make_shared<const AvKeyPublic>(keyId, publicKey));
    return keyId;
}

std::uint64_t AvKeyring::GeneratePrivateKey(const std::string& name, const SecureString& password,
    std::uint8_t* sealedKey, std::uint32_t& sealedLength, std::uint8_t* publicKey, std::uint32_t& publicLength)
{
    return AvSealedKey::generate(name, password, sealedKey, sealedLength, publicKey, publicLength);
}

std::shared_ptr<const AvKeyPrivate> AvKeyring::FindPrivateKey(std::uint64_t keyId) const
{
    Lock lock(m_mutex);
    return findIn(m_privateKeys, keyId);
}

void AvKeyring::AddKeyPair(const AvKeyPrivate& privateKey, const AvKeyPublic& publicKey)
{
    auto publicHalf = std::make_shared<AvKeyPublic>(publicKey);
    publicHalf->keyId = privateKey.keyId;
    auto privateCopy = std::make_shared<const AvKeyPrivate>(privateKey);
    Lock lock(m_mutex);
    m_privateKeys.emplace(privateKey.keyId, std::move(privateCopy));
    m_publicKeys.emplace(privateKey.keyId, std::move(publicHalf));
}

void AvKeyring::ForgetPrivateKey(std::uint64_t keyId)
{
    Lock lock(m_mutex);
    m_privateKeys.erase(keyId);
}

void AvKeyring::ForgetKeys()
{
    Lock lock(m_mutex);
    m_privateKeys.clear();
    m_publicKeys.clear();
}

// ---------------------------------------------------------------------------
// File keys

std::uint64_t AvKeyring::NewFileKey()
{
    auto key = std::make_shared<AvKeyAES>();
    key->generate();
    Lock lock(m_mutex);
    do {
        key->keyId = NewKeyId();
    } while (key->keyId == 0 || m_fileKeys.count(key->keyId) != 0);
    const std::uint64_t keyId = key->keyId;
    m_fileKeys.emplace(keyId, std::move(key));
    return keyId;
}

bool AvKeyring::ImportFileKey(std::uint64_t keyId, std::string_view keyBytes)
{
    if (keyBytes.size() != AvAesRecord::kRawSize)
        return false;
    if (const auto held = FindFileKey(keyId)) {
        // A container's file key id is plain text that anyone can copy into
        // a container of their own: the id alone never vouches for a key. A
        // second container under a known id only counts when its share holds
        // that very key. Bytes 6 to 9 of the IV carry a segment counter, so
        // they are no part of the comparison.
        CryptoPP::SecByteBlock raw(AvAesRecord::kRawSize);
        CryptoPP::SecByteBlock given(reinterpret_cast<const CryptoPP::byte*>(keyBytes.data()), keyBytes.size());
        std::uint32_t length = std::uint32_t(raw.size());
        const bool exported = held->toRaw(raw.data(), length) && length == given.size();
        constexpr std::size_t counterStart = 32 + 6;
        for (std::size_t i = counterStart; exported && i < counterStart + 4; ++i)
            raw[i] = given[i] = 0;
        const bool same = exported && CryptoPP::VerifyBufsEqual(raw.data(), given.data(), length);
        if (!same) {
            AV_LOG(AvLog::Error) << "AvKeyring - - Another key under the known file key id " << keyId << " refused";
        }
        return same;
    }
    auto key = std::make_shared<AvKeyAES>(keyId);
    if (!key->fromRaw(
            reinterpret_cast<const std::uint8_t*>(keyBytes.data()), static_cast<std::uint32_t>(keyBytes.size())))
        return false;
    Lock lock(m_mutex);
    m_fileKeys.emplace(keyId, std::move(key));
    return true;
}

std::shared_ptr<const AvKeyAES> AvKeyring::FindFileKey(std::uint64_t keyId) const
{
    Lock lock(m_mutex);
    return findIn(m_fileKeys, keyId);
}

void AvKeyring::ForgetFileKeys()
{
    Lock lock(m_mutex);
    m_fileKeys.clear();
}

// ---------------------------------------------------------------------------
// Public key directory

std::shared_ptr<const AvKeyPublic> AvKeyring::FindPublicKey(std::uint64_t keyId) const
{
    Lock lock(m_mutex);
    return findIn(m_publicKeys, keyId);
}

std::shared_ptr<const AvKeyPublic> AvKeyring::FindPublicKeyByUser(const std::string& name) const
{
    const std::string owner = normalizeUserName(name);
    // A freshly created own key pair has no owner name; an empty name must
    // not find it.
    if (owner.empty())
        return nullptr;
    Lock lock(m_mutex);
    for (const auto& entry : m_publicKeys) {
        if (entry.second->userName == owner)
            return entry.second;
    }
    return nullptr;
}

bool AvKeyring::ImportPublicKey(std::uint64_t keyId, const std::string& name, std::string_view rawKey)
{
    if (FindPublicKey(keyId)) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Public key already imported: " << keyId;
        return true;
    }
    auto key = std::make_shared<AvKeyPublic>();
    key->keyId = keyId;
    if (!key->fromRaw(
            reinterpret_cast<const std::uint8_t*>(rawKey.data()), static_cast<std::uint32_t>(rawKey.size()))) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Error importing Public Key with Keyid: " << keyId;
        return false;
    }
    // Another user's key decides who can read what is shared with them: one
    // that does not fit the format or is weak is refused before it replaces
    // the user's older key or reaches the cache.
    if (!key->isUsable()) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Refused unusable Public Key with Keyid: " << keyId;
        return false;
    }
    key->userName = normalizeUserName(name);

    Lock lock(m_mutex);
    // The user's older key goes; the public halves of the account's own
    // private keys stay, or the ring could no longer share files to them.
    if (!key->userName.empty()) {
        std::erase_if(m_publicKeys, [&](const auto& entry) {
            return entry.second->userName == key->userName && m_privateKeys.count(entry.first) == 0;
        });
    }
    m_publicKeys.emplace(keyId, std::move(key));
    return true;
}

void AvKeyring::AddPublicKey(const AvKeyPublic& publicKey)
{
    auto copy = std::make_shared<const AvKeyPublic>(publicKey);
    Lock lock(m_mutex);
    m_publicKeys.emplace(publicKey.keyId, std::move(copy));
}

void AvKeyring::ForgetPublicKey(std::uint64_t keyId)
{
    Lock lock(m_mutex);
    m_publicKeys.erase(keyId);
}

AvSqliteDb AvKeyring::openPublicKeyDB(bool create)
{
    return AvPublicKeyCache::open(create);
}

std::shared_ptr<const AvKeyPublic> AvKeyring::LoadPublicKey(const std::string& name)
{
    std::optional<AvPublicKeyCache::Row> row;
    {
        Lock lock(m_mutex);
        row = AvPublicKeyCache::load(name);
    }
    if (!row || !ImportPublicKey(row->keyId, name, row->rawKey))
        return nullptr;
    return FindPublicKeyByUser(name);
}

bool AvKeyring::SavePubKey(const AvKeyPublic& key)
{
    const std::string rawKey = ExportPublicKey(key.keyId);
    if (rawKey.empty())
        return false;
    Lock lock(m_mutex);
    return AvPublicKeyCache::save(key.userName, key.keyId, rawKey);
}

std::string AvKeyring::LookupPublicKey(const std::string& name)
{
    if (FindPublicKeyByUser(name))
        return "OK";
    if (const auto ringConnector = connector())
        return ringConnector->GetUserPublicKey(name);
    // No key server: answer as "GetUserPublicKey2" does when the server cannot
    // be reached, from the cache file alone.
    if (LoadPublicKey(name))
        return "OK_FromCache";
    return AvGlobalLibSettings::instance().offlineMode ? "Error" : "UnknownHostException";
}

// ---------------------------------------------------------------------------
// Account operations

std::string AvKeyring::Unlock(const AvCredentials& given)
{
    return AvKeyringAccount(*this).Unlock(given);
}

int AvKeyring::retryAfterMinutes() const
{
    Lock lock(m_mutex);
    return m_retryAfterMinutes;
}

void AvKeyring::setRetryAfterMinutes(int minutes)
{
    Lock lock(m_mutex);
    m_retryAfterMinutes = minutes;
}

AvKeyring::SignedInState AvKeyring::signedInState() const
{
    Lock lock(m_mutex);
    return { m_firstName, m_lastName, m_usePasswordRecovery, m_credentials, m_privateKeys, m_publicKeys, m_fileKeys,
        m_activeKeyId, m_connector };
}

void AvKeyring::restoreSignedInState(SignedInState state)
{
    Lock lock(m_mutex);
    m_firstName = std::move(state.firstName);
    m_lastName = std::move(state.lastName);
    m_usePasswordRecovery = state.usePasswordRecovery;
    m_credentials = std::move(state.credentials);
    m_privateKeys = std::move(state.privateKeys);
    m_publicKeys = std::move(state.publicKeys);
    m_fileKeys = std::move(state.fileKeys);
    m_activeKeyId = state.activeKeyId;
    m_connector = std::move(state.connector);
    m_unlocked = true;
}

std::string AvKeyring::UnlockWithPassword(const std::string& name, const SecureString& password, int autoLogin)
{
    const AvCredentials given(name, password, autoLogin);
    return Unlock(given);
}

int AvKeyring::AccountKind() const
{
    if (!unlocked())
        return NotUnlocked;
    return isNumericId(userName()) ? LocalAccount : ServerAccount;
}

std::string AvKeyring::CreateLocalAccount(const SecureString& password)
{
    return AvKeyringAccount(*this).CreateLocalAccount(password);
}

std::string AvKeyring::ChangePassword(
    const SecureString& oldPassword, const SecureString& newPassword, bool passwordRecovery)
{
    if (!unlocked() || !credentials())
        return "Denied";
    const AvCredentials oldCredentials(userName(), oldPassword, 0);
    return ChangePassword(oldCredentials, newPassword, passwordRecovery);
}

std::string AvKeyring::ChangePassword(
    const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery)
{
    return AvKeyringAccount(*this).ChangePassword(oldCredentials, newPassword, passwordRecovery);
}
