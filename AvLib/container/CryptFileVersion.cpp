/*
 * Applies the per-version rules of the container format: limits on segment indexes, keying an AES
 * record or a cipher for a segment, and rotation of share name fields. Each method first asks
 * countsSegments() or scramblesNames(); for version 1 a method passes its input through unchanged.
 */
#include "container/CryptFileVersion.h"

#include "container/CryptFileRecords.h"

#include <algorithm>

bool CryptFileVersion::isNewerThanSupported() const
{
    return m_version > CryptFilePacket::CurrentVersion;
}

// With a counter, count is cut to the indexes left up to MaxSegmentIndex: first = MaxSegmentIndex
// - 1 and count 5 give 2.
std::size_t CryptFileVersion::segmentsWithinCounter(std::uint64_t first, std::size_t count) const
{
    if (!countsSegments())
        return count;
    if (first > AvSegmentCipher::MaxSegmentIndex)
        return 0;
    return std::size_t(std::min<std::uint64_t>(count, AvSegmentCipher::MaxSegmentIndex - first + 1));
}

bool CryptFileVersion::keySegment(AvAesRecord& aes, std::uint64_t segment) const
{
    if (countsSegments()) {
        if (segment > AvSegmentCipher::MaxSegmentIndex)
            return false; // the counter would repeat an earlier segment's keystream
        // Writes the low 32 bits of the index into IV bytes 6 to 9, least significant first,
        // before the keystream restarts.
        for (int i = 0; i < 4; ++i)
            aes.iv[6 + i] = CryptoPP::byte(segment >> (8 * i));
    }
    ResetAes(aes, kAesKeepIv);
    return true;
}

bool CryptFileVersion::keyCipher(AvSegmentCipher& cipher, const AvAesRecord& aes) const
{
    return cipher.setKey(aes, countsSegments());
}

void CryptFileVersion::scrambleName(std::uint8_t* bytes, std::size_t length) const
{
    if (scramblesNames())
        RotateBitsRight(bytes, std::uint32_t(length));
}

void CryptFileVersion::unscrambleName(std::uint8_t* bytes, std::size_t length) const
{
    if (scramblesNames())
        RotateBitsLeft(bytes, std::uint32_t(length));
}
