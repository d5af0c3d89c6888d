#include "platform/SoundServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace Tessary::SoundServer {

namespace {

QString serverError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

// Everything below the main loop's lock: its callbacks run with it held, on
// its thread; the owner's calls take it.
struct RecordStream::Loop {
    pa_threaded_mainloop *mainloop = pa_threaded_mainloop_new();
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_operation *operation = nullptr; // the server query in flight
    Events events;
    bool finished = true;
    QString sourceName;
    QString device;
    QString stage; // where the open stands, for the log

    struct Lock {
        explicit Lock(pa_threaded_mainloop *loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop *loop;
    };

    void open(Events wanted)
    {
        close();
        events = std::move(wanted);
        finished = false;
        sourceName.clear();
        device.clear();
        stage = QStringLiteral("connexion au serveur de son");
        context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Tessary");
        if (!context) {
            fail(Opening::Status::noServer, QStringLiteral("le client du serveur de son n’a pas pu être créé"));
            return;
        }
        pa_context_set_state_callback(context, &Loop::contextChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            contextFailed();
    }

    void close()
    {
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
            operation = nullptr;
        }
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        const Events closing = std::exchange(events, {});
        if (!std::exchange(finished, true) && closing.finished)
            closing.finished(Opening{Opening::Status::closed, device, {}});
    }

    void fail(Opening::Status status, const QString &reason)
    {
        if (finished)
            return;
        finished = true;
        const Events failing = events;
        const Opening opening{status, device, reason};
        close();
        if (failing.finished)
            failing.finished(opening);
    }

    void contextFailed()
    {
        const bool refused = pa_context_errno(context) == PA_ERR_ACCESS;
        const QString reason = QStringLiteral("serveur de son : ") + serverError(context);
        if (refused)
            fail(Opening::Status::refused, reason);
        else if (stream)
            fail(Opening::Status::notResponding, sourceName + QStringLiteral(" : ") + reason);
        else
            fail(Opening::Status::noServer, reason);
    }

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
            loop->stage = QStringLiteral("demande de la source par défaut");
            loop->query(pa_context_get_server_info(context, &Loop::serverAnswered, loop));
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

    static void serverAnswered(pa_context *context, const pa_server_info *info, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        if (!info || !info->default_source_name || !*info->default_source_name) {
            loop->fail(Opening::Status::noSource, QStringLiteral("le serveur de son n’a pas de source par défaut"));
            return;
        }
        loop->sourceName = QString::fromUtf8(info->default_source_name);
        loop->device = loop->sourceName;
        loop->stage = loop->sourceName + QStringLiteral(" : description de la source");
        loop->query(pa_context_get_source_info_by_name(context, info->default_source_name, &Loop::sourceAnswered, loop));
    }

    static void sourceAnswered(pa_context *context, const pa_source_info *info, int last, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        if (last < 0) {
            loop->fail(Opening::Status::notResponding, loop->sourceName + QStringLiteral(" : ") + serverError(context));
            return;
        }
        if (info) {
            if (info->description && *info->description)
                loop->device = QString::fromUtf8(info->description);
            loop->record(info->sample_spec, info->channel_map);
            return;
        }
        if (!loop->stream)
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
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMilliseconds) * 1000, &spec));
        stage = sourceName + QStringLiteral(" : ouverture du flux");
        if (pa_stream_connect_record(stream, sourceName.toUtf8().constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            contextFailed();
    }

    static void streamChanged(pa_stream *stream, void *userdata)
    {
        auto *loop = static_cast<Loop *>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            loop->stage = loop->sourceName + QStringLiteral(" : aucun son reçu");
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
                loop->events.audio(std::span(static_cast<const float *>(data), bytes / sizeof(float)), channels);
                heard = true;
            }
            pa_stream_drop(stream);
            if (!loop->stream) // closed by the owner's function
                return;
        }
        if (heard && !loop->finished) {
            loop->finished = true;
            loop->stage.clear();
            if (loop->events.finished)
                loop->events.finished(Opening{Opening::Status::started, loop->device, {}});
        }
    }
};

RecordStream::RecordStream() : loop(std::make_unique<Loop>())
{
    if (loop->mainloop) {
        pa_threaded_mainloop_set_name(loop->mainloop, "tessary-capture");
        if (pa_threaded_mainloop_start(loop->mainloop) < 0) {
            pa_threaded_mainloop_free(loop->mainloop);
            loop->mainloop = nullptr;
        }
    }
}

RecordStream::~RecordStream()
{
    if (!loop->mainloop)
        return;
    close();
    pa_threaded_mainloop_stop(loop->mainloop);
    pa_threaded_mainloop_free(loop->mainloop);
}

void RecordStream::open(Events events)
{
    if (!loop->mainloop) {
        if (events.finished)
            events.finished(Opening{Opening::Status::noServer, {}, QStringLiteral("la boucle du serveur de son n’a pas démarré")});
        return;
    }
    Loop::Lock lock(loop->mainloop);
    loop->open(std::move(events));
}

void RecordStream::close()
{
    if (!loop->mainloop)
        return;
    Loop::Lock lock(loop->mainloop);
    loop->close();
}

QString RecordStream::device() const
{
    if (!loop->mainloop)
        return {};
    Loop::Lock lock(loop->mainloop);
    return loop->device;
}

QString RecordStream::pendingReason() const
{
    if (!loop->mainloop)
        return {};
    Loop::Lock lock(loop->mainloop);
    return loop->stage;
}

} // namespace Tessary::SoundServer
