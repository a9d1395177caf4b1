/*
 * Holds the signed-in account's names, credentials, key maps, active key id and connector, each
 * read or written under the recursive m_mutex, and hands file, cache, key-list, sealing and
 * account work to AvKeyRingFile, AvPublicKeyCache, AvKeyList, AvSealedKey and AvKeyringAccount.
 * Getters return copies, or maps of shared immutable records, so callers never see a map change
 * under them. Slow work, such as generating an RSA pair or opening a sealed key, runs without the
 * lock. Results are rechecked against m_generation once the lock is taken again, so a sign-out in
 * between discards them. File keys live in AvFileKeys, whose own lock is always taken after
 * m_mutex.
 */
#include "keyring/AvKeyring.h"

#include "crypto/AvEncrypt.h"
#include "keyring/AvKeyList.h"
#include "keyring/AvKeyRingFile.h"
#include "keyring/AvKeyringAccount.h"
#include "keyring/AvPublicKeyCache.h"
#include "keyring/AvSealedKey.h"
#include "log/AvLog.h"
#include "storage/AvKeyRingFileReader.h"
#include "util/AvStrings.h"

#include <utility>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Copies exactly `length` bytes, zero bytes included, so binary key material is not cut short at a
// NUL.
std::string bytesToString(const std::uint8_t* bytes, std::uint32_t length)
{
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// The maps hold shared pointers, so a missing id yields an empty (null) pointer rather than an
// error.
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

// A function-local static is built once, on the first call; g_processKeyring makes that first call
// during static initialisation.
AvKeyring& AvKeyring::instance()
{
    static AvKeyring keyring;
    return keyring;
}

// Reset sets the fields to the signed-out state and runs makeConnector, which gives a null
// connector here because no factory is installed yet. The ring then registers itself as the
// default key source and installs the stored-user-id lookup for credentials.
AvKeyring::AvKeyring()
{
    Reset();
    AvCredentials::setStoredUserIdLookup(&AvKeyRingFileReader::StoredUserId);
    AvKeySource::setDefaultSource(this);
}

AvKeyring::~AvKeyring()
{
    // Unregisters the ring so the default key source does not point at a destroyed object.
    AvKeySource::setDefaultSource(nullptr);
}

// ---------------------------------------------------------------------------
// State

void AvKeyring::Reset()
{
    // The generation is bumped so that an ImportKey already under way for the old account drops
    // its key. m_retryAfterMinutes is left unchanged.
    Lock lock(m_mutex);
    m_firstName.clear();
    m_lastName.clear();
    m_usePasswordRecovery = true;
    m_unlocked = false;
    m_credentials.reset();
    m_privateKeys.clear();
    m_publicKeys.clear();
    // AvFileKeys takes its own lock here, after m_mutex, which keeps the lock order.
    m_fileKeys.clear();
    m_activeKeyId = 0;
    ++m_generation;
    makeConnector();
}

// Always called with m_mutex held, from Reset or setConnectorFactory. The factory may call back
// into the ring, which the recursive mutex allows. With no factory the connector becomes null.
void AvKeyring::makeConnector()
{
    std::shared_ptr<AvKeyringConnector> connector = m_connectorFactory ? m_connectorFactory(*this) : nullptr;
    if (connector)
        connector->setReportConnectionFailure(true);
    // Only the ring's reference is replaced; a request that still holds the old shared pointer
    // keeps that connector alive.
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
    // The copy is allocated before the lock is taken, so the lock is held only for the pointer
    // swap.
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
    // No m_mutex here: AvFileKeys guards its own map.
    return m_fileKeys.snapshot();
}

// ---------------------------------------------------------------------------
// Key-ring file

AvSqliteDb AvKeyring::openPrivateKeyDB(bool create, const std::string& name)
{
    // An empty `name` means the signed-in account, taken under the lock through userName().
    return AvKeyRingFile::open(name.empty() ? userName() : name, create);
}

int AvKeyring::LoadKeys()
{
    return AvKeyRingFile::load(*this);
}

bool AvKeyring::SaveKey()
{
    return AvKeyRingFile::save(*this);
}

void AvKeyring::UsePasswordRecovery(bool on)
{
    AvKeyRingFile::savePasswordRecovery(*this, on);
}

int AvKeyring::lastKeyRingWriteError()
{
    return AvKeyRingFile::lastWriteError();
}

// ---------------------------------------------------------------------------
// Private keys

bool AvKeyring::ImportKey(std::uint64_t keyId, std::string_view sealedKey, bool makeActive)
{
    // Works in three steps. It reads the credentials and generation under the lock, opens the
    // sealed key without the lock, then rechecks both under the lock before adding. An id that is
    // already held returns true at once, and makeActive is not applied then.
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

    // No credentials means no account is signed in, so there is nothing to open the key with.
    if (!credentials) {
        AV_LOG(AvLog::Warning) << "AvKeyring - - Keyring.ImportKey.UnlockDenied, KeyID: " << keyId;
        return false;
    }
    auto privateKey = std::make_shared<AvKeyPrivate>();
    auto publicKey = std::make_shared<AvKeyPublic>();
    // Fills both halves from the one sealed blob and reports failure (wrong credentials, bad data)
    // as false.
    if (!AvSealedKey::openKeyPair(keyId, sealedKey, *credentials, *privateKey, *publicKey))
        return false;

    Lock lock(m_mutex);
    // Opened for an account that has signed out meanwhile: not this ring's key.
    if (generation != m_generation || m_credentials != credentials)
        return false;
    // emplace keeps any record another thread added under this id meanwhile; the result is still
    // true.
    m_privateKeys.emplace(keyId, std::move(privateKey));
    m_publicKeys.emplace(keyId, std::move(publicKey));
    if (makeActive)
        m_activeKeyId = keyId;
    return true;
}

bool AvKeyring::ImportPrivateKey(const Json::Value& keyList, std::uint64_t activeKeyId)
{
    return AvKeyList::importInto(*this, keyList, activeKeyId);
}

bool AvKeyring::activateIfHeld(std::uint64_t keyId)
{
    Lock lock(m_mutex);
    if (m_privateKeys.count(keyId) == 0)
        return false;
    m_activeKeyId = keyId;
    return true;
}

std::string AvKeyring::ExportPrivateKey(std::uint64_t keyId, const AvCredentials* otherCredentials) const
{
    // The snapshot keeps the ring's credentials alive for the sealing, even if a sign-out happens
    // meanwhile. Explicit `otherCredentials` take precedence.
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
    // The buffer's capacity goes in as `length` and toRaw returns the number of bytes written in
    // it.
    std::uint32_t length = sizeof raw;
    if (!key->toRaw(raw, length))
        return {};
    return bytesToString(raw, length);
}

std::optional<Json::Value> AvKeyring::ExportKeys(const AvCredentials* otherCredentials) const
{
    return AvKeyList::exportFrom(*this, otherCredentials);
}

std::uint64_t AvKeyring::CreateKeyPair()
{
    // The slow part without the lock.
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey publicKey;
    // Key generation is slow, so it runs before the lock is taken.
    GenerateKeyPair(privateKey, publicKey);

    Lock lock(m_mutex);
    std::uint64_t keyId = 0;
    // Draws new ids until one is nonzero and unused in both maps. Zero is what m_activeKeyId holds
    // after Reset, when no key is active.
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
    // Both halves are filed under the private key's id, whatever id the given public key carried.
    publicHalf->keyId = privateKey.keyId;
    auto privateCopy = std::make_shared<const AvKeyPrivate>(privateKey);
    Lock lock(m_mutex);
    // emplace leaves an existing entry under that id untouched.
    m_privateKeys.emplace(privateKey.keyId, std::move(privateCopy));
    m_publicKeys.emplace(privateKey.keyId, std::move(publicHalf));
}

void AvKeyring::ForgetPrivateKey(std::uint64_t keyId)
{
    Lock lock(m_mutex);
    // Only the private half goes; m_activeKeyId is not changed here.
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
    return m_fileKeys.newKey();
}

bool AvKeyring::ImportFileKey(std::uint64_t keyId, std::string_view keyBytes)
{
    return m_fileKeys.import(keyId, keyBytes);
}

std::shared_ptr<const AvKeyAES> AvKeyring::FindFileKey(std::uint64_t keyId) const
{
    return m_fileKeys.find(keyId);
}

void AvKeyring::ForgetFileKeys()
{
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
    // Stored owner names are compared against the normalized form. std::map iterates in ascending
    // id, so the first match has the lowest id.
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
    // A known id counts as success, with nothing replaced.
    if (FindPublicKey(keyId)) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Public key already imported: " << keyId;
        return true;
    }
    // Returns null when the raw key cannot be used; nothing is added then.
    auto key = AvPublicKeyCache::usableKey(keyId, name, rawKey);
    if (!key)
        return false;

    Lock lock(m_mutex);
    // The user's older key goes; the public halves of the account's own
    // private keys stay, or the ring could no longer share files to them.
    if (!key->userName.empty()) {
        // Example: "ann" has other-user key 5 and key 7, whose private half the ring holds.
        // Importing key 9 for "ann" erases 5, keeps 7 and adds 9.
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
    // An id already present keeps its old record.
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
    return AvPublicKeyCache::loadInto(*this, name);
}

bool AvKeyring::SavePubKey(const AvKeyPublic& key)
{
    return AvPublicKeyCache::saveFrom(*this, key);
}

std::string AvKeyring::LookupPublicKey(const std::string& name)
{
    return AvPublicKeyCache::lookup(*this, name);
}

// ---------------------------------------------------------------------------
// Account operations

std::string AvKeyring::Unlock(const AvCredentials& given)
{
    // A temporary AvKeyringAccount is built for each operation and works on this ring.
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
    // The maps are copied, but the records they point to are shared, so restoring gives back the
    // very same key objects.
    return { m_firstName, m_lastName, m_usePasswordRecovery, m_credentials, m_privateKeys, m_publicKeys,
        m_fileKeys.snapshot(), m_activeKeyId, m_connector };
}

void AvKeyring::restoreSignedInState(SignedInState state)
{
    // m_generation is left unchanged and the ring is marked unlocked, as the header states.
    Lock lock(m_mutex);
    m_firstName = std::move(state.firstName);
    m_lastName = std::move(state.lastName);
    m_usePasswordRecovery = state.usePasswordRecovery;
    m_credentials = std::move(state.credentials);
    m_privateKeys = std::move(state.privateKeys);
    m_publicKeys = std::move(state.publicKeys);
    m_fileKeys.restore(std::move(state.fileKeys));
    m_activeKeyId = state.activeKeyId;
    m_connector = std::move(state.connector);
    m_unlocked = true;
}

std::string AvKeyring::UnlockWithPassword(const std::string& name, const SecureString& password, int autoLogin)
{
    return AvKeyringAccount(*this).UnlockWithPassword(name, password, autoLogin);
}

int AvKeyring::AccountKind() const
{
    // A locked ring is reported as NotUnlocked before the name is looked at. A numeric user name
    // marks a local account.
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
    return AvKeyringAccount(*this).ChangePassword(oldPassword, newPassword, passwordRecovery);
}

std::string AvKeyring::ChangePassword(
    const AvCredentials& oldCredentials, const SecureString& newPassword, bool passwordRecovery)
{
    return AvKeyringAccount(*this).ChangePassword(oldCredentials, newPassword, passwordRecovery);
}
