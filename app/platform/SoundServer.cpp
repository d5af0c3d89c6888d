/*
 * Asks the sound server for its default source and waits for the answer on the calling thread.
 * defaultSource drives a private PulseAudio main loop: it connects, requests the server
 * information once the context is ready, and turns the loop until onServerInfo has filled the
 * Query, an error occurs or time runs out. The connection is torn down before the outcome becomes
 * a status.
 */
#include "platform/SoundServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <QElapsedTimer>

namespace Tessary::SoundServer {

namespace {

struct Query {
    bool answered = false;
    QByteArray name;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *query = static_cast<Query *>(userdata);
    // Set even when info is null or names no source, so that the wait ends; the empty name then
    // leaves the result unavailable.
    query->answered = true;
    if (info && info->default_source_name)
        query->name = QByteArray(info->default_source_name);
}

} // namespace

DefaultSource defaultSource(std::chrono::milliseconds timeout)
{
    DefaultSource result;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return result;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Tessary");
    if (!context) {
        pa_mainloop_free(loop);
        return result;
    }
    Query query;
    pa_operation *operation = nullptr;
    int error = PA_OK;
    // NOAUTOSPAWN keeps the library from starting a sound server just to answer this question.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pa_context_errno(context);
    } else {
        QElapsedTimer clock;
        clock.start();
        while (!query.answered) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                error = pa_context_errno(context);
                break;
            }
            if (state == PA_CONTEXT_READY && !operation) {
                operation = pa_context_get_server_info(context, onServerInfo, &query);
                if (!operation) {
                    error = pa_context_errno(context);
                    break;
                }
            }
            const qint64 left = timeout.count() - clock.elapsed();
            if (left <= 0)
                break;
            // The wait is given in microseconds and shrinks on each turn: with 3000 ms left it is
            // 3000000.
            if (pa_mainloop_prepare(loop, int(left) * 1000) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (operation) {
        // Cancelled so that the callback can no longer write to query, which lives on this stack.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);

    // A timeout leaves error at PA_OK and so ends as unavailable, the default status.
    if (error == PA_ERR_ACCESS) {
        result.status = DefaultSource::Status::refused;
    } else if (query.answered && !query.name.isEmpty()) {
        result.status = DefaultSource::Status::found;
        result.name = query.name;
    }
    return result;
}

} // namespace Tessary::SoundServer
