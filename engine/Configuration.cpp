/*
 * Turns the JSON configuration file into a Configuration and verifies it in two stages. load()
 * reads the file and hands its text to parse(), which checks structure, types and ranges without
 * touching the disk; check() then looks up the paths and the program on this computer. parse()
 * reads only the section that the backend names and leaves absent optional members at their
 * defaults. Problems are reported as ConfigurationError: some helpers throw it, others return a
 * text that is empty when nothing is wrong, and check() throws the first such text it gets.
 */
#include "engine/Configuration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Tessary::Engine {

using nlohmann::json;

namespace {

// Finds a member or throws, naming it. The result refers into object, which must outlive it.
// Asking for number_float accepts any JSON number: 25 is stored as an integer yet passes for
// timeoutSeconds.
const json &member(const json &object, const char *name, json::value_t type, const char *typeName)
{
    const auto it = object.find(name);
    if (it == object.end())
        throw ConfigurationError(std::string("missing member \"") + name + "\"");
    const bool numeric = type == json::value_t::number_float &&
                         (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float());
    if (it->type() != type && !numeric)
        throw ConfigurationError(std::string("member \"") + name + "\" must be " + typeName);
    return *it;
}

// A relative path is joined to folder as text: "en.lm" in "/etc/engine" gives "/etc/engine/en.lm".
// Whether it exists is left to check().
std::string modelPath(const json &section, const char *name, const std::string &folder)
{
    std::string path = member(section, name, json::value_t::string, "a string").get<std::string>();
    if (path.empty())
        throw ConfigurationError(std::string("member \"") + name + "\" is empty");
    if (path.front() != '/')
        path = folder + "/" + path;
    return path;
}

// A language code: letters, then optional "-" or "_" groups of letters or
// digits ("en", "fr", "pt-BR", "zh_Hant").
bool isLanguageCode(const std::string &code)
{
    // The cast is needed because isalpha() and isalnum() are undefined for a negative char, which
    // a UTF-8 byte may be.
    if (code.empty() || code.size() > 35 || !std::isalpha(static_cast<unsigned char>(code.front())))
        return false;
    for (const char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return code.back() != '-' && code.back() != '_';
}

// Why `path` cannot serve as a model ("" when it can): it exists, is a folder
// or a file as asked, and is readable.
std::string pathProblem(const std::string &path, bool folder)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return path + ": " + std::strerror(errno);
    if (folder && !S_ISDIR(info.st_mode))
        return path + ": not a folder";
    if (!folder && S_ISDIR(info.st_mode))
        return path + ": a folder, not a file";
    if (::access(path.c_str(), R_OK) != 0)
        return path + ": " + std::strerror(errno);
    return {};
}

// Why the program cannot be run ("" when it can), found as posix_spawnp
// finds it: a name holding "/" as it is, any other in PATH.
std::string programProblem(const std::string &program)
{
    // On failure reason holds the text for this one path; the next failing call overwrites it.
    const auto runnable = [](const std::string &path, std::string &reason) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            reason = path + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            reason = path + ": not a file";
            return false;
        }
        if (::access(path.c_str(), X_OK) != 0) {
            reason = path + ": not executable";
            return false;
        }
        return true;
    };
    std::string reason;
    if (program.find('/') != std::string::npos)
        return runnable(program, reason) ? std::string() : "cannot run " + reason;
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    // An empty entry between colons means the current folder: "/usr/bin::/bin" tries "./" second.
    // The reasons for single folders are dropped in favour of one message.
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (runnable((folder.empty() ? "." : folder) + "/" + program, reason))
            return {};
    }
    return "cannot run " + program + ": not found in PATH";
}

} // namespace

