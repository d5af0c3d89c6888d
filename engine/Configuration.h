#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessary::Engine {

struct ConfigurationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The engine's configuration file, a JSON object:
//   {"backend": "pocketsphinx", "language": "en",
//    "pocketsphinx": {"hmm": "<acoustic model folder>", "lm": "<language model>", "dict": "<dictionary>",
//                     "options": {"-fwdflat": "no", "-beam": "1e-48", …}}}
// or
//   {"backend": "whisper", "language": "fr",
//    "whisper": {"model": "<ggml model file>", "previewModel": "<ggml model file>", "threads": 0}}
// or
//   {"backend": "command",
//    "command": {"arguments": ["/usr/bin/recogniser", "--file", "{wav}"],
//                "timeoutSeconds": 25, "sampleRate": 16000}}
// Relative model paths are taken from the configuration file's folder. In
// the command's arguments "{wav}" stands for the path of the WAV file to read
// (at sampleRate when given, else at the recording's own rate); the command's
// standard output is the transcript. "options" (optional) are further
// PocketSphinx arguments, each name with its value as on its command line;
// absent, the engine's measured defaults (defaultPocketSphinxOptions) apply,
// and given, they replace those defaults one by one. "language" (optional)
// names the language the recogniser understands, as a language code ("en",
// "fr", "pt-BR"); the engine reports it on /health. For Whisper it is the
// language decoded when a request names none. Whisper's "previewModel"
// (optional) is a smaller model that serves the live previews; "threads"
// (optional, 0 by default) the decoder's threads, 0 for one a core;
// "fittedWindow" (optional, true by default) false to run the encoder on its
// whole 30 s window whatever the audio's length.
struct Configuration {
    enum class Backend { pocketsphinx, whisper, command };

    struct PocketSphinx {
        std::string hmm, lm, dict;
        std::map<std::string, std::string> options;
    };
    struct Whisper {
        std::string model, previewModel; // previewModel empty: the model serves previews too
        int threads = 0;
        // The encoder's window cut to the audio (faster) rather than whole.
        bool fittedWindow = true;
    };
    struct Command {
        std::vector<std::string> arguments;
        double timeoutSeconds = 25;
        int sampleRate = 0; // 0: the recording's own rate
    };

    Backend backend = Backend::pocketsphinx;
    std::string language; // empty: not stated
    PocketSphinx pocketsphinx;
    Whisper whisper;
    Command command;

    // Throws ConfigurationError naming what is wrong; a path that is not a
    // regular file (a FIFO, a device) is refused without being read.
    static Configuration load(const std::string &path);
    static constexpr long maximumBytes = 1024 * 1024;
    static Configuration parse(const std::string &text, const std::string &folder);

    // Checks what the file names on this computer, before any model loads:
    // PocketSphinx's model folder and files, Whisper's model files exist; a command's program
    // exists and may be run (a name without "/" is looked up in PATH, as it
    // will be run); an absolute path given after an option naming a model
    // ("--model", "-model") exists, and any other absolute path argument lies
    // in an existing folder. Throws ConfigurationError.
    void check() const;
};

inline constexpr const char *wavPlaceholder = "{wav}";

// PocketSphinx arguments used unless the configuration says otherwise. Without
// the flat-lexicon and lattice passes, the first pass's words are final at
// once (streaming needs them) and, measured on recorded and synthetic speech
// (bench/engine/decoder-options.md), fewer words come out wrong. Silence
// stays in the features (-remove_silence no) so that frames count time and
// words can be placed in the recording. At most 3000 active HMMs a frame
// (-maxhmmpf): the opening frames of an utterance, where every word may
// start, cost a third as much, and no more words come out wrong.
std::map<std::string, std::string> defaultPocketSphinxOptions();

} // namespace Tessary::Engine
