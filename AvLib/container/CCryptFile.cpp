/*
 * Implements the container object by routing each call to its three parts: the header area reads
 * and writes the packets and the share list, the data stream encrypts and decrypts the contents,
 * and the access object holds the file key. Opening moves an already opened stream into the
 * object. A new container gets a fresh key and an empty header area, while an existing one is read
 * and its data stream attached at the parsed data offset and size. Writes put the headers down
 * first and then report growth back to the header area. Flush waits for pending segment writes
 * before it writes the headers.
 */
#include "container/CCryptFile.h"

#include "container/CCryptFileCodes.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>
#include <utility>

namespace Code = CryptFileCode;

// ---- opening and closing ------------------------------------------------------------------

CCryptFile::CCryptFile(const std::string& filePath, int kind, int flags, std::uint32_t& result)
    : CCryptFile(filePath, kind, flags, result, AvKeySource::defaultSource())
{
}

// m_area and m_data keep references to the `stream` member, which is declared before them and so
// already exists; open() later moves the opened file into it, so both see the file without being
// rebuilt.
CCryptFile::CCryptFile(const std::string& filePath, int kind, int flags, std::uint32_t& result, AvKeySource& keys)
    : path(filePath)
    , openKind(kind)
    , m_access(keys)
    , m_area(stream, path, m_access, (flags & QuietBrokenShares) != 0)
    , m_data(stream, m_access, kind != ReadOnly)
{
    try {
        CryptFileStream file;
        // An invalid kind opens nothing (open() refuses it).
        if (kind == Create || kind == ReadOnly || kind == Update)
            file.open(path, streamMode(kind));
        result = open(kind, std::move(file));
    } catch (const std::bad_alloc&) {
        // Only allocation failures from opening the stream end up here, since open() catches its
        // own.
        result = Code::OutOfMemory;
    }
}

CCryptFile::CCryptFile(
    CryptFileStream file, const std::string& name, int kind, int flags, std::uint32_t& result, AvKeySource& keys)
    : path(name)
    , openKind(kind)
    , m_access(keys)
    , m_area(stream, path, m_access, (flags & QuietBrokenShares) != 0)
    , m_data(stream, m_access, kind != ReadOnly)
{
    result = open(kind, std::move(file));
}

CCryptFile::~CCryptFile()
{
    // An unopened container has nothing to write. Close's result is dropped because a destructor
    // cannot report it. Flush returns before settling writes on a read-only container, so the
    // helper thread is waited for again here before the stream closes under it.
    if (stream.isOpen()) {
        Close(false);
        m_data.settleWrites();
        stream.close();
    }
}

// Any kind other than Create or Update maps to ReadOnly; the constructor calls this only for the
// three valid kinds.
CryptFileStream::Mode CCryptFile::streamMode(int kind)
{
    switch (kind) {
    case Create:
        return CryptFileStream::Mode::Create;
    case Update:
        return CryptFileStream::Mode::Update;
    default:
        return CryptFileStream::Mode::ReadOnly;
    }
}

