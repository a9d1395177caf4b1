#pragma once

// CryptFileMemoryDevice: a container held in memory. The bytes are shared
// with whoever made the device, who can look at them while and after a
// container uses it. Growing past the end fills the gap with zeros, as a
// file does.

#include "container/CryptFileDevice.h"

#include <memory>
#include <mutex>
#include <string>

class CryptFileMemoryDevice : public CryptFileDevice
{
public:
    explicit CryptFileMemoryDevice(std::shared_ptr<std::string> bytes);

    bool readAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count) override;
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override;
    bool size(std::uint64_t& size) override;
    bool truncate(std::uint64_t length) override;

private:
    std::mutex m_mutex; // the helper threads of one container read and write at once
    std::shared_ptr<std::string> m_bytes;
};
