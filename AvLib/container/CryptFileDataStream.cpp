#include "container/CryptFileDataStream.h"

#include "container/CCryptFileCodes.h"
#include "container/CryptFileRecords.h"
#include "container/CryptFileWorker.h"
#include "crypto/AvEncrypt.h"
#include "crypto/SecureString.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

using namespace CryptFilePacket;
namespace Code = CryptFileCode;

namespace {

constexpr std::size_t ReadPieceLimit = 4096;
// Whole segments encrypted and written per run (the file tools' chunk size).
constexpr std::size_t WriteRunBytes = 512 * 1024;
// Runs at least this long are shared with the helper thread; shorter ones
// would spend more on handing over than they gain.
constexpr std::size_t ParallelRunBytes = 256 * 1024;

std::uint64_t roundUpToBlock(std::uint64_t value)
{
    return (value + CipherBlock - 1) / CipherBlock * CipherBlock;
}

std::uint8_t padFor(std::uint64_t end)
{
    return std::uint8_t((CipherBlock - end % CipherBlock) % CipherBlock);
}

void wipe(void* buffer, std::size_t length)
{
    if (length > 0)
        AvSecurity::secureWipe(buffer, length);
}

} // namespace

CryptFileDataStream::CryptFileDataStream(CryptFileStream& stream, CryptFileAccess& access, bool growable)
    : m_stream(stream)
    , m_access(access)
    , m_growable(growable)
    , m_format(CurrentVersion)
    , m_segmentSize(CryptDataHeader().segmentSize())
{
    m_segment.New(m_segmentSize);
}

CryptFileDataStream::~CryptFileDataStream() = default;

void CryptFileDataStream::attach(const CryptFileVersion& format, std::uint64_t dataStart, std::uint64_t dataSize,
    std::uint8_t padCount, std::uint32_t segmentSize)
{
    m_format = format;
    m_dataStart = dataStart;
    m_dataSize = dataSize;
    m_padCount = padCount;
    m_position = 0;
    if (segmentSize != m_segmentSize) {
        m_segmentSize = segmentSize;
        m_segment.New(segmentSize);
    }
}

// The one place that keys a single segment, as the format version says.
bool CryptFileDataStream::cryptSegment(std::uint64_t segment, std::uint8_t* buffer, std::size_t length)
{
    AvKeyAES* key = m_access.key();
    if (!key || !key->aes.hasKey())
        return false;
    return m_format.keySegment(key->aes, segment) && ProcessAes(key->aes, buffer, std::uint32_t(length));
}

// ---- reading ------------------------------------------------------------------------------

std::uint32_t CryptFileDataStream::read(void* buffer, std::size_t length, std::size_t& count)
{
    count = 0;
    if (!buffer && length > 0)
        return Code::BadArgument;
    if (const std::uint32_t code = settleWrites(); code != Code::Ok)
        return code;
    m_stream.clearState();

    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t code = Code::Ok;
    try {
        while (count < length) {
            std::size_t delivered = 0;
            code = Code::Ok;
            if (m_position % m_segmentSize == 0 && length - count >= m_segmentSize)
                code = readWholeSegments(bytes + count, length - count, delivered);
            if (delivered == 0 && code == Code::Ok)
                code = readSegmentPiece(bytes + count, std::min(length - count, ReadPieceLimit), delivered);
            count += delivered;
            if (delivered == 0 || Code::lowBits(code) != 0)
                break;
        }
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
    return code;
}

// Delivers at most the rest of the current segment.
std::uint32_t CryptFileDataStream::readSegmentPiece(std::uint8_t* target, std::size_t wanted, std::size_t& delivered)
{
    delivered = 0;
    if (m_dataSize == 0)
        return Code::EndOfData;
    const std::uint64_t segmentSize = m_segmentSize;
    const std::uint64_t segment = m_position / segmentSize;
    const std::uint64_t offset = m_position % segmentSize;
    const std::uint64_t segmentStart = segment * segmentSize;
    const std::uint64_t held = segmentStart >= m_dataSize ? 0 : std::min(segmentSize, m_dataSize - segmentStart);
    if (offset >= held)
        return Code::EndOfData;
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(held - offset, wanted));

    // Aligned pieces are decrypted in the caller's buffer; others go through
    // the scratch buffer from the segment's start, where its keystream begins.
    const bool direct = offset == 0 && piece % CipherBlock == 0;
    std::uint8_t* work = direct ? target : m_segment.data();
    const std::size_t toRead = direct ? piece : std::size_t(roundUpToBlock(offset + piece));
    const std::size_t got = m_stream.readAt(m_dataStart + segmentStart, work, toRead);
    if (m_stream.failed()) {
        wipe(work, toRead);
        return Code::StreamFailedBeforeRead;
    }
    if (!cryptSegment(segment, work, got)) {
        wipe(work, toRead);
        return segment > AvSegmentCipher::MaxSegmentIndex ? Code::CorruptSize : Code::FileKeyNotInRing;
    }
    // A file shorter than its data header claims ends the data early.
    const std::size_t available = got > offset ? std::min<std::size_t>(got - offset, piece) : 0;
    if (!direct) {
        std::memcpy(target, work + offset, available);
        wipe(work, toRead);
    }
    m_position += available;
    delivered = available;
    if (available < piece || m_position == m_dataSize)
        return Code::EndOfData;
    return Code::Ok;
}

