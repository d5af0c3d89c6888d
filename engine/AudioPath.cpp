/*
 * Turns a requested path into an open descriptor and reads WAV data through it. The constructor
 * first compares paths as text, which yields a path relative to the audio directory, then opens
 * that relative path starting from the directory's descriptor, and finally examines the file it
 * has in hand. Once constructed, the object reads at explicit offsets; layout() finds where the
 * samples lie and samples() takes that result to load them. The choice between openat2 and the
 * manual walk is one static flag shared by all objects.
 */
#include "engine/AudioPath.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tessary::Engine {

// Cleared by the constructor when the kernel answers ENOSYS, so later files go straight to the
// manual walk.
bool AudioFile::useOpenat2 = true;

namespace {

// Owns a descriptor until release() hands it on, so the throws and early returns below leave
// nothing open.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int release() { return std::exchange(fd, -1); }
};

// The components of an absolute path with "." and empty ones dropped and
// ".." applied. Only paths that name no link below the directory are ever
// opened, so undoing ".." by hand gives the same file the kernel would.
// Absent when ".." climbs above the root.
std::optional<std::vector<std::string>> components(const std::string &path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        // Without a further '/' the end is the end of the string, and the next `at` lies past it,
        // which ends the loop. "/a/b" gives "", "a" and "b", of which the empty one is dropped.
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

// `path` below `directory` as a relative path, when it lies beneath it.
std::optional<std::string> beneath(const std::vector<std::string> &path, const std::string &directory)
{
    const auto base = components(directory);
    // Compares whole components, so "/audio2/x" is not beneath "/audio". The directory itself does
    // not count either, and the size test must come first because std::equal reads as many
    // elements of `path` as `base` has.
    if (!base || path.size() <= base->size() || !std::equal(base->begin(), base->end(), path.begin()))
        return std::nullopt;
    std::string relative;
    for (size_t i = base->size(); i < path.size(); ++i)
        relative += (relative.empty() ? "" : "/") + path[i];
    return relative;
}

std::string resolved(const std::string &path)
{
    // realpath allocates the buffer itself when given a null one, so it has to go back through
    // free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the file type can be tested
// only once the open has returned. O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int fileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

[[noreturn]] void refuse(const std::string &what, int error)
{
    // ELOOP comes from a refused link, EXDEV from a walk that would leave the directory.
    if (error == ELOOP || error == EXDEV)
        throw ForbiddenPath("a component of the path is a link");
    throw ForbiddenPath(what + ": " + std::strerror(error));
}

// The kernel's own walk: no link anywhere, nothing outside the directory.
// -1 with errno, ENOSYS when the kernel lacks openat2.
int openBeneath(int directory, const std::string &relative)
{
    // Zeroed because openat2 rejects a non-zero mode when no file is being created.
    open_how how{};
    how.flags = fileFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how));
}

// The same walk by hand, one component at a time, none followed if it is a link.
int openByComponents(int directory, const std::string &relative)
{
    const auto parts = components("/" + relative);
    // Works on a duplicate, since each step closes the descriptor it came from and the caller's
    // must stay open.
    Descriptor current(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; current.fd >= 0 && i < parts->size(); ++i) {
        const bool last = i + 1 == parts->size();
        const int flags = last ? fileFlags : O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY;
        Descriptor next(::openat(current.fd, (*parts)[i].c_str(), flags));
        if (next.fd < 0)
            return -1;
        // `next` now holds the parent folder and closes it at the end of this round.
        std::swap(current.fd, next.fd);
    }
    return current.release();
}

} // namespace

AudioFile::AudioFile(const std::string &path, const std::string &audioDirectory)
{
    if (path.empty() || path.front() != '/')
        throw ForbiddenPath("the path is not absolute");
    const auto parts = components(path);
    if (!parts)
        throw ForbiddenPath("the file is outside the audio directory");
    // The directory may be configured through a link while the request uses the real path. With
    // "/data/audio" linking to "/mnt/audio", "/mnt/audio/a.wav" fails the first comparison and
    // passes the second; both spellings yield "a.wav".
    auto relative = beneath(*parts, audioDirectory);
    if (!relative)
        relative = beneath(*parts, resolved(audioDirectory));
    if (!relative)
        throw ForbiddenPath("the file is outside the audio directory");

    const Descriptor directory(::open(audioDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0)
        refuse("the audio directory is unavailable", errno);
    Descriptor file(-1);
    if (useOpenat2) {
        file.fd = openBeneath(directory.fd, *relative);
        // Any other error stands as the answer; ENOSYS alone leads to the walk below.
        if (file.fd < 0 && errno == ENOSYS)
            useOpenat2 = false;
    }
    if (!useOpenat2)
        file.fd = openByComponents(directory.fd, *relative);
    if (file.fd < 0)
        refuse("cannot open the file", errno);

    // Asks the open descriptor, not the path, so the answer concerns the very file that will be
    // read.
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw ForbiddenPath("not a regular file");
    if (status.st_nlink != 1)
        throw ForbiddenPath("the file has other names (hard links)");
    bytes = uint64_t(status.st_size);
    // Handed over last: a constructor that throws runs no destructor of its own class, so until
    // here the local Descriptor has to do the closing.
    fd = file.release();
}

AudioFile::~AudioFile()
{
    if (fd >= 0)
        ::close(fd);
}

size_t AudioFile::readAt(uint64_t offset, uint8_t *buffer, size_t size) const
{
    size_t done = 0;
    while (done < size) {
        // pread leaves the file position alone, so reads may come in any order. It may return less
        // than asked, hence the loop.
        const ssize_t n = ::pread(fd, buffer + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ForbiddenPath(std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

WavLayout AudioFile::layout() const
{
    return describeWav([this](uint64_t offset, uint8_t *buffer, size_t size) { return readAt(offset, buffer, size); },
                       bytes);
}

Audio AudioFile::samples(const WavLayout &layout) const
{
    // Two bytes per sample; an odd last byte is left out.
    Audio audio{layout.sampleRate, std::vector<int16_t>(size_t(layout.dataBytes / 2))};
    const size_t wanted = audio.samples.size() * 2;
    const size_t read = readAt(layout.dataOffset, reinterpret_cast<uint8_t *>(audio.samples.data()), wanted);
    // Keeps the whole samples that were really read: with 7 data bytes, 6 are wanted, and if the
    // file yields 5 of them, 2 samples remain.
    audio.samples.resize(read / 2);
    // WAV samples are little-endian, as is every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    return audio;
}

} // namespace Tessary::Engine
