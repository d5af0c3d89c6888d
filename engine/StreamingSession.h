#pragma once

#include "engine/Recogniser.h"
#include "engine/Wav.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tessary::Engine {

// Where a recording sits in a listening session: the client's id of the
// session and the index, at the recording's own rate, of its first sample.
struct StreamPlace {
    std::string stream;
    int64_t start = 0;
    // The largest start taken, a day of recording at 384 kHz: far from
    // where sums of sample counts would overflow.
    static constexpr int64_t maximumStart = int64_t(24) * 60 * 60 * 384000;
};

struct StreamLimits {
    size_t streams = 4;
    std::chrono::seconds idle{600};
    // Longest utterance a stream keeps open without a commit.
    double utteranceSeconds = 90;
    // A stream shorter than this is decoded whole at each request.
    double youngSeconds = 1.5;
    // The cepstral mean of a stream is that of its last this many seconds.
    double meanSeconds = 10;
};

// The engine's decodes, whole or as continuations of a listening session's
// stream. A session sends growing tails of its recording and, now and then, a
// segment that ends before what it sent last (a commit); a stream feeds only
// the samples it has not seen into one open utterance and answers the words
// whose middle lies in the requested range. A commit ends the utterance at
// its cut and opens the next one there, replaying the audio kept beyond it
// (once the tail that follows the commit is answered, see catchUp()):
// the words on either side of a pause are heard as two sentences, as when
// each segment is decoded alone, and utterances (and the audio kept for them)
// stay as short as the client's segments. Every utterance is normalised by
// the cepstral mean of what the stream has heard in its last meanSeconds (the
// fresh samples included), close to what a whole decode of each segment would
// use; the stream's first youngSeconds,
// whose mean is still moving, are decoded whole at each request. Anything that does not continue the
// stream (a gap, another rate, a start before the open utterance, samples
// unlike those already fed) is decoded whole and restarts the stream from
// that recording.
//
// The decoder holds one utterance: a request of another stream ends the open
// one, and that stream replays its kept samples when it comes back. Streams
// are bounded in number (the least recently used goes) and dropped once idle.
// Owned by the engine server; not thread-safe (the server decodes one request
// at a time).
class StreamingSessions {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Limits = StreamLimits;
    // How the last request was decoded (for the log).
    enum class Path { whole, continued, restarted, young };

    explicit StreamingSessions(Recogniser &recogniser, Limits limits = {}, Clock clock = std::chrono::steady_clock::now);
    ~StreamingSessions();

    // The transcript of `audio` at its own rate; with a place, as a
    // continuation of that stream when it is one. `stop` (when given) is asked
    // between chunks of the decoding: true ends it with RecogniserStopped, and
    // the stream it was continuing, if any, is forgotten. Throws
    // RecogniserError, WavError. A place whose start is outside
    // 0…StreamPlace::maximumStart is ignored (the audio is decoded whole).
    // `hints` reach the recogniser's whole decodes (an incremental decoder
    // has none to take).
    std::string transcribe(const Audio &audio, const std::optional<StreamPlace> &place, StopCheck stop = nullptr,
                           const DecodeHints &hints = {});
    Path lastPath() const { return path; }
    // Work a stream has put off until the engine is idle: restarting its
    // utterance at a commit's cut and replaying what lies beyond. True when
    // there was some (call again until false). `stop` as for transcribe().
    bool catchUp(StopCheck stop = nullptr);
    // Lets the recogniser hand back the memory of its longest decode; a
    // stream whose utterance was open replays it when next asked for.
    void release();
    static const char *name(Path path);

private:
    struct Stream;
    std::string wholeDecode(const Audio &audio, StopCheck stop, const DecodeHints &hints);
    std::string continueStream(Stream &stream, const Audio &audio, int64_t start, StopCheck stop);
    void makeLive(Stream &stream, StopCheck stop);
    // Feeds one step, opening the utterance with it when none is open.
    void decodeStep(const IncrementalDecoder::Mean &mean, const std::vector<int16_t> &samples, StopCheck stop);
    // Feeds `samples` (at the decoder's rate) in chunks, asking `stop` before each.
    void feed(std::span<const int16_t> samples, StopCheck stop);
    void restartAt(Stream &stream, int64_t cut);
    // Adds a piece of heard audio's cepstra to the stream's mean.
    void addHeard(Stream &stream, IncrementalDecoder::Mean piece);
    void dropIdle();
    Stream *find(const std::string &id);
    void forget(Stream *stream);

    Recogniser &recogniser;
    IncrementalDecoder *decoder;
    Limits limits;
    Clock clock;
    std::vector<std::unique_ptr<Stream>> streams;
    Stream *live = nullptr; // the stream whose utterance is open in the decoder
    Path path = Path::whole;
};

} // namespace Tessary::Engine
