/*
 * Records from one sound server source and follows the list of sources, through the PulseAudio
 * client library. RecordStream and SourceWatch each own a Loop with a main loop thread; callbacks
 * run there with the lock held, and the owner's calls take that lock. An open advances from
 * callback to callback: context ready, default source looked up unless one was named, source
 * described, stream connected, first samples received. Its outcome is reported at most once, which
 * the `finished` flag ensures. The watch subscribes to changes and reads the whole list again when
 * one comes.
 */
#include "platform/SoundServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace Tessary::SoundServer {

namespace {

// Reads the context's latest error, so it has to be called before the context is released.
QString serverError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

// A main loop running on a thread of its own named `name`; null when it
// could not start.
pa_threaded_mainloop *startLoop(const char *name)
{
    pa_threaded_mainloop *mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        return nullptr;
    // Named before the start, so that the thread is created with this name.
    pa_threaded_mainloop_set_name(mainloop, name);
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        pa_threaded_mainloop_free(mainloop);
        return nullptr;
    }
    return mainloop;
}

// Call it without the lock: stopping waits for the loop's thread, which needs the lock to finish
// its turn.
void endLoop(pa_threaded_mainloop *mainloop)
{
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

// Held while the owner's thread touches what the loop's callbacks use.
struct LoopLock {
    // Not for use inside a callback: the loop's thread already holds the lock there, and the
    // library forbids taking it again from that thread.
    explicit LoopLock(pa_threaded_mainloop *loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;
    pa_threaded_mainloop *loop;
};

// Makes `context` a new context of `mainloop`, whose state changes
// `changed` hears, and connects it to the server. False when it could not
// be made (`context` stays null) or connected at once (the state callback may
// already have been told).
bool connectContext(pa_context *&context, pa_threaded_mainloop *mainloop, pa_context_notify_cb_t changed,
                    void *userdata)
{
    // `context` refers to the owner's field, so it is already set when the state callback runs
    // during the connection attempt below.
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Tessary");
    if (!context)
        return false;
    pa_context_set_state_callback(context, changed, userdata);
    // The flag keeps the library from launching a sound server when none is running; the
    // connection fails instead.
    return pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

// The callback is removed first because disconnecting moves the context to its terminated state,
// which the callbacks here would take for a lost server.
void disconnectContext(pa_context *context)
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

} // namespace

// Everything below the main loop's lock: its callbacks run with it held, on
// its thread; the owner's calls take it.
struct RecordStream::Loop {
    pa_threaded_mainloop *mainloop = startLoop("tessary-capture");
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_operation *operation = nullptr; // the server query in flight
    Events events;
    // True when no open awaits its outcome: before the first open, after a failure or a close, and
    // once sound has arrived. While it is true, neither fail() nor close() reports anything.
    bool finished = true;
    QString wanted;  // the source asked for; empty: the default
    QString missing; // the source asked for that the server does not have
    QString sourceName;
    QString device;
    QString stage; // where the open stands, for the log

    Opening opening(Opening::Status status, const QString &reason = {}) const
    {
        return Opening{status, device, reason, missing};
    }

    void open(Events opened, const QString &source)
    {
        // Ends the previous open first, which hears `closed` if it was still pending. This must
        // come before the fields below are set, since close() empties `events` and sets
        // `finished`.
        close();
        events = std::move(opened);
        finished = false;
        wanted = source;
        missing.clear();
        sourceName.clear();
        device.clear();
        stage = QStringLiteral("connexion au serveur de son");
        if (connectContext(context, mainloop, &Loop::contextChanged, this))
            return;
        // A null context also results when the state callback already failed during the attempt,
        // because fail() closes everything; `finished` is then true and this second fail() does
        // nothing.
        if (!context)
            fail(Opening::Status::noServer, QStringLiteral("le client du serveur de son n’a pas pu être créé"));
        else if (!finished)
            contextFailed();
    }

    // Releases in reverse order of creation: query, stream, context. `device`, `missing` and
    // `stage` keep their values, so the outcome can still name the device.
    void close()
    {
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            operation = nullptr;
        }
        if (stream) {
            // Without callbacks, the disconnection below cannot come back as a stream failure or
            // deliver more samples.
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            disconnectContext(context);
            context = nullptr;
        }
        // The functions are moved out and the flag set before the report, so `closed` is sent
        // once, and only if the open had no outcome yet.
        const Events closing = std::exchange(events, {});
        if (!std::exchange(finished, true) && closing.finished)
            closing.finished(opening(Opening::Status::closed));
    }

    void fail(Opening::Status status, const QString &reason)
    {
        if (finished)
            return;
        // Set before close(), which would otherwise report `closed` as well as this failure.
        finished = true;
        // Copied because close() empties `events`, and the failure is reported only after
        // everything has been released.
        const Events failing = events;
        const Opening failed = opening(status, reason);
        close();
        if (failing.finished)
            failing.finished(failed);
    }

    void contextFailed()
    {
        // Error and text are read here because fail() releases the context. The status depends on
        // how far the open got: access denied is `refused`, a failure with a stream already made
        // is `notResponding`, anything earlier is `noServer`.
        const bool refused = pa_context_errno(context) == PA_ERR_ACCESS;
        const QString reason = QStringLiteral("serveur de son : ") + serverError(context);
        if (refused)
            fail(Opening::Status::refused, reason);
        else if (stream)
            fail(Opening::Status::notResponding, sourceName + QStringLiteral(" : ") + reason);
        else
            fail(Opening::Status::noServer, reason);
    }

    // Takes over the reference to `started` and drops the one to the query before it; dropping a
    // reference does not cancel the query. A null operation means the request could not be made,
    // which counts as a context failure.
    void query(pa_operation *started)
    {
        if (operation)
            pa_operation_unref(operation);
        operation = started;
        if (!operation)
            contextFailed();
    }

    static void contextChanged(pa_context *context, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            if (loop->wanted.isEmpty())
                loop->askForDefault();
            else
                loop->describe(loop->wanted);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // Once audio flows, a lost server leaves the capture silent.
            loop->contextFailed();
            break;
        default:
            break;
        }
    }

    void askForDefault()
    {
        stage = QStringLiteral("demande de la source par défaut");
        query(pa_context_get_server_info(context, &Loop::serverAnswered, this));
    }

    void describe(const QString &name)
    {
        sourceName = name;
        // The name stands in for the device until the server's description arrives, and remains if
        // that description is empty.
        device = name;
        stage = name + QStringLiteral(" : description de la source");
        query(pa_context_get_source_info_by_name(context, name.toUtf8().constData(), &Loop::sourceAnswered, this));
    }

    static void serverAnswered(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        // `info` is null when the query itself failed; a missing or empty default name ends the
        // open in the same way.
        if (!info || !info->default_source_name || !*info->default_source_name) {
            loop->fail(Opening::Status::noSource, QStringLiteral("le serveur de son n’a pas de source par défaut"));
            return;
        }
        loop->describe(QString::fromUtf8(info->default_source_name));
    }

    // The source asked for is not there (unplugged, or its module unloaded):
    // the default one instead, once.
    bool fallBackToDefault()
    {
        // Falls back only if a source was named, it is the one just described, and no stream was
        // made from it.
        if (wanted.isEmpty() || sourceName != wanted || stream)
            return false;
        // Emptying `wanted` is what limits this to one fallback. If "a" is absent, `missing`
        // becomes "a" and `wanted` empty; should the default then be absent too, the test above
        // returns false and the open fails.
        missing = std::exchange(wanted, {});
        askForDefault();
        return true;
    }

    // The library calls this once for the source found, with `info` set, then once more to mark
    // the end with `last` above zero; an error comes with `last` below zero. An unknown source may
    // show up as the error or as an end with no source before it.
    static void sourceAnswered(pa_context *context, const pa_source_info *info, int last, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        if (last < 0) {
            if (pa_context_errno(context) == PA_ERR_NOENTITY && loop->fallBackToDefault())
                return;
            loop->fail(Opening::Status::notResponding, loop->sourceName + QStringLiteral(" : ") + serverError(context));
            return;
        }
        if (info) {
            if (info->description && *info->description)
                loop->device = QString::fromUtf8(info->description);
            loop->record(info->sample_spec, info->channel_map);
            return;
        }
        // At the end mark, a stream means the source was found and there is nothing left to do.
        if (!loop->stream && !loop->fallBackToDefault())
            loop->fail(Opening::Status::notResponding, loop->sourceName + QStringLiteral(" : source introuvable"));
    }

    // Floats at the source's own rate and channels: the server converts nothing.
    void record(const pa_sample_spec &native, const pa_channel_map &channels)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, native.rate, native.channels};
        if (!pa_sample_spec_valid(&spec)) {
            fail(Opening::Status::notResponding, sourceName + QStringLiteral(" : format inutilisable"));
            return;
        }
        // The source's own channel map goes with its channel count; the two have to agree.
        stream = pa_stream_new(context, "Tessary", &spec, &channels);
        if (!stream) {
            contextFailed();
            return;
        }
        pa_stream_set_state_callback(stream, &Loop::streamChanged, this);
        pa_stream_set_read_callback(stream, &Loop::readable, this);
        // Small fragments: what is captured reaches the owner at once, not
        // after the server's default of seconds.
        pa_buffer_attr attributes{};
        // The value -1 leaves a field to the server. Only `maxlength` and `fragsize` matter to
        // recording; the other three concern playback.
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        // Converts the duration to bytes for this format. At 48000 Hz with 2 channels of 4-byte
        // floats, each millisecond takes 48 × 2 × 4 = 384 bytes.
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMilliseconds) * 1000, &spec));
        stage = sourceName + QStringLiteral(" : ouverture du flux");
        // The latency flag asks the server to adjust the source's own latency to the fragment
        // size, rather than only cutting its larger blocks into pieces.
        if (pa_stream_connect_record(stream, sourceName.toUtf8().constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            contextFailed();
    }

    static void streamChanged(pa_stream *stream, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            // A ready stream is not yet a success: the open stays pending, with this text as its
            // reason, until readable() receives samples.
            loop->stage = loop->sourceName + QStringLiteral(" : aucun son reçu");
            // The owner learns the sample rate before any audio and can decline by returning
            // false; close() then reports `closed`.
            if (loop->events.opened && !loop->events.opened(int(pa_stream_get_sample_spec(stream)->rate)))
                loop->close();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            loop->fail(Opening::Status::notResponding,
                       loop->sourceName + QStringLiteral(" : ") + serverError(pa_stream_get_context(stream)));
            break;
        default:
            break;
        }
    }

    static void readable(pa_stream *stream, size_t, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        const int channels = pa_stream_get_sample_spec(stream)->channels;
        bool heard = false;
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            // No data with a length is a hole in the stream: nothing to keep.
            // Fragments hold whole frames.
            if (data && loop->events.audio) {
                // The span points into the library's buffer and holds only until the fragment is
                // dropped, so the owner must copy what it keeps. Its length counts samples of all
                // channels: 3840 bytes are 960 floats, or 480 frames in stereo.
                loop->events.audio(std::span(static_cast<const float *>(data), bytes / sizeof(float)), channels);
                heard = true;
            }
            // Holes are dropped too; otherwise the next peek would return the same fragment again.
            pa_stream_drop(stream);
            if (!loop->stream) // closed by the owner's function
                return;
        }
        // Only real samples count as a start, not a hole. From here on fail() returns at once, so
        // a later loss of the server is not reported.
        if (heard && !loop->finished) {
            loop->finished = true;
            loop->stage.clear();
            if (loop->events.finished)
                loop->events.finished(loop->opening(Opening::Status::started));
        }
    }
};

