/*
 * Gives QCOMPARE a toString() overload for each type, found through the namespace of the argument,
 * which is why they sit in Tessary and std.
 */
#pragma once

// Readable failure output for QCOMPARE on the core's value types.

#include "dictation/AudioCapture.h"
#include "dictation/Phase.h"
#include "task/TaskDraft.h"

#include <QJsonDocument>
#include <QTest>

#include <optional>

namespace Tessary {

inline char *toString(const Phase &phase)
{
    return QTest::toString(phase.debugName());
}

inline char *toString(const SampleRange &range)
{
    return QTest::toString(QStringLiteral("%1..<%2").arg(range.lowerBound).arg(range.upperBound));
}

inline char *toString(const TaskDraft &draft)
{
    return QTest::toString(QString::fromUtf8(QJsonDocument(draft.toJson()).toJson(QJsonDocument::Compact)));
}

} // namespace Tessary

namespace std {
inline char *toString(const std::optional<QString> &value)
{
    // The quotes tell an empty string from an absent one; qstrdup() because QTest frees the result
    // with delete[].
    return value ? QTest::toString(QLatin1Char('"') + *value + QLatin1Char('"')) : qstrdup("(absent)");
}
} // namespace std
