#pragma once

// CryptFileHeaderArea: everything of a container but its data: the packets
// before the data (info, header, optional file name, the owner's share, the
// data header), the share list with the shares after the data, and writing
// them back. Reading walks the packets from the start of the stream to the
// data header, then reads the shares after the data; the first share an
// account key opens gives the file key (CryptFileAccess). Writing rebuilds
// the header area at exactly its old length (the data follows it) and puts
// the shares after the data, cutting off whatever followed them. Which parts
// need writing is kept in the dirty bits; which packets were met, in the
// parsed bits. The data itself belongs to CryptFileDataStream, which reports
// its new end through setDataEnd. Result codes as in CCryptFileCodes.h.

#include "container/CryptFileAccess.h"
#include "container/CryptFileRecords.h"
#include "container/CryptFileStream.h"
#include "container/CryptFileVersion.h"
#include "container/SharedKeyList.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CryptFileHeaderArea
{
public:
    // `dirty` bits: what the next write puts into the file.
    static constexpr std::uint32_t DirtyAll = 0xFFFFFF;
    static constexpr std::uint32_t DirtyHeaderArea = 1;
    static constexpr std::uint32_t DirtyTrailingShares = 2;
    static constexpr std::uint32_t DirtyDataHeader = 8;

    // `parsed` bits: packets read so far.
    static constexpr std::uint32_t ParsedHeader = 1;
    static constexpr std::uint32_t ParsedFileName = 2;
    static constexpr std::uint32_t ParsedDataHeader = 8;
    static constexpr std::uint32_t ParsedFirstShares = 0x20;
    static constexpr std::uint32_t ParsedMoreShares = 0x40;

    // `quietBrokenShares`: damaged shares after the data are not logged.
    CryptFileHeaderArea(
        CryptFileStream& stream, const std::string& path, CryptFileAccess& access, bool quietBrokenShares);
    ~CryptFileHeaderArea();
    CryptFileHeaderArea(const CryptFileHeaderArea&) = delete;
    CryptFileHeaderArea& operator=(const CryptFileHeaderArea&) = delete;

    // A new container: the file key's id goes into the header, and everything
    // is due for writing.
    void startNew();
    // Reads the packets up to the data and the shares after it, and leaves the
    // stream at the start of the data.
    std::uint32_t read();
    // Writes the header area, and with `flags` bit 1 (2) the shares after the data.
    std::uint32_t write(std::uint32_t flags);
    void markAllDirty() { m_dirty = DirtyAll; }
    // The data now ends after `dataSize` plain bytes and `padCount` pad bytes.
    void setDataEnd(std::uint64_t dataSize, std::uint8_t padCount);

    // The file name packet for a container whose headers were never written.
    std::uint32_t setOriginalName(const std::string& name);
    std::uint32_t canDecrypt() const;

    std::uint32_t addShare(std::uint64_t keyId, const std::string& userName);
    std::uint32_t removeShare(std::uint64_t keyId);
    std::uint32_t setShareName(std::uint64_t keyId, const std::string& userName);
    std::uint32_t shareName(std::size_t index, std::string& userName) const;
    std::uint32_t getShares(ShareNameList& shares) const;
    std::uint32_t setShares(const ShareNameList& wanted);

    // Whether `file` starts with the info packet and its banner; the position is kept.
    static std::uint32_t checkSignature(CryptFileStream& file, const std::string& path);

    CryptFileVersion format() const { return CryptFileVersion(m_header.version); }
    const CryptFileName& fileName() const { return m_fileName; }
    const CryptDataHeader& dataHeader() const { return m_dataHeader; }
    const SharedKeyList& shares() const { return m_shares; }
    std::uint64_t dataStart() const { return m_dataStart; }
    std::uint64_t dataSize() const { return m_dataSize; }
    std::uint32_t dirtyFlags() const { return m_dirty; }
    std::uint32_t parsedFlags() const { return m_parsed; }

private:
    std::uint32_t readPacket();
    std::uint32_t readShareRun(bool strict);
    void openFileKeyFrom(const SharedKey& share);
    std::uint32_t checkDataSize();
    std::uint32_t checkNecessaryPackets() const;

    std::uint32_t assembleHeaderArea(std::string& bytes, std::uint64_t& ownerPosition);
    std::uint32_t checkHeaderAreaLength(std::uint64_t length) const;
    std::uint32_t writeTrailingShares(std::uint64_t position);
    void markShareDirty(std::size_t index);
    std::uint64_t dataEnd() const { return m_dataStart + m_dataSize + m_dataHeader.padCount; }

    CryptFileStream& m_stream;
    const std::string& m_path;
    CryptFileAccess& m_access;
    bool m_quietBrokenShares;
    CryptFileInfo m_info;
    CryptFileHeader m_header;
    CryptFileName m_fileName;
    SharedKeyList m_shares;
    CryptDataHeader m_dataHeader;
    std::uint64_t m_dataStart = 0;
    std::uint64_t m_dataSize = 0;
    std::uint32_t m_parsed = 0;
    std::uint32_t m_dirty = 0;
};
