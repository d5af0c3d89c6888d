#include "engine/StreamingSession.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace Tessary::Engine {

namespace {

// How much audio goes into the decoder between two looks at the stop check.
constexpr double feedChunkSeconds = 0.5;

} // namespace

struct StreamingSessions::Stream {
    std::string id;
    int rate = 0;
    // The open utterance starts at sample `origin` of the recording; `kept`
    // holds every sample consumed since.
    int64_t origin = 0;
    std::vector<int16_t> kept;
    // The cepstra of what the stream has heard in its last meanSeconds, and
    // the pieces they add up from.
    IncrementalDecoder::Mean mean;
    std::deque<IncrementalDecoder::Mean> pieces;
    // How the open utterance was fed: up to which sample, normalised by
    // which mean. Replaying these steps hears the utterance exactly as it was
    // heard, whatever came in between.
    struct Step {
        int64_t end;
        IncrementalDecoder::Mean mean;
    };
    std::vector<Step> steps;
    // A commit's cut the utterance is to restart at, and whether a request
    // has come since the commit (the tail of the same pass, answered from
    // the utterance as it is).
    std::optional<int64_t> pendingCut;
    bool cutDue = false;
    // While the stream is live: its samples on their way to the decoder's rate.
    std::unique_ptr<Resampler> resampler;
    std::chrono::steady_clock::time_point used;

    int64_t end() const { return origin + int64_t(kept.size()); }
};

StreamingSessions::StreamingSessions(Recogniser &recogniser, Limits limits, Clock clock)
    : recogniser(recogniser), decoder(recogniser.incremental()), limits(limits), clock(std::move(clock))
{
}

StreamingSessions::~StreamingSessions() = default;

const char *StreamingSessions::name(Path path)
{
    switch (path) {
    case Path::whole:
        return "whole";
    case Path::continued:
        return "continued";
    case Path::restarted:
        return "decoded whole, stream restarted";
    case Path::young:
        return "decoded whole, stream young";
    }
    return "";
}

std::string StreamingSessions::transcribe(const Audio &audio, const std::optional<StreamPlace> &place,
                                          StopCheck stop, const DecodeHints &hints)
{
    dropIdle();
    path = Path::whole;
    if (!place || place->stream.empty() || place->start < 0 || place->start > StreamPlace::maximumStart || !decoder ||
        recogniser.sampleRate() <= 0)
        return wholeDecode(audio, stop, hints);
    if (audio.samples.empty())
        return {};

    Stream *stream = find(place->stream);
    if (!stream) {
        if (streams.size() >= limits.streams) {
            const auto oldest = std::min_element(streams.begin(), streams.end(),
                                                 [](const auto &a, const auto &b) { return a->used < b->used; });
            forget(oldest->get());
        }
        streams.push_back(std::make_unique<Stream>());
        stream = streams.back().get();
        stream->id = place->stream;
        stream->rate = audio.sampleRate;
        stream->origin = place->start;
    }
    stream->used = clock();

    const int64_t start = place->start;
    const int64_t end = start + int64_t(audio.samples.size());
    if (double(end - std::min(start, stream->origin)) > limits.utteranceSeconds * audio.sampleRate) {
        // A client that never commits: no stream, the recording as it is.
        forget(stream);
        return wholeDecode(audio, stop, hints);
    }
    const auto matches = [&] {
        const auto from = stream->kept.begin() + (start - stream->origin);
        return std::equal(from, from + (std::min(end, stream->end()) - start), audio.samples.begin());
    };
    const bool continues = stream->rate == audio.sampleRate && start >= stream->origin && start <= stream->end() &&
                           matches();
    // A stream's first seconds are decoded whole, each request anew: their
    // own mean is all there is to normalise by, and it changes fast. The
    // utterance opens once the stream has heard enough to know its mean.
    const bool young = continues && start == stream->origin && stream->steps.empty() && !stream->pendingCut &&
                       double(end - start) < limits.youngSeconds * audio.sampleRate;
    try {
        if (continues && !young) {
            path = Path::continued;
            return continueStream(*stream, audio, start, stop);
        }
        path = young ? Path::young : Path::restarted;
        std::string text = wholeDecode(audio, stop, hints);
        stream->rate = audio.sampleRate;
        stream->origin = start;
        stream->kept = audio.samples;
        stream->steps.clear();
        stream->pendingCut.reset();
        stream->mean = {};
        stream->pieces.clear();
        IncrementalDecoder::Mean piece;
        decoder->hear(piece, resample(audio, recogniser.sampleRate()).samples);
        addHeard(*stream, std::move(piece));
        return text;
    } catch (...) {
        forget(stream);
        throw;
    }
}