// ---- writing ------------------------------------------------------------------------------

std::uint32_t CryptFileDataStream::write(const void* data, std::size_t length, std::size_t& written)
{
    written = 0;
    try {
        if (m_pendingSize > m_dataSize) {
            if (const std::uint32_t code = fillPendingGap(); code != Code::Ok)
                return code;
        }
        if (!data && length > 0)
            return Code::BadArgument;
        return writePieces(static_cast<const std::uint8_t*>(data), length, written);
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
}

std::uint32_t CryptFileDataStream::writePieces(const std::uint8_t* data, std::size_t length, std::size_t& written)
{
    std::uint32_t code = Code::Ok;
    while (written < length) {
        std::size_t piece = 0;
        code = Code::Ok;
        if (m_position % m_segmentSize == 0 && length - written >= m_segmentSize)
            code = writeWholeSegments(data + written, length - written, piece);
        // The one-segment writer reads the segment back from the file.
        if (piece == 0 && code == Code::Ok)
            code = settleWrites();
        if (piece == 0 && code == Code::Ok)
            code = writeSegmentPiece(data + written, length - written, piece);
        written += piece;
        if (piece == 0 || code != Code::Ok)
            break;
    }
    return code;
}

std::uint32_t CryptFileDataStream::fillPendingGap()
{
    const std::uint64_t target = m_pendingSize;
    const std::vector<std::uint8_t> zeros(m_segmentSize, 0);
    m_position = m_dataSize;
    while (m_dataSize < target) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(target - m_dataSize, zeros.size()));
        std::size_t written = 0;
        const std::uint32_t code = writePieces(zeros.data(), chunk, written);
        if (code != Code::Ok)
            return code;
    }
    m_pendingSize = 0;
    m_position = target;
    return Code::Ok;
}

// Reads and decrypts the `held` plain bytes of a segment (with their padding)
// into `buffer`; the padding is zeroed.
std::uint32_t CryptFileDataStream::loadSegment(std::uint64_t segment, std::uint8_t* buffer, std::size_t held)
{
    const std::size_t content = std::size_t(roundUpToBlock(held));
    const std::uint64_t segmentStart = segment * m_segmentSize;
    const std::size_t got = m_stream.readAt(m_dataStart + segmentStart, buffer, content);
    if (m_stream.failed())
        return Code::StreamFailedBeforeRead;
    if (got < held)
        return Code::SegmentWrite; // the file ends inside its own data
    if (!cryptSegment(segment, buffer, got))
        return Code::SegmentWrite;
    std::memset(buffer + held, 0, content - held);
    return Code::Ok;
}

// Writes one piece that never crosses a segment boundary: the segment's old
// contents are decrypted, merged with the new bytes, encrypted and written back.
std::uint32_t CryptFileDataStream::writeSegmentPiece(const std::uint8_t* data, std::size_t length, std::size_t& written)
{
    written = 0;
    const std::uint64_t segmentSize = m_segmentSize;
    const std::uint64_t segment = m_position / segmentSize;
    const std::size_t offset = std::size_t(m_position % segmentSize);
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(length, segmentSize - offset));
    const std::uint64_t segmentStart = segment * segmentSize;
    const std::size_t held =
        segmentStart >= m_dataSize ? 0 : std::size_t(std::min<std::uint64_t>(segmentSize, m_dataSize - segmentStart));
    const std::size_t end = offset + piece;
    const std::size_t content = std::size_t(std::max(roundUpToBlock(held), roundUpToBlock(end)));

    std::uint8_t* buffer = m_segment.data();
    if (held > 0) {
        if (const std::uint32_t code = loadSegment(segment, buffer, held); code != Code::Ok) {
            wipe(buffer, segmentSize);
            return code;
        }
    }
    if (offset > held)
        std::memset(buffer + held, 0, offset - held);
    std::memcpy(buffer + offset, data, piece);
    const std::size_t plainEnd = std::max(held, end);
    std::memset(buffer + plainEnd, 0, content - plainEnd);

    const bool encrypted = cryptSegment(segment, buffer, content);
    const bool stored = encrypted && m_stream.writeAt(m_dataStart + segmentStart, buffer, content);
    wipe(buffer, content);
    if (!stored)
        return Code::SegmentWrite;

    m_position = segmentStart + end;
    written = piece;
    if (m_position > m_dataSize)
        grow(m_position, padFor(end));
    return Code::Ok;
}