RecordStream::RecordStream() : loop(std::make_unique<Loop>()) {}

RecordStream::~RecordStream()
{
    if (!loop->mainloop)
        return;
    // close() takes and releases the lock itself, so that endLoop() runs without it.
    close();
    endLoop(loop->mainloop);
}

void RecordStream::open(Events events, const QString &source)
{
    // With no loop thread there is nothing to lock, so the failure is reported directly on the
    // caller's thread.
    if (!loop->mainloop) {
        if (events.finished)
            events.finished(Opening{Opening::Status::noServer, {}, QStringLiteral("la boucle du serveur de son n’a pas démarré"), {}});
        return;
    }
    LoopLock lock(loop->mainloop);
    loop->open(std::move(events), source);
}

void RecordStream::close()
{
    if (!loop->mainloop)
        return;
    LoopLock lock(loop->mainloop);
    loop->close();
}

QString RecordStream::device() const
{
    if (!loop->mainloop)
        return {};
    LoopLock lock(loop->mainloop);
    // Returns a copy made under the lock, as the callbacks may change the field at any moment.
    return loop->device;
}

QString RecordStream::pendingReason() const
{
    if (!loop->mainloop)
        return {};
    LoopLock lock(loop->mainloop);
    // Empty once sound has arrived; after a failed open, it still names the step that failed.
    return loop->stage;
}

