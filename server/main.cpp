// tessary-server [--listen ADDRESS:PORT] [--data FOLDER] [--callback-scheme S]... [--allow-remote]
// tessary-server --set-password   (the password on standard input)
//
// The reference backend of Tessary: serves the connect page, the device
// tokens, the tasks and the account's web page from one SQLite database in
// the data folder. Ends with status 0 on SIGTERM or SIGINT, 1 when the
// address is taken or the data folder or database cannot be used, 2 on a
// wrong command line. Everything it reports goes to standard error.

#include "server/BackendServer.h"
#include "server/Crypto.h"
#include "server/ServerConstants.h"
#include "server/ServerOptions.h"
#include "server/SqliteStorage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include <pthread.h>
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

    BackendServer server(*storage, {options.host, options.port, options.callbackSchemes});
    std::string error;
    if (!server.bind(error)) {
        report("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + error);
        return 1;
    }
    const std::string where = (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host)
                              + ":" + std::to_string(server.port());
    report("listening on http://" + where + (storage->passwordHash() ? "" : " (no account yet: open this address)"));

    std::thread http([&] { server.listen(); });
    int signal = 0;
    sigwait(&termination, &signal);
    report(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP"));
    server.stop();
    http.join();
    return 0;
}