std::string StreamingSessions::wholeDecode(const Audio &audio, StopCheck stop, const DecodeHints &hints)
{
    if (live) {
        live->resampler.reset();
        live = nullptr;
    }
    const int rate = recogniser.sampleRate();
    return recogniser.transcribe(rate > 0 ? resample(audio, rate) : audio, stop, hints);
}

void StreamingSessions::feed(std::span<const int16_t> samples, StopCheck stop)
{
    const size_t chunk = std::max<size_t>(1, size_t(feedChunkSeconds * recogniser.sampleRate()));
    for (size_t at = 0; at < samples.size(); at += chunk) {
        if (stop && stop())
            throw RecogniserStopped();
        decoder->feed(samples.subspan(at, std::min(chunk, samples.size() - at)));
    }
}

// Opens the stream's utterance in the decoder and feeds it again what it was
// fed, step by step as it was (nothing when it has no step yet).
void StreamingSessions::makeLive(Stream &stream, StopCheck stop)
{
    if (live == &stream && decoder->isOpen())
        return;
    if (live)
        live->resampler.reset();
    live = nullptr;
    if (decoder->isOpen())
        decoder->endUtterance();
    stream.resampler = std::make_unique<Resampler>(stream.rate, recogniser.sampleRate());
    live = &stream;
    if (stream.steps.empty() && !stream.kept.empty())
        stream.steps.push_back({stream.end(), stream.mean});
    int64_t from = stream.origin;
    for (const Stream::Step &step : stream.steps) {
        const std::span<const int16_t> samples(stream.kept.data() + (from - stream.origin), size_t(step.end - from));
        decodeStep(step.mean, stream.resampler->process(samples), stop);
        from = step.end;
    }
}

void StreamingSessions::decodeStep(const IncrementalDecoder::Mean &mean, const std::vector<int16_t> &samples,
                                   StopCheck stop)
{
    if (decoder->isOpen())
        decoder->normaliseBy(mean);
    else
        decoder->startUtterance(mean, samples);
    feed(samples, stop);
}

std::string StreamingSessions::continueStream(Stream &stream, const Audio &audio, int64_t start, StopCheck stop)
{
    if (stream.pendingCut && stream.cutDue)
        restartAt(stream, *stream.pendingCut);
    makeLive(stream, stop);
    const int64_t end = start + int64_t(audio.samples.size());
    if (end > stream.end()) {
        const std::span<const int16_t> fresh(audio.samples.data() + (stream.end() - start), size_t(end - stream.end()));
        stream.kept.insert(stream.kept.end(), fresh.begin(), fresh.end());
        // Heard before decoded: the mean the new frames are normalised by
        // includes them, as a whole decode's includes every frame.
        const std::vector<int16_t> resampled = stream.resampler->process(fresh);
        IncrementalDecoder::Mean piece;
        decoder->hear(piece, resampled);
        addHeard(stream, std::move(piece));
        stream.steps.push_back({stream.end(), stream.mean});
        decodeStep(stream.mean, resampled, stop);
    }

    // A word belongs to the range that holds its middle.
    std::string text;
    const double frame = decoder->frameSeconds();
    for (const IncrementalDecoder::Word &word : decoder->words()) {
        const double middle = (word.firstFrame + word.lastFrame + 1) * frame / 2;
        const int64_t at = stream.origin + int64_t(std::llround(middle * stream.rate));
        if (at >= start && at < end)
            text += (text.empty() ? "" : " ") + word.text;
    }
    // A commit: the words before the cut are the client's now, and the next
    // utterance starts at the cut. Not at once: the tail that follows in the
    // same pass is answered from this utterance, so that a stop right after
    // a commit does not wait for the replay; catchUp() restarts it in the
    // time between two passes, else the request after the tail does.
    if (end < stream.end()) {
        stream.pendingCut = end;
        stream.cutDue = false;
    } else if (stream.pendingCut) {
        stream.cutDue = true;
    }
    return text;
}

