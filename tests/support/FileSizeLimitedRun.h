#pragma once

// Runs code as on a full disk, without needing a small file system: a forked
// child whose files may not grow past a limit.

#include <cstdint>
#include <functional>

// Runs `operation` in a child whose files may not grow beyond `maxFileSize`
// bytes (writes past it fail with EFBIG instead of killing the process) and
// puts the number it returned into `result`. False when the child reported
// nothing.
bool runWithFileSizeLimit(
    std::uint64_t maxFileSize, const std::function<std::uint32_t()>& operation, std::uint32_t& result);
