#pragma once

// CryptFileVersion: what differs between the container format versions, in
// one place. Version 1 restarts every segment's keystream on the file key's
// IV as stored; version 2 puts the segment index into IV bytes 6 to 9 first,
// so no two segments share a keystream, and the 32-bit index limits a
// container to 2^32 segments. Version 2 also stores the name field of every
// share rotated right by one bit. Versions above the current one are refused
// for reading.

#include "crypto/AvEncrypt.h"
#include "crypto/AvSegmentCipher.h"

#include <cstddef>
#include <cstdint>

class CryptFileVersion
{
public:
    explicit CryptFileVersion(std::uint8_t version)
        : m_version(version)
    {
    }

    std::uint8_t number() const { return m_version; }
    // Whether the segment index is part of the IV.
    bool countsSegments() const { return m_version > 1; }
    // Whether share name fields are stored rotated.
    bool scramblesNames() const { return m_version > 1; }
    // Whether this program can read the format.
    bool isNewerThanSupported() const;

    // How many of `count` segments starting at `first` the counter reaches
    // (segments past it would repeat an earlier segment's keystream).
    std::size_t segmentsWithinCounter(std::uint64_t first, std::size_t count) const;
    // Restarts `aes` for `segment`; false when the index is past the counter.
    bool keySegment(AvAesRecord& aes, std::uint64_t segment) const;
    // Keys a cipher for runs of whole segments.
    bool keyCipher(AvSegmentCipher& cipher, const AvAesRecord& aes) const;

    // A share's name bytes as the file stores them, and back.
    void scrambleName(std::uint8_t* bytes, std::size_t length) const;
    void unscrambleName(std::uint8_t* bytes, std::size_t length) const;

private:
    std::uint8_t m_version;
};
