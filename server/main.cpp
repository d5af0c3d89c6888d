// tessary-server [--listen ADDRESS:PORT] [--data FOLDER] [--callback-scheme S]... [--allow-remote]
// tessary-server --set-password   (the password on standard input)
//
// The reference backend of Tessary: serves the connect page, the device
// tokens, the tasks and the account's web page from one SQLite database in
// the data folder. Ends with status 0 on SIGTERM or SIGINT, 1 when the
// address is taken or the data folder or database cannot be used, 2 on a
// wrong command line. Everything it reports goes to standard error; while
// the account has no password yet, the one-time setup code that the page
// asks for before choosing it is also printed on standard output.

#include "server/BackendServer.h"
#include "server/Crypto.h"
#include "server/ServerConstants.h"
#include "server/ServerOptions.h"
#include "server/SqliteStorage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Tessary::Server;

namespace {

void report(const std::string &message)
{
    std::fprintf(stderr, "tessary-server: %s\n", message.c_str());
    std::fflush(stderr);
}

const char *environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// mkdir -p with owner-only folders; the data folder itself is made 0700
// even when it existed.
bool makeDataDirectory(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::chmod(path.c_str(), 0700) == 0;
}

// The server's secret key from `path`, created (mode 0600) when missing or
// unusable: a fresh key only makes earlier form tokens and device cookies
// invalid. Empty when the file can be neither read nor written.
std::string secretKey(const std::string &path)
{
    constexpr size_t keyLength = 43;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        char text[keyLength + 2] = {};
        const ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        if (n == ssize_t(keyLength))
            return std::string(text, keyLength);
    }
    const std::string key = Crypto::randomToken();
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        return {};
    return key;
}

// The password from standard input: the whole input without its final line
// break; typed without echo when it is a terminal.
std::string readPassword()
{
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Mot de passe : ");
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    if (terminal) {
        std::getline(std::cin, password);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    } else {
        password.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    if (!password.empty() && password.back() == '\n')
        password.pop_back();
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

} // namespace

int main(int argc, char **argv)
{
    ::umask(077);
    ServerOptions options;
    try {
        options = ServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc), environment("XDG_DATA_HOME"),
                                       environment("HOME"));
    } catch (const OptionsError &error) {
        report(error.what());
        std::fputs(ServerOptions::usage(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(ServerOptions::usage(), stdout);
        return 0;
    }
    if (!Crypto::initialise()) {
        report("libsodium cannot be initialised");
        return 1;
    }
    if (!makeDataDirectory(options.dataDirectory)) {
        report("cannot use the data folder " + options.dataDirectory);
        return 1;
    }
    std::unique_ptr<SqliteStorage> storage;
    try {
        storage = std::make_unique<SqliteStorage>(options.dataDirectory + "/"
                                                  + std::string(ServerConstants::databaseFile));
    } catch (const StorageError &error) {
        report(std::string("database: ") + error.what());
        return 1;
    }

    if (options.setPassword) {
        const std::string password = readPassword();
        if (password.size() < ServerConstants::Limits::minimumPasswordCharacters) {
            report("the password must have at least 8 characters");
            return 2;
        }
        storage->setPasswordHash(Crypto::hashPassword(password));
        report("password set");
        return 0;
    }

    // Termination requests are taken by this thread alone (sigwait below);
    // the server's threads inherit the blocked mask.
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string key =
        secretKey(options.dataDirectory + "/" + std::string(ServerConstants::keyFile));
    if (key.empty()) {
        report("cannot write the key file in " + options.dataDirectory);
        return 1;
    }
    BackendServer server(*storage, {options.host, options.port, options.callbackSchemes, key});
    std::string error;
    if (!server.bind(error)) {
        report("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
        return 1;
    }
    const std::string where = (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host)
                              + ":" + std::to_string(server.port());
    report("listening on http://" + where);
    if (!server.setupCode().empty()) {
        // For whoever started the server: on its terminal and in its log.
        std::printf("setup code: %s\n", server.setupCode().c_str());
        std::fflush(stdout);
        report("no account yet: open http://" + where + " and enter the setup code " + server.setupCode()
               + " (or run tessary-server --set-password)");
    }

    std::thread http([&] { server.listen(); });
    int signal = 0;
    sigwait(&termination, &signal);
    report(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"));
    server.stop();
    http.join();
    return 0;
}
