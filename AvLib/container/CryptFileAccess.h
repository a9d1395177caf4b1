#pragma once

// CryptFileAccess: a container's file key and whether the account may use
// it. A new container gets a fresh file key from the key source; a container
// that is read gets it by unwrapping the first share in file order that one
// of the account's private keys opens (later shares are only recorded). The
// container keeps its own copy of the key: the segment counter goes into its
// IV, which must not be shared with any other container. Whether the source
// still holds the file key is asked afresh every time, since the account may
// sign out while the file is open, and its files must then stay closed.

#include "container/SharedKey.h"
#include "crypto/AvKeyAES.h"
#include "crypto/AvKeySource.h"

#include <cstdint>
#include <optional>
#include <string>

class CryptFileAccess
{
public:
    // Access states, in increasing order of what is known.
    static constexpr int Unknown = 0;
    static constexpr int NoKey = 1;
    static constexpr int FromShare = 2;
    static constexpr int Created = 3;

    explicit CryptFileAccess(AvKeySource& keys);

    // A fresh file key for a new container.
    void createKey();
    // The id from the header of a container being read.
    void setFileKeyId(std::uint64_t keyId) { m_fileKeyId = keyId; }
    // Opens the file key from `share` unless it is open already or the share
    // is a free slot; an unwrapping failure is logged and leaves it closed.
    void openFrom(const SharedKey& share);
    // Called when a run of shares has been read: with still nothing known,
    // the account has no share. True when that was decided now.
    bool settleNoShare();

    int state() const { return m_state; }
    bool opened() const { return m_state >= FromShare; }
    std::uint64_t fileKeyId() const { return m_fileKeyId; }
    // The account's active key when the container was opened.
    std::uint64_t accountKeyId() const { return m_accountKeyId; }
    bool stillHeld() const;
    // The container's own copy of the file key, null before it was opened.
    AvKeyAES* key() { return m_key ? &*m_key : nullptr; }
    const AvKeyAES* key() const { return m_key ? &*m_key : nullptr; }

    // Wraps the file key with the public key `keyId` for a new share; a result
    // code, the failures logged. May throw std::bad_alloc.
    std::uint32_t wrapFor(std::uint64_t keyId, std::string& wrapped) const;

private:
    AvKeySource& m_keys;
    std::uint64_t m_accountKeyId;
    std::uint64_t m_fileKeyId;
    std::optional<AvKeyAES> m_key;
    int m_state = Unknown;
};
