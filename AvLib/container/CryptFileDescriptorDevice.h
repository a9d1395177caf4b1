#pragma once

// CryptFileDescriptorDevice: a container file, as an owned POSIX file
// descriptor; positional reads and writes move many bytes in one system call.

#include "container/CryptFileDevice.h"

#include <memory>
#include <string>

class CryptFileDescriptorDevice : public CryptFileDevice
{
public:
    // Opens `path` with open(2) flags `flags`; null when that fails.
    static std::unique_ptr<CryptFileDescriptorDevice> open(const std::string& path, int flags);
    ~CryptFileDescriptorDevice() override;

    CryptFileDescriptorDevice(const CryptFileDescriptorDevice&) = delete;
    CryptFileDescriptorDevice& operator=(const CryptFileDescriptorDevice&) = delete;

    bool readAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count) override;
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t length) override;
    bool size(std::uint64_t& size) override;
    bool truncate(std::uint64_t length) override;

private:
    explicit CryptFileDescriptorDevice(int fd)
        : m_fd(fd)
    {
    }

    int m_fd = -1;
};