std::uint32_t CCryptFile::open(int kind, CryptFileStream file)
{
    try {
        if (kind != Create && kind != ReadOnly && kind != Update)
            return Code::BadArgument;
        if (!file.isOpen())
            return Code::OpenFailed;
        // The move replaces the member's contents, so the references held by m_area and m_data now
        // reach the opened file.
        stream = std::move(file);
        if (kind == Create) {
            m_access.createKey();
            m_area.startNew();
            return Code::Ok;
        }
        // The read code is returned even when it is a note or a failure. The data stream is
        // attached only when the data header packet was parsed; otherwise it stays unattached.
        const std::uint32_t code = m_area.read();
        if (m_area.parsedFlags() & ParsedDataHeader) {
            const CryptDataHeader& dataHeader = m_area.dataHeader();
            m_data.attach(
                m_area.format(), m_area.dataStart(), m_area.dataSize(), dataHeader.padCount, dataHeader.segmentSize());
        }
        return code;
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
}

std::uint32_t CCryptFile::Close(bool markAllDirty)
{
    // Marking everything dirty makes the following Flush rewrite every part, not just the changed
    // ones.
    if (markAllDirty)
        m_area.markAllDirty();
    return Flush(DirtyAll);
}

std::uint32_t CCryptFile::Truncate(std::uint64_t)
{
    return Code::ShrinkNotSupported;
}

std::uint32_t CCryptFile::Flush(std::uint32_t flags)
{
    if (openKind == ReadOnly)
        return Code::FlushReadOnly;
    // Headers describing data that did not reach the file must not be written.
    if (const std::uint32_t code = m_data.settleWrites(); code != Code::Ok)
        return code;
    // Writing the header area fixes where the data starts (on the first flush of a new container),
    // so the data stream's start offset is refreshed afterwards, whatever code the write returned.
    const std::uint32_t code = m_area.write(flags);
    m_data.setDataStart(m_area.dataStart());
    return code;
}

// ---- contents -----------------------------------------------------------------------------

std::uint32_t CCryptFile::checkFileKeyAccess() const
{
    // The checks run in this order, and each gives its own code: no shares at all, no share opened
    // by this account, then the key source no longer holding the file key.
    if (m_area.shares().empty())
        return Code::NoShares;
    if (!m_access.opened())
        return Code::NoFileKeyAccess;
    if (!m_access.stillHeld())
        return Code::FileKeyNotInRing;
    return Code::Ok;
}

void CCryptFile::noteDataGrowth()
{
    // Only when the data stream reports growth are the new size and pad count passed to the header
    // area, so the data header written later describes them.
    if (m_data.takeGrowth())
        m_area.setDataEnd(m_data.dataSize(), m_data.padCount());
}

std::uint32_t CCryptFile::Read(void* buffer, std::size_t length, std::size_t& count)
{
    count = 0;
    if (!stream.isOpen() || stream.failed())
        return Code::StreamFailedBeforeRead;
    if (const std::uint32_t code = checkFileKeyAccess(); code != Code::Ok)
        return code;
    return m_data.read(buffer, length, count);
}

std::uint32_t CCryptFile::Write(const void* data, std::size_t length, std::size_t& written)
{
    written = 0;
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    // OFB keystreams depend only on the file key and the segment number: new
    // data under the old key would give away old and new content alike.
    if (openKind == Update)
        return Code::ContentUnderOldKey;
    // After a failed background write, every later Write returns that failure from settleWrites
    // without touching the file.
    if (m_data.writeBehindFailed())
        return m_data.settleWrites();
    if (!stream.isOpen() || stream.failed())
        return Code::StreamFailedBeforeWrite;
    if (const std::uint32_t code = checkFileKeyAccess(); code != Code::Ok)
        return code;
    stream.clearState();

    // The data starts where the header area ends, so the headers go first.
    if (m_area.dirtyFlags() != 0 && m_area.dataStart() == 0) {
        const std::uint32_t code = Flush(FlushHeadersOnly);
        if (Code::isFailure(code))
            return code;
    }
    const std::uint32_t code = m_data.write(data, length, written);
    noteDataGrowth();
    return code;
}

void CCryptFile::setWriteBehind(bool on)
{
    m_data.setWriteBehind(on);
}

std::uint32_t CCryptFile::Seek(std::int64_t offset, int origin)
{
    return m_data.seek(offset, origin);
}

std::uint32_t CCryptFile::Tell(std::uint64_t& position) const
{
    position = 0;
    if (!stream.isOpen())
        return Code::StreamNotOpen;
    position = m_data.tell();
    return Code::Ok;
}

std::uint32_t CCryptFile::SetSize(std::uint64_t size)
{
    if (!stream.isOpen())
        return Code::StreamNotOpen;
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    if (size < m_data.dataSize())
        return Truncate(size);
    if (size == m_data.dataSize())
        return Code::Ok;
    // Growth reuses Write's zero filling: extendTo sets the target, the zero-length Write fills up
    // to it with zero bytes, and the mark puts the caller's position back. For a container opened
    // for update, Write refuses, so SetSize returns that code.
    const CryptFileDataStream::Mark saved = m_data.mark();
    m_data.extendTo(size);
    std::size_t written = 0;
    const std::uint8_t nothing = 0;
    const std::uint32_t code = Write(&nothing, 0, written);
    m_data.restore(saved);
    if (Code::isFailure(code))
        return code;
    // A Write that succeeded but stopped short of the target is reported as incomplete.
    return m_data.dataSize() == size ? Code::Ok : Code::ResizeIncomplete;
}

std::uint32_t CCryptFile::GetDataSize(std::uint64_t& size) const
{
    size = 0;
    if (!stream.isOpen())
        return Code::StreamNotOpenForSize;
    size = m_data.dataSize();
    return Code::Ok;
}

std::uint32_t CCryptFile::SetOriginalName(const std::string& name)
{
    if (openKind != Create)
        return Code::BadArgument;
    return m_area.setOriginalName(name);
}

std::uint32_t CCryptFile::CanDecrypt() const
{
    return m_area.canDecrypt();
}

std::uint32_t CCryptFile::PlainName(std::string& plainPath) const
{
    // The last 5 characters are dropped without checking that they are ".avlt". For example,
    // "docs/a.txt.avlt" gives "docs/a.txt", and a path of 5 or fewer characters gives an empty
    // name.
    plainPath = path.size() > 5 ? path.substr(0, path.size() - 5) : std::string();
    return Code::Ok;
}

// ---- recognition --------------------------------------------------------------------------

bool CCryptFile::IsCryptFileName(const std::string& filePath)
{
    static constexpr std::string_view extension = ".avlt";
    if (filePath.size() < extension.size())
        return false;
    std::string ending = filePath.substr(filePath.size() - extension.size());
    // Only the ending is lower-cased, so "Report.AVLT" also matches.
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ending == extension;
}

std::uint32_t CCryptFile::CheckFileSignature(const std::string& filePath)
{
    CryptFileStream file;
    if (!file.open(filePath, CryptFileStream::Mode::ReadOnly))
        return Code::OpenFailed;
    return CryptFileHeaderArea::checkSignature(file, filePath);
}

std::uint32_t CCryptFile::CheckFileSignature(CryptFileStream& file, const std::string& name)
{
    return CryptFileHeaderArea::checkSignature(file, name);
}

std::uint32_t CCryptFile::CheckSignature()
{
    // Pending background writes are waited for first, so the signature is read while no helper
    // thread is writing to the stream; their result is ignored here.
    m_data.settleWrites();
    return CryptFileHeaderArea::checkSignature(stream, path);
}

// ---- shares -------------------------------------------------------------------------------

std::uint32_t CCryptFile::AddShare(std::uint64_t keyId, const std::string& userName)
{
    // Share changes are allowed for Create and Update alike; only a read-only container refuses
    // them.
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    return m_area.addShare(keyId, userName);
}

std::uint32_t CCryptFile::RemoveShare(std::uint64_t keyId)
{
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    return m_area.removeShare(keyId);
}

std::uint32_t CCryptFile::SetShareName(std::uint64_t keyId, const std::string& userName)
{
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    return m_area.setShareName(keyId, userName);
}

std::uint32_t CCryptFile::ShareName(std::size_t index, std::string& userName) const
{
    // The index counts list entries, free slots included, while GetShares skips free slots, so
    // positions in one need not match the other.
    return m_area.shareName(index, userName);
}

std::uint32_t CCryptFile::GetShares(ShareNameList& shares) const
{
    return m_area.getShares(shares);
}

std::uint32_t CCryptFile::SetShares(const ShareNameList& wanted)
{
    if (openKind == ReadOnly)
        return Code::ReadOnly;
    return m_area.setShares(wanted);
}
