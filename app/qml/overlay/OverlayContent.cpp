#include "overlay/OverlayContent.h"

#include "overlay/OverlayConstants.h"

#include "DotMatrix.h"

#include <algorithm>

namespace Tessary::OverlayContent {

using Kind = Phase::Kind;
namespace Status = OverlayConstants::Status;

QString statusLabel(const Phase &phase, bool micLive)
{
    switch (phase.kind()) {
    case Kind::idle:
        return {};
    case Kind::listening:
        return (micLive ? Status::micOpen : Status::waiting).toString();
    case Kind::working:
        switch (phase.step()) {
        case WorkStep::transcribing:
            return Status::transcribing.toString();
        case WorkStep::analysing:
            return Status::analysing.toString();
        case WorkStep::sending:
            return Status::sending.toString();
        }
        break;
    case Kind::review:
        return Status::review.toString();
    case Kind::copied:
        return Status::copied.toString();
    case Kind::saved:
        return Status::saved.toString();
    case Kind::failed:
        return Status::failed.toString();
    }
    return {};
}

Content content(const Phase &phase, const QString &transcript)
{
    switch (phase.kind()) {
    case Kind::listening:
        return transcript.isEmpty() ? Content::hint : Content::liveTranscript;
    case Kind::working:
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
    for (const QStringView label : {Status::waiting, Status::micOpen}) {
        const qsizetype characters = DotMatrixGlyphs::characters(label.toString()).size();
        word = std::max(word, DotMatrixLayout::size(characters, Header::statusDot).width());
    }
    // Three gaps: mascot–word, word–flexible space, flexible space–caps.
    const qreal row = Header::sparkSize + word + keycapsWidth + 3 * Header::spacing;
    return row > contentWidth;
}

bool sparkLively(const Phase &phase, bool micLive)
{
    return phase.is(Kind::listening) && micLive;
}

QString transcriptText(const QString &transcript)
{
    return OverlayConstants::Texts::quoteOpen.toString() + transcript + OverlayConstants::Texts::quoteClose.toString();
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
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

TaskDraft withTitle(TaskDraft draft, const QString &title)
{
    draft.title = title;
    return draft;
}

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
