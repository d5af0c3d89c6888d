/*
 * Maps a session's phase, transcript and microphone state to what the overlay displays, and edits
 * task drafts for the review form. The phase kind drives most decisions; the transcript and
 * microphone state refine a few of them. The functions share no state, so they can be called in
 * any order, and an edited draft is returned rather than stored.
 */
#include "overlay/OverlayContent.h"

#include "overlay/OverlayConstants.h"

#include "DotMatrix.h"

#include <algorithm>

namespace Tessary::OverlayContent {

using Kind = Phase::Kind;
namespace Status = OverlayConstants::Status;

// micLive matters while listening only; working is split further by its step. An idle phase has no
// word and gives an empty string.
QString statusLabel(const Phase &phase, bool micLive)
{
    switch (phase.kind()) {
    case Kind::idle:
        return {};
    case Kind::listening:
        return OverlayConstants::text(micLive ? Status::micOpen : Status::waiting);
    case Kind::working:
        switch (phase.step()) {
        case WorkStep::transcribing:
            return OverlayConstants::text(Status::transcribing);
        case WorkStep::analysing:
            return OverlayConstants::text(Status::analysing);
        case WorkStep::sending:
            return OverlayConstants::text(Status::sending);
        }
        // Reached when the step matches none of the cases above; the label is then empty.
        break;
    case Kind::review:
        return OverlayConstants::text(Status::review);
    case Kind::copied:
        return OverlayConstants::text(Status::copied);
    case Kind::saved:
        return OverlayConstants::text(Status::saved);
    case Kind::failed:
        return OverlayConstants::text(Status::failed);
    }
    return {};
}

Content content(const Phase &phase, const QString &transcript)
{
    switch (phase.kind()) {
    case Kind::listening:
        return transcript.isEmpty() ? Content::hint : Content::liveTranscript;
    case Kind::working:
        // An empty transcript leaves the space under the header blank rather than showing empty
        // quotation marks.
        return transcript.isEmpty() ? Content::nothing : Content::heard;
    case Kind::review:
        return Content::reviewForm;
    case Kind::copied:
        return Content::copied;
    case Kind::failed:
        return Content::failed;
    case Kind::idle:
    case Kind::saved:
        break;
    }
    return Content::nothing;
}

bool showsKeycaps(const Phase &phase)
{
    return phase.is(Kind::listening);
}

bool takesKeyboard(const Phase &phase)
{
    switch (phase.kind()) {
    case Kind::listening:
    case Kind::working:
    case Kind::review:
    case Kind::failed:
        return true;
    case Kind::idle:
    case Kind::copied:
    case Kind::saved:
        return false;
    }
    return false;
}

bool keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth)
{
    namespace Header = OverlayConstants::Header;
    qreal word = 0;
    // Measures the translated words, so the answer can differ between languages. Taking the wider
    // one keeps the layout the same whichever word is showing.
    for (const char *label : {Status::waiting, Status::micOpen}) {
        const qsizetype characters = DotMatrixGlyphs::characters(OverlayConstants::text(label)).size();
        word = std::max(word, DotMatrixLayout::size(characters, Header::statusDot).width());
    }
    // Three gaps: mascot–word, word–flexible space, flexible space–caps.
    const qreal row = Header::sparkSize + word + keycapsWidth + 3 * Header::spacing;
    // An exact fit stays on one row. With a word 150 wide and caps 200 wide the row is 34 + 150 +
    // 200 + 36 = 420, so the caps move down only when contentWidth is below 420.
    return row > contentWidth;
}

bool sparkLively(const Phase &phase, bool micLive)
{
    return phase.is(Kind::listening) && micLive;
}

QString transcriptText(const QString &transcript)
{
    // arg() does not rescan what it inserts, so a "%1" within the transcript stays as it is.
    return OverlayConstants::text(OverlayConstants::Texts::quoted).arg(transcript);
}

bool failureKeepsTranscript(const Phase &phase, const QString &transcript)
{
    return phase.is(Kind::failed) && !transcript.isEmpty();
}

bool showsUpdateNote(TaskIntent intent)
{
    return intent != TaskIntent::createTask;
}

QString optionalText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

std::optional<QString> fromOptionalText(const QString &text)
{
    // Only a truly empty text counts as absent; a single space is stored as typed.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

TaskDraft withTitle(TaskDraft draft, const QString &title)
{
    draft.title = title;
    return draft;
}

// The text is not checked here, so a half-typed date stays in the draft while the user edits it.
// Clearing the field removes the date.
TaskDraft withDueDate(TaskDraft draft, const QString &text)
{
    draft.dueDate = fromOptionalText(text);
    return draft;
}

TaskDraft withStatus(TaskDraft draft, TaskStatus status)
{
    draft.status = status;
    return draft;
}

} // namespace Tessary::OverlayContent
