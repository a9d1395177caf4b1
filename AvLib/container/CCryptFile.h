#pragma once

// CCryptFile: one open .avlt container. The file holds an info packet, a
// header with the file key's id, an optional original file name, the owner's
// share, the data packet with the contents encrypted with AES-256 in OFB mode
// in independent segments (segment k keyed with the file key's IV carrying k
// in bytes 6 to 9), and further shares after the data. Each share wraps the
// 48-byte file key with one account's RSA public key, so the accounts holding
// a share can open the file. The object opens a container to create it (kind
// 1), to read it (kind 2) or to change its shares and name (kind 4) and
// then offers its contents as a plain byte stream (Read, Write, Seek) and its
// share list (AddShare, RemoveShare, SetShares, GetShares ...). Data is
// written only into a container being created: a file key encrypts one
// content, and new content goes into a new container with a fresh key
// (FileTools::ReplaceContent keeps its users). Headers are written when
// the first data is written and on Flush/Close; the destructor closes. Every
// operation reports a 32-bit result code (CCryptFileCodes.h) and never throws.
// Keys come from a key source (AvKeySource; by default the process's key
// ring): private keys to unwrap a share, public keys to add one, and the
// registry of file keys. The container keys its segments from its own copy
// of the file key, so containers sharing a file key never share cipher state.
//
// The object coordinates three parts: the header area (CryptFileHeaderArea:
// packets, share list, writing the headers back), the data stream
// (CryptFileDataStream: reading, writing and seeking the contents) and the
// file key with the account's access to it (CryptFileAccess). The bytes come
// from a CryptFileStream: a file, or a buffer in memory.

