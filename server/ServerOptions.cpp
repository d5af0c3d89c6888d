/*
 * Turns the arguments of tessary-server into a checked ServerOptions, or throws OptionsError with
 * the reason. parse() starts from the defaults in the struct, lets each argument overwrite or
 * extend them, and judges the combination after the last one, so --allow-remote may stand before
 * or after --listen. The helpers check single values, and isLoopbackHost() decides which hosts may
 * go without --allow-remote. Nothing here touches the file system or the network: the data folder
 * is only named, and a host name is not resolved.
 */
#include "server/ServerOptions.h"

#include "server/ServerConstants.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Tessary::Server {

namespace {

// URI scheme syntax (RFC 3986): a letter, then letters, digits, "+", "-", ".".
bool validScheme(const std::string &scheme)
{
    // Narrower than the RFC: at most 64 characters, and the test below admits lower case only, so
    // "Tessary" fails there although its first letter passes here. With one spelling per scheme,
    // parse() can compare with plain ==.
    if (scheme.empty() || scheme.size() > 64 || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.';
    });
}

void parseListen(const std::string &value, ServerOptions &options)
{
    // The last colon starts the port, so an IPv6 address keeps its own: "[::1]:3000" splits into
    // "[::1]" and "3000". The brackets come off below because inet_pton() does not accept them.
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw OptionsError("--listen expects ADDRESS:PORT, not " + value);
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port = value.substr(colon + 1);
    // The order matters: std::stoi() runs only on one to five digits, so it can neither throw nor
    // overflow. "99999" gets as far as the range test and fails there; "0" passes.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos
        || std::stoi(port) > 65535)
        throw OptionsError("invalid port in --listen: " + value);
    options.host = host;
    options.port = std::stoi(port);
}

} // namespace

bool ServerOptions::isLoopbackHost(const std::string &host)
{
    // Whole addresses only: a name that merely begins like one
    // ("127.0.0.1.nip.io", which anyone can point anywhere) is not loopback.
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

ServerOptions ServerOptions::parse(const std::vector<std::string> &arguments, const std::string &xdgDataHome,
                                   const std::string &home)
{
    ServerOptions options;
    for (const std::string_view scheme : ServerConstants::callbackSchemes)
        options.callbackSchemes.emplace_back(scheme);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // Moves i onto the value, so that the loop does not read it again as an argument; call it
        // once per option. Whatever comes next is taken, even if it starts with "--".
        const auto value = [&]() -> const std::string & {
            if (i + 1 >= arguments.size())
                throw OptionsError(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "--listen") {
            parseListen(value(), options);
        } else if (argument == "--data") {
            // Empty is refused at once, because after the loop an empty folder means "not given"
            // and would select the default.
            options.dataDirectory = value();
            if (options.dataDirectory.empty())
                throw OptionsError("--data needs a folder");
        } else if (argument == "--callback-scheme") {
            const std::string &scheme = value();
            if (!validScheme(scheme) || scheme == "http" || scheme == "https" || scheme == "javascript"
                || scheme == "data" || scheme == "file")
                throw OptionsError("not an application's URL scheme: " + scheme);
            if (std::find(options.callbackSchemes.begin(), options.callbackSchemes.end(), scheme)
                == options.callbackSchemes.end())
                options.callbackSchemes.push_back(scheme);
        } else if (argument == "--allow-remote") {
            options.allowRemote = true;
        } else if (argument == "--set-password") {
            options.setPassword = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            throw OptionsError("unknown argument: " + argument);
        }
    }
    // --help and --set-password only set flags, so this check and the folder lookup below apply to
    // them too.
    if (!options.allowRemote && !isLoopbackHost(options.host))
        throw OptionsError(options.host
                           + " is not a loopback address: add --allow-remote, and put a TLS proxy in front");
    if (options.dataDirectory.empty()) {
        // A relative XDG_DATA_HOME is passed over as if it were unset, and HOME is tried next.
        if (!xdgDataHome.empty() && xdgDataHome.front() == '/')
            options.dataDirectory = xdgDataHome + "/tessary-server";
        else if (!home.empty())
            options.dataDirectory = home + "/.local/share/tessary-server";
        else
            throw OptionsError("no data folder: set HOME or XDG_DATA_HOME, or give --data");
    }
    return options;
}

// The defaults are repeated here as literal text, so a change to them in ServerOptions or parse()
// has to be made here too.
const char *ServerOptions::usage()
{
    return "usage: tessary-server [--listen ADDRESS:PORT] [--data FOLDER] [--callback-scheme SCHEME]...\n"
           "                      [--allow-remote] [--set-password]\n"
           "  --listen           where to listen (default 127.0.0.1:3000; loopback only without --allow-remote)\n"
           "  --data             the data folder (default $XDG_DATA_HOME/tessary-server)\n"
           "  --callback-scheme  one more URL scheme the connect page may call back on (besides tessary, tessary-dev)\n"
           "  --allow-remote     accept a non-loopback address (put a TLS proxy in front)\n"
           "  --set-password     read the account's password from standard input, store it and exit\n";
}

} // namespace Tessary::Server
