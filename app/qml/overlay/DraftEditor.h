#pragma once

#include "task/TaskDraft.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessary {

// The task draft under review as the review form reads and edits it: its
// title, its client and its due date as plain text (absent reads as "", "" writes as absent,
// anything else is stored as typed), its status by its place in TaskStatus,
// and what the form says about it. Each edit changes `draft` and hands the
// whole edited draft out through edited(); setting `draft` from outside only
// shows it. Main thread.
class DraftEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessary::TaskDraft draft READ draft WRITE setDraft NOTIFY draftChanged FINAL)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY draftChanged FINAL)
    Q_PROPERTY(QString client READ client WRITE setClient NOTIFY draftChanged FINAL)
    Q_PROPERTY(QString dueDate READ dueDate WRITE setDueDate NOTIFY draftChanged FINAL)
    Q_PROPERTY(int statusIndex READ statusIndex WRITE setStatusIndex NOTIFY draftChanged FINAL)
    // What the form says about the due date, empty when it is one.
    Q_PROPERTY(QString dueDateProblem READ dueDateProblem NOTIFY draftChanged FINAL)
    // What the form remarks on a due date already past (today's date when the
    // draft was last changed), empty otherwise.
    Q_PROPERTY(QString dueDateRemark READ dueDateRemark NOTIFY draftChanged FINAL)
    // The note that only task creation is supported.
    Q_PROPERTY(bool updateNoteShown READ updateNoteShown NOTIFY draftChanged FINAL)
    // The statuses' labels, in the order of TaskStatus.
    Q_PROPERTY(QList<QString> statusLabels READ statusLabels CONSTANT FINAL)
public:
    static QString optionalText(const std::optional<QString> &value);
    static std::optional<QString> fromOptionalText(const QString &text);

    explicit DraftEditor(QObject *parent = nullptr);

    TaskDraft draft() const { return m_draft; }
    void setDraft(const TaskDraft &draft);

    QString title() const { return m_draft.title; }
    QString client() const { return optionalText(m_draft.client); }
    QString dueDate() const { return optionalText(m_draft.dueDate); }
    int statusIndex() const { return static_cast<int>(m_draft.status); }
    QString dueDateProblem() const { return TaskDraft::dueDateProblem(m_draft.dueDate); }
    QString dueDateRemark() const { return TaskDraft::dueDateRemark(m_draft.dueDate, QDate::currentDate()); }
    bool updateNoteShown() const { return m_draft.intent != TaskIntent::createTask; }
    static QList<QString> statusLabels();

    void setTitle(const QString &title);
    // Like the due date: "" writes no client.
    void setClient(const QString &text);
    void setDueDate(const QString &text);
    // An index outside TaskStatus changes nothing.
    void setStatusIndex(int index);

Q_SIGNALS:
    void draftChanged();
    void edited(const Tessary::TaskDraft &draft);

private:
    void edit(const TaskDraft &draft);

    TaskDraft m_draft;
};

} // namespace Tessary