#include "container/CryptFileAccess.h"
#include "container/CryptFileDataStream.h"
#include "container/CryptFileHeaderArea.h"
#include "container/CryptFileStream.h"
#include "container/SharedKeyList.h"
#include "crypto/AvKeySource.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CCryptFile
{
public:
    enum OpenKind { Create = 1, ReadOnly = 2, Update = 4 };
    enum SeekOrigin { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

    // Open flag bit 0: damaged trailing shares are not logged.
    static constexpr int QuietBrokenShares = 1;

    // `dirty` bits: what the next Flush writes.
    static constexpr std::uint32_t DirtyAll = CryptFileHeaderArea::DirtyAll;
    static constexpr std::uint32_t DirtyHeaderArea = CryptFileHeaderArea::DirtyHeaderArea;
    static constexpr std::uint32_t DirtyTrailingShares = CryptFileHeaderArea::DirtyTrailingShares;
    static constexpr std::uint32_t DirtyDataHeader = CryptFileHeaderArea::DirtyDataHeader;
    // Flush flags: everything but the shares after the data.
    static constexpr std::uint32_t FlushHeadersOnly = 0xFFFFFD;

    // `parsed` bits: packets read so far.
    static constexpr std::uint32_t ParsedHeader = CryptFileHeaderArea::ParsedHeader;
    static constexpr std::uint32_t ParsedFileName = CryptFileHeaderArea::ParsedFileName;
    static constexpr std::uint32_t ParsedDataHeader = CryptFileHeaderArea::ParsedDataHeader;
    static constexpr std::uint32_t ParsedFirstShares = CryptFileHeaderArea::ParsedFirstShares;
    static constexpr std::uint32_t ParsedMoreShares = CryptFileHeaderArea::ParsedMoreShares;

    // `access` states.
    static constexpr int AccessUnknown = CryptFileAccess::Unknown;
    static constexpr int AccessNoKey = CryptFileAccess::NoKey;
    static constexpr int AccessFromShare = CryptFileAccess::FromShare;
    static constexpr int AccessCreated = CryptFileAccess::Created;

    // Opens `path` as `kind`; `result` is 0 on success. The object must be
    // destroyed whatever the result.
    CCryptFile(const std::string& path, int kind, int openFlags, std::uint32_t& result);
    // The same with the keys taken from `keys`, which must outlive the object.
    CCryptFile(const std::string& path, int kind, int openFlags, std::uint32_t& result, AvKeySource& keys);
    // Opens the container held by `file`, which the caller opened in the mode
    // that fits `kind` (a file, or a buffer in memory); `name` stands for the
    // path in log lines and in PlainName. 0xA0010001 when `file` is not open.
    CCryptFile(CryptFileStream file, const std::string& name, int kind, int openFlags, std::uint32_t& result,
        AvKeySource& keys = AvKeySource::defaultSource());
    // Writes what is dirty (with the shares after the data) and closes the file.
    virtual ~CCryptFile();

    CCryptFile(const CCryptFile&) = delete;
    CCryptFile& operator=(const CCryptFile&) = delete;

    // Writes the dirty parts; `flags` bit 1 (2) includes the shares after the data.
    virtual std::uint32_t Flush(std::uint32_t flags);
    // Shrinking is not supported: always 0xA0000002.
    virtual std::uint32_t Truncate(std::uint64_t size);
    // Flush(0xFFFFFF), after marking everything dirty when asked.
    virtual std::uint32_t Close(bool markAllDirty);

    // ---- contents ------------------------------------------------------------

    // Encrypts `length` bytes at the current position (the caller's buffer is
    // left unchanged). `written` counts what reached the file. A container
    // opened for update refuses with 0xA001002B and stays as it was.
    std::uint32_t Write(const void* data, std::size_t length, std::size_t& written);
    // Decrypts up to `length` bytes from the current position; 0x20010065 when
    // the end of the data was reached.
    std::uint32_t Read(void* buffer, std::size_t length, std::size_t& count);
    // Moves on the plain stream. A target beyond the end of a writable
    // container is remembered and reached by zero bytes at the next Write; a
    // read-only container stops at the end.
    std::uint32_t Seek(std::int64_t offset, int origin);
    // The plain position (including a remembered target beyond the end).
    std::uint32_t Tell(std::uint64_t& position) const;
    // Grows the contents with zero bytes; shrinking goes to Truncate.
    std::uint32_t SetSize(std::uint64_t size);
    // With write-behind on, a write of whole segments returns once they are
    // encrypted, and a helper thread puts them into the file while the caller
    // goes on (a Write waits while two runs are still on their way). A failed
    // write is then reported by a later Write, Read or Flush (0xA001002A) and
    // by every one after it, and the headers are no longer written: for
    // callers that discard the whole container on any failure. Off by default.
    void setWriteBehind(bool on);
    // With split runs on (the default) a long run of whole segments is
    // encrypted or decrypted by the caller and a helper thread together, when
    // two CPUs are usable. Callers that keep the CPUs busy with threads of
    // their own (reading and writing beside the encryption) turn it off: a
    // fourth thread on two CPUs only makes the others wait their turn.
    void setSplitRuns(bool on) { m_data.setSplitRuns(on); }
    // Plain size of the contents; 0xA001000B when the file is not open.
    std::uint32_t GetDataSize(std::uint64_t& size) const;
    // Whether the signed-in account can open the contents: 0 or 0xA0010005.
    std::uint32_t CanDecrypt() const;
    // The path without its last 5 characters (".avlt").
    std::uint32_t PlainName(std::string& plainPath) const;

    // The file name packet's name, as read (empty when the container has none).
    std::string originalName() const { return m_area.fileName().hasName ? m_area.fileName().name : std::string(); }
    // Gives a container being created the file name packet of `name` (1 to
    // 127 bytes); only before its headers are first written, since the packet
    // is part of the header area. 0xA0010004 otherwise.
    std::uint32_t SetOriginalName(const std::string& name);

    // ---- recognition ----------------------------------------------------------

    // True when the lower-cased path ends with ".avlt".
    static bool IsCryptFileName(const std::string& path);
    // 0 when the file starts with the container's info packet and banner,
    // 0xA0010008 when it does not, other codes when it cannot be read.
    static std::uint32_t CheckFileSignature(const std::string& path);
    // The same check on an open stream (`name` for the log lines); the position is kept.
    static std::uint32_t CheckFileSignature(CryptFileStream& file, const std::string& name);
    // The same check on this container's stream; the position is kept.
    std::uint32_t CheckSignature();

    // ---- shares ---------------------------------------------------------------

    // Wraps the file key for the key ring's public key `keyId`; the share goes
    // into the first free slot of its length, else to the end of the list.
    std::uint32_t AddShare(std::uint64_t keyId, const std::string& userName);
    // Leaves a free slot of the same length in place of the share.
    std::uint32_t RemoveShare(std::uint64_t keyId);
    // Stores a new name for the share of `keyId`.
    std::uint32_t SetShareName(std::uint64_t keyId, const std::string& userName);
    // The name stored in list entry `index`; 0xA0010015 past the end.
    std::uint32_t ShareName(std::size_t index, std::string& userName) const;
    // (name, key id) of every share that is not a free slot, in file order.
    std::uint32_t GetShares(ShareNameList& shares) const;
    // Makes exactly the wanted key ids the shares: removals first (their slots
    // are reused), then renames and additions. A user whose public key is not
    // in the key ring is left out silently.
    std::uint32_t SetShares(const ShareNameList& wanted);

    // ---- state, for callers and tests ------------------------------------------

    const std::string& filePath() const { return path; }
    int kind() const { return openKind; }
    std::uint8_t formatVersion() const { return m_area.format().number(); }
    std::uint64_t fileKeyIdentifier() const { return m_access.fileKeyId(); }
    std::uint64_t dataStartOffset() const { return m_area.dataStart(); }
    std::uint32_t segmentSize() const { return m_area.dataHeader().segmentSize(); }
    std::uint8_t padCount() const { return m_area.dataHeader().padCount; }
    std::uint32_t dirtyFlags() const { return m_area.dirtyFlags(); }
    std::uint32_t parsedFlags() const { return m_area.parsedFlags(); }
    int accessState() const { return m_access.state(); }
    const SharedKeyList& shareList() const { return m_area.shares(); }

private:
    // Opens the container on `file`, already opened in the mode of `kind`.
    std::uint32_t open(int kind, CryptFileStream file);
    // What reading and writing the data both need: a share, access through it,
    // and the file key still held by the key source.
    std::uint32_t checkFileKeyAccess() const;
    // Gives the header area the data's new end after a write.
    void noteDataGrowth();
    static CryptFileStream::Mode streamMode(int kind);

    std::string path;
    CryptFileStream stream;
    int openKind = 0;
    CryptFileAccess m_access;
    CryptFileHeaderArea m_area;
    CryptFileDataStream m_data; // after the stream: its helper threads use it
};
