/*
 * Keeps private, public and file keys in three id-keyed maps guarded by one mutex. Each lookup
 * copies out a shared pointer while holding the lock, so a caller keeps its record after the maps
 * change. New file keys are generated outside the lock; only the id draw and the insert run under
 * it.
 */
#include "crypto/AvMemoryKeySource.h"

#include "util/AvStrings.h"

namespace {

// Returns the mapped shared pointer, or null for an unknown id. Each of the three lookups holds
// m_mutex while calling this.
template <class Map>
typename Map::mapped_type find(const Map& keys, std::uint64_t keyId)
{
    const auto it = keys.find(keyId);
    return it == keys.end() ? nullptr : it->second;
}

} // namespace

std::shared_ptr<const AvKeyPrivate> AvMemoryKeySource::FindPrivateKey(std::uint64_t keyId) const
{
    std::lock_guard lock(m_mutex);
    return find(m_privateKeys, keyId);
}

std::shared_ptr<const AvKeyPublic> AvMemoryKeySource::FindPublicKey(std::uint64_t keyId) const
{
    std::lock_guard lock(m_mutex);
    return find(m_publicKeys, keyId);
}

std::shared_ptr<const AvKeyAES> AvMemoryKeySource::FindFileKey(std::uint64_t keyId) const
{
    std::lock_guard lock(m_mutex);
    return find(m_fileKeys, keyId);
}

std::uint64_t AvMemoryKeySource::NewFileKey()
{
    auto key = std::make_shared<AvKeyAES>();
    key->generate();
    std::lock_guard lock(m_mutex);
    // Draws ids until one is nonzero and not yet used. This runs under the same lock as the
    // insert, so two concurrent calls cannot claim one id.
    do {
        key->keyId = NewKeyId();
    } while (key->keyId == 0 || m_fileKeys.count(key->keyId) != 0);
    m_fileKeys.emplace(key->keyId, key);
    return key->keyId;
}

bool AvMemoryKeySource::ImportFileKey(std::uint64_t keyId, std::string_view keyBytes)
{
    // Any other length imports nothing; the answer then only tells whether the id is already held.
    if (keyBytes.size() != AvAesRecord::kRawSize)
        return FindFileKey(keyId) != nullptr;
    auto key = std::make_shared<AvKeyAES>(keyId);
    if (!key->fromRaw(reinterpret_cast<const std::uint8_t*>(keyBytes.data()), std::uint32_t(keyBytes.size())))
        return false;
    std::lock_guard lock(m_mutex);
    // emplace keeps an existing entry, so a second import under one id keeps the first key and
    // still returns true.
    m_fileKeys.emplace(keyId, std::move(key));
    return true;
}

std::uint64_t AvMemoryKeySource::activeCryptKeyID() const
{
    std::lock_guard lock(m_mutex);
    return m_activeKeyId;
}

void AvMemoryKeySource::AddKeyPair(const AvKeyPrivate& privateKey, const AvKeyPublic& publicKey)
{
    auto publicHalf = std::make_shared<AvKeyPublic>(publicKey);
    // The public half is filed under the private key's id, whatever id it carried.
    publicHalf->keyId = privateKey.keyId;
    std::lock_guard lock(m_mutex);
    m_privateKeys.emplace(privateKey.keyId, std::make_shared<AvKeyPrivate>(privateKey));
    m_publicKeys.emplace(privateKey.keyId, std::move(publicHalf));
}

void AvMemoryKeySource::AddPublicKey(const AvKeyPublic& publicKey)
{
    std::lock_guard lock(m_mutex);
    m_publicKeys.emplace(publicKey.keyId, std::make_shared<AvKeyPublic>(publicKey));
}

void AvMemoryKeySource::setActiveCryptKeyID(std::uint64_t keyId)
{
    std::lock_guard lock(m_mutex);
    m_activeKeyId = keyId;
}

void AvMemoryKeySource::ForgetFileKeys()
{
    std::lock_guard lock(m_mutex);
    m_fileKeys.clear();
}

std::string AvMemoryKeySource::userName() const
{
    std::lock_guard lock(m_mutex);
    return m_userName;
}

void AvMemoryKeySource::setUserName(const std::string& name)
{
    std::string normalized = normalizeUserName(name);
    std::lock_guard lock(m_mutex);
    m_userName = std::move(normalized);
}

std::shared_ptr<const AvKeyPublic> AvMemoryKeySource::FindPublicKeyByUser(const std::string& name) const
{
    const std::string owner = normalizeUserName(name);
    if (owner.empty())
        return nullptr;
    std::lock_guard lock(m_mutex);
    // The map iterates in ascending id order, so the first match is the lowest id for that owner.
    for (const auto& entry : m_publicKeys) {
        if (entry.second->userName == owner)
            return entry.second;
    }
    return nullptr;
}
