#include "engine/AudioPath.h"

#include "engine/Wav.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary::Engine {

namespace {

std::string resolved(const std::string &path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::vector<uint8_t> readAudioFile(const std::string &path, const std::string &audioDirectory, size_t maximumBytes)
{
    if (path.empty() || path.front() != '/')
        throw ForbiddenPath("the path is not absolute");
    const std::string directory = resolved(audioDirectory);
    if (directory.empty())
        throw ForbiddenPath("the audio directory is unavailable");
    const std::string file = resolved(path);
    if (file.empty())
        throw ForbiddenPath(std::string("cannot resolve the path: ") + std::strerror(errno));
    const std::string prefix = directory == "/" ? directory : directory + "/";
    if (file.compare(0, prefix.size(), prefix) != 0 || file.size() == prefix.size())
        throw ForbiddenPath("the file is outside the audio directory");

    // The resolved path has no links left; refuse one planted since.
    FileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (descriptor.fd < 0)
        throw ForbiddenPath(std::string("cannot open the file: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor.fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw ForbiddenPath("not a regular file");
    if (uint64_t(status.st_size) > maximumBytes)
        throw WavError("the file is larger than " + std::to_string(maximumBytes) + " bytes");

    std::vector<uint8_t> bytes(size_t(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(descriptor.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ForbiddenPath(std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0)
            break;
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace Tessary::Engine