void StreamingSessions::addHeard(Stream &stream, IncrementalDecoder::Mean piece)
{
    IncrementalDecoder::Mean &mean = stream.mean;
    if (mean.sums.size() != piece.sums.size()) {
        mean = {std::vector<double>(piece.sums.size(), 0), 0};
        stream.pieces.clear();
    }
    for (size_t c = 0; c < piece.sums.size(); ++c)
        mean.sums[c] += piece.sums[c];
    mean.frames += piece.frames;
    stream.pieces.push_back(std::move(piece));
    // Only the last meanSeconds count: a long session's mean follows the
    // speaker and the room as each segment's own would.
    const auto frames = int64_t(limits.meanSeconds / decoder->frameSeconds());
    while (stream.pieces.size() > 1 && mean.frames - stream.pieces.front().frames >= frames) {
        const IncrementalDecoder::Mean &old = stream.pieces.front();
        for (size_t c = 0; c < old.sums.size(); ++c)
            mean.sums[c] -= old.sums[c];
        mean.frames -= old.frames;
        stream.pieces.pop_front();
    }
}

bool StreamingSessions::catchUp(StopCheck stop)
{
    Stream *due = nullptr;
    for (const auto &stream : streams)
        if (stream->pendingCut && stream->cutDue && (!due || stream.get() == live))
            due = stream.get();
    if (!due)
        return false;
    try {
        const bool wasLive = due == live;
        restartAt(*due, *due->pendingCut);
        if (wasLive)
            makeLive(*due, stop);
    } catch (...) {
        forget(due);
    }
    return true;
}

void StreamingSessions::release()
{
    if (live) {
        live->resampler.reset();
        live = nullptr;
    }
    recogniser.release();
}

void StreamingSessions::restartAt(Stream &stream, int64_t cut)
{
    // The next utterance opens when the stream is next made live, replaying
    // what lies beyond the cut.
    if (live == &stream) {
        live = nullptr;
        if (decoder->isOpen())
            decoder->endUtterance();
    }
    stream.resampler.reset();
    stream.pendingCut.reset();
    stream.steps.clear();
    stream.kept.erase(stream.kept.begin(), stream.kept.begin() + (cut - stream.origin));
    stream.kept.shrink_to_fit();
    stream.origin = cut;
}

void StreamingSessions::dropIdle()
{
    const auto now = clock();
    std::vector<Stream *> idle;
    for (const auto &stream : streams)
        if (now - stream->used > limits.idle)
            idle.push_back(stream.get());
    for (Stream *stream : idle)
        forget(stream);
}

StreamingSessions::Stream *StreamingSessions::find(const std::string &id)
{
    for (const auto &stream : streams)
        if (stream->id == id)
            return stream.get();
    return nullptr;
}

void StreamingSessions::forget(Stream *stream)
{
    if (live == stream) {
        live = nullptr;
        if (decoder->isOpen())
            decoder->endUtterance();
    }
    std::erase_if(streams, [stream](const auto &kept) { return kept.get() == stream; });
}

} // namespace Tessary::Engine