void Configuration::check() const
{
    std::string problem;
    if (backend == Backend::pocketsphinx) {
        // Tried in this order, so the first bad path is the one reported; hmm must be a folder, lm
        // and dict must not be.
        for (const auto &[path, folder] : {std::pair{pocketsphinx.hmm, true}, {pocketsphinx.lm, false}, {pocketsphinx.dict, false}})
            if (problem.empty())
                problem = pathProblem(path, folder);
        if (!problem.empty())
            problem = "model " + problem;
    } else if (backend == Backend::whisper) {
        for (const std::string &path : {whisper.model, whisper.previewModel})
            if (problem.empty() && !path.empty())
                problem = pathProblem(path, false);
        if (!problem.empty())
            problem = "model " + problem;
    } else {
        // front() needs a non-empty list, which parse() guarantees; a Configuration filled in by
        // hand must provide it too.
        problem = programProblem(command.arguments.front());
        for (size_t i = 1; i < command.arguments.size() && problem.empty(); ++i) {
            const std::string &argument = command.arguments[i];
            // Options, relative paths and anything holding the placeholder are passed over: the
            // WAV path is not known until a request.
            if (argument.empty() || argument.front() != '/' || argument.find(wavPlaceholder) != std::string::npos)
                continue;
            // A model must be there; any other path (a file the command
            // writes) needs its folder.
            const std::string &option = command.arguments[i - 1];
            const bool model = option.size() > 1 && option.front() == '-' && option.find("model") != std::string::npos;
            // "--model" then "/m/a.bin" needs /m/a.bin itself, while "--out" then "/tmp/r.txt"
            // needs only /tmp. For "/r.txt" the last slash is at 0, and the minimum length of 1
            // keeps "/" rather than an empty path.
            const std::string needed = model ? argument : argument.substr(0, std::max<size_t>(1, argument.rfind('/')));
            struct stat info {};
            if (::stat(needed.c_str(), &info) != 0)
                problem = "argument " + needed + ": " + std::strerror(errno);
        }
    }
    if (!problem.empty())
        throw ConfigurationError(problem);
}

