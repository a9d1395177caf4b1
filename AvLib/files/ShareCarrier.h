#pragma once

// ShareCarrier: who may open an existing container, read so that a new
// container (new content under a new file key) can be opened by the same
// people. Every live share is carried over with the public key its slot
// already names: the key with the slot's key id, found in the key source's
// memory, in what it keeps beyond memory (the key ring's public key cache),
// or fetched (from the key server) only when that answer is that very key id. The key server never chooses new keys for
// people already on the list; a recipient whose key cannot be had that way (offline without a cached key, unknown to
// the server, or with new keys since) stops the whole carry-over, and the caller is told who it is. Deleted slots are
// not carried; the owner's slot stays first, the others keep their order.

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

class AvKeySource;
class CCryptFile;

class ShareCarrier
{
public:
    // Reads and finds keys through `keys`, which must outlive the object.
    explicit ShareCarrier(AvKeySource& keys)
        : m_keys(keys)
    {
    }

    struct Recipient
    {
        std::uint64_t keyId = 0;
        std::string name;
    };

    // Reads the shares and the file name of `containerPath`. 0 when the
    // signed-in account can open it (only a recipient may give it new
    // content), else the container's code; ChangedMeanwhile when the file
    // changed while it was read.
    std::uint32_t read(const std::string& containerPath);

    // Puts every recipient's public key into the key source. 0, or
    // RecipientKeyUnavailable with the names of those whose key could not be
    // had in `unreachable` (a nameless share by its key id).
    std::uint32_t findKeys(std::vector<std::string>& unreachable) const;

    // Gives a container being created the carried shares, in order, and the
    // file name packet. The keys must have been found first.
    std::uint32_t applyTo(CCryptFile& container) const;

    // Whether the file at the path is still the one read (same inode, size
    // and modification time).
    bool stillTheOneRead() const;

    const std::vector<Recipient>& recipients() const { return m_recipients; }
    const std::string& originalName() const { return m_originalName; }
    const std::string& path() const { return m_path; }

private:
    bool findKey(const Recipient& recipient) const;

    AvKeySource& m_keys;
    std::string m_path;
    struct stat m_read = {};
    std::vector<Recipient> m_recipients;
    std::string m_originalName;
};
