/*
 * Decodes container packets field by field from the stream's current position, after the caller
 * has consumed each packet's tag byte. Multi-byte fields are little-endian. A field that ends
 * early becomes the truncation code with a labelled log line, while the length, version,
 * share-size and multiplicand checks return their own codes. Fields that are not examined are
 * still kept, so a rewrite reproduces the same byte counts.
 */
#include "container/CryptFilePacketReader.h"

#include "container/CCryptFileCodes.h"
#include "log/AvLog.h"

#include <algorithm>

using namespace CryptFilePacket;

bool CryptFilePacketReader::readBytes(void* buffer, std::size_t length)
{
    // A short read counts as failure whether the stream ended or the device failed, so a caller
    // here cannot tell the two apart.
    return m_stream.read(buffer, length) == length;
}

bool CryptFilePacketReader::read8(std::uint8_t& value)
{
    return readBytes(&value, 1);
}

bool CryptFilePacketReader::read16(std::uint16_t& value)
{
    std::uint8_t bytes[2];
    if (!readBytes(bytes, sizeof bytes))
        return false;
    // Low byte first: the bytes 0x34 and 0x12 give 0x1234.
    value = std::uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

bool CryptFilePacketReader::read64(std::uint64_t& value)
{
    std::uint8_t bytes[8];
    if (!readBytes(bytes, sizeof bytes))
        return false;
    value = 0;
    // Walking from the last byte down shifts byte 0 into the lowest position, so the first byte
    // read is the least significant.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return true;
}

std::uint32_t CryptFilePacketReader::truncatedAt(const char* label, bool quiet) const
{
    // With quiet set only the log line is dropped; the returned code is the same.
    if (!quiet) {
        AV_LOG(AvLog::Error) << "The file " << m_path << " could not be read because of unexpected ending at " << label
                             << ".";
    }
    return CryptFileCode::PacketTruncated;
}

std::uint32_t CryptFilePacketReader::readInfo(CryptFileInfo& info)
{
    std::uint8_t length = 0;
    if (!read8(length))
        return truncatedAt("info(1,0)");
    // The length counts the tag and length bytes, so 2 or less leaves no room for a banner; a
    // length of 10 means an 8-byte banner.
    if (length <= 2) {
        AV_LOG(AvLog::Error) << "Info header is corrupt in file " << m_path;
        return CryptFileCode::InfoCorrupt;
    }
    // The banner is not examined, but kept: a rewrite must give the header area its old length.
    std::string banner(length - 2u, '\0');
    if (!readBytes(banner.data(), banner.size()))
        return truncatedAt("info(1,10)");
    info.length = length;
    info.banner = std::move(banner);
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketReader::readHeader(CryptFileHeader& header)
{
    if (!read16(header.length))
        return truncatedAt("header(1,1)");
    if (!read8(header.version))
        return truncatedAt("header(1,2)");
    // The version is checked before the later fields are read, so a newer file stops with the
    // stream just past the version byte.
    if (CryptFileVersion(header.version).isNewerThanSupported())
        return CryptFileCode::NewerVersion;
    if (!read8(header.reservedByte))
        return truncatedAt("header(1,3)");
    if (!read64(header.fileKeyId))
        return truncatedAt("header(1,4)");
    if (!read64(header.reserved))
        return truncatedAt("header(1,5)");
    if (!read8(header.flags))
        return truncatedAt("header(1,6)");
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketReader::readFileName(CryptFileName& fileName, CryptFileHeader& header)
{
    std::uint16_t length = 0;
    if (!read16(length))
        return truncatedAt("filename(1,1)");
    // The stored length is clamped first, so at most MaxFileNameLength - 3 name bytes are read.
    length = std::min(length, MaxFileNameLength);
    fileName.length = length;
    // The length counts the tag and the two length bytes: below 3 there is no name and nothing
    // more is read, and a length of 10 gives a 7-byte name.
    if (length < 3) {
        fileName.hasName = false;
        fileName.name.clear();
        return CryptFileCode::Ok;
    }
    std::string name(length - 3u, '\0');
    if (!readBytes(name.data(), name.size()))
        return truncatedAt("filename(1,2)");
    fileName.name = std::move(name);
    fileName.hasName = true;
    header.flags = HasFileNameFlag;
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketReader::readShare(SharedKey& share, const CryptFileVersion& format, bool quiet)
{
    std::uint8_t fieldLength = 0;
    if (!read16(share.length))
        return truncatedAt("share(1,1)", quiet);
    if (!read8(share.version))
        return truncatedAt("share(1,2)", quiet);
    if (!read64(share.keyId))
        return truncatedAt("share(1,3)", quiet);
    if (!read8(fieldLength))
        return truncatedAt("share(1,4)", quiet);
    // The field length is clamped to NameFieldLength; zero, or a packet length too small for the
    // fixed part plus this field, is reported as a corrupt size.
    fieldLength = std::min(fieldLength, SharedKey::NameFieldLength);
    if (fieldLength == 0 || share.length < SharedKey::FixedLength + fieldLength) {
        if (!quiet) {
            AV_LOG(AvLog::Error) << "The file " << m_path << " could not be read because it is corrupted at share(1,4)";
        }
        return CryptFileCode::CorruptSize;
    }
    // Only fieldLength - 1 name bytes are stored in the file.
    std::string stored(fieldLength - 1u, '\0');
    if (!readBytes(stored.data(), stored.size()))
        return truncatedAt("share(1,5)", quiet);
    share.setNameFieldFromFile(fieldLength, stored, format);
    // Whatever the packet length leaves after the fixed part and the name field is the wrapped
    // key; the size check above keeps this subtraction from going below zero.
    std::string wrapped(share.length - SharedKey::FixedLength - fieldLength, '\0');
    if (!readBytes(wrapped.data(), wrapped.size()))
        return truncatedAt("share(1,6)", quiet);
    share.wrappedKey = std::move(wrapped);
    return CryptFileCode::Ok;
}

std::uint32_t CryptFilePacketReader::readDataHeader(CryptDataHeader& dataHeader)
{
    if (!read64(dataHeader.length))
        return truncatedAt("data(1,1)");
    if (!read8(dataHeader.multiplicand))
        return truncatedAt("data(1,2)");
    if (!read8(dataHeader.padCount))
        return truncatedAt("data(1,3)");
    // The range is checked only after all three fields are read, so the logged position is one
    // byte before the end of the packet.
    if (dataHeader.multiplicand < MinMultiplicand || dataHeader.multiplicand > MaxMultiplicand) {
        AV_LOG(AvLog::Error) << "The segment multiplicand of the file " << m_path << " is invalid. Position: 0x"
                             << std::hex << (m_stream.position() - 1);
        return CryptFileCode::BadMultiplicand;
    }
    return CryptFileCode::Ok;
}
