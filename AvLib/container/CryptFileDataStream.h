#pragma once

// CryptFileDataStream: a container's contents as a plain byte stream. The
// data is cut into segments of the data header's size, each encrypted on its
// own with the file key (AES-256 in OFB mode), keyed as the format version
// says (CryptFileVersion), and padded to a whole cipher block at the end of
// the data. Pieces of one segment are read by decrypting the segment up to
// them, and written by decrypting it, merging and encrypting it again; runs
// of whole segments are keyed once and moved with one read or write, split
// over a helper thread when long, and with write-behind on they reach the
// file while the caller goes on. The stream knows where the data starts and
// ends; the data header that records it belongs to the header area, which
// learns of a new end through takeGrowth(). Whether the file key may be used
// at all is checked by the caller before reading or writing.

#include "container/CryptFileAccess.h"
#include "container/CryptFileStream.h"
#include "container/CryptFileVersion.h"
#include "crypto/AvSegmentCipher.h"

#include <cryptopp/secblock.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class CryptFileWorker;

class CryptFileDataStream
{
public:
    // Seek origins.
    static constexpr int FromStart = 0;
    static constexpr int FromCurrent = 1;
    static constexpr int FromEnd = 2;

    // `growable`: a seek past the end is remembered and reached by the next write.
    CryptFileDataStream(CryptFileStream& stream, CryptFileAccess& access, bool growable);
    ~CryptFileDataStream();
    CryptFileDataStream(const CryptFileDataStream&) = delete;
    CryptFileDataStream& operator=(const CryptFileDataStream&) = delete;

    // Where the data lies, from the headers read: the plain position goes to 0.
    void attach(const CryptFileVersion& format, std::uint64_t dataStart, std::uint64_t dataSize, std::uint8_t padCount,
        std::uint32_t segmentSize);
    // The headers were written: the data starts after them.
    void setDataStart(std::uint64_t dataStart) { m_dataStart = dataStart; }
    std::uint64_t dataStart() const { return m_dataStart; }
    std::uint64_t dataSize() const { return m_dataSize; }
    std::uint8_t padCount() const { return m_padCount; }
    // Whether the data grew since the last call.
    bool takeGrowth() { return std::exchange(m_grown, false); }

    // Decrypts up to `length` bytes from the position.
    std::uint32_t read(void* buffer, std::size_t length, std::size_t& count);
    // Encrypts `length` bytes at the position, after zeros up to a target remembered beyond the end.
    std::uint32_t write(const void* data, std::size_t length, std::size_t& written);
    std::uint32_t seek(std::int64_t offset, int origin);
    // The plain position, a remembered target beyond the end included.
    std::uint64_t tell() const { return m_pendingSize > m_dataSize ? m_pendingSize : m_position; }

    // Position and remembered target, to put back after growing the data.
    struct Mark
    {
        std::uint64_t position;
        std::uint64_t pending;
    };
    Mark mark() const { return { m_position, m_pendingSize }; }
    void restore(const Mark& mark);
    // Remembers `size` as the target the next write fills up to.
    void extendTo(std::uint64_t size) { m_pendingSize = size; }

    void setWriteBehind(bool on);
    void setSplitRuns(bool on) { m_splitRuns = on; }
    bool writeBehindFailed() const { return m_writeBehindFailed; }
    // Waits for a write still under way; its failure is returned from then on.
    std::uint32_t settleWrites();

private:
    bool cryptSegment(std::uint64_t segment, std::uint8_t* buffer, std::size_t length);
    std::uint32_t readSegmentPiece(std::uint8_t* target, std::size_t wanted, std::size_t& delivered);
    std::uint32_t loadSegment(std::uint64_t segment, std::uint8_t* buffer, std::size_t held);
    std::uint32_t writeSegmentPiece(const std::uint8_t* data, std::size_t length, std::size_t& written);
    std::uint32_t fillPendingGap();
    std::uint32_t writePieces(const std::uint8_t* data, std::size_t length, std::size_t& written);
    void grow(std::uint64_t end, std::uint8_t padCount);

    // Runs of whole segments: keyed once, encrypted together, moved with one
    // read or write per thread.
    using SegmentRun = std::function<void(std::size_t begin, std::size_t count, const AvSegmentCipher& cipher)>;
    bool keySegmentCipher(AvSegmentCipher& cipher) const;
    void forSegmentRuns(std::size_t count, const SegmentRun& run);
    std::uint32_t writeWholeSegments(const std::uint8_t* data, std::size_t length, std::size_t& written);
    std::uint32_t readWholeSegments(std::uint8_t* target, std::size_t length, std::size_t& delivered);
    std::uint32_t storeWholeSegments(std::uint64_t offset, std::size_t bytes);

    CryptFileStream& m_stream;
    CryptFileAccess& m_access;
    bool m_growable;
    CryptFileVersion m_format;
    std::uint32_t m_segmentSize;
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_dataSize = 0;
    std::uint8_t m_padCount = 0;
    bool m_grown = false;
    std::uint64_t m_pendingSize = 0;
    std::uint64_t m_position = 0; // plain position, relative to the data start

    CryptoPP::SecByteBlock m_segment; // scratch for one segment's plain text
    CryptoPP::SecByteBlock m_cipherText; // whole segments on their way to the file
    AvSegmentCipher m_cipher;
    AvSegmentCipher m_helperCipher;
    std::unique_ptr<CryptFileWorker> m_worker; // started by the first large read or write
    bool m_writeBehind = false;
    bool m_splitRuns = true;
    // Whole segments the writer thread is putting into the file: one run
    // being written and the next one waiting, so that it never idles.
    std::array<CryptoPP::SecByteBlock, 2> m_writingText;
    std::size_t m_nextWriting = 0;
    std::unique_ptr<CryptFileWorker> m_writer; // started by the first write behind
    std::atomic<bool> m_writeBehindFailed = false;
};
