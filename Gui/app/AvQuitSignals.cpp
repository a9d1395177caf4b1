/*
 * Routes SIGTERM and SIGHUP through a nonblocking socket pair. The handler writes one byte into
 * m_pipe[0], the notifier on m_pipe[1] wakes the event loop, and readPipe drains the pair and
 * emits received.
 */
#include "app/AvQuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end for the handler; -1 while no object listens.
volatile sig_atomic_t g_writeEnd = -1;

} // namespace

AvQuitSignals::AvQuitSignals(QObject* parent)
    : QObject(parent)
{
    // If this fails, both ends become -1 and no handler is installed, so the destructor returns at
    // once.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_pipe) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &AvQuitSignals::readPipe);
    g_writeEnd = m_pipe[0];

    struct sigaction action = {};
    action.sa_handler = &AvQuitSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    ::sigaction(SIGHUP, &action, &m_oldHup);
}

AvQuitSignals::~AvQuitSignals()
{
    if (m_pipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    ::sigaction(SIGHUP, &m_oldHup, nullptr);
    // The old handlers are restored before the write end is dropped and closed, so a late signal
    // never writes to a closed descriptor.
    g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void AvQuitSignals::handle(int)
{
    // Only async-signal-safe calls here; errno is the interrupted code's.
    const int savedErrno = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void AvQuitSignals::readPipe()
{
    char bytes[16];
    // The socket is nonblocking, so the loop ends when it is empty; several signals drained in one
    // wake-up give a single received.
    while (::read(m_pipe[1], bytes, sizeof bytes) > 0) { }
    emit received();
}
