#pragma once

#include "engine/whisper/include/tessary_whisper.h"

#include <string>

namespace Tessary::Engine {

// The Whisper library (engine/whisper) built for the best CPU level this
// computer has: the AVX2 build where the processor has AVX2, FMA and F16C,
// else the baseline x86-64 build. Both lie beside the engine's executable;
// the first use opens one for the life of the process.
class WhisperLibrary {
public:
    // The library's entries. Throws RecogniserError naming the file when no
    // build can be opened.
    static const TessaryWhisperApi &api();
    // The file name of the build this computer uses.
    static const char *buildFor();
    // Where the builds are looked for, before the first api(): by default
    // the folder of the running executable (tests and benchmarks, which run
    // from elsewhere, name the engine's).
    static void useFolder(std::string folder);
    // "[whisper] AVX2 = 1 | …": what the build was made for and this CPU has.
    static std::string systemInfo();

    // A string the library handed back, freed once read.
    static std::string take(char *string);
};

} // namespace Tessary::Engine
