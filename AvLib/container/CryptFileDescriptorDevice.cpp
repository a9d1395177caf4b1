/*
 * Each operation maps to a positional POSIX call (open, pread, pwrite, fstat, ftruncate), and
 * interrupted calls are retried on EINTR. Offsets are passed explicitly, so the descriptor's
 * shared file offset is never moved. fitsOffset keeps every offset and end within off_t before it
 * reaches the kernel.
 */
#include "container/CryptFileDescriptorDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Offsets beyond what off_t can hold can never be reached in a real file.
bool fitsOffset(std::uint64_t offset, std::size_t length)
{
    // Checking `length <= limit - offset` avoids computing offset + length, which could wrap; with
    // offset = limit - 10, a length of 20 is refused while 10 passes.
    const auto limit = std::uint64_t(std::numeric_limits<off_t>::max());
    return offset <= limit && length <= limit - offset;
}

} // namespace

std::unique_ptr<CryptFileDescriptorDevice> CryptFileDescriptorDevice::open(const std::string& path, int flags)
{
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of exec'd child processes; mode 0666 (less the umask)
        // only matters when `flags` create the file.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CryptFileDescriptorDevice>(new CryptFileDescriptorDevice(fd));
}

CryptFileDescriptorDevice::~CryptFileDescriptorDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CryptFileDescriptorDevice::readAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count)
{
    count = 0;
    // An offset past off_t reads nothing and still succeeds with count 0, the same as reading at
    // end of file.
    if (!fitsOffset(offset, 0))
        return true; // far beyond any end of file
    if (!fitsOffset(offset, length))
        length = std::size_t(std::uint64_t(std::numeric_limits<off_t>::max()) - offset);
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count < length) {
        // A short read resumes at offset + count with the bytes still missing.
        const ssize_t n = ::pread(m_fd, bytes + count, length - count, off_t(offset + count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // pread returns 0 at end of file; the loop stops with a short count and still reports
        // success.
        if (n == 0)
            break; // end of file
        count += std::size_t(n);
    }
    return true;
}

bool CryptFileDescriptorDevice::writeAt(std::uint64_t offset, const void* buffer, std::size_t length)
{
    if (!fitsOffset(offset, length))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(m_fd, bytes + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A pwrite that moved no bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool CryptFileDescriptorDevice::size(std::uint64_t& size)
{
    struct stat info
    {
    };
    // size is zeroed first, so a failing fstat leaves 0 in it.
    size = 0;
    if (::fstat(m_fd, &info) != 0)
        return false;
    size = std::uint64_t(info.st_size);
    return true;
}

bool CryptFileDescriptorDevice::truncate(std::uint64_t length)
{
    // A length beyond off_t fails without calling ftruncate.
    return fitsOffset(length, 0) && ::ftruncate(m_fd, off_t(length)) == 0;
}
