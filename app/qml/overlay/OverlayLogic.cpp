/*
 * Lets QML views call the OverlayContent rules and read task drafts. Most methods forward their
 * arguments unchanged; the others convert between C++ enums and the integers or enum values that
 * QML handles. Drafts come in by reference and go out as edited copies, so the caller has to keep
 * the returned draft or the edit is lost.
 */
#include "overlay/OverlayLogic.h"

#include "dictation/TaskDraft.h"
#include "overlay/OverlayConstants.h"
#include "overlay/OverlayContent.h"

namespace Tessary {

OverlayLogic::OverlayLogic(QObject *parent)
    : QObject(parent)
{
}

QVariantMap OverlayLogic::texts() const
{
    namespace T = OverlayConstants::Texts;
    return {
        {"hint", T::hint.toString()},
        {"heardLabel", T::heardLabel.toString()},
        {"copiedNote", T::copiedNote.toString()},
        {"pastedNote", T::pastedNote.toString()},
        {"reviewAsTask", T::reviewAsTask.toString()},
        {"close", T::close.toString()},
        {"copyTranscript", T::copyTranscript.toString()},
        {"cancel", T::cancel.toString()},
        {"confirm", T::confirm.toString()},
        {"titlePlaceholder", T::titlePlaceholder.toString()},
        {"dueDate", T::dueDate.toString()},
        {"dueDatePlaceholder", T::dueDatePlaceholder.toString()},
        {"status", T::status.toString()},
        {"updateNote", T::updateNote.toString()},
    };
}

// The position in this list is the index a view passes to withStatus(), which looks it up in the
// same allCases.
QStringList OverlayLogic::statusLabels() const
{
    QStringList labels;
    for (const TaskStatus status : TaskStatuses::allCases)
        labels << label(status);
    return labels;
}

QString OverlayLogic::statusLabel(const Phase &phase, bool micLive) const
{
    return OverlayContent::statusLabel(phase, micLive);
}

OverlayLogic::Content OverlayLogic::content(const Phase &phase, const QString &transcript) const
{
    // The cast goes by number, so both Content enums must list the same entries in the same order.
    // reviewForm, for example, is 4 in each. Adding an entry to one alone would make views show
    // the wrong content.
    return static_cast<Content>(OverlayContent::content(phase, transcript));
}

bool OverlayLogic::showsKeycaps(const Phase &phase) const
{
    return OverlayContent::showsKeycaps(phase);
}

bool OverlayLogic::keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth) const
{
    return OverlayContent::keycapsOnOwnLine(keycapsWidth, contentWidth);
}

bool OverlayLogic::sparkLively(const Phase &phase, bool micLive) const
{
    return OverlayContent::sparkLively(phase, micLive);
}

QString OverlayLogic::transcriptText(const QString &transcript) const
{
    return OverlayContent::transcriptText(transcript);
}

bool OverlayLogic::failureKeepsTranscript(const Phase &phase, const QString &transcript) const
{
    return OverlayContent::failureKeepsTranscript(phase, transcript);
}

QString OverlayLogic::failureMessage(const Phase &phase) const
{
    // Passes on the phase's message without testing that the phase is a failure; that check is
    // left to the caller.
    return phase.message();
}

QString OverlayLogic::title(const TaskDraft &draft) const
{
    return draft.title;
}

QString OverlayLogic::dueDate(const TaskDraft &draft) const
{
    return OverlayContent::optionalText(draft.dueDate);
}

QString OverlayLogic::dueDateProblem(const TaskDraft &draft) const
{
    // Passes the optional itself, not the text from dueDate(), so an absent date remains distinct
    // from an empty one.
    return TaskDraft::dueDateProblem(draft.dueDate);
}

int OverlayLogic::statusIndex(const TaskDraft &draft) const
{
    // The enum value doubles as an index into statusLabels(). This holds only while TaskStatus
    // counts up from 0 in the order of allCases.
    return static_cast<int>(draft.status);
}

bool OverlayLogic::showsUpdateNote(const TaskDraft &draft) const
{
    return OverlayContent::showsUpdateNote(draft.intent);
}

TaskDraft OverlayLogic::withTitle(const TaskDraft &draft, const QString &title) const
{
    return OverlayContent::withTitle(draft, title);
}

TaskDraft OverlayLogic::withDueDate(const TaskDraft &draft, const QString &text) const
{
    return OverlayContent::withDueDate(draft, text);
}

TaskDraft OverlayLogic::withStatus(const TaskDraft &draft, int statusIndex) const
{
    // Without this check an index such as -1, which a QML combo box uses for no selection, would
    // read outside allCases. The draft then comes back unchanged.
    if (statusIndex < 0 || statusIndex >= int(TaskStatuses::allCases.size()))
        return draft;
    return OverlayContent::withStatus(draft, TaskStatuses::allCases[statusIndex]);
}

} // namespace Tessary
