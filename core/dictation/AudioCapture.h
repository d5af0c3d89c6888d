#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace Tessary {

// Half-open range of sample indices [lowerBound, upperBound).
struct SampleRange {
    qsizetype lowerBound = 0;
    qsizetype upperBound = 0;
    qsizetype count() const { return upperBound > lowerBound ? upperBound - lowerBound : 0; }
    bool isEmpty() const { return count() == 0; }
    bool operator==(const SampleRange &) const = default;
};

// Raised by AudioCapture::start. `notResponding` names the input as the user
// knows it (its description in the desktop's sound settings).
struct AudioCaptureError : std::exception {
    enum class Code { microphoneDenied, couldNotStart, notResponding };
    explicit AudioCaptureError(Code code, QString device = {}) : code(code), device(std::move(device)) {}
    const char *what() const noexcept override
    {
        switch (code) {
        case Code::microphoneDenied: return "microphone denied";
        case Code::couldNotStart: return "could not start";
        case Code::notResponding: return "microphone not responding";
        }
        return "";
    }
    bool operator==(const AudioCaptureError &other) const { return code == other.code && device == other.device; }
    Code code;
    QString device;
};

// The microphone as the dictation controller sees it. Samples are mono 32-bit
// floats at sampleRate(), oldest first.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // True from a successful start until stop() or discard().
    virtual bool isRecording() const = 0;
    // Held samples divided by the sample rate, in seconds.
    virtual double duration() const = 0;
    virtual int sampleRate() const = 0;

    // Clears the held samples and starts capturing; the first `skippingSeconds`
    // of captured audio are dropped. Throws AudioCaptureError.
    virtual QCoro::Task<void> start(double skippingSeconds) = 0;

    // Calls `body` once with the held samples while none can be added.
    virtual void readSamples(const std::function<void(std::span<const float>)> &body) = 0;

    template<typename Body>
    auto read(Body &&body) -> std::invoke_result_t<Body, std::span<const float>>
    {
        using Result = std::invoke_result_t<Body, std::span<const float>>;
        if constexpr (std::is_void_v<Result>) {
            readSamples([&](std::span<const float> samples) { body(samples); });
        } else {
            std::optional<Result> result;
            readSamples([&](std::span<const float> samples) { result.emplace(body(samples)); });
            return std::move(*result);
        }
    }

    // Writes the held samples of `range`, clamped to what is held, to a new
    // WAV file and returns its absolute path; nothing when the clamped range is
    // empty or the file could not be written.
    virtual std::optional<QString> write(SampleRange range) = 0;

    // Stops capturing; held samples stay available.
    virtual void stop() = 0;
    // Stops capturing if running and drops all held samples.
    virtual void discard() = 0;
    // Stops capturing if running and leaves what was recorded on disk (the
    // session's journal, when one is kept), for the next launch to recover:
    // the end of a session whose audio could not be transcribed.
    virtual void keep() = 0;
};

// Start/stop sounds and the start sound's length, as the controller uses them.
struct DictationCues {
    double startDuration = 0;
    std::function<void()> playStart;
    std::function<void()> playStop;
};

} // namespace Tessary
