#pragma once

#include "dictation/AudioCapture.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace Tessary {

// The samples of a running capture, shared between the thread that delivers
// audio and the main thread. Delivered buffers are mixed to mono (the mean of
// their channels) and appended under the lock, after dropping the frames still
// to skip at the start of the capture. Each capture is a session: closing
// begins a new one, so buffers of an earlier session are refused.
class CaptureBuffer {
public:
    // Refuses further buffers and returns the number of the next session.
    std::uint64_t close();

    // Starts session `session` at `rate` samples per second: empties the
    // samples (releasing their storage), skips the first `skippingSeconds` and
    // accepts buffers. False, with nothing changed, when the buffer was closed
    // again since `session` was handed out.
    bool open(std::uint64_t session, int rate, double skippingSeconds);

    // Appends interleaved frames of `channels` channels (a trailing partial
    // frame is ignored). Ignored while closed.
    void append(std::span<const float> interleaved, int channels);

    // Calls `body` with the held samples under the lock.
    void read(const std::function<void(std::span<const float>)> &body);

    // The held samples of `range`, each bound clamped to [0, held count], and the rate.
    std::vector<float> copy(SampleRange range, int *rate);

    void clear();
    double duration();
    int sampleRate();

private:
    std::mutex lock;
    std::vector<float> samples;
    int rate = 48000;
    qint64 framesToSkip = 0;
    bool accepting = false;
    std::uint64_t session = 0;
};

} // namespace Tessary
