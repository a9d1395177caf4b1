/*
 * Forks a child that runs the operation under an RLIMIT_FSIZE cap and sends its 32-bit result back
 * through a pipe, which the parent reads before reaping the child.
 */
#include "FileSizeLimitedRun.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

bool runWithFileSizeLimit(
    std::uint64_t maxFileSize, const std::function<std::uint32_t()>& operation, std::uint32_t& result)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{ maxFileSize, maxFileSize };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::uint32_t value = operation();
        ::_exit(::write(channel[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    ::close(channel[1]);
    // A short read or end of file, as when the child dies before writing, makes this false.
    const bool received = ::read(channel[0], &result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return received;
}
