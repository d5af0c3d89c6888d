#pragma once

namespace Tessary {

// Which pass of a dictation a transcription serves: a live preview, which
// the final pass replaces (the engine may serve it with a faster model, and
// ends it to serve any request that comes while it decodes), or the text
// the dictation keeps.
enum class TranscriptionPass { final, preview };

} // namespace Tessary
