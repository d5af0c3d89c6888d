#pragma once

#include "engine/Wav.h"

#include <string>
#include <vector>

namespace TessaryBench {

// A recording and what is said in it.
struct Utterance {
    Tessary::Engine::Audio audio;
    std::string text;
};

// The five recorded LibriVox clips of PocketSphinx's test data, named by
// their number ("0870"), with their transcriptions.
extern const char *const recordedClipNumbers[5];
Tessary::Engine::Audio readClip(const std::string &number);
std::vector<Utterance> recordedClips();

// `seconds` of recorded speech: the clips one after the other, as often as
// needed.
Tessary::Engine::Audio recordedSpeech(double seconds);

// `text` spoken by espeak-ng with `voice` ("fr+klatt3") at `wordsPerMinute`
// (0: the voice's own rate), at 16 kHz; empty audio when espeak-ng fails.
Tessary::Engine::Audio spokenByEspeak(const std::string &text, const std::string &voice, int wordsPerMinute = 0);

// The non-empty lines of a text file.
std::vector<std::string> linesOf(const std::string &path);

// The whole of a WAV file, and one written.
Tessary::Engine::Audio readWav(const std::string &path);
void writeWav(const std::string &path, const Tessary::Engine::Audio &audio);

} // namespace TessaryBench
