#include "history/RecordingRecovery.h"

#include "history/HistoryConstants.h"
#include "history/RecordingJournal.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace Tessary::RecordingRecovery {

namespace {

// Keeps an untranscribed recording for another try, or lets an old one go.
void keepOrExpire(const QString &path, const QDateTime &now, const Operations &operations, Outcome &outcome)
{
    const QString name = QFileInfo(path).fileName();
    const QDateTime expires =
        RecordingJournal::startedAt(path).addSecs(std::chrono::seconds(HistoryConstants::unrecoveredRecordingAge).count());
    if (expires <= now) {
        QFile::remove(path);
        ++outcome.removed;
        operations.log(QStringLiteral("enregistrement jamais transcrit, supprimé après 7 jours : %1").arg(name));
        return;
    }
    ++outcome.kept;
    operations.log(QStringLiteral("enregistrement interrompu non transcrit, gardé jusqu’au %1 : %2")
                       .arg(expires.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), path));
}

} // namespace

QStringList pending(const QString &folder)
{
    // Only a folder of our own: through a link, the files of another folder
    // would be transcribed and deleted.
    if (folder.isEmpty() || !Paths::isOwnDirectory(folder))
        return {};
    QStringList paths;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &file : files)
        paths << file.absoluteFilePath();
    return paths;
}

QCoro::Task<Outcome> run(QString folder, Operations operations, QDateTime now)
{
    Outcome outcome;
    const QFileInfo place(folder);
    if ((place.exists() || place.isSymLink()) && !Paths::isOwnDirectory(folder)) {
        operations.log(QStringLiteral("dossier des enregistrements refusé (lien symbolique, ou pas un dossier à toi), "
                                      "rien n’y est lu ni supprimé : %1")
                           .arg(folder));
        co_return outcome;
    }
    QStringList audible;
    for (const QString &path : pending(folder)) {
        const auto contents = RecordingJournal::repair(path);
        if (contents && contents->samples > 0) {
            audible << path;
        } else {
            // Cut before its first sample: nothing was said into it.
            QFile::remove(path);
            ++outcome.removed;
        }
    }
    if (audible.isEmpty())
        co_return outcome;

    const bool ready = co_await operations.waitForEngine();
    for (const QString &path : std::as_const(audible)) {
        if (!QFileInfo::exists(path))
            continue;
        std::optional<QString> text;
        if (ready)
            text = co_await operations.transcribe(path);
        if (!text) {
            keepOrExpire(path, now, operations, outcome);
            continue;
        }
        const QString heard = text->trimmed();
        if (!heard.isEmpty()) {
            HistoryEntry entry;
            // Dated when it was said, unless that is older than the history
            // keeps anything: then when it was found, so that what was just
            // recovered is not dropped in the same breath.
            const QDateTime said = RecordingJournal::startedAt(path);
            const bool tooOld = said.addSecs(std::chrono::seconds(HistoryConstants::maximumAge).count()) <= now;
            entry.date = tooOld ? now : said;
            entry.kind = HistoryEntry::Kind::recovered;
            entry.text = heard;
            entry.transcript = heard;
            operations.record(entry);
            ++outcome.recovered;
        } else {
            ++outcome.removed;
        }
        QFile::remove(path);
    }
    co_return outcome;
}

} // namespace Tessary::RecordingRecovery
