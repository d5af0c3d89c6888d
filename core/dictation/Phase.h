#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace Tessary {

// What the controller is busy with while the phase is `working`.
enum class WorkStep { transcribing, analysing, sending };

// The state of one dictation session. Two `failed` phases are equal only with
// equal messages, two `working` phases only with equal steps.
class Phase {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(Step step READ stepValue CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    enum class Kind { idle, listening, working, review, copied, saved, failed };
    Q_ENUM(Kind)
    // Mirror of WorkStep for views.
    enum class Step { transcribing, analysing, sending };
    Q_ENUM(Step)

    Phase() = default;
    static Phase idle() { return Phase(Kind::idle); }
    static Phase listening() { return Phase(Kind::listening); }
    static Phase working(WorkStep step) { Phase p(Kind::working); p.m_step = step; return p; }
    static Phase review() { return Phase(Kind::review); }
    static Phase copied() { return Phase(Kind::copied); }
    static Phase saved() { return Phase(Kind::saved); }
    static Phase failed(const QString &message) { Phase p(Kind::failed); p.m_message = message; return p; }

    Kind kind() const { return m_kind; }
    WorkStep step() const { return m_step; }
    Step stepValue() const { return static_cast<Step>(m_step); }
    QString message() const { return m_message; }
    bool is(Kind kind) const { return m_kind == kind; }

    bool operator==(const Phase &other) const
    {
        if (m_kind != other.m_kind)
            return false;
        if (m_kind == Kind::working)
            return m_step == other.m_step;
        if (m_kind == Kind::failed)
            return m_message == other.m_message;
        return true;
    }

    // A short readable form for tests and diagnostics ("working(analysing)").
    QString debugName() const;

private:
    explicit Phase(Kind kind) : m_kind(kind) {}
    Kind m_kind = Kind::idle;
    WorkStep m_step = WorkStep::transcribing;
    QString m_message;
};

} // namespace Tessary

Q_DECLARE_METATYPE(Tessary::Phase)
