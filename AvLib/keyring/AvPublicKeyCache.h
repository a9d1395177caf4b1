#pragma once

// AvPublicKeyCache: the directory of other users' public keys beyond the key
// ring's memory: the cache "Publickeys.pref" in the data folder (table
// PubKeys: one row per user, the key id and the Base64 raw public key),
// shared by every account of the computer, and the look-up that falls back
// to the key server. AvKeyring's LoadPublicKey, SavePubKey and
// LookupPublicKey hand over to it. Access to the cache file is serialised
// within the process by a lock of its own.

#include "crypto/AvKeyPublic.h"
#include "storage/AvSqliteDb.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class AvKeyring;

class AvPublicKeyCache
{
public:
    // Puts the cached key of `name` (exactly as given) into `ring` and returns it.
    static std::shared_ptr<const AvKeyPublic> loadInto(AvKeyring& ring, const std::string& name);
    // Stores the ring's key with the id of `key` in the cache under the
    // owner's name. False when the ring lacks it or it cannot be written.
    static bool saveFrom(const AvKeyring& ring, const AvKeyPublic& key);
    // Finds a user's key before sharing: in the ring's memory, else through
    // the ring's connector ("GetUserPublicKey2", which also consults the
    // cache), else, without a connector, from the cache alone. "OK" or
    // "OK_FromCache" mean the key is now in the ring.
    static std::string lookup(AvKeyring& ring, const std::string& name);
    // Another user's key from its raw form, owned by the normalized `name`;
    // null (logged) when it does not parse or is not fit for sharing.
    static std::shared_ptr<AvKeyPublic> usableKey(
        std::uint64_t keyId, const std::string& name, std::string_view rawKey);

    struct Row
    {
        std::uint64_t keyId = 0;
        std::string rawKey; // decoded
    };

    // Opens the cache; with `create` false the file must already exist.
    static AvSqliteDb open(bool create);
    // The row of `name`, exactly as given; nothing when there is none or the
    // file cannot be read.
    static std::optional<Row> load(const std::string& name);
    // Stores `rawKey` under `name`, replacing the user's row. False (logged
    // when SQLite gave a text) when it could not be written.
    static bool save(const std::string& name, std::uint64_t keyId, const std::string& rawKey);

private:
    static std::mutex& fileMutex();
};
