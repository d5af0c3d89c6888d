#pragma once

#include <QString>
#include <QVariantMap>


namespace Tessary::HeadlessTranscription {

// Converts any WAV file libsndfile knows (PCM 8–32 bits, float, mono or more
// channels) into the engine's format, 16-bit mono, written to `target`: at
// the file's own rate, or at 16 kHz when that would not fit the engine's
// size limit. The header is read first, so a file the engine would refuse
// (missing, unreadable, not WAV, empty, below 8 kHz, longer than two hours)
// is refused at once; the samples then go through in blocks, so memory
// stays small whatever the file's length. False with `error` set (French).
bool convertWav(const QString &path, const QString &target, QString *error);

// `tessary --transcribe FILE [--analyse]`: starts the engine as the app
// does, transcribes the file, optionally analyses the transcript with the
// command-line tool, prints one JSON object on standard output and returns
// the exit status (0, or 1 with a French message on standard error).
int run(const QString &file, bool analyse, const QVariantMap &info);

} // namespace Tessary::HeadlessTranscription
