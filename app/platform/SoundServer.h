#pragma once

#include "dictation/AudioSource.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace Tessary::SoundServer {

// How opening a recording stream ended.
struct Opening {
    enum class Status {
        started,       // audio flows from `device`
        refused,       // the server refused us access
        noServer,      // no server answered
        noSource,      // the server names no default source
        notResponding, // `device` could not be opened or delivers nothing
        closed,        // close() (or another open()) came first
    };
    Status status = Status::noServer;
    // The source as the user knows it (its description), when one was found.
    QString device;
    // What went wrong, for the application log; empty once started.
    QString reason;
    // The source asked for, when the server no longer has it and its
    // default source was opened instead.
    QString missingSource;
};

// One recording stream from a source of the PulseAudio-compatible sound
// server (PulseAudio, or PipeWire's pulse server): the one asked for by name,
// or the server's default, whatever that source is: a microphone, the
// monitor of an output, a virtual source. Qt's inputs
// list no monitor, and Qt does not say which input the server has as its
// default, so the stream is the server's own, through libpulse.
//
// The stream runs on a PulseAudio main loop thread of its own, which hands
// each fragment it receives (interleaved 32-bit floats at the source's own
// rate and channel count, about every `fragment`) to the owner's `audio`
// function on that thread: the capture's own rhythm. Every other operation
// is called on the owner's thread; none blocks on the server.
class RecordStream {
public:
    struct Events {
        // The stream is open at `rate` frames per second; false: no longer
        // wanted (the stream closes).
        std::function<bool(int rate)> opened;
        // A fragment of `channels`-channel frames.
        std::function<void(std::span<const float> interleaved, int channels)> audio;
        // Called once per open(): at the first fragment (started), when the
        // open failed, or by the close() that ended it first. On the loop
        // thread, or within open() and close().
        std::function<void(const Opening &)> finished;
    };

    static constexpr int fragmentMilliseconds = 50;

    RecordStream();
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // Closes any earlier stream and opens the source named `source`; the
    // server's default source when `source` is empty or the server has no
    // such source (Opening::missingSource then names it).
    void open(Events events, const QString &source = {});
    // Closes the stream; no event of it is delivered afterwards.
    void close();
    // The source of the latest open() as the user knows it; empty until known.
    QString device() const;
    // Why the latest open() has not finished yet, for the log.
    QString pendingReason() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop;
};

// The server's sources, kept up to date: `changed` receives the whole list
// (monitors included, in the server's order) once the server has answered,
// then again at every source added, removed or renamed, and an empty list
// when the server is gone; on a loop thread of its own, until the watch is
// destroyed (which waits for a call under way).
class SourceWatch {
public:
    using Changed = std::function<void(const QList<AudioSource> &)>;

    explicit SourceWatch(Changed changed);
    ~SourceWatch();
    SourceWatch(const SourceWatch &) = delete;
    SourceWatch &operator=(const SourceWatch &) = delete;

private:
    struct Loop;
    std::unique_ptr<Loop> loop;
};

} // namespace Tessary::SoundServer
