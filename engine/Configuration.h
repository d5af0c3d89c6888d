#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Tessary::Engine {

struct ConfigurationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The engine's configuration file, a JSON object:
//   {"backend": "pocketsphinx",
//    "pocketsphinx": {"hmm": "<acoustic model folder>", "lm": "<language model>", "dict": "<dictionary>"}}
// or
//   {"backend": "command",
//    "command": {"arguments": ["/usr/bin/recogniser", "--file", "{wav}"],
//                "timeoutSeconds": 25, "sampleRate": 16000}}
// Relative model paths are taken from the configuration file's folder. In
// the command's arguments "{wav}" stands for the path of the WAV file to read
// (at sampleRate when given, else at the recording's own rate); the command's
// standard output is the transcript.
struct Configuration {
    enum class Backend { pocketsphinx, command };

    struct PocketSphinx {
        std::string hmm, lm, dict;
    };
    struct Command {
        std::vector<std::string> arguments;
        double timeoutSeconds = 25;
        int sampleRate = 0; // 0: the recording's own rate
    };

    Backend backend = Backend::pocketsphinx;
    PocketSphinx pocketsphinx;
    Command command;

    // Throws ConfigurationError naming what is wrong.
    static Configuration load(const std::string &path);
    static Configuration parse(const std::string &text, const std::string &folder);
};

inline constexpr const char *wavPlaceholder = "{wav}";

} // namespace Tessary::Engine
