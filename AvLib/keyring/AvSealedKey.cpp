#include "keyring/AvSealedKey.h"

#include "crypto/AvEncrypt.h"
#include "log/AvLog.h"

#include <cryptopp/secblock.h>

namespace {

// Password of keys that were stored before their owner had one; such rows
// open under any account password and are re-sealed by the next SaveKey.
constexpr const char* kFallbackPhrase = "fallback_phrase";

// A private key's raw form is at most this long; sealing adds a 10-byte
// header and up to 15 filler bytes.
constexpr std::uint32_t kMaxPrivateRawSize = 1000;
constexpr std::uint32_t kSealedKeyCapacity = kMaxPrivateRawSize + kSealHeaderSize + 16;
constexpr std::uint32_t kMinPublicCapacity = 500;

std::uint32_t lowWord(std::uint64_t keyId)
{
    return static_cast<std::uint32_t>(keyId & 0xFFFFFFFFu);
}

std::uint32_t highWord(std::uint64_t keyId)
{
    return static_cast<std::uint32_t>(keyId >> 32);
}

void wipe(std::uint8_t* buffer, std::uint32_t length)
{
    if (buffer && length)
        AvSecurity::secureWipe(buffer, length);
}

} // namespace

bool AvSealedKey::open(
    std::uint64_t keyId, SecureString& buffer, const AvCredentials& credentials, const std::string& userName)
{
    if (buffer.size() < kSealHeaderSize)
        return false;
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    // A copy of the opening key: opening restarts its keystream, and the
    // credentials are shared with other threads.
    AvAesRecord openingKey = credentials.aesKey();
    if (OpenBlock(lowWord(keyId), highWord(keyId), bytes, length, openingKey)) {
        buffer.resize(length);
        return true;
    }
    // OpenBlock left the buffer as it was, so the fallback gets the original.
    AvCredentials fallback(userName, SecureString(kFallbackPhrase), 0);
    if (OpenBlock(lowWord(keyId), highWord(keyId), bytes, length, fallback.aesKey())) {
        buffer.resize(length);
        return true;
    }
    return false;
}

bool AvSealedKey::openKeyPair(std::uint64_t keyId, std::string_view sealedKey, const AvCredentials& credentials,
    AvKeyPrivate& privateKey, AvKeyPublic& publicKey)
{
    // Working copy in a buffer that wipes itself when it goes, whatever happens.
    SecureString opened(sealedKey.data(), sealedKey.size());
    if (!open(keyId, opened, credentials, credentials.userName())) {
        AV_LOG(AvLog::Warning) << "AvKeyring - - Keyring.ImportKey.UnlockDenied, KeyID: " << keyId;
        return false;
    }
    privateKey.keyId = keyId;
    if (!privateKey.fromRaw(reinterpret_cast<const std::uint8_t*>(opened.data()),
            static_cast<std::uint32_t>(opened.size()), publicKey)) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.ImportKey.Failed, KeyID: " << keyId;
        return false;
    }
    publicKey.keyId = keyId;
    publicKey.userName = credentials.userName();
    return true;
}

std::string AvSealedKey::seal(const AvKeyPrivate& key, const AvCredentials& sealer)
{
    CryptoPP::SecByteBlock buffer(kSealedKeyCapacity);
    std::uint32_t length = kMaxPrivateRawSize;
    if (!key.toRaw(buffer.data(), length))
        return {};
    // A copy of the sealing key: sealing restarts its keystream, and the
    // credentials stay untouched.
    AvAesRecord sealingKey = sealer.aesKey();
    if (!SealBlock(lowWord(key.keyId), highWord(key.keyId), buffer.data(), length, kSealedKeyCapacity, sealingKey))
        return {};
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::uint64_t AvSealedKey::generate(const std::string& name, const SecureString& password, std::uint8_t* sealedKey,
    std::uint32_t& sealedLength, std::uint8_t* publicKey, std::uint32_t& publicLength)
{
    const std::uint32_t sealedCapacity = sealedLength;
    const std::uint32_t publicCapacity = publicLength;
    sealedLength = 0;
    publicLength = 0;
    // Checked before the (slow) key generation; the outcome is the same.
    if (!sealedKey || !publicKey || sealedCapacity < kMaxPrivateRawSize || publicCapacity < kMinPublicCapacity) {
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.GeneratePrivateKey.Buffersize with max. Lenght: "
                             << sealedCapacity;
        return 0;
    }

    std::uint64_t keyId = 0;
    while (keyId == 0)
        keyId = NewKeyId();
    CryptoPP::RSA::PrivateKey privateKey;
    CryptoPP::RSA::PublicKey publicHalf;
    GenerateKeyPair(privateKey, publicHalf);

    std::uint32_t length = sealedCapacity;
    if (!PrivateToRaw(privateKey, sealedKey, length)) {
        wipe(sealedKey, sealedCapacity);
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.GeneratePrivateKey.ToRawFailed";
        return 0;
    }
    AvCredentials sealer(name, password, 0);
    std::uint32_t publicRawLength = publicCapacity;
    if (!SealBlock(lowWord(keyId), highWord(keyId), sealedKey, length, sealedCapacity, sealer.aesKey())
        || !PublicToRaw(publicHalf, publicKey, publicRawLength)) {
        // Never hand out an unsealed private key as if it were sealed.
        wipe(sealedKey, sealedCapacity);
        AV_LOG(AvLog::Error) << "AvKeyring - - Keyring.GeneratePrivateKey.SealFailed";
        return 0;
    }
    sealedLength = length;
    publicLength = publicRawLength;
    return keyId;
}
