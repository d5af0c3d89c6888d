#pragma once

#include "engine/Wav.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessary::Engine {

// The requested file is not one the engine may read (answered with 403).
struct ForbiddenPath : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An audio file opened for reading beneath the audio directory; closed with it.
class AudioFile {
public:
    // Opens the file at the absolute `path` when it lies beneath
    // `audioDirectory` (spelled as given or with its links resolved) and no
    // component below the directory is a link: the kernel resolves the path
    // from the directory's descriptor (openat2 with RESOLVE_BENEATH |
    // RESOLVE_NO_SYMLINKS, else one component at a time with O_NOFOLLOW), so
    // a folder swapped for a link meanwhile is refused, not followed. The
    // file must be a regular file with a single name (a hard link could lead
    // anywhere). Throws ForbiddenPath with the reason otherwise.
    AudioFile(const std::string &path, const std::string &audioDirectory);
    ~AudioFile();
    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;

    uint64_t size() const { return bytes; }
    // Reads at `offset`; fewer bytes only at the end of the file. Throws ForbiddenPath on a read error.
    size_t readAt(uint64_t offset, uint8_t *buffer, size_t size) const;
    // The file's WAV layout. Throws WavError.
    WavLayout layout() const;
    // The samples the layout names. Throws WavError, ForbiddenPath.
    Audio samples(const WavLayout &layout) const;

    // Tests: pretend the kernel has no openat2, to exercise the walk.
    static bool useOpenat2;

private:
    int fd = -1;
    uint64_t bytes = 0;
};

} // namespace Tessary::Engine
