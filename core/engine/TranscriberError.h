#pragma once

#include <QString>

#include <exception>

namespace Tessary {

// Raised by the transcription client; `message` is never shown to the user.
// A refusal of the engine keeps its HTTP status and, for audio it will not
// take (422), the reason's code ("sample-rate", "too-long", …) and the rate.
struct TranscriberError : std::exception {
    explicit TranscriberError(const QString &message) : message(message) {}
    static TranscriberError unavailable(const QString &message) { return TranscriberError(message); }
    static TranscriberError refused(int status, const QString &message, const QString &code = {}, int sampleRate = 0)
    {
        TranscriberError e(message);
        e.status = status;
        e.code = code;
        e.sampleRate = sampleRate;
        return e;
    }
    const char *what() const noexcept override { return "transcriber unavailable"; }
    bool operator==(const TranscriberError &other) const { return message == other.message; }
    QString message;
    int status = 0; // 0 when no HTTP answer came
    QString code;
    int sampleRate = 0;
};

} // namespace Tessary