Configuration Configuration::parse(const std::string &text, const std::string &folder)
{
    // The false turns off exceptions, so bad syntax comes back as a discarded value and can be
    // reported as a ConfigurationError.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded())
        throw ConfigurationError("not valid JSON");
    if (!root.is_object())
        throw ConfigurationError("not a JSON object");

    Configuration configuration;
    if (root.contains("language")) {
        configuration.language = member(root, "language", json::value_t::string, "a string").get<std::string>();
        if (!isLanguageCode(configuration.language))
            throw ConfigurationError("\"language\" must be a language code such as \"en\" or \"fr\"");
    }
    const std::string backend = member(root, "backend", json::value_t::string, "a string").get<std::string>();
    if (backend == "pocketsphinx") {
        const json &section = member(root, "pocketsphinx", json::value_t::object, "an object");
        configuration.backend = Backend::pocketsphinx;
        // Starts from the defaults, which the options below overwrite by name: {"-maxhmmpf": 5000}
        // changes that one and keeps the other three.
        configuration.pocketsphinx = {modelPath(section, "hmm", folder), modelPath(section, "lm", folder),
                                      modelPath(section, "dict", folder), defaultPocketSphinxOptions()};
        if (section.contains("options")) {
            for (const auto &[name, value] : member(section, "options", json::value_t::object, "an object").items()) {
                if (name.size() < 2 || name.front() != '-')
                    throw ConfigurationError("option \"" + name + "\" must start with -");
                // These paths have to pass through modelPath() and check(), which options do not.
                if (name == "-hmm" || name == "-lm" || name == "-dict")
                    throw ConfigurationError("option \"" + name + "\" has its own member");
                if (!value.is_string() && !value.is_number())
                    throw ConfigurationError("option \"" + name + "\" must be a string or a number");
                // A number becomes its JSON text, 3000 giving "3000"; a string is taken without
                // its quotes.
                configuration.pocketsphinx.options[name] = value.is_string() ? value.get<std::string>() : value.dump();
            }
        }
    } else if (backend == "whisper") {
        const json &section = member(root, "whisper", json::value_t::object, "an object");
        configuration.backend = Backend::whisper;
        Whisper &whisper = configuration.whisper;
        whisper.model = modelPath(section, "model", folder);
        if (section.contains("previewModel"))
            whisper.previewModel = modelPath(section, "previewModel", folder);
        if (section.contains("threads")) {
            const json &threads = member(section, "threads", json::value_t::number_float, "a number");
            // member() lets fractions through as numbers, so 2.5 is refused here. The range is
            // tested in 64 bits before the value is narrowed to int.
            if (!threads.is_number_integer() || threads.get<int64_t>() < 0 || threads.get<int64_t>() > 256)
                throw ConfigurationError("\"threads\" must be a whole number from 0 to 256");
            whisper.threads = threads.get<int>();
        }
        if (section.contains("fittedWindow"))
            whisper.fittedWindow = member(section, "fittedWindow", json::value_t::boolean, "true or false").get<bool>();
    } else if (backend == "command") {
        const json &section = member(root, "command", json::value_t::object, "an object");
        configuration.backend = Backend::command;
        Command &command = configuration.command;
        for (const json &argument : member(section, "arguments", json::value_t::array, "an array")) {
            if (!argument.is_string())
                throw ConfigurationError("every member of \"arguments\" must be a string");
            // Kept as written: unlike a model path, a relative path here is not joined to folder.
            command.arguments.push_back(argument.get<std::string>());
        }
        if (command.arguments.empty() || command.arguments.front().empty())
            throw ConfigurationError("\"arguments\" must start with the program to run");
        bool placeholder = false;
        // The placeholder may stand alone or within a longer argument such as "--file={wav}";
        // without it the command would not be told where the audio is.
        for (const std::string &argument : command.arguments)
            placeholder = placeholder || argument.find(wavPlaceholder) != std::string::npos;
        if (!placeholder)
            throw ConfigurationError(std::string("no argument contains the placeholder ") + wavPlaceholder);
        if (section.contains("timeoutSeconds")) {
            command.timeoutSeconds = member(section, "timeoutSeconds", json::value_t::number_float, "a number").get<double>();
            // 0 is refused and 600 accepted. Written as a negation so that a NaN would fail as
            // well.
            if (!(command.timeoutSeconds > 0 && command.timeoutSeconds <= 600))
                throw ConfigurationError("\"timeoutSeconds\" must lie between 0 and 600");
        }
        if (section.contains("sampleRate")) {
            const json &rate = section.at("sampleRate");
            // The value 0, meaning the recording's own rate, cannot be written in the file; it
            // comes from leaving the member out.
            if (!rate.is_number_integer() || rate.get<long long>() < 1000 || rate.get<long long>() > 768000)
                throw ConfigurationError("\"sampleRate\" must be a whole number between 1000 and 768000");
            command.sampleRate = rate.get<int>();
        }
    } else {
        throw ConfigurationError("unknown backend \"" + backend + "\" (pocketsphinx, whisper or command)");
    }
    return configuration;
}

std::map<std::string, std::string> defaultPocketSphinxOptions()
{
    return {{"-fwdflat", "no"}, {"-bestpath", "no"}, {"-remove_silence", "no"}, {"-maxhmmpf", "3000"}};
}

Configuration Configuration::load(const std::string &path)
{
    // Opened without waiting (a FIFO in its place would hold the start) and
    // read only when it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ConfigurationError("cannot read " + path + ": " + std::strerror(errno));
    struct stat status{};
    // Asked of the open descriptor, not the path, so the file examined is the one read even if the
    // path is replaced meanwhile. A size of exactly 1048576 passes.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes) {
        ::close(fd);
        throw ConfigurationError(path + " is not a regular file of at most " + std::to_string(maximumBytes) + " bytes");
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The size is tested again because the file may grow after fstat(): reading stops once text
    // exceeds the limit, by at most one buffer of 4096 bytes.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= size_t(maximumBytes))
        text.append(buffer, size_t(n));
    ::close(fd);
    const auto slash = path.rfind('/');
    // "engine.json" gives ".", "/engine.json" gives "/" and "/etc/engine/engine.json" gives
    // "/etc/engine"; the middle case keeps the root from becoming an empty string.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    try {
        return parse(text, folder);
    } catch (const ConfigurationError &error) {
        // parse() knows only the text and the folder, so the file's path is put in front here.
        throw ConfigurationError(path + ": " + error.what());
    }
}

} // namespace Tessary::Engine
