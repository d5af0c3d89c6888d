#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace Tessary::HeadlessTranscription {

// A WAV file read as mono 32-bit floats (channels averaged) at its own rate.
struct Audio {
    std::vector<float> samples;
    int sampleRate = 0;
};

// Reads any WAV file libsndfile knows (PCM 8–32 bits, float, mono or more
// channels). Absent with `error` set (French) when the file is missing,
// unreadable, not a WAV file or empty.
std::optional<Audio> readWav(const QString &path, QString *error);

// `tessary --transcribe FILE [--analyse]`: starts the engine as the app
// does, transcribes the file, optionally analyses the transcript with the
// command-line tool, prints one JSON object on standard output and returns
// the exit status (0, or 1 with a French message on standard error).
int run(const QString &file, bool analyse, const QVariantMap &info);

} // namespace Tessary::HeadlessTranscription
