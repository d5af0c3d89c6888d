#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace Tessary {

// The engine configuration the application composes for a speech model of
// its own: the whisper backend on the dictation model (and the smaller
// model that serves the live previews, when there is one), the language a
// request that names none is taken to speak, and as many threads as cores.
// Written atomically, so an engine starting meanwhile reads it whole.
namespace EngineConfiguration {

// The file's text: {"backend": "whisper", "language": …, "whisper": {"model": …,
// "previewModel": … (when given), "threads": 0}}.
QByteArray whisper(const QString &model, const QString &previewModel, const QString &language);

// Replaces `path` with `contents` (a new file renamed over the old one, its
// folder made private when missing); false when it could not.
bool write(const QString &path, const QByteArray &contents);

// The recogniser's own time-out in the engine configuration at `path`: a
// command recogniser's timeoutSeconds (the engine's default, 25, when the
// file sets none); 0 for the other backends and for a file that cannot be
// read (over 1 MB, not JSON).
std::chrono::seconds recogniserTimeout(const QString &path);

// Where the application keeps it: "engine-whisper.json" in the per-user
// state folder ($XDG_STATE_HOME/tessary).
QString applicationFile();

} // namespace EngineConfiguration

} // namespace Tessary
