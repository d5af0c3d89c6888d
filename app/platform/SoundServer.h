#pragma once

#include <QByteArray>

#include <chrono>

namespace Tessary::SoundServer {

// The source the user chose as default in the desktop's sound settings, as the
// PulseAudio-compatible sound server (PulseAudio or PipeWire's pulse server)
// reports it. Qt 6.4 does not flag that source as default among its inputs,
// so the recorder asks the server itself and matches the name against
// QAudioDevice::id().
struct DefaultSource {
    enum class Status {
        found,       // `name` is the server's default source
        refused,     // the server refused us access
        unavailable, // no server, no answer in time, or no default source
    };
    Status status = Status::unavailable;
    QByteArray name;
};

// Asks the server over a short-lived connection; blocks for at most `timeout`.
DefaultSource defaultSource(std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace Tessary::SoundServer
