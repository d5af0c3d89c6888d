#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessary::Engine {

// The requested file is not one the engine may read (answered with 403).
struct ForbiddenPath : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the file at `path` when, once links and ".." are resolved, it is a
// regular file inside `audioDirectory` (itself resolved the same way). Throws
// ForbiddenPath with the reason otherwise, WavError when it is larger than
// `maximumBytes`.
std::vector<uint8_t> readAudioFile(const std::string &path, const std::string &audioDirectory, size_t maximumBytes);

} // namespace Tessary::Engine
