/*
 * Reads and writes the packets around a container's encrypted data: info, header, optional file
 * name, shares, and the data header. read() takes packets one tag at a time until the data header,
 * then jumps past the data to read the trailing shares, and finally returns to the data start.
 * Shares met before the header are opened against the file key only once the header names it.
 * write() builds info, header, name, owner share and data header into one buffer, which must match
 * the length of the header area already on disk, and then may rewrite the shares after the data.
 * Share edits only set dirty bits that choose which region the next write() rewrites.
 */
#include "container/CryptFileHeaderArea.h"

#include "container/CCryptFileCodes.h"
#include "container/CryptFilePacketReader.h"
#include "container/CryptFilePacketWriter.h"
#include "crypto/SecureString.h"
#include "log/AvLog.h"
#include "util/AvStrings.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

using namespace CryptFilePacket;
namespace Code = CryptFileCode;

CryptFileHeaderArea::CryptFileHeaderArea(
    CryptFileStream& stream, const std::string& path, CryptFileAccess& access, bool quietBrokenShares)
    : m_stream(stream)
    , m_path(path)
    , m_access(access)
    , m_quietBrokenShares(quietBrokenShares)
{
}

CryptFileHeaderArea::~CryptFileHeaderArea()
{
    // The original name is plain text, so its bytes are overwritten before the string releases
    // them.
    if (!m_fileName.name.empty())
        AvSecurity::secureWipe(m_fileName.name.data(), m_fileName.name.size());
}

void CryptFileHeaderArea::startNew()
{
    // DirtyAll makes the first write() of a new file produce the header area and the trailing
    // shares together.
    m_header.fileKeyId = m_access.fileKeyId();
    m_dirty = DirtyAll;
}

// ---- reading -----------------------------------------------------------------------------

std::uint32_t CryptFileHeaderArea::read()
{
    // Each readPacket consumes one packet. An end of file before any data header comes back as
    // UnexpectedEnd.
    while (!(m_parsed & ParsedDataHeader)) {
        const std::uint32_t code = readPacket();
        if (Code::isFailure(code))
            return code;
    }
    if (const std::uint32_t code = checkNecessaryPackets(); code != Code::Ok)
        return code;

    // Both terms are bounded by checkDataSize, so the sum cannot wrap.
    m_stream.seek(dataEnd());
    // Not strict: reaching the end of the file simply ends the run of trailing shares, because a
    // file may have none.
    const std::uint32_t code = readShareRun(false);
    const std::uint32_t low = Code::lowBits(code);
    if (Code::isFailure(code)) {
        // The two codes are compared by their low bits only. Only a truncated or wrongly sized
        // packet among the trailing shares is tolerated, and it is logged unless quiet; any other
        // failure is returned.
        if (low != Code::lowBits(Code::PacketTruncated) && low != Code::lowBits(Code::CorruptSize))
            return code;
        if (!m_quietBrokenShares) {
            AV_LOG(AvLog::Error) << "It seems the file " << m_path
                                 << " has some broken shares or unrecorded data. This can be solved by copying the "
                                    "file when autovaulting is active.";
        }
    }
    // This leaves the stream at the first data byte for the data stream's reads.
    m_stream.seek(m_dataStart);
    return Code::Ok;
}

// Without a header there is no file key id, and without a share before the data
// there is no owner share to keep in the header area: such a file cannot be
// read or rewritten.
std::uint32_t CryptFileHeaderArea::checkNecessaryPackets() const
{
    if ((m_parsed & ParsedHeader) && (m_parsed & ParsedFirstShares))
        return Code::Ok;
    AV_LOG(AvLog::Error) << "Could not read all necessary data. The Ardentvault file may be corrupted.";
    return Code::MissingPackets;
}

