/*
 * Supplies the speech that the benchmarks decode, either as audio paired with its text or as one
 * long recording. Recorded clips come from the pocketsphinx test data, their words looked up by
 * clip number in its transcription file; other sentences are synthesised by an espeak-ng child
 * process that writes a temporary WAV file. When espeak-ng cannot be run or reports failure, the
 * caller gets empty audio.
 */
#include "Speech.h"

#include <fstream>
#include <iterator>
#include <map>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Tessary::Engine;

namespace TessaryBench {

namespace {

const std::string librivox = "/usr/share/pocketsphinx/test/data/librivox/";
const std::string clipPrefix = librivox + "sense_and_sensibility_01_austen_64kb-";

// Clip number → transcription, from the test data's "transcription" file
// ("<s> words </s> (name-0870)" a line).
std::map<std::string, std::string> clipTranscriptions()
{
    std::map<std::string, std::string> said;
    std::ifstream transcription(librivox + "transcription");
    for (std::string line; std::getline(transcription, line);) {
        const auto open = line.rfind('(');
        if (open == std::string::npos)
            continue;
        // For "<s> words </s> (name-0870)", id is "name-0870" and the key its last four
        // characters, "0870". The text starts after the four characters of "<s> "; "</s>" stands
        // at 10, and a length of 10 - 5 = 5 leaves out the blank before it.
        const std::string id = line.substr(open + 1, line.size() - open - 2);
        said[id.substr(id.size() - 4)] = line.substr(4, line.find("</s>") - 5);
    }
    return said;
}

} // namespace

const char *const recordedClipNumbers[5] = {"0870", "0880", "0890", "0920", "0930"};

Audio readWav(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseWav(bytes);
}

void writeWav(const std::string &path, const Audio &audio)
{
    const std::vector<uint8_t> bytes = encodeWav(audio);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Audio readClip(const std::string &number)
{
    return readWav(clipPrefix + number + ".wav");
}

std::vector<Utterance> recordedClips()
{
    const auto said = clipTranscriptions();
    std::vector<Utterance> clips;
    // at() throws std::out_of_range when the transcription file has no line for a clip.
    for (const char *number : recordedClipNumbers)
        clips.push_back({readClip(number), said.at(number)});
    return clips;
}

Audio recordedSpeech(double seconds)
{
    Audio all{16000, {}};
    const size_t wanted = size_t(seconds * 16000);
    // Whole rounds of the five clips are appended, then resize cuts the excess: 30 s takes 480000
    // samples. The clips' own rate is not consulted, so they have to be 16 kHz.
    while (all.samples.size() < wanted)
        for (const char *number : recordedClipNumbers) {
            const Audio part = readClip(number);
            all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
        }
    all.samples.resize(wanted);
    return all;
}

Audio spokenByEspeak(const std::string &text, const std::string &voice, int wordsPerMinute)
{
    char folder[] = "/tmp/tessary-espeak-XXXXXX";
    if (!::mkdtemp(folder))
        return {16000, {}};
    const std::string path = std::string(folder) + "/s.wav";
    // An argument list without a shell, so apostrophes and quotes in the text need no escaping.
    std::vector<std::string> arguments{"espeak-ng", "-v", voice, "-w", path};
    if (wordsPerMinute > 0)
        arguments.insert(arguments.end(), {"-s", std::to_string(wordsPerMinute)});
    arguments.push_back(text);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Audio audio{16000, {}};
    pid_t pid = 0;
    int status = 0;
    // The order matters: status means something only once waitpid has returned this pid, and the
    // WAV is read only after exit status 0.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid(pid, &status, 0) == pid &&
        WIFEXITED(status) && WEXITSTATUS(status) == 0)
        audio = resample(readWav(path), 16000);
    ::unlink(path.c_str());
    ::rmdir(folder);
    return audio;
}

std::vector<std::string> linesOf(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace TessaryBench
