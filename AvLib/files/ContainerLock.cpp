/*
 * Takes an exclusive flock on the folder that holds a container. The constructor blocks until it
 * holds the lock; heldElsewhere only tries without blocking. Both find the folder through
 * folderOf.
 */
#include "files/ContainerLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace {

FileHandle openFolder(const std::string& containerPath)
{
    return FileHandle::open(ContainerLock::folderOf(containerPath), O_RDONLY | O_DIRECTORY);
}

bool lockFolder(const FileHandle& folder, int operation)
{
    int rc = 0;
    // Retries when a signal interrupts the wait, so only a real failure returns false.
    do {
        rc = ::flock(folder.fd(), operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

ContainerLock::ContainerLock(const std::string& containerPath)
    : m_folder(openFolder(containerPath))
{
    m_held = m_folder.isOpen() && lockFolder(m_folder, LOCK_EX);
}

bool ContainerLock::heldElsewhere(const std::string& containerPath)
{
    FileHandle folder = openFolder(containerPath);
    if (!folder.isOpen())
        return false;
    if (lockFolder(folder, LOCK_EX | LOCK_NB))
        return false; // released again when `folder` closes
    // Only EWOULDBLOCK means another holder; any other lock error reports false.
    return errno == EWOULDBLOCK;
}

std::string ContainerLock::folderOf(const std::string& containerPath)
{
    // For example, "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    const std::size_t slash = containerPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : containerPath.substr(0, slash);
}
