#pragma once

#include "history/HistoryConstants.h"
#include "history/HistoryEntry.h"
#include "history/HistoryStore.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessary {

// The private history as the application uses it: records each finished
// session while the « Garder l’historique » switch is on (nothing at all
// while it is off), lists the latest entries for the tray, clears them, and
// remembers which unsent task was reopened for review, so that sending it
// (or failing again) replaces that entry instead of adding a second one.
// The store is opened on first use. Main thread only.
class History : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    // What « Effacer l’historique » asks first, with the number of entries.
    Q_PROPERTY(QString clearQuestion READ clearQuestion NOTIFY changed FINAL)
public:
    using EnabledFunction = std::function<bool()>;

    // `folder` holds the database and the recordings (normally Paths::stateDirectory()).
    History(QString folder, EnabledFunction enabled, QObject *parent = nullptr);
    ~History() override;

    bool isEnabled() const { return m_enabled(); }
    QString storePath() const;
    // Where sessions write their recording while the switch is on; empty while it is off.
    QString recordingsFolder() const;
    // The folder whatever the switch says (recordings left from when it was on).
    QString recordingsFolderPath() const;

    // Keeps `entry` (nothing while the switch is off). A task or unsent task
    // recorded while a reopened entry is pending replaces it. The new id, or 0.
    qint64 record(const HistoryEntry &entry);
    QList<HistoryEntry> latest(int limit) const;
    std::optional<HistoryEntry> entry(qint64 id) const;
    int count() const;
    QString clearQuestion() const { return HistoryConstants::clearQuestion(count()); }
    // Removes every entry.
    Q_INVOKABLE void clear();

    // Entry `id` is back in review; forgetReopened() when that review ends otherwise.
    void markReopened(qint64 id) { m_reopened = id; }
    void forgetReopened() { m_reopened = 0; }
    qint64 reopened() const { return m_reopened; }

Q_SIGNALS:
    // Entries were added, replaced or removed.
    void changed();
    // An entry could not be kept for want of room on the disk: the first
    // time in this object's life only (every failure is in the log).
    void ranOutOfRoom();

private:
    HistoryStore *store() const;

    QString m_folder;
    EnabledFunction m_enabled;
    mutable std::unique_ptr<HistoryStore> m_store;
    qint64 m_reopened = 0;
    bool m_saidNoRoom = false;
};

} // namespace Tessary
