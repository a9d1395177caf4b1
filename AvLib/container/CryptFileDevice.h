#pragma once

// CryptFileDevice: where a container's bytes live, for CryptFileStream. A
// device moves bytes at explicit offsets and knows its size; the stream
// above it keeps the position and the failed state. Two devices exist: an
// open file (CryptFileDescriptorDevice) and a buffer in memory
// (CryptFileMemoryDevice), so that a container can be read and written
// without any file (fuzzers, tests). readAt and writeAt at disjoint ranges
// may run on two threads at once.

#include <cstddef>
#include <cstdint>

class CryptFileDevice
{
public:
    virtual ~CryptFileDevice() = default;

    // Reads up to `length` bytes at `offset` into `buffer`; `count` gets the
    // bytes read (fewer at the end). False on an I/O failure.
    virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& count) = 0;
    // Writes all `length` bytes at `offset`, or fails.
    virtual bool writeAt(std::uint64_t offset, const void* buffer, std::size_t length) = 0;
    virtual bool size(std::uint64_t& size) = 0;
    virtual bool truncate(std::uint64_t length) = 0;
};
