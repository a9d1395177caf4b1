#pragma once

// AvPublicKeyCache: the SQL of the public key cache "Publickeys.pref" in the
// data folder (table PubKeys: one row per user, the key id and the Base64
// raw public key), shared by every account of the computer. The key ring
// turns the rows into keys; this class only moves them.

#include "storage/AvSqliteDb.h"

#include <cstdint>
#include <optional>
#include <string>

class AvPublicKeyCache
{
public:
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
};