std::uint32_t CryptFileHeaderArea::readPacket()
{
    CryptFilePacketReader reader(m_stream, m_path);
    const std::uint64_t tagPosition = m_stream.position();
    std::uint8_t tag = 0;
    if (m_stream.read(&tag, 1) != 1) {
        // After a short read the stream is moved to its end. An empty file (end 0) gives
        // UnexpectedEnd without an error log.
        const std::uint64_t end = m_stream.size();
        m_stream.seek(end);
        if (end != 0) {
            AV_LOG(AvLog::Error) << "Unexpected end of file while reading packets from " << m_path
                                 << ". This may come from a truncated or corrupted avlt file.";
        }
        return Code::UnexpectedEnd;
    }

    std::uint32_t code = Code::Ok;
    switch (tag) {
    case InfoTag:
        code = reader.readInfo(m_info);
        break;
    case HeaderTag:
        if (m_parsed & ParsedHeader)
            return Code::Ok; // a second header is not consumed
        code = reader.readHeader(m_header);
        if (code == Code::Ok) {
            // The key id must be set before the shares collected so far are offered to the access.
            m_access.setFileKeyId(m_header.fileKeyId);
            m_parsed |= ParsedHeader;
            // Shares met before the header could not be opened yet.
            for (const auto& entry : m_shares)
                openFileKeyFrom(*entry.key);
        }
        break;
    case FileNameTag:
        if (m_parsed & ParsedFileName)
            return Code::Ok;
        code = reader.readFileName(m_fileName, m_header);
        if (code == Code::Ok)
            m_parsed |= ParsedFileName;
        break;
    case ShareTag:
        // The stream is rewound to the tag, so readShareRun reads the tag itself and records every
        // share's tag position. Strict mode treats an end of file inside the run as truncation,
        // since the data must still follow.
        m_stream.seek(tagPosition);
        code = readShareRun(true);
        break;
    case DataTag:
        code = reader.readDataHeader(m_dataHeader);
        if (code == Code::Ok) {
            m_parsed |= ParsedDataHeader;
            // The data starts right after the data header packet, which is also where
            // checkDataSize measures from.
            m_dataStart = m_stream.position();
            code = checkDataSize();
        }
        break;
    default:
        AV_LOG(AvLog::Error) << "Unexpected packet 0x" << std::hex << unsigned(tag) << " at position 0x" << tagPosition
                             << " in file " << m_path;
        return Code::UnknownPacket;
    }
    // Codes that are not failures are reported as Ok to the read() loop.
    return Code::isFailure(code) ? code : Code::Ok;
}

