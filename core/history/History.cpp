/*
 * Keeps finished sessions in an SQLite store, behind the user's switch. record() asks the switch
 * first, then goes through store(), which opens the database on demand and gives null when it
 * cannot. The reading methods and clear() do not look at the switch, so entries kept earlier stay
 * within reach once it is off. changed() follows a successful write or clearing.
 */
#include "history/History.h"
#include "support/Trace.h"

#include "history/HistoryConstants.h"
#include "support/ApplicationLog.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace Tessary {

History::History(QString folder, EnabledFunction enabled, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_enabled(std::move(enabled))
{
}

History::~History() = default;

QString History::storePath() const { return QDir(m_folder).filePath(HistoryConstants::storeFile.toString()); }

QString History::recordingsFolderPath() const
{
    return QDir(m_folder).filePath(HistoryConstants::recordingsFolder.toString());
}

QString History::recordingsFolder() const { return isEnabled() ? recordingsFolderPath() : QString(); }

HistoryStore *History::store() const
{
    // A store that failed to open is dropped and tried again at the next call. Either way m_store
    // is set afterwards, which lets record() read its failure() when this returns null.
    if (!m_store || !m_store->isOpen())
        m_store = std::make_unique<HistoryStore>(storePath());
    return m_store->isOpen() ? m_store.get() : nullptr;
}

qint64 History::record(const HistoryEntry &entry)
{
    if (!isEnabled())
        return 0;
    HistoryStore *kept = store();
    if (!kept) {
        ApplicationLog::record(ApplicationLog::historyArea,
                               QStringLiteral("entrée non gardée, historique inaccessible : %1").arg(m_store->failure()));
        return 0;
    }
    // Only a task, sent or not, takes the pending id, and taking it clears it. With 12 pending, a
    // dictation passes 0 and leaves 12; the next task passes 12 and leaves 0.
    const qint64 replaced = entry.isTask() ? std::exchange(m_reopened, 0) : 0;
    const qint64 id = kept->replace(replaced, entry);
    qCDebug(Trace::history) << "kept entry" << id << "of kind" << HistoryEntry::rawValue(entry.kind) << "replacing" << replaced;
    if (id != 0) {
        Q_EMIT changed();
        return id;
    }
    ApplicationLog::record(ApplicationLog::historyArea, QStringLiteral("entrée non gardée : %1").arg(kept->failure()));
    // The flag is touched only when room was the cause, so another failure does not use up the
    // single signal.
    if (kept->failedForRoom() && !std::exchange(m_saidNoRoom, true))
        Q_EMIT ranOutOfRoom();
    return 0;
}

QList<HistoryEntry> History::latest(int limit) const
{
    // Nothing is created just to be listed.
    if (!m_store && !QFileInfo::exists(storePath()))
        return {};
    HistoryStore *kept = store();
    return kept ? kept->latest(limit) : QList<HistoryEntry>();
}

std::optional<HistoryEntry> History::entry(qint64 id) const
{
    if (!m_store && !QFileInfo::exists(storePath()))
        return std::nullopt;
    HistoryStore *kept = store();
    return kept ? kept->entry(id) : std::nullopt;
}

int History::count() const
{
    if (!m_store && !QFileInfo::exists(storePath()))
        return 0;
    HistoryStore *kept = store();
    return kept ? kept->count() : 0;
}

void History::clear()
{
    // Done before the early return: the pending id must not outlive its entry.
    m_reopened = 0;
    if (!m_store && !QFileInfo::exists(storePath()))
        return;
    if (HistoryStore *kept = store(); kept && kept->clear())
        Q_EMIT changed();
}

} // namespace Tessary
