#pragma once

#include <QString>
#include <QtGlobal>

namespace Tessary {
struct TranscriberError;
}

namespace Tessary::TranscriptionConstants {

// Base address of the engine used until the engine process reports its port.
inline const QString defaultServerURL = QStringLiteral("http://127.0.0.1:8765");

// What the engine accepts (it checks them itself; callers check first to
// refuse at once): 16-bit mono WAV files from 8 kHz, at most two hours and
// 256 MiB of samples.
inline constexpr int minimumSampleRate = 8000;
inline constexpr double maximumSeconds = 2 * 60 * 60;
inline constexpr qint64 maximumAudioBytes = qint64(256) * 1024 * 1024;

// The engine runs but cannot transcribe, for `reason`, the engine's own (in
// English): what the user reads says what failed in their language and
// where the reason is, never the reason itself; the log line carries it.
QString engineFailedMessage(const QString &reason);
QString engineFailedLogLine(const QString &reason);
// The engine runs but is not ready yet (its model is still loading).
QString engineLoadingMessage();

// The French name of a language code ("en" → "anglais"; "pt-BR" is
// "portugais"); an unknown code as it is, empty when empty.
QString languageName(const QString &code);
bool isFrench(const QString &code);

QString tooLongMessage();
QString sampleRateMessage(qint64 rate);
// A failed request to the engine as the application log records it: its
// status and the engine's reason.
QString logReason(const TranscriberError &error);
// The French sentence for a failed request to the engine (a refusal, by its
// status and code, or no answer at all).
QString failureMessage(const TranscriberError &error);

} // namespace Tessary::TranscriptionConstants
