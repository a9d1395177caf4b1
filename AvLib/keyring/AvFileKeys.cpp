#include "keyring/AvFileKeys.h"

#include "crypto/AvEncrypt.h"
#include "log/AvLog.h"

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>

#include <utility>

namespace {

// Whether `held` is the key in `keyBytes`: AES key and IV, all 48 bytes.
// Containers key their segments from copies of their own, so a held record
// never carries a segment counter, and a share with other IV bytes holds
// another key (its data would decrypt to garbage under the held one).
bool isSameKey(const AvKeyAES& held, std::string_view keyBytes)
{
    CryptoPP::SecByteBlock raw(AvAesRecord::kRawSize);
    std::uint32_t length = std::uint32_t(raw.size());
    if (!held.toRaw(raw.data(), length) || length != keyBytes.size())
        return false;
    return CryptoPP::VerifyBufsEqual(raw.data(), reinterpret_cast<const CryptoPP::byte*>(keyBytes.data()), length);
}

} // namespace

std::uint64_t AvFileKeys::newKey()
{
    auto key = std::make_shared<AvKeyAES>();
    key->generate();
    std::lock_guard lock(m_mutex);
    do {
        key->keyId = NewKeyId();
    } while (key->keyId == 0 || m_keys.count(key->keyId) != 0);
    const std::uint64_t keyId = key->keyId;
    m_keys.emplace(keyId, std::move(key));
    return keyId;
}

bool AvFileKeys::import(std::uint64_t keyId, std::string_view keyBytes)
{
    if (keyBytes.size() != AvAesRecord::kRawSize)
        return false;
    if (const auto held = find(keyId)) {
        // The id alone never vouches for a key: a second container under a
        // known id only counts when its share holds that very key.
        const bool same = isSameKey(*held, keyBytes);
        if (!same) {
            AV_LOG(AvLog::Error) << "AvKeyring - - Another key under the known file key id " << keyId << " refused";
        }
        return same;
    }
    auto key = std::make_shared<AvKeyAES>(keyId);
    if (!key->fromRaw(
            reinterpret_cast<const std::uint8_t*>(keyBytes.data()), static_cast<std::uint32_t>(keyBytes.size())))
        return false;
    std::lock_guard lock(m_mutex);
    m_keys.emplace(keyId, std::move(key));
    return true;
}

std::shared_ptr<const AvKeyAES> AvFileKeys::find(std::uint64_t keyId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_keys.find(keyId);
    return it == m_keys.end() ? nullptr : it->second;
}

void AvFileKeys::clear()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
}

AvFileKeys::Map AvFileKeys::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_keys;
}

void AvFileKeys::restore(Map keys)
{
    std::lock_guard lock(m_mutex);
    m_keys = std::move(keys);
}
