#pragma once

#include "engine/SidecarTranscriber.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stop_token>


namespace Tessary::HeadlessTranscription {

// Converts any WAV file libsndfile knows (PCM 8–32 bits, float, mono or more
// channels) into the engine's format, 16-bit mono, written to `target`: at
// the file's own rate, or at 16 kHz when that would not fit the engine's
// size limit. The header is read first, so a file the engine would refuse
// (missing, unreadable, not WAV, empty, below 8 kHz, longer than two hours)
// is refused at once; the samples then go through in blocks, so memory
// stays small whatever the file's length. False with `error` set (French).
bool convertWav(const QString &path, const QString &target, QString *error);

// A recording of the application's (an interrupted dictation) transcribed
// by the running engine through `transcriber`: converted into the engine's
// audio folder (the copy is removed after), waited for as its audio needs.
// Nothing when it could not be (the reason in the log), or when a stop on
// `stop` abandoned the request.
QCoro::Task<std::optional<QString>> transcribeRecording(QString path, SidecarTranscriber transcriber,
                                                        std::stop_token stop);

struct Request {
    QStringList files;
    bool analyse = false;
    QString language; // "fr", "en", "auto"; empty: the preference
    QString model;    // an installed model's name; empty: the model in use
};

// `tessary --transcribe FILE… [--analyse] [--language L] [--model NAME]`:
// starts the engine once as the app does (on the configuration composed for
// the model, unless the user's own engine.json is there), transcribes the
// files one after the other, each request carrying the language and the
// user's words, optionally analyses each transcript with the command-line
// tool, and prints one JSON object per file on standard output, in order
// (with several files, one that fails gets {"error": …}). Returns the exit
// status: 0, or 1 when any file failed, each failure's French message on
// standard error.
int run(const Request &request, const QVariantMap &info);

} // namespace Tessary::HeadlessTranscription
