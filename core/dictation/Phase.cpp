/*
 * Gives a phase a short text form, adding the step to a working phase and the message to a failed
 * one.
 */
#include "dictation/Phase.h"

namespace Tessary {

QString Phase::debugName() const
{
    switch (m_kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::listening: return QStringLiteral("listening");
    case Kind::working: {
        // Indexed by the numeric value of WorkStep, so the order must follow that enum.
        static const char *steps[] = {"transcribing", "analysing", "sending"};
        return QStringLiteral("working(%1)").arg(QLatin1String(steps[static_cast<int>(m_step)]));
    }
    case Kind::review: return QStringLiteral("review");
    case Kind::copied: return QStringLiteral("copied");
    case Kind::saved: return QStringLiteral("saved");
    case Kind::failed: return QStringLiteral("failed(%1)").arg(m_message);
    }
    return {};
}

} // namespace Tessary
