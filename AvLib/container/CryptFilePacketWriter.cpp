/*
 * Appends packets to an in-memory buffer in the same little-endian layout the reader parses. The
 * info, file name and share writers put the tag and length first and check the record afterwards.
 * A failed check therefore leaves a partial packet in the buffer along with the error code.
 */
#include "container/CryptFilePacketWriter.h"

#include "container/CCryptFileCodes.h"
#include "log/AvLog.h"

using namespace CryptFilePacket;

void CryptFilePacketWriter::put8(std::uint8_t value)
{
    m_bytes.push_back(char(value));
}

void CryptFilePacketWriter::put16(std::uint16_t value)
{
    put8(std::uint8_t(value));
    put8(std::uint8_t(value >> 8));
}

void CryptFilePacketWriter::put64(std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        put8(std::uint8_t(value >> shift));
}

// Logs and returns the assembly error code, so each writer can end with return failAt(...).
std::uint32_t CryptFilePacketWriter::failAt(const char* label) const
{
    AV_LOG(AvLog::Error) << "The file " << m_path << " could not be written because " << label
                         << " was written incorrectly.";
    return CryptFileCode::HeaderAssembly;
}

std::uint32_t CryptFilePacketWriter::writeInfo(const CryptFileInfo& info)
{
    put8(InfoTag);
    put8(info.length);
    // The banner is written as held, so the header area keeps the length it was read with.
    if (info.banner.empty() || info.banner.size() + 2 != info.length)
        return failAt("info(1,2)");
    m_bytes += info.banner;
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketWriter::writeHeader(const CryptFileHeader& header)
{
    put8(HeaderTag);
    put16(header.length);
    put8(header.version);
    put8(header.reservedByte);
    put64(header.fileKeyId);
    put64(header.reserved);
    put8(header.flags);
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketWriter::writeFileName(const CryptFileName& fileName)
{
    put8(FileNameTag);
    put16(fileName.length);
    if (!fileName.hasName)
        return failAt("filename(1,3)");
    // The length counts the tag and two length bytes, as in readFileName: a 7-byte name needs a
    // length of 10.
    if (fileName.name.empty() || fileName.name.size() + 3 != fileName.length)
        return failAt("filename(1,2)");
    m_bytes += fileName.name;
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketWriter::writeShare(const SharedKey& share, const CryptFileVersion& format)
{
    put8(ShareTag);
    put16(share.length);
    put8(share.version);
    put64(share.keyId);
    put8(share.nameField.length);
    // The name field is written in the form scrambledNameField gives for this format.
    m_bytes += share.scrambledNameField(format);
    // The stored length must equal the fixed part plus the name field plus the wrapped key, the
    // same sum readShare takes apart.
    if (share.wrappedKey.empty()
        || std::size_t(share.length) != SharedKey::FixedLength + share.nameField.length + share.wrappedKey.size())
        return failAt("share(1,6)");
    m_bytes += share.wrappedKey;
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketWriter::writeDataHeader(const CryptDataHeader& dataHeader)
{
    put8(DataTag);
    put64(dataHeader.length);
    put8(dataHeader.multiplicand);
    put8(dataHeader.padCount);
    return CryptFileCode::Ok;
}
