/*
 * Maps a session's phase, transcript and microphone state to what the island displays. The static
 * functions hold the rules and keep nothing; the instance stores the inputs and its getters pass
 * them to those same rules, so both routes give the same answer. Each setter ignores an equal
 * value and otherwise emits the one changed() signal that all properties share, which makes
 * bindings read every output again.
 */
#include "overlay/OverlayContent.h"

#include "overlay/OverlayConstants.h"

#include "DotMatrix.h"
#include "Zarvik.h"

#include <algorithm>

namespace Tessary {

using PhaseKind = Phase::Kind;
namespace Status = OverlayConstants::Status;

QString OverlayContent::statusLabel(const Phase &phase, bool micLive)
{
    switch (phase.kind()) {
    case PhaseKind::idle:
        return {};
    case PhaseKind::listening:
        // Listening begins before the microphone delivers, so the phase alone cannot choose the
        // word.
        return (micLive ? Status::micOpen : Status::waiting).toString();
    case PhaseKind::working:
        switch (phase.step()) {
        case WorkStep::transcribing:
            return Status::transcribing.toString();
        case WorkStep::analysing:
            return Status::analysing.toString();
        case WorkStep::sending:
            return Status::sending.toString();
        }
        // Reached only by a step without a case above; it falls through to the empty label at the
        // end.
        break;
    case PhaseKind::review:
        return Status::review.toString();
    case PhaseKind::copied:
        return Status::copied.toString();
    case PhaseKind::saved:
        return Status::saved.toString();
    case PhaseKind::failed:
        return Status::failed.toString();
    }
    return {};
}

OverlayContent::Kind OverlayContent::kind(const Phase &phase, const QString &transcript)
{
    switch (phase.kind()) {
    case PhaseKind::listening:
        return transcript.isEmpty() ? Kind::Hint : Kind::LiveTranscript;
    case PhaseKind::working:
        // Work can start with nothing transcribed yet, and then the space under the header stays
        // empty rather than showing empty quotes.
        return transcript.isEmpty() ? Kind::Nothing : Kind::Heard;
    case PhaseKind::review:
        return Kind::ReviewForm;
    case PhaseKind::copied:
        return Kind::Copied;
    case PhaseKind::failed:
        return Kind::Failed;
    case PhaseKind::idle:
    case PhaseKind::saved:
        break;
    }
    return Kind::Nothing;
}

bool OverlayContent::showsKeycaps(const Phase &phase)
{
    return phase.is(PhaseKind::listening);
}

bool OverlayContent::takesKeyboard(const Phase &phase)
{
    // Every kind is listed and there is no default, so a compiler can warn when a new kind is
    // added without a decision here.
    switch (phase.kind()) {
    case PhaseKind::listening:
    case PhaseKind::working:
    case PhaseKind::review:
    case PhaseKind::failed:
        return true;
    case PhaseKind::idle:
    case PhaseKind::copied:
    case PhaseKind::saved:
        return false;
    }
    return false;
}

bool OverlayContent::sparkLively(const Phase &phase, bool micLive)
{
    return phase.is(PhaseKind::listening) && micLive;
}

bool OverlayContent::keepsTranscript(const Phase &phase, const QString &transcript)
{
    // A failure before anything was heard has no text to keep, so the phase alone is not enough.
    return phase.is(PhaseKind::failed) && !transcript.isEmpty();
}

bool OverlayContent::keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth)
{
    constexpr ZarvikUnits units = Zarvik::units();
    qreal word = 0;
    // Both words are measured because a translation may change which one is wider. The result does
    // not depend on micLive, so the caps do not change lines when the microphone opens.
    for (const CatalogueText &label : {Status::waiting, Status::micOpen}) {
        const qsizetype characters = DotMatrixGlyphs::characters(label.toString()).size();
        word = std::max(word, DotMatrixLayout::size(characters, units.statusDot).width());
    }
    // Three gaps: mascot–word, word–flexible space, flexible space–caps.
    const qreal row = units.sparkSize + word + keycapsWidth + 3 * units.headerSpacing;
    // With a mascot of 20, a word of 60, caps of 80 and a spacing of 8, the row is 184: it moves
    // the caps at a content width of 180, but not at 184, since an exact fit stays on one line.
    return row > contentWidth;
}

OverlayContent::OverlayContent(QObject *parent)
    : QObject(parent)
{
}

void OverlayContent::setPhase(const Phase &phase)
{
    if (phase == m_phase)
        return;
    // Stored before the signal, so that handlers reading any output see the new phase.
    m_phase = phase;
    Q_EMIT changed();
}

void OverlayContent::setTranscript(const QString &transcript)
{
    if (transcript == m_transcript)
        return;
    m_transcript = transcript;
    Q_EMIT changed();
}

void OverlayContent::setMicLive(bool live)
{
    if (live == m_micLive)
        return;
    m_micLive = live;
    Q_EMIT changed();
}

void OverlayContent::setShortcutRegistered(bool registered)
{
    if (registered == m_shortcutRegistered)
        return;
    m_shortcutRegistered = registered;
    Q_EMIT changed();
}

} // namespace Tessary
