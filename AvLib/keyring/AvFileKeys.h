#pragma once

// AvFileKeys: the file keys of the containers in use, by id, as the key ring
// holds them for its account. A new key gets a fresh random id; a key handed
// in under an id that is already held only counts when it is that very key,
// since a container's file key id is plain text that anyone can copy into a
// container of their own. Keys are handed out as shared, immutable records.
// Safe to use from several threads.

#include "crypto/AvKeyAES.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

class AvFileKeys
{
public:
    using Map = std::map<std::uint64_t, std::shared_ptr<const AvKeyAES>>;

    // A new random key under a fresh id; returns the id.
    std::uint64_t newKey();
    // Holds the 48-byte raw key (key then IV) under `keyId`. True when the id
    // is (now) held with exactly these bytes; false for any other length, and
    // when another key is held under this id.
    bool import(std::uint64_t keyId, std::string_view keyBytes);
    std::shared_ptr<const AvKeyAES> find(std::uint64_t keyId) const;
    void clear();
    Map snapshot() const;
    void restore(Map keys);

private:
    mutable std::mutex m_mutex;
    Map m_keys;
};