// State of the watch, shared by its callbacks and its owner under the lock. At most one listing
// runs at a time, and `sources` fills up while it does.
struct SourceWatch::Loop {
    pa_threaded_mainloop *mainloop = startLoop("tessary-sources");
    pa_context *context = nullptr;
    pa_operation *listing = nullptr; // the list being read
    bool listAgain = false;          // a change came while it was read
    QList<AudioSource> sources;
    Changed changed;

    static void contextChanged(pa_context *context, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, &Loop::serverChanged, loop);
            // Subscribing before listing means a change during the first listing is noticed and
            // triggers another. Dropping the operation's reference does not cancel the
            // subscription.
            if (pa_operation *subscribing = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pa_operation_unref(subscribing);
            loop->list();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // A lost or unreachable server is reported as an empty list.
            loop->changed({});
            break;
        default:
            break;
        }
    }

    static void serverChanged(pa_context *, pa_subscription_event_type_t, uint32_t, void *userdata)
    {
        static_cast<Loop *>(userdata)->list();
    }

    void list()
    {
        // Changes that arrive during a listing are merged: three of them set the same flag and
        // cause one new listing, not three.
        if (listing) {
            listAgain = true;
            return;
        }
        sources.clear();
        listing = pa_context_get_source_info_list(context, &Loop::sourceListed, this);
    }

    // Called once per source with `last` at zero, then a final time with a positive value at the
    // end or a negative one on error.
    static void sourceListed(pa_context *, const pa_source_info *info, int last, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        if (info && last == 0) {
            const QString name = QString::fromUtf8(info->name);
            const QString description =
                info->description && *info->description ? QString::fromUtf8(info->description) : name;
            loop->sources.append(AudioSource{name, description});
            return;
        }
        // Cleared before list() is called, which would otherwise see a listing in progress and
        // only set `listAgain`.
        pa_operation_unref(std::exchange(loop->listing, nullptr));
        // The list just read may already be out of date, so it is discarded unreported and read
        // again.
        if (std::exchange(loop->listAgain, false)) {
            loop->list();
            return;
        }
        // Only a complete list is handed over; after an error nothing is reported, and the next
        // change starts a new listing.
        if (last > 0)
            loop->changed(loop->sources);
    }
};

SourceWatch::SourceWatch(Changed changed) : loop(std::make_unique<Loop>())
{
    // Stored before the connection starts, since the state callback may call it from the loop's
    // thread.
    loop->changed = std::move(changed);
    if (!loop->mainloop) {
        loop->changed({});
        return;
    }
    LoopLock lock(loop->mainloop);
    if (!connectContext(loop->context, loop->mainloop, &Loop::contextChanged, loop.get()))
        loop->changed({});
}

SourceWatch::~SourceWatch()
{
    if (!loop->mainloop)
        return;
    {
        // The inner block releases the lock before endLoop(), which must not be called with it
        // held.
        LoopLock lock(loop->mainloop);
        if (loop->listing) {
            // Cancelled so that sourceListed() is not called again with a Loop about to be
            // destroyed.
            pa_operation_cancel(loop->listing);
            pa_operation_unref(std::exchange(loop->listing, nullptr));
        }
        if (loop->context) {
            pa_context_set_subscribe_callback(loop->context, nullptr, nullptr);
            disconnectContext(loop->context);
        }
    }
    endLoop(loop->mainloop);
}

} // namespace Tessary::SoundServer