void CryptFileDataStream::grow(std::uint64_t end, std::uint8_t padCount)
{
    m_dataSize = end;
    m_padCount = padCount;
    m_grown = true;
}

// ---- runs of whole segments ---------------------------------------------------------------

bool CryptFileDataStream::keySegmentCipher(AvSegmentCipher& cipher) const
{
    const AvKeyAES* key = m_access.key();
    return key && m_format.keyCipher(cipher, key->aes);
}

// Calls `run` for the segments [0, count): a long run is split in two halves,
// the second on the helper thread with its own cipher, the first here.
void CryptFileDataStream::forSegmentRuns(std::size_t count, const SegmentRun& run)
{
    const bool split =
        m_splitRuns && count >= 2 && count * m_segmentSize >= ParallelRunBytes && CryptFileWorker::usableCpus() > 1;
    if (!split || !keySegmentCipher(m_helperCipher)) {
        run(0, count, m_cipher);
        return;
    }
    if (!m_worker)
        m_worker = std::make_unique<CryptFileWorker>();
    const std::size_t half = count / 2;
    m_worker->run([&] { run(half, count - half, m_helperCipher); });
    run(0, half, m_cipher);
    m_worker->wait();
}

// Whole segments replace what they held, so nothing is read back: the new
// plain text is encrypted into the staging buffer (by two threads when the
// run is long) and written in one go. The bytes are those the one-segment
// writer would produce. Delivers nothing (and leaves the work to that writer)
// when no whole segment can be done here.
std::uint32_t CryptFileDataStream::writeWholeSegments(
    const std::uint8_t* data, std::size_t length, std::size_t& written)
{
    written = 0;
    const std::size_t segmentSize = m_segmentSize;
    const std::uint64_t first = m_position / segmentSize;
    const std::size_t perRun = std::max<std::size_t>(1, WriteRunBytes / segmentSize);
    // Segments past the 32-bit counter are left to the one-segment writer, which refuses them.
    const std::size_t count = m_format.segmentsWithinCounter(first, std::min(length / segmentSize, perRun));
    if (count == 0 || !keySegmentCipher(m_cipher))
        return Code::Ok;
    const std::size_t bytes = count * segmentSize;
    if (m_cipherText.size() < bytes)
        m_cipherText.New(bytes);

    // One write for the whole run: writes to one file take turns in the
    // kernel anyway, and a second writer would only wait for the first.
    std::atomic<bool> encrypted = true;
    forSegmentRuns(count, [&](std::size_t begin, std::size_t runCount, const AvSegmentCipher& cipher) {
        const std::size_t offset = begin * segmentSize;
        if (!cipher.cryptSegments(first + begin, runCount, segmentSize, data + offset, m_cipherText.data() + offset))
            encrypted = false;
    });
    if (!encrypted)
        return Code::SegmentWrite;
    if (const std::uint32_t code = storeWholeSegments(m_dataStart + first * segmentSize, bytes); code != Code::Ok)
        return code;

    m_position = (first + count) * segmentSize;
    written = bytes;
    if (m_position > m_dataSize)
        grow(m_position, 0);
    return Code::Ok;
}

