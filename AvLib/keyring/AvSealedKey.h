#pragma once

// AvSealedKey: a private key sealed with an account's credentials, as it is
// stored in the key-ring file and on the key server: the sealed block of the
// key's raw form, tagged with the key id. Opening tries the credentials and
// then the fallback credentials of keys stored before their owner had a
// password; the fallback derives a key from a password, so none of this runs
// under the key ring's lock.

#include "crypto/AvCredentials.h"
#include "crypto/AvKeyPrivate.h"
#include "crypto/AvKeyPublic.h"
#include "crypto/SecureString.h"

#include <cstdint>
#include <string>
#include <string_view>

class AvSealedKey
{
public:
    // Opens the sealed key in `buffer` in place (it then holds the raw key);
    // false, with the buffer as it was, when neither credentials open it.
    static bool open(
        std::uint64_t keyId, SecureString& buffer, const AvCredentials& credentials, const std::string& userName);
    // Opens `sealedKey` with `credentials` (or the fallback credentials) into
    // a key pair under `keyId`, the public half owned by the credentials'
    // user. False, logged, when it does not open or is no valid key.
    static bool openKeyPair(std::uint64_t keyId, std::string_view sealedKey, const AvCredentials& credentials,
        AvKeyPrivate& privateKey, AvKeyPublic& publicKey);
    // The key sealed with `sealer`; empty when it cannot be sealed.
    static std::string seal(const AvKeyPrivate& key, const AvCredentials& sealer);
    // A new key pair, not kept: the private key sealed with credentials of
    // `name` and `password`, and the raw public key (see
    // AvKeyring::GeneratePrivateKey). Returns the new key id, 0 on failure.
    static std::uint64_t generate(const std::string& name, const SecureString& password, std::uint8_t* sealedKey,
        std::uint32_t& sealedLength, std::uint8_t* publicKey, std::uint32_t& publicLength);
};
