#pragma once

#include "dictation/Phase.h"
#include "dictation/TaskDraft.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace Tessary {

// The overlay's decisions (OverlayContent) and texts as the QML views see
// them. Stateless.
class OverlayLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The French texts, by the names of OverlayConstants::Texts.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // The status labels in the order of TaskStatus.
    Q_PROPERTY(QStringList statusLabels READ statusLabels CONSTANT)
public:
    // OverlayContent::Content, named for QML.
    enum class Content { Nothing, Hint, LiveTranscript, Heard, ReviewForm, Copied, Failed };
    Q_ENUM(Content)

    explicit OverlayLogic(QObject *parent = nullptr);

    QVariantMap texts() const;
    QStringList statusLabels() const;

    Q_INVOKABLE QString statusLabel(const Tessary::Phase &phase, bool micLive) const;
    Q_INVOKABLE Tessary::OverlayLogic::Content content(const Tessary::Phase &phase, const QString &transcript) const;
    Q_INVOKABLE bool showsKeycaps(const Tessary::Phase &phase) const;
    Q_INVOKABLE bool keycapsOnOwnLine(qreal keycapsWidth, qreal contentWidth) const;
    Q_INVOKABLE bool sparkLively(const Tessary::Phase &phase, bool micLive) const;
    Q_INVOKABLE QString transcriptText(const QString &transcript) const;
    Q_INVOKABLE bool failureKeepsTranscript(const Tessary::Phase &phase, const QString &transcript) const;
    Q_INVOKABLE QString failureMessage(const Tessary::Phase &phase) const;

    // Reading a draft.
    Q_INVOKABLE QString title(const Tessary::TaskDraft &draft) const;
    Q_INVOKABLE QString dueDate(const Tessary::TaskDraft &draft) const;
    // What the form says about the draft's due date, empty when it is one.
    Q_INVOKABLE QString dueDateProblem(const Tessary::TaskDraft &draft) const;
    Q_INVOKABLE int statusIndex(const Tessary::TaskDraft &draft) const;
    Q_INVOKABLE bool showsUpdateNote(const Tessary::TaskDraft &draft) const;
    // Editing one: each returns the edited draft.
    Q_INVOKABLE Tessary::TaskDraft withTitle(const Tessary::TaskDraft &draft, const QString &title) const;
    Q_INVOKABLE Tessary::TaskDraft withDueDate(const Tessary::TaskDraft &draft, const QString &text) const;
    Q_INVOKABLE Tessary::TaskDraft withStatus(const Tessary::TaskDraft &draft, int statusIndex) const;
};

} // namespace Tessary
