#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Tessary::Server {

struct OptionsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line of tessary-server.
struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 3000;
    std::string dataDirectory;
    bool allowRemote = false;
    bool setPassword = false;
    bool help = false;
    // The schemes the connect page may call back on: the built-in ones and
    // those added with --callback-scheme.
    std::vector<std::string> callbackSchemes;

    // Throws OptionsError with the reason for a wrong command line,
    // including a non-loopback address without --allow-remote.
    static ServerOptions parse(const std::vector<std::string> &arguments, const std::string &xdgDataHome,
                               const std::string &home);
    static bool isLoopbackHost(const std::string &host);
    static const char *usage();
};

} // namespace Tessary::Server
