/*
 * Reads a container's live shares and its original name, finds each recipient's public key by the
 * key id its slot names, and gives those shares to a new container. The calls go read, then
 * findKeys, then applyTo, all through the one key source. read keeps the file's stat so that
 * stillTheOneRead can later tell whether the file was replaced or changed.
 */
#include "files/ShareCarrier.h"

#include "container/CCryptFile.h"
#include "container/CCryptFileCodes.h"
#include "crypto/AvKeySource.h"
#include "files/FileToolsCodes.h"
#include "log/AvLog.h"

namespace {

// Same device and inode, size and modification time to the nanosecond; a file renamed over the
// path has another inode.
bool sameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

std::uint32_t ShareCarrier::read(const std::string& containerPath)
{
    m_path = containerPath;
    m_recipients.clear();
    m_originalName.clear();
    // The stat is taken before the container is opened, so a change while it is read shows in the
    // final check.
    if (::stat(containerPath.c_str(), &m_read) != 0 || !S_ISREG(m_read.st_mode))
        return FileToolsCode::NoAccess;

    std::uint32_t code = 0;
    CCryptFile container(containerPath, CCryptFile::ReadOnly, 0, code, m_keys);
    if (CryptFileCode::isFailure(code))
        return code;
    code = container.CanDecrypt();
    if (CryptFileCode::isFailure(code))
        return code;
    for (std::size_t index = 0; index < container.shareList().size(); ++index) {
        const auto& entry = container.shareList()[index];
        // Deleted slots are skipped, but the index still counts them, because ShareName takes the
        // position in the full list.
        if (entry.tags.isDeleted())
            continue;
        Recipient recipient;
        recipient.keyId = entry.key->keyId;
        // A share whose name cannot be read stays nameless; findKey then only looks in memory.
        if (container.ShareName(index, recipient.name) != CryptFileCode::Ok)
            recipient.name.clear();
        m_recipients.push_back(std::move(recipient));
    }
    m_originalName = container.originalName();
    // With no live share the name is still kept, but NoShares is returned.
    if (m_recipients.empty())
        return CryptFileCode::NoShares;
    return stillTheOneRead() ? 0 : FileToolsCode::ChangedMeanwhile;
}

bool ShareCarrier::findKey(const Recipient& recipient) const
{
    if (m_keys.FindPublicKey(recipient.keyId))
        return true;
    if (recipient.name.empty())
        return false;
    // The cache first: it may hold the very key the slot names, and the key
    // server is then not asked at all.
    m_keys.LoadPublicKey(recipient.name);
    if (m_keys.FindPublicKey(recipient.keyId))
        return true;
    // Whatever the server hands out is only taken when it is the slot's key.
    m_keys.LookupPublicKey(recipient.name);
    return m_keys.FindPublicKey(recipient.keyId) != nullptr;
}

std::uint32_t ShareCarrier::findKeys(std::vector<std::string>& unreachable) const
{
    unreachable.clear();
    for (const Recipient& recipient : m_recipients) {
        if (findKey(recipient))
            continue;
        // A nameless share is named by its id, e.g. "key 42".
        const std::string who = recipient.name.empty() ? "key " + std::to_string(recipient.keyId) : recipient.name;
        AV_LOG(AvLog::Warning) << "AvFileTools - - The key of " << who << " for " << m_path << " cannot be had.";
        unreachable.push_back(who);
    }
    // Every recipient is tried, so each missing one is reported, not just the first.
    return unreachable.empty() ? 0 : FileToolsCode::RecipientKeyUnavailable;
}

std::uint32_t ShareCarrier::applyTo(CCryptFile& container) const
{
    for (const Recipient& recipient : m_recipients) {
        // The first failure stops; shares already added stay on the container.
        if (const std::uint32_t code = container.AddShare(recipient.keyId, recipient.name);
            CryptFileCode::isFailure(code))
            return code;
    }
    if (!m_originalName.empty())
        return container.SetOriginalName(m_originalName);
    return 0;
}

bool ShareCarrier::stillTheOneRead() const
{
    struct stat now = {};
    return ::stat(m_path.c_str(), &now) == 0 && sameVersion(m_read, now);
}
