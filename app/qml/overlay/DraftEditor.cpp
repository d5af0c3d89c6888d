/*
 * Turns form input into changes of one held draft: each field setter alters a copy and passes it
 * to edit(), which compares, stores and announces it.
 */
#include "overlay/DraftEditor.h"

namespace Tessary {

QString DraftEditor::optionalText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

std::optional<QString> DraftEditor::fromOptionalText(const QString &text)
{
    // True for null and "" alike, while a single space is kept as text.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

DraftEditor::DraftEditor(QObject *parent)
    : QObject(parent)
{
}

void DraftEditor::setDraft(const TaskDraft &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
}

QList<QString> DraftEditor::statusLabels()
{
    QList<QString> labels;
    for (const TaskStatus status : TaskStatuses::allCases)
        labels << label(status);
    return labels;
}

void DraftEditor::setTitle(const QString &title)
{
    TaskDraft draft = m_draft;
    draft.title = title;
    edit(draft);
}

void DraftEditor::setClient(const QString &text)
{
    TaskDraft draft = m_draft;
    draft.client = fromOptionalText(text);
    edit(draft);
}

void DraftEditor::setDueDate(const QString &text)
{
    TaskDraft draft = m_draft;
    draft.dueDate = fromOptionalText(text);
    edit(draft);
}

void DraftEditor::setStatusIndex(int index)
{
    if (index < 0 || index >= int(TaskStatuses::allCases.size()))
        return;
    TaskDraft draft = m_draft;
    // statusIndex() casts the enum to int, so allCases must list the values in order from 0 for
    // both to agree.
    draft.status = TaskStatuses::allCases[size_t(index)];
    edit(draft);
}

void DraftEditor::edit(const TaskDraft &draft)
{
    if (draft == m_draft)
        return;
    // Stored before the signals, so directly connected slots that read the getters see the new
    // values.
    m_draft = draft;
    Q_EMIT draftChanged();
    Q_EMIT edited(m_draft);
}

} // namespace Tessary
