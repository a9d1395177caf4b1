/*
 * Takes an exclusive flock on a descriptor of the data folder, retrying calls a signal interrupts;
 * the lock lasts as long as the descriptor, which the destructor closes.
 */
#include "keyring/AccountLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

AccountLock::AccountLock(const std::string& dataFolder, Wait wait)
{
    do {
        m_fd = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        return;
    const int operation = LOCK_EX | (wait == Wait::No ? LOCK_NB : 0);
    int rc = 0;
    do {
        rc = ::flock(m_fd, operation);
    } while (rc != 0 && errno == EINTR);
    m_held = rc == 0;
    // A failed open or another flock error gives neither held nor busy.
    m_busy = rc != 0 && errno == EWOULDBLOCK;
}

AccountLock::~AccountLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
