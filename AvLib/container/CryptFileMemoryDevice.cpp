/*
 * Serves a container's reads and writes from a string shared with the device's creator, each call
 * taken under one mutex. Reads past the end succeed with fewer or no bytes. Writes and truncation
 * grow the string with zero bytes, and a failed allocation comes back as false instead of an
 * exception.
 */
#include "container/CryptFileMemoryDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// A null pointer gets a fresh empty string, so every member can dereference m_bytes.
CryptFileMemoryDevice::CryptFileMemoryDevice(std::shared_ptr<std::string> bytes)
    : m_bytes(bytes ? std::move(bytes) : std::make_shared<std::string>())
{
}

bool CryptFileMemoryDevice::readAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count)
{
    std::lock_guard lock(m_mutex);
    count = 0;
    if (offset >= m_bytes->size())
        return true;
    // With 10 bytes held, offset 8 and length 5 give a count of 2; the caller sees a short count,
    // not a failure.
    count = std::size_t(std::min<std::uint64_t>(length, m_bytes->size() - offset));
    std::memcpy(buffer, m_bytes->data() + offset, count);
    return true;
}

bool CryptFileMemoryDevice::writeAt(std::uint64_t offset, const void* buffer, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    // A memory device is small by nature; offsets a real file could not
    // reach either are refused rather than allocated.
    if (offset > m_bytes->max_size() || length > m_bytes->max_size() - offset)
        return false;
    try {
        // The two checks above keep offset + length from wrapping, so this comparison and the cast
        // are exact.
        if (m_bytes->size() < offset + length)
            m_bytes->resize(std::size_t(offset + length), '\0');
    } catch (const std::exception&) {
        return false;
    }
    std::memcpy(m_bytes->data() + offset, buffer, length);
    return true;
}

bool CryptFileMemoryDevice::size(std::uint64_t& size)
{
    std::lock_guard lock(m_mutex);
    size = m_bytes->size();
    return true;
}

bool CryptFileMemoryDevice::truncate(std::uint64_t length)
{
    std::lock_guard lock(m_mutex);
    try {
        m_bytes->resize(std::size_t(std::min<std::uint64_t>(length, m_bytes->max_size())), '\0');
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
