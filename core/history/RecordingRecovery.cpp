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

// A recording the engine failed on this many times in a row is set aside.
constexpr int maximumTries = 2;

// Moves a recording that will not be tried again into failedFolder(); it
// stays where it is when it cannot go there (tried again next launch).
bool setAside(const QString &folder, const QString &path, const Operations &operations)
{
    const QString failed = failedFolder(folder);
    const QString target = QDir(failed).filePath(QFileInfo(path).fileName());
    if (!Paths::ensurePrivateDirectory(failed) || QFileInfo::exists(target) || !QFile::rename(path, target)) {
        operations.log(QStringLiteral("enregistrement non transcrit, laissé en place (impossible de le ranger dans %1) : %2")
                           .arg(failed, path));
        return false;
    }
    operations.log(QStringLiteral("enregistrement interrompu non transcrit, gardé sans nouvel essai : %1").arg(target));
    return true;
}

// The engine never got to it: kept for the next launch, or set aside once old.
void keepOrSetAside(const QString &folder, const QString &path, const QDateTime &now, const Operations &operations,
                    Outcome &outcome)
{
    const QDateTime expires =
        RecordingJournal::startedAt(path).addSecs(std::chrono::seconds(HistoryConstants::unrecoveredRecordingAge).count());
    if (expires <= now && setAside(folder, path, operations)) {
        ++outcome.setAside;
        return;
    }
    ++outcome.kept;
    operations.log(QStringLiteral("enregistrement interrompu non transcrit (moteur indisponible), réessayé au prochain "
                                  "lancement jusqu’au %1 : %2")
                       .arg(expires.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), path));
}

// The recordings set aside by earlier launches, named once per launch so that
// they are not forgotten.
void listSetAside(const QString &folder, const Operations &operations)
{
    const QString failed = failedFolder(folder);
    const QStringList kept = pending(failed);
    if (!kept.isEmpty())
        operations.log(QStringLiteral("%1 enregistrement(s) interrompu(s) non transcrit(s) gardé(s) dans %2 : %3")
                           .arg(kept.size())
                           .arg(failed, QDir(failed).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)
                                            .join(QStringLiteral(", "))));
}

HistoryEntry recoveredEntry(const QString &path, const QString &heard, const QDateTime &now)
{
    HistoryEntry entry;
    // Dated when it was said, unless that is older than the history keeps
    // anything: then when it was found, so that what was just recovered is
    // not dropped in the same breath.
    const QDateTime said = RecordingJournal::startedAt(path);
    const bool tooOld = said.addSecs(std::chrono::seconds(HistoryConstants::maximumAge).count()) <= now;
    entry.date = tooOld ? now : said;
    entry.kind = HistoryEntry::Kind::recovered;
    entry.text = heard;
    entry.transcript = heard;
    return entry;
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

QString failedFolder(const QString &folder) { return QDir(folder).filePath(QStringLiteral("failed")); }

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
    listSetAside(folder, operations);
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
    for (qsizetype next = 0; next < audible.size(); ++next) {
        const QString path = audible.at(next);
        if (!QFileInfo::exists(path))
            continue;
        if (!ready) {
            keepOrSetAside(folder, path, now, operations, outcome);
            continue;
        }
        std::optional<QString> text;
        for (int failures = 0;;) {
            std::optional<std::stop_token> turn = std::stop_token();
            if (operations.turn)
                turn = co_await operations.turn();
            if (!turn) {
                // Ending (the application quits): what is left stays for the next launch.
                outcome.kept += int(audible.size() - next);
                co_return outcome;
            }
            text = co_await operations.transcribe(path, *turn);
            if (text)
                break;
            // Given way to the user's dictation: the same recording, at the next turn.
            if (turn->stop_requested())
                continue;
            // One more try once the engine answers again (it may have been
            // restarted under the request, on another model, say).
            if (++failures == maximumTries || !co_await operations.waitForEngine())
                break;
        }
        if (!text) {
            if (setAside(folder, path, operations))
                ++outcome.setAside;
            else
                ++outcome.kept;
            continue;
        }
        const QString heard = text->trimmed();
        if (!heard.isEmpty()) {
            operations.record(recoveredEntry(path, heard, now));
            ++outcome.recovered;
        } else {
            ++outcome.removed;
        }
        QFile::remove(path);
    }
    co_return outcome;
}

} // namespace Tessary::RecordingRecovery
