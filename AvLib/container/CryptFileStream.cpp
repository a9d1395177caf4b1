/*
 * Gives the container one byte stream over a file descriptor device or a shared memory device. A
 * current position serves sequential reads and writes, with positional readAt and writeAt beside
 * it. Device failures set the failed flag, which only the two open calls clear.
 */
#include "container/CryptFileStream.h"

#include "container/CryptFileDescriptorDevice.h"
#include "container/CryptFileMemoryDevice.h"

#include <fcntl.h>
#include <utility>

namespace {

int openFlags(CryptFileStream::Mode mode)
{
    switch (mode) {
    case CryptFileStream::Mode::Create:
        return O_RDWR | O_CREAT | O_TRUNC;
    case CryptFileStream::Mode::Update:
        return O_RDWR;
    case CryptFileStream::Mode::ReadOnly:
        break;
    }
    // ReadOnly, and any value outside the enum, opens read-only.
    return O_RDONLY;
}

} // namespace

CryptFileStream::~CryptFileStream()
{
    close();
}

CryptFileStream::CryptFileStream(CryptFileStream&& other) noexcept
    : m_device(std::move(other.m_device))
    , m_position(other.m_position)
    , m_failed(other.m_failed.load())
{
}

CryptFileStream& CryptFileStream::operator=(CryptFileStream&& other) noexcept
{
    if (this != &other) {
        // Closing first releases this stream's own device before it takes the other's.
        close();
        m_device = std::move(other.m_device);
        m_position = other.m_position;
        m_failed = other.m_failed.load();
    }
    return *this;
}

bool CryptFileStream::open(const std::string& path, Mode mode)
{
    close();
    m_device = CryptFileDescriptorDevice::open(path, openFlags(mode));
    m_position = 0;
    m_failed = false;
    return m_device != nullptr;
}

bool CryptFileStream::openMemory(std::shared_ptr<std::string> bytes, Mode mode)
{
    close();
    // Create empties the string the caller still holds; a null pointer instead gets the device's
    // own empty string.
    if (bytes && mode == Mode::Create)
        bytes->clear();
    m_device = std::make_unique<CryptFileMemoryDevice>(std::move(bytes));
    m_position = 0;
    m_failed = false;
    return true;
}

void CryptFileStream::close()
{
    m_device.reset();
}

std::uint64_t CryptFileStream::size()
{
    std::uint64_t length = 0;
    if (!m_device || !m_device->size(length)) {
        m_failed = true;
        // Returns 0 on failure, so an empty stream and a failed query differ only in the failed
        // flag.
        return 0;
    }
    return length;
}

bool CryptFileStream::truncate(std::uint64_t length)
{
    if (!m_device || !m_device->truncate(length)) {
        m_failed = true;
        return false;
    }
    return true;
}

std::size_t CryptFileStream::read(void* buffer, std::size_t length)
{
    const std::size_t count = readAt(m_position, buffer, length);
    // The position advances by the bytes actually read, so after a short read it sits at the end
    // of the data returned.
    m_position += count;
    return count;
}

bool CryptFileStream::write(const void* buffer, std::size_t length)
{
    if (!writeAt(m_position, buffer, length))
        return false;
    // A failed write leaves the position where it was.
    m_position += length;
    return true;
}

std::size_t CryptFileStream::readAt(std::uint64_t offset, void* buffer, std::size_t length)
{
    std::size_t count = 0;
    if (!m_device || !m_device->readAt(offset, buffer, length, count))
        m_failed = true;
    return count;
}

bool CryptFileStream::writeAt(std::uint64_t offset, const void* buffer, std::size_t length)
{
    if (!m_device || !m_device->writeAt(offset, buffer, length)) {
        m_failed = true;
        return false;
    }
    return true;
}
