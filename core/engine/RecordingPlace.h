#pragma once

#include <QString>

namespace Tessary {

// Where a recorded file sits in a listening session: the session's stream id
// and the index of the file's first sample in the session's recording. An
// engine that decodes incrementally continues the stream with it.
struct RecordingPlace {
    QString stream;
    qint64 start = 0;
    bool operator==(const RecordingPlace &) const = default;
};

} // namespace Tessary
