/*
 * Each transcription writes the audio to a temporary WAV file, spawns the command in its own
 * process group and collects what it prints until end of file, a stop request, a time-out or too
 * much output. The exit is then awaited under the same deadline, and text is returned only after
 * an exit with status 0. abort() shares the atomics running and aborted with transcribe(), so that
 * a command being started while the engine stops is still killed. Both follow the group kill with
 * a sweep through /proc, because a process that left the group escapes that signal.
 */
#include "engine/CommandRecogniser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Tessary::Engine {

namespace {

using Clock = std::chrono::steady_clock;

std::string systemError(const std::string &what, int code) { return what + ": " + std::strerror(code); }

// A private folder holding the WAV copy handed to the command, removed with it.
class TemporaryWav {
public:
    // The destructor does not run for an object whose constructor threw, hence the explicit
    // cleanUp() before the second throw.
    explicit TemporaryWav(const Audio &audio)
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/tessary-engine-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw RecogniserError(systemError("cannot create a temporary folder", errno));
        folder = pattern;
        path = folder + "/audio.wav";
        const std::vector<uint8_t> bytes = encodeWav(audio);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        size_t done = 0;
        while (written && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += written ? size_t(n) : 0;
        }
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!written) {
            cleanUp();
            throw RecogniserError(systemError("cannot write the temporary WAV file", error));
        }
    }
    ~TemporaryWav() { cleanUp(); }
    TemporaryWav(const TemporaryWav &) = delete;
    TemporaryWav &operator=(const TemporaryWav &) = delete;

    std::string path;

private:
    // The file goes first, since rmdir() removes only an empty folder.
    void cleanUp()
    {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
};

std::string replaced(std::string argument, const std::string &path)
{
    const std::string placeholder = wavPlaceholder;
    // The search resumes after the inserted path, so a path that itself held the placeholder is
    // not expanded again. "--in={wav}" becomes "--in=" followed by the path.
    for (size_t at = argument.find(placeholder); at != std::string::npos;
         at = argument.find(placeholder, at + path.size()))
        argument.replace(at, placeholder.size(), path);
    return argument;
}

std::string trimmed(const std::string &text)
{
    const char *space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The live processes descended from this one (zombies left out), from /proc.
std::vector<pid_t> descendants()
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        // "pid (name) state ppid …": the name may hold anything but ends at the last ')'.
        const size_t close = stat.rfind(')');
        // The state letter sits two characters after the bracket and the parent's pid four: in
        // "812 (a) b) S 40 1" the last ')' leads to 'S' and then to 40. A process that ended since
        // the listing gives an empty line and is skipped here.
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        children.emplace(pid_t(std::atol(stat.c_str() + close + 4)), pid_t(std::atol(name.c_str())));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents{::getpid()};
    // Each child found is also queued as a parent, so grandchildren and deeper levels are reached.
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (auto [child, end] = children.equal_range(parent); child != end; ++child) {
            found.push_back(child->second);
            parents.push_back(child->second);
        }
    }
    return found;
}

// Kills every process the commands left behind, those that left their
// process group (setsid) included: the engine is their subreaper, so they
// stay its descendants. Bounded: a process forking as fast as it is killed
// does not hold the engine.
void endDescendants()
{
    // One round may not do, since a process can fork between the scan and its kill. Each round
    // first reaps what has died; at 10 ms of sleep a round, the loop gives up after roughly one
    // second plus scan time.
    for (int round = 0; round < 100; ++round) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> alive = descendants();
        if (alive.empty())
            return;
        for (pid_t pid : alive)
            ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

CommandRecogniser::CommandRecogniser(Configuration::Command command) : command(std::move(command))
{
    // What a command starts and leaves (a setsid child) becomes the engine's
    // own descendant, not init's, so that a time-out or the engine's end can
    // still reach it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void CommandRecogniser::abort()
{
    // Set before running is read, while transcribe() stores running before it reads aborted.
    // Whichever comes first, at least one side sees the other's value and kills the group. Nothing
    // clears the flag, so later transcriptions fail too.
    aborted = true;
    if (const pid_t pid = running.load(); pid > 0)
        ::kill(-pid, SIGKILL);
    endDescendants();
}

std::string CommandRecogniser::transcribe(const Audio &audio, StopCheck stop, const DecodeHints &)
{
    // Declared first so that the file outlives the command and is removed on return or throw.
    const TemporaryWav wav(audio);
    std::vector<std::string> arguments;
    for (const std::string &argument : command.arguments)
        arguments.push_back(replaced(argument, wav.path));
    std::vector<char *> argv;
    // argv points into these strings, so arguments must not change before the spawn.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Both ends close in the child on exec; only the copy made as its standard output survives.
    // The parent closes its own write end after the spawn, as read() would otherwise never report
    // end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw RecogniserError(systemError("cannot create a pipe", errno));

    // The child gets no input, writes its transcript into the pipe, keeps our
    // standard error (the log), runs in a process group of its own (so that a
    // time-out ends whatever it started) with default signal handling.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child's own pid its group number, which is why kill(-pid) reaches the
    // whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    // Returns an error number instead of setting errno, so that number goes to systemError().
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw RecogniserError(systemError("cannot run " + arguments.front(), spawned));
    }
    running = pid;
    if (aborted)
        ::kill(-pid, SIGKILL);

    const auto deadline = Clock::now() + std::chrono::duration<double>(command.timeoutSeconds);
    auto remainingMs = [&] {
        // Kept from going negative, which poll() would take as waiting without end.
        return std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    std::string output;
    bool timedOut = false, tooLong = false, stopped = false;
    char buffer[8192];
    for (;;) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        // Wakes at least every 200 ms so that stop is asked even while the command prints nothing.
        const int ready = ::poll(&entry, 1, int(std::min<long long>(remainingMs(), 200)));
        if (stop && stop()) {
            stopped = true;
            break;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (remainingMs() == 0) {
                timedOut = true;
                break;
            }
            continue;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Tested before the append, so output holds at most 1048576 bytes; exactly that many is
        // still accepted.
        if (output.size() + size_t(n) > maximumOutputBytes) {
            tooLong = true;
            break;
        }
        output.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);

    // The output is complete; wait for the exit within what is left of the time.
    int status = 0;
    pid_t waited = 0;
    // End of file does not prove an exit: the command may have closed its output early. waitpid()
    // gives 0 while it runs, and -1 if, for instance, abort() has already reaped it from another
    // thread.
    while (!timedOut && !tooLong && !stopped && (waited = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (remainingMs() == 0)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An exit seen in the loop above skips this block, and background processes the command left
    // keep running.
    if (timedOut || tooLong || stopped || waited < 0) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        running = 0;
        endDescendants();
    }
    running = 0;
    // Adopted processes of earlier commands that have ended since.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    // These causes come before the status because they kill the command: testing the signal first
    // would report a stop or a time-out as the command's own failure.
    if (aborted)
        throw RecogniserError("the engine is shutting down");
    if (stopped)
        throw RecogniserStopped();
    if (timedOut)
        throw RecogniserError(arguments.front() + " did not finish within " +
                              std::to_string(command.timeoutSeconds) + " s");
    if (tooLong)
        throw RecogniserError(arguments.front() + " printed more than " + std::to_string(maximumOutputBytes) +
                              " bytes");
    if (WIFSIGNALED(status))
        throw RecogniserError(arguments.front() + " ended by signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw RecogniserError(arguments.front() + " exited with status " + std::to_string(WEXITSTATUS(status)));
    // A command that prints nothing and exits with 0 yields an empty transcript, not an error.
    return trimmed(output);
}

} // namespace Tessary::Engine