std::uint32_t CryptFileHeaderArea::checkDataSize()
{
    if (!m_stream.isOpen())
        return Code::StreamNotOpenForSize;
    const std::uint64_t length = m_dataHeader.length;
    // For example, with padCount 12, a length of DataHeaderLength + 112 gives a data size of 100.
    const std::uint64_t minimum = DataHeaderLength + m_dataHeader.padCount;
    // A length that would carry the end of the data past 2^64 is as corrupt as one below the minimum.
    const bool tooLarge = length - DataHeaderLength > std::numeric_limits<std::uint64_t>::max() - m_dataStart;
    // The data is padded to a whole cipher block: a larger pad count would
    // cut real bytes off the end of the plain text.
    const bool padTooLarge = m_dataHeader.padCount >= CipherBlock;
    // When length is below DataHeaderLength, the subtraction in tooLarge wraps, but length <
    // minimum already rejects that case.
    if (length < minimum || tooLarge || padTooLarge) {
        AV_LOG(AvLog::Error) << "Corrupt data header (size) detected. Size: " << std::hex << length << " - "
                             << unsigned(m_dataHeader.padCount);
        // The size is zeroed, so no stale size from an earlier header survives a rejection.
        m_dataSize = 0;
        return Code::CorruptSize;
    }
    m_dataSize = length - minimum;
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::readShareRun(bool strict)
{
    CryptFilePacketReader reader(m_stream, m_path);
    // The count from before the run tells the first run of shares apart from later ones when the
    // flags are set below.
    const std::size_t before = m_shares.size();
    for (;;) {
        const std::uint64_t position = m_stream.position();
        std::uint8_t tag = 0;
        if (m_stream.read(&tag, 1) != 1) {
            // In a strict run, the file ends where more packets must follow, so this is a
            // truncation.
            if (strict)
                return reader.truncatedAt("share(1,0)");
            break;
        }
        if (tag != ShareTag) {
            m_stream.seek(position); // the byte belongs to the next packet
            break;
        }
        auto share = std::make_unique<SharedKey>();
        // The first share's failure is always logged; later shares are quiet only when broken
        // shares were asked to be quiet.
        const bool quiet = m_quietBrokenShares && !m_shares.empty();
        const std::uint32_t code = reader.readShare(*share, format(), quiet);
        if (Code::isFailure(code))
            return code;
        openFileKeyFrom(*share);
        // The recorded position is the share's tag offset, which markShareDirty later compares
        // with the data start.
        m_shares.append(std::move(share), position);
    }
    const std::size_t added = m_shares.size() - before;
    if (before == 0 && added > 0)
        m_parsed |= ParsedFirstShares;
    // For example, one share before the data sets ParsedFirstShares; two more after the data then
    // set ParsedMoreShares. A single first run of two shares sets both flags.
    if ((before == 0 && added > 1) || (before > 0 && added > 0))
        m_parsed |= ParsedMoreShares;
    return m_access.settleNoShare() ? Code::NoShareOpened : Code::Ok;
}

// A share can give the file key only once the header has named it.
void CryptFileHeaderArea::openFileKeyFrom(const SharedKey& share)
{
    if (m_parsed & ParsedHeader)
        m_access.openFrom(share);
}

// ---- writing -----------------------------------------------------------------------------

std::uint32_t CryptFileHeaderArea::assembleHeaderArea(std::string& bytes, std::uint64_t& ownerPosition)
{
    CryptFilePacketWriter writer(m_path);
    // The packets are built in file order, and each later step is skipped once one has failed.
    std::uint32_t code = writer.writeInfo(m_info);
    if (code == Code::Ok)
        code = writer.writeHeader(m_header);
    // The name packet goes back exactly when one was read: a flags byte that
    // announces a name the file does not have (or the reverse) must not make
    // the rewritten header area longer or shorter than the one on disk.
    if (code == Code::Ok && (m_parsed & ParsedFileName))
        code = writer.writeFileName(m_fileName);
    // This is taken before the owner share is appended, so it is that share's tag offset in the
    // buffer. Because the buffer is written at offset 0, it is also the share's offset in the
    // file.
    ownerPosition = writer.bytes().size();
    // Index 0 is the owner share; write() makes sure the list is not empty before assembling.
    if (code == Code::Ok)
        code = writer.writeShare(*m_shares[0].key, format());
    if (code == Code::Ok)
        code = writer.writeDataHeader(m_dataHeader);
    if (code == Code::Ok)
        bytes = writer.takeBytes();
    return code;
}

std::uint32_t CryptFileHeaderArea::checkHeaderAreaLength(std::uint64_t length) const
{
    // A data start of 0 means no header area is on disk yet, so any length is allowed. Otherwise a
    // different length would shift or overwrite the data that follows.
    if (m_dataStart != 0 && length != m_dataStart) {
        AV_LOG(AvLog::Error) << "The file " << m_path
                             << " could not be written because the header area would change its length.";
        return Code::HeaderAssembly;
    }
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::write(std::uint32_t flags)
{
    if (m_dirty == 0)
        return Code::NothingDirty;
    if (!m_access.opened())
        return Code::NoFileKeyAccess;
    if (m_shares.empty()) {
        AV_LOG(AvLog::Error) << "An attempt was made to write encrypted data without setting the owner of the file.";
        return Code::NoOwnerShare;
    }
    try {
        std::string bytes;
        std::uint64_t ownerPosition = 0;
        if (const std::uint32_t code = assembleHeaderArea(bytes, ownerPosition); code != Code::Ok)
            return code;
        if (const std::uint32_t code = checkHeaderAreaLength(bytes.size()); code != Code::Ok)
            return code;

        // The stream state is cleared first, so an earlier failure is not mistaken for one of this
        // write.
        m_stream.clearState();
        // failed() is checked as well, since the stream may record a failure that writeAt itself
        // did not report.
        if (!m_stream.writeAt(0, bytes.data(), bytes.size()) || m_stream.failed()) {
            AV_LOG(AvLog::Error) << "A stream error occurred while writing headers for " << m_path;
            return Code::HeaderWrite;
        }
        // For a new file, this is where the data now begins.
        m_dataStart = bytes.size();
        m_shares[0].tags.position = ownerPosition;

        if (flags & DirtyTrailingShares) {
            if (const std::uint32_t code = writeTrailingShares(dataEnd()); code != Code::Ok)
                return code;
            // All dirty bits are cleared only after both the header area and the trailing shares
            // reached the file.
            m_dirty = 0;
        } else {
            // Shares after the data that were not written stay due.
            m_dirty &= DirtyTrailingShares;
        }
    } catch (const std::bad_alloc&) {
        // Allocation failures while building the buffers become a code rather than an exception.
        return Code::OutOfMemory;
    }
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::writeTrailingShares(std::uint64_t position)
{
    CryptFilePacketWriter writer(m_path);
    std::vector<std::uint64_t> positions;
    // The owner share (index 0) is skipped. Each position is the start offset plus the buffer
    // length before that share is appended.
    for (std::size_t i = 1; i < m_shares.size(); ++i) {
        positions.push_back(position + writer.bytes().size());
        if (const std::uint32_t code = writer.writeShare(*m_shares[i].key, format()); code != Code::Ok)
            return code;
    }
    // With no trailing shares, nothing is written and the file is not truncated.
    if (positions.empty())
        return Code::Ok;
    if (!m_stream.writeAt(position, writer.bytes().data(), writer.bytes().size())) {
        AV_LOG(AvLog::Error) << "A stream error occurred while writing headers for " << m_path;
        return Code::HeaderWrite;
    }
    // The shares now end the file. Bytes that followed the old ones (a broken
    // share, unrecorded data) would otherwise be read as shares from now on.
    const std::uint64_t end = position + writer.bytes().size();
    if (m_stream.size() > end && !m_stream.truncate(end)) {
        AV_LOG(AvLog::Error) << "A stream error occurred while writing headers for " << m_path;
        return Code::HeaderWrite;
    }
    // The shares' positions change only after both the write and the truncation succeeded.
    for (std::size_t i = 1; i < m_shares.size(); ++i)
        m_shares[i].tags.position = positions[i - 1];
    return Code::Ok;
}

void CryptFileHeaderArea::setDataEnd(std::uint64_t dataSize, std::uint8_t padCount)
{
    m_dataSize = dataSize;
    m_dataHeader.padCount = padCount;
    // This is the inverse of checkDataSize: dataSize 100 with padCount 12 gives a length of
    // DataHeaderLength + 112.
    m_dataHeader.length = DataHeaderLength + dataSize + padCount;
    m_dirty |= DirtyDataHeader;
}

std::uint32_t CryptFileHeaderArea::setOriginalName(const std::string& name)
{
    // The name packet's length is the name plus 3, so a name of 10 bytes gives 13 and never more
    // than MaxFileNameLength.
    const std::size_t longest = MaxFileNameLength - 3u;
    // A name can only be set before a header area is on disk (data start 0), since adding the
    // packet would change its length.
    if (m_dataStart != 0 || name.empty() || name.size() > longest)
        return Code::BadArgument;
    if (!m_fileName.name.empty())
        AvSecurity::secureWipe(m_fileName.name.data(), m_fileName.name.size());
    m_fileName.name = name;
    m_fileName.length = std::uint16_t(name.size() + 3);
    m_fileName.hasName = true;
    m_header.flags |= HasFileNameFlag;
    m_parsed |= ParsedFileName; // written with the headers, as a name that was read
    m_dirty |= DirtyHeaderArea;
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::canDecrypt() const
{
    // A newer format is refused before any key is looked at.
    if (format().isNewerThanSupported())
        return Code::NewerVersion;
    if (m_access.opened())
        return Code::Ok;
    if (m_access.state() == CryptFileAccess::NoKey)
        return Code::NoFileKeyAccess;
    // The file key is not open yet but may be: it can be decrypted when a share carries the
    // account's key id.
    for (const auto& entry : m_shares) {
        if (entry.key->keyId == m_access.accountKeyId())
            return Code::Ok;
    }
    return Code::NoFileKeyAccess;
}

// ---- signature ---------------------------------------------------------------------------

std::uint32_t CryptFileHeaderArea::checkSignature(CryptFileStream& file, const std::string& filePath)
{
    if (!file.isOpen() || file.failed()) {
        AV_LOG(AvLog::Error) << "The file " << filePath << " could not be read because the file status is invalid.";
        return Code::PacketTruncated;
    }
    // Every return after this point goes through result, which puts the stream back where the
    // caller had it.
    const std::uint64_t saved = file.position();
    CryptFilePacketReader reader(file, filePath);
    const auto result = [&](std::uint32_t code) {
        file.seek(saved);
        return code;
    };

    file.seek(0);
    std::uint8_t tag = 0;
    if (file.read(&tag, 1) != 1) {
        AV_LOG(AvLog::Error) << "The file " << filePath
                             << " could not be read because the file info header is incomplete.";
        return result(Code::UnexpectedEnd);
    }
    if (tag != InfoTag) {
        AV_LOG(AvLog::Error) << "The file " << filePath
                             << " could not be read because the file header is invalid. Position: 0x" << std::hex << 0;
        return result(Code::PacketTruncated);
    }
    std::uint8_t length = 0;
    if (file.read(&length, 1) != 1)
        return result(reader.truncatedAt("info(1,1)"));
    // A length of 2 or less holds no banner at all (and below 2 none can be read).
    if (length <= 2)
        return result(Code::UnknownPacket);
    // The banner holds the length byte minus 2 bytes; a length of 10 reads 8 banner bytes.
    std::string banner(length - 2u, '\0');
    if (file.read(banner.data(), banner.size()) != banner.size())
        return result(reader.truncatedAt("info(1,2)"));
    // A prefix match: a banner of 8 bytes passes when it equals the first 8 bytes of Banner, while
    // one longer than Banner fails.
    const bool matches = banner.size() <= Banner.size() && Banner.substr(0, banner.size()) == banner;
    return result(matches ? Code::Ok : Code::UnknownPacket);
}

// ---- shares ------------------------------------------------------------------------------

void CryptFileHeaderArea::markShareDirty(std::size_t index)
{
    const std::uint64_t position = m_shares[index].tags.position;
    // The owner share always lives in the header area. Any other share does only when it was
    // placed before the data start; an unplaced share goes with the trailing shares.
    const bool inHeaderArea = index == 0 || (position != SharedKeyTags::Unplaced && position < m_dataStart);
    m_dirty |= inHeaderArea ? DirtyHeaderArea : DirtyTrailingShares;
}

std::uint32_t CryptFileHeaderArea::addShare(std::uint64_t keyId, const std::string& userName)
{
    // A live share for the same key is refused before the key id itself is checked.
    if (m_shares.findLive(keyId))
        return Code::AlreadyShared;
    if (keyId == 0 || keyId == SharedKey::DeletedKeyId) {
        AV_LOG(AvLog::Error) << "The given key for " << userName << " is invalid";
        return Code::InvalidKey;
    }
    try {
        std::string wrapped;
        if (const std::uint32_t code = m_access.wrapFor(keyId, wrapped); code != Code::Ok)
            return code;
        auto share = SharedKey::make(keyId, userName, std::move(wrapped));
        // A slot that freeSlot finds for this share's length is reused in place, so the dirty
        // region follows that slot's position.
        if (const auto slot = m_shares.freeSlot(share->length)) {
            m_shares.replace(*slot, std::move(share));
            markShareDirty(*slot);
        } else {
            // The first share added becomes the owner, which is written in the header area.
            const bool owner = m_shares.empty();
            m_shares.append(std::move(share), SharedKeyTags::Unplaced);
            m_dirty |= owner ? DirtyHeaderArea : DirtyTrailingShares;
        }
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::removeShare(std::uint64_t keyId)
{
    if (m_shares.empty())
        return Code::RemoveFromEmptyList;
    const auto index = m_shares.findLive(keyId);
    if (!index)
        return Code::NoSuchShare;
    // The share stays in the list, marked deleted, so the indices and recorded positions of the
    // others do not change.
    m_shares.markDeleted(*index);
    markShareDirty(*index);
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::setShareName(std::uint64_t keyId, const std::string& userName)
{
    const auto index = m_shares.findLive(keyId);
    if (!index)
        return Code::NoSuchShare;
    m_shares[*index].key->setName(userName);
    // A rename is a change like any other: it reaches the file with the next header write.
    markShareDirty(*index);
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::shareName(std::size_t index, std::string& userName) const
{
    // The name is cleared first, so a bad index leaves it empty.
    userName.clear();
    if (index >= m_shares.size())
        return Code::NoSuchEntry;
    userName = m_shares[index].key->name();
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::getShares(ShareNameList& list) const
{
    list.clear();
    for (std::size_t i = 0; i < m_shares.size(); ++i) {
        const auto& entry = m_shares[i];
        // Deleted shares and shares without a name field are not listed.
        if (entry.tags.isDeleted() || entry.key->nameField.length == 0)
            continue;
        std::string name;
        if (const std::uint32_t code = shareName(i, name); code != Code::Ok) {
            // On failure the list is emptied rather than returned partly filled.
            list.clear();
            return code;
        }
        list.emplace_back(std::move(name), entry.key->keyId);
    }
    return Code::Ok;
}

std::uint32_t CryptFileHeaderArea::setShares(const ShareNameList& wanted)
{
    if (wanted.empty())
        return Code::EmptyShareList;
    const auto isWanted = [&](std::uint64_t keyId) {
        return std::any_of(wanted.begin(), wanted.end(), [&](const auto& item) { return item.second == keyId; });
    };
    // Removals first, so that additions reuse the freed slots.
    for (std::size_t i = 0; i < m_shares.size(); ++i) {
        // Every live share whose key is not in `wanted` is removed.
        const auto& entry = m_shares[i];
        if (entry.tags.isDeleted() || isWanted(entry.key->keyId))
            continue;
        if (const std::uint32_t code = removeShare(entry.key->keyId); code != Code::Ok)
            return code;
    }
    for (const auto& [name, keyId] : wanted) {
        const auto index = m_shares.findLive(keyId);
        if (!index) {
            addShare(keyId, name); // a user without a public key in the ring is left out
            continue;
        }
        // An empty name keeps the current one; a rename happens only when the normalized name
        // differs from the stored one.
        if (!name.empty() && normalizeUserName(name) != m_shares[*index].key->name()) {
            if (const std::uint32_t code = setShareName(keyId, name); code != Code::Ok)
                return code;
        }
    }
    return Code::Ok;
}
