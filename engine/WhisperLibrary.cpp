/*
 * Picks a shared library by CPU features, opens it on the first call to api() and hands out its
 * table of functions. The outcome of that one attempt, table or failure text, stays in statics
 * that later calls read. systemInfo() and take() go through api(), so they too can trigger the
 * opening and throw its error.
 */
#include "engine/WhisperLibrary.h"

#include "engine/Recogniser.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace Tessary::Engine {

namespace {

constexpr const char *avx2Build = "libtessary-whisper-avx2.so";
constexpr const char *baselineBuild = "libtessary-whisper-x86-64.so";

std::string executableFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string executable(path, size_t(length));
    // "/opt/app/engine" gives "/opt/app"; a program directly under the root gives an empty string,
    // to which api() adds the "/".
    return executable.substr(0, executable.rfind('/'));
}

std::string &folderInUse()
{
    static std::string folder;
    return folder;
}

} // namespace

void WhisperLibrary::useFolder(std::string folder) { folderInUse() = std::move(folder); }

const char *WhisperLibrary::buildFor()
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
                      __builtin_cpu_supports("bmi2");
    return avx2 ? avx2Build : baselineBuild;
}

const TessaryWhisperApi &WhisperLibrary::api()
{
    static std::once_flag opened;
    static const TessaryWhisperApi *table = nullptr;
    static std::string failure;
    // The lambda returns normally on failure too, which sets the flag: a failed opening is not
    // retried, and later calls throw the same text.
    std::call_once(opened, [] {
        const std::string folder = folderInUse().empty() ? executableFolder() : folderInUse();
        const std::string path = folder + "/" + buildFor();
        // RTLD_NOW makes an unresolved function fail here rather than in the middle of a decode.
        void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *reason = ::dlerror();
            failure = reason ? reason : path + ": cannot be opened";
            return;
        }
        using Entry = const TessaryWhisperApi *(*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(library, "tessary_whisper_api"));
        const TessaryWhisperApi *found = entry ? entry() : nullptr;
        if (!found || found->abi != TESSARY_WHISPER_ABI) {
            failure = path + ": not the Whisper library this engine was built with";
            return;
        }
        table = found;
    });
    if (!table)
        throw RecogniserError(failure);
    return *table;
}

std::string WhisperLibrary::systemInfo()
{
    return std::string("[") + buildFor() + "] " + api().systemInfo();
}

std::string WhisperLibrary::take(char *string)
{
    if (!string)
        return {};
    // Copied first, as the characters are gone once the library frees them.
    std::string copy(string);
    api().freeString(string);
    return copy;
}

} // namespace Tessary::Engine
