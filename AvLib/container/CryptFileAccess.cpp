/*
 * Keeps a container's file key and records how it was obtained. createKey asks the key source for
 * a new file key and copies it. openFrom unwraps a share with the account's matching private key,
 * registers the raw key with the source under the header's key id, and keeps its own copy.
 * stillHeld needs both that copy and the source's entry. wrapFor exports the copy and encrypts it
 * with another account's public key for a new share.
 */
#include "container/CryptFileAccess.h"

#include "container/CCryptFileCodes.h"
#include "container/CryptFileRecords.h"
#include "crypto/AvEncrypt.h"
#include "log/AvLog.h"

#include <cryptopp/secblock.h>

#include <string_view>

namespace Code = CryptFileCode;

CryptFileAccess::CryptFileAccess(AvKeySource& keys)
    : m_keys(keys)
    , m_accountKeyId(keys.activeCryptKeyID())
    , m_fileKeyId(CryptFilePacket::NoKey)
{
}

void CryptFileAccess::createKey()
{
    m_fileKeyId = m_keys.NewFileKey();
    // The state becomes Created even if the lookup finds nothing; stillHeld() then stays false, so
    // reading and writing fail.
    if (const auto key = m_keys.FindFileKey(m_fileKeyId))
        m_key.emplace(*key);
    m_state = Created;
}

void CryptFileAccess::openFrom(const SharedKey& share)
{
    // The first share that opens wins: later calls return at once, and free slots are skipped.
    if (opened() || share.isDeleted())
        return;
    const auto privateKey = m_keys.FindPrivateKey(share.keyId);
    if (!privateKey)
        return;
    // The wrapped bytes are copied, so decrypting in place leaves the share itself untouched.
    // `length` goes in as the buffer size and comes back as the plain key length.
    CryptoPP::SecByteBlock unwrapped(
        reinterpret_cast<const CryptoPP::byte*>(share.wrappedKey.data()), share.wrappedKey.size());
    std::uint32_t length = std::uint32_t(unwrapped.size());
    if (!DecryptRsa(unwrapped.data(), length, privateKey->privateKey)) {
        AV_LOG(AvLog::Warning) << "Could not decrypt AES Key for " << share.name();
        return;
    }
    const std::string_view keyBytes(reinterpret_cast<const char*>(unwrapped.data()), length);
    AvKeyAES ownKey(m_fileKeyId);
    // Both the source's registry, which stillHeld checks, and the own copy must take the key;
    // otherwise the state stays unchanged.
    if (m_keys.ImportFileKey(m_fileKeyId, keyBytes) && ownKey.fromRaw(unwrapped.data(), length)) {
        m_key.emplace(std::move(ownKey));
        m_state = FromShare;
    } else {
        AV_LOG(AvLog::Warning) << "Could not add AES Key to ring for " << share.name();
    }
}

bool CryptFileAccess::settleNoShare()
{
    // Only a state still Unknown is settled, so a key opened from a share or a created key is
    // never downgraded.
    if (m_state != Unknown)
        return false;
    m_state = NoKey;
    return true;
}

bool CryptFileAccess::stillHeld() const
{
    return m_key && m_keys.FindFileKey(m_fileKeyId) != nullptr;
}

std::uint32_t CryptFileAccess::wrapFor(std::uint64_t keyId, std::string& wrapped) const
{
    const auto publicKey = m_keys.FindPublicKey(keyId);
    if (!publicKey)
        return Code::NoPublicKey;
    if (!stillHeld()) {
        AV_LOG(AvLog::Error) << "An AES private key could not be retrieved for the user";
        return Code::NoFileKeyAccess;
    }
    CryptoPP::SecByteBlock buffer(1000);
    std::uint32_t length = std::uint32_t(buffer.size());
    if (!AesToRaw(m_key->aes, buffer.data(), length)) {
        AV_LOG(AvLog::Error) << "Could not export AES key";
        return Code::InvalidKey;
    }
    if (!EncryptRsa(buffer.data(), length, 500, publicKey->publicKey)) {
        AV_LOG(AvLog::Error) << "Could not encrypt AES key";
        return Code::WrapFailed;
    }
    wrapped.assign(reinterpret_cast<const char*>(buffer.data()), length);
    return Code::Ok;
}