// Puts the encrypted run into the file, or (writing behind) queues it for the
// writer thread behind at most one other run.
std::uint32_t CryptFileDataStream::storeWholeSegments(std::uint64_t offset, std::size_t bytes)
{
    if (!m_writeBehind)
        return m_stream.writeAt(offset, m_cipherText.data(), bytes) ? Code::Ok : Code::SegmentWrite;
    if (m_writeBehindFailed)
        return settleWrites();
    if (!m_writer)
        m_writer = std::make_unique<CryptFileWorker>();
    // With at most one run left queued or being written, the other buffer is free.
    m_writer->waitForRoom(m_writingText.size());
    CryptoPP::SecByteBlock& text = m_writingText[m_nextWriting];
    m_nextWriting = (m_nextWriting + 1) % m_writingText.size();
    text.swap(m_cipherText);
    m_writer->run([this, offset, bytes, &text] {
        if (!m_stream.writeAt(offset, text.data(), bytes))
            m_writeBehindFailed = true;
    });
    return Code::Ok;
}

std::uint32_t CryptFileDataStream::settleWrites()
{
    if (m_writer)
        m_writer->wait();
    return m_writeBehindFailed ? Code::SegmentWrite : Code::Ok;
}

void CryptFileDataStream::setWriteBehind(bool on)
{
    if (!on)
        settleWrites();
    m_writeBehind = on;
}

// Reads whole segments that lie completely inside the data straight into the
// caller's buffer and decrypts them there. A file that ends early delivers the
// whole segments it holds; the one-segment reader then deals with the rest.
std::uint32_t CryptFileDataStream::readWholeSegments(std::uint8_t* target, std::size_t length, std::size_t& delivered)
{
    delivered = 0;
    const std::size_t segmentSize = m_segmentSize;
    const std::uint64_t first = m_position / segmentSize;
    const std::uint64_t fullSegments = m_dataSize / segmentSize;
    if (first >= fullSegments)
        return Code::Ok;
    const std::size_t count = m_format.segmentsWithinCounter(
        first, std::size_t(std::min<std::uint64_t>(length / segmentSize, fullSegments - first)));
    if (count == 0 || !keySegmentCipher(m_cipher))
        return Code::Ok;

    // Whole segments found by the run starting at 0 and by the one after it.
    std::array<std::size_t, 2> found = { 0, 0 };
    std::atomic<bool> decrypted = true;
    std::size_t secondBegin = count;
    forSegmentRuns(count, [&](std::size_t begin, std::size_t runCount, const AvSegmentCipher& cipher) {
        const std::size_t offset = begin * segmentSize;
        const std::size_t got =
            m_stream.readAt(m_dataStart + first * segmentSize + offset, target + offset, runCount * segmentSize);
        const std::size_t whole = got / segmentSize;
        if (!cipher.cryptSegments(first + begin, whole, segmentSize, target + offset, target + offset))
            decrypted = false;
        found[begin == 0 ? 0 : 1] = whole;
        if (begin != 0)
            secondBegin = begin;
    });
    if (m_stream.failed() || !decrypted) {
        wipe(target, count * segmentSize);
        return m_stream.failed() ? Code::StreamFailedBeforeRead : Code::FileKeyNotInRing;
    }
    const std::size_t segments = found[0] < secondBegin ? found[0] : found[0] + found[1];
    delivered = segments * segmentSize;
    m_position += delivered;
    return m_position == m_dataSize ? Code::EndOfData : Code::Ok;
}

// ---- position -----------------------------------------------------------------------------

std::uint32_t CryptFileDataStream::seek(std::int64_t offset, int origin)
{
    if (!m_stream.isOpen())
        return Code::StreamNotOpen;
    if (m_dataStart == 0)
        return Code::SeekBeforeDataStart;
    std::uint64_t base = 0;
    switch (origin) {
    case FromStart:
        break;
    case FromCurrent:
        base = tell();
        break;
    case FromEnd:
        base = m_dataSize;
        break;
    default:
        return Code::BadArgument;
    }
    if (offset < 0 && std::uint64_t(-(offset + 1)) >= base)
        return Code::BadArgument;
    if (offset > 0 && std::uint64_t(offset) > std::numeric_limits<std::uint64_t>::max() - base)
        return Code::BadArgument;
    const std::uint64_t target = offset < 0 ? base - (std::uint64_t(-(offset + 1)) + 1) : base + std::uint64_t(offset);
    m_pendingSize = 0;
    if (target > m_dataSize) {
        if (m_growable)
            m_pendingSize = target;
        m_position = m_dataSize;
        return Code::Ok;
    }
    m_position = target;
    return Code::Ok;
}

void CryptFileDataStream::restore(const Mark& mark)
{
    m_position = std::min(mark.position, m_dataSize);
    m_pendingSize = mark.pending > m_dataSize ? mark.pending : 0;
}
