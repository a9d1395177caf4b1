/*
 * Builds, reads and clears shares. make() fills a fresh share, setName() lays out the name field,
 * and the scramble pair converts that field to and from its stored form through the format
 * version. Wrapped key bytes are wiped on destruction and on deletion.
 */
#include "container/SharedKey.h"

#include "crypto/AvEncrypt.h"
#include "crypto/SecureString.h"
#include "util/AvStrings.h"

#include <cryptopp/osrng.h>

#include <algorithm>
#include <cstring>

namespace {

void fillRandom(std::uint8_t* bytes, std::size_t length)
{
    try {
        CryptoPP::AutoSeededRandomPool generator;
        generator.GenerateBlock(bytes, length);
    } catch (const CryptoPP::Exception&) {
        // The filler only hides the name's length; zeros keep the field valid.
        std::memset(bytes, 0, length);
    }
}

} // namespace

SharedKey::~SharedKey()
{
    if (!wrappedKey.empty())
        AvSecurity::secureWipe(wrappedKey.data(), wrappedKey.size());
}

std::unique_ptr<SharedKey> SharedKey::make(
    std::uint64_t recipientKeyId, const std::string& userName, std::string wrapped)
{
    auto share = std::make_unique<SharedKey>();
    share->version = CurrentVersion;
    share->keyId = recipientKeyId;
    share->setName(userName);
    // The packet length counts the fixed part, the whole name field and the wrapped key: a
    // 128-byte wrapped key gives 12 + 130 + 128 = 270.
    share->length = std::uint16_t(FixedLength + NameFieldLength + wrapped.size());
    share->wrappedKey = std::move(wrapped);
    return share;
}

void SharedKey::setName(const std::string& userName)
{
    const std::string normalized = normalizeUserName(userName);
    nameField.buffer.fill(0);
    // The filler is written first, so the name and its zero byte overwrite the start: for "ann",
    // bytes 0 to 3 hold the name and its zero, and bytes 4 to 128 stay random.
    fillRandom(nameField.buffer.data(), NameBytes);
    nameField.length = NameFieldLength;
    // Name and its zero byte, cut to the field: a name of 129 bytes or more has no zero.
    const std::size_t copied = std::min<std::size_t>(normalized.size() + 1, NameBytes);
    std::memcpy(nameField.buffer.data(), normalized.c_str(), copied);
}

std::string SharedKey::name() const
{
    // Only the N - 1 name bytes are searched. Without a zero among them the whole run is the name,
    // and N of 0 gives an empty name.
    const std::size_t count = nameField.length > 0 ? nameField.length - 1u : 0u;
    const auto* begin = reinterpret_cast<const char*>(nameField.buffer.data());
    const auto* end = std::find(begin, begin + count, '\0');
    return std::string(begin, end);
}

std::string SharedKey::scrambledNameField(const CryptFileVersion& format) const
{
    const std::size_t count = nameField.length > 0 ? nameField.length - 1u : 0u;
    std::string stored(reinterpret_cast<const char*>(nameField.buffer.data()), count);
    format.scrambleName(reinterpret_cast<std::uint8_t*>(stored.data()), stored.size());
    return stored;
}

void SharedKey::setNameFieldFromFile(
    std::uint8_t fieldLength, const std::string& stored, const CryptFileVersion& format)
{
    nameField.buffer.fill(0);
    // N is clamped to 130 and at most 129 bytes are taken. Unscrambling runs over exactly the
    // bytes copied, the same span scrambledNameField() rotates when stored holds N - 1 bytes.
    nameField.length = std::min(fieldLength, NameFieldLength);
    const std::size_t count = std::min<std::size_t>(stored.size(), NameBytes);
    std::memcpy(nameField.buffer.data(), stored.data(), count);
    format.unscrambleName(nameField.buffer.data(), count);
}

void SharedKey::markDeleted()
{
    if (!wrappedKey.empty())
        AvSecurity::secureWipe(wrappedKey.data(), wrappedKey.size());
    nameField.buffer.fill(0);
    // length is left as it was, so the slot keeps its size in the file and isDeleted() now reports
    // true.
    keyId = DeletedKeyId;
}
