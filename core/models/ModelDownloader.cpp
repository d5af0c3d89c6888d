/*
 * Installs a speech model: downloads its pinned files, has them converted, and moves the result
 * into the models folder. install() counts what earlier attempts left, checks the free space, then
 * awaits fetch() for one incomplete file after another. fetch() resumes a ".part" file, checks its
 * SHA-256 and only then gives it its final name, which is how install() recognises a finished
 * file. Both update one Attempt, which feeds the progress reports. Failures found here are thrown
 * as ModelDownloadError, and finished files stay in the partial folder for the next attempt until
 * an installation succeeds.
 */
#include "models/ModelDownloader.h"
#include "support/Trace.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace Tessary {

namespace {

constexpr qint64 hashBlockBytes = 4 * 1024 * 1024;
// Progress is reported each time another thousandth of the whole has come
// in (at least 64 KiB): about a thousand reports whatever the size.
constexpr qint64 minimumReportBytes = 64 * 1024;
// The downloading part of an installation's fraction; converting is the rest.
constexpr double downloadShare = 0.9;

// Qt does not allow a reply to be deleted inside a slot of its finished signal, and the awaiting
// coroutine may be resumed from there, so deletion is left to the event loop.
struct DownloadReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// The first byte of a 206 answer's range ("bytes 100-199/200"), -1 when unreadable.
qint64 rangeStart(const QByteArray &contentRange)
{
    const QByteArray spec = contentRange.trimmed();
    if (!spec.startsWith("bytes "))
        return -1;
    bool ok = false;
    const qint64 start = spec.mid(6).split('-').value(0).toLongLong(&ok);
    return ok ? start : -1;
}

// Feeds the kept bytes into the hash so that fetch() can go on adding new ones and end with the
// checksum of the whole file. On false the hash may hold part of the data, so the caller must
// reset it.
bool hashExisting(QFile &file, QCryptographicHash &hash)
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (;;) {
        const QByteArray block = file.read(hashBlockBytes);
        if (block.isEmpty())
            break;
        hash.addData(block);
    }
    // read() returns an empty block both at the end and on a failure; the error state tells them
    // apart.
    const bool ok = file.error() == QFileDevice::NoError;
    file.close();
    return ok;
}

// Also serves for a folder, file or rename that fails, with the cause in `detail`; the final
// rename passes 0 as the space needed.
ModelDownloadError diskFull(qint64 needed, QString detail = {})
{
    ModelDownloadError error(ModelDownloadError::Kind::diskFull, std::move(detail));
    error.neededBytes = needed;
    return error;
}

} // namespace

double DownloadProgress::fraction() const
{
    // Half the bytes received gives 0.45; a conversion at 50 percent gives 0.9 + 0.1 * 0.5 = 0.95.
    if (stage == Stage::converting)
        return downloadShare + (1 - downloadShare) * std::clamp(conversionPercent, 0, 100) / 100.0;
    return totalBytes > 0 ? downloadShare * double(receivedBytes) / double(totalBytes) : 0;
}

// One installation's count of bytes and time, shared by its files.
struct ModelDownloader::Attempt {
    ProgressFunction report;
    DownloadProgress progress;
    QElapsedTimer clock;           // since this attempt asked for its first byte
    qint64 fetchedThisAttempt = 0; // bytes that came in this attempt
    qint64 reportedBytes = -1;     // receivedBytes at the last report
    qint64 stillNeeded = 0;        // bytes still to write, converted file included

    // `bytes` is negative when kept data is thrown away: the progress then falls back and the
    // space still needed grows again. `force` reports whatever the step.
    void received(qint64 bytes, bool force)
    {
        progress.receivedBytes += bytes;
        fetchedThisAttempt += bytes;
        stillNeeded -= bytes;
        // For a total of 152084195 bytes the step is 152084; below about 65.5 MB in all, the 64
        // KiB floor applies.
        const qint64 step = std::max(minimumReportBytes, progress.totalBytes / 1000);
        // reportedBytes starts at -1, so the first call of an attempt is reported whatever its
        // size.
        if (!force && reportedBytes >= 0 && progress.receivedBytes - reportedBytes < step)
            return;
        reportedBytes = progress.receivedBytes;
        const qint64 elapsed = clock.isValid() ? clock.elapsed() : 0;
        // Bytes kept from earlier attempts are left out, or a resumed download would look too
        // fast. 3000000 bytes in 1500 ms make 2000000 per second; with 5000000 to go, 2.5 is
        // rounded up to 3 seconds.
        if (elapsed > 0 && fetchedThisAttempt > 0) {
            progress.bytesPerSecond = double(fetchedThisAttempt) * 1000 / double(elapsed);
            progress.secondsLeft =
                qint64(std::ceil(double(progress.totalBytes - progress.receivedBytes) / progress.bytesPerSecond));
        }
        if (report)
            report(progress);
    }
};

ModelDownloader::ModelDownloader(ModelStore store, Services services)
    : m_store(std::move(store)), m_services(std::move(services))
{
}

// The folder must exist, which install() sees to first. Qt gives -1 for a volume it cannot
// identify, and install() then reports a full disk.
qint64 ModelDownloader::availableBytes(const QString &folder)
{
    return QStorageInfo(folder).bytesAvailable();
}

namespace {
// Set on a single manager, it leaves the application-wide proxy settings alone.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};
} // namespace

void ModelDownloader::useSystemProxy(QNetworkAccessManager &network)
{
    network.setProxyFactory(new SystemProxyFactory); // the manager owns it
}

// The arguments are taken by value because the coroutine outlives the call that started it, and
// references could dangle after the first suspension. The downloader itself and its network
// manager must live until the task ends.
QCoro::Task<QString> ModelDownloader::install(SpeechModel model, ProgressFunction progress, std::stop_token stop) const
{
    const QString partial = m_store.partialFolder(model);
    if (!QDir().mkpath(partial))
        throw diskFull(model.downloadBytes() + model.installedBytes, QStringLiteral("cannot create ") + partial);

    // What earlier attempts left: whole files (checked when they were
    // completed) and parts to resume.
    Attempt attempt;
    attempt.report = std::move(progress);
    attempt.progress.totalBytes = model.downloadBytes();
    qint64 kept = 0;
    for (const HubFile &file : model.files) {
        const QString path = QDir(partial).filePath(file.name);
        // A missing file has size 0 and falls through to its part: 40 bytes present of 100 count
        // as 40.
        if (QFileInfo(path).size() == file.size)
            kept += file.size;
        else
            kept += std::min(QFileInfo(path + QStringLiteral(".part")).size(), file.size);
    }
    attempt.progress.receivedBytes = kept;
    // The checkpoint stays on disk until the conversion is over, so both must fit: a fresh tiny
    // needs 152084195 + 44000000 bytes.
    attempt.stillNeeded = model.downloadBytes() - kept + model.installedBytes;
    const FreeSpace freeSpace = m_services.freeSpace ? m_services.freeSpace : FreeSpace(&availableBytes);
    if (freeSpace(partial) < attempt.stillNeeded)
        throw diskFull(attempt.stillNeeded);

    attempt.clock.start();
    for (const HubFile &file : model.files) {
        // The size is enough here: fetch() gives a file this name only after its checksum matched,
        // so gigabytes are not hashed again.
        if (QFileInfo(QDir(partial).filePath(file.name)).size() != file.size)
            co_await fetch(model, file, partial, &attempt, stop);
    }
    // Adds nothing, but forces a report, so the full count is shown even when no file had to be
    // fetched.
    attempt.received(0, true);

    if (stop.stop_requested())
        throw ModelDownloadError(ModelDownloadError::Kind::cancelled);
    const QString output = QDir(partial).filePath(model.fileName());
    DownloadProgress converting = attempt.progress;
    converting.stage = DownloadProgress::Stage::converting;
    // The estimate was for the download and says nothing about the conversion.
    converting.secondsLeft.reset();
    const ProgressFunction report = attempt.report;
    if (report)
        report(converting);
    // Built outside the co_await: GCC 12 destroys a closure made inside one twice.
    std::function<void(int)> conversionProgress = [report, converting](int percent) mutable {
        converting.conversionPercent = std::clamp(percent, 0, 100);
        if (report)
            report(converting);
    };
    try {
        co_await m_services.convert(partial, output, std::move(conversionProgress), stop);
    } catch (const ModelConversionError &error) {
        // Only the converter's output goes. The downloaded files stay, so the next attempt can
        // start at the conversion. A requested stop takes precedence over the converter's own
        // error.
        QFile::remove(output);
        if (stop.stop_requested())
            throw ModelDownloadError(ModelDownloadError::Kind::cancelled);
        throw ModelDownloadError(ModelDownloadError::Kind::conversionFailed, error.reason);
    }
    // The converter may also return normally after a stop; without this test a cancelled model
    // would still be installed.
    if (stop.stop_requested()) {
        QFile::remove(output);
        throw ModelDownloadError(ModelDownloadError::Kind::cancelled);
    }
    // A normal return is not proof enough: the header must be readable and state the catalogue's
    // layer count, 12 for small, before the file may reach the models folder.
    const std::optional<WhisperHeader> header = WhisperHeader::read(output);
    if (!header || header->audioLayers != model.audioLayers) {
        QFile::remove(output);
        throw ModelDownloadError(ModelDownloadError::Kind::conversionFailed,
                                 QStringLiteral("the converter wrote no whisper model of this shape"));
    }

    const QString target = QDir(m_store.folder()).filePath(model.fileName());
    // POSIX rename() replaces an installed file of that name in one step, where QFile::rename()
    // would refuse. It cannot cross file systems, so the partial folder must share the models
    // folder's.
    if (::rename(QFile::encodeName(output).constData(), QFile::encodeName(target).constData()) != 0)
        throw diskFull(0, QStringLiteral("cannot rename the converted file into place"));
    QDir(partial).removeRecursively();
    // rmdir() removes only an empty folder, so ".partial" stays while another model's files are in
    // it.
    QDir(m_store.folder()).rmdir(QStringLiteral(".partial"));
    co_return target;
}

// `attempt` points into the frame of install(), which awaits this task and so keeps it alive.
QCoro::Task<void> ModelDownloader::fetch(SpeechModel model, HubFile file, QString folder, Attempt *attempt,
                                         std::stop_token stop) const
{
    using Kind = ModelDownloadError::Kind;
    const QString partPath = QDir(folder).filePath(file.name + QStringLiteral(".part"));
    QFile part(partPath);
    qint64 have = part.exists() ? part.size() : 0;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (have > file.size || (have > 0 && !hashExisting(part, hash))) {
        attempt->received(-have, false);
        part.remove();
        hash.reset();
        have = 0;
    }

    qCDebug(Trace::models) << model.name << file.name << "from byte" << have << "of" << file.size;
    // A part that already has its full length skips the request; only the checksum and the rename
    // remain.
    if (have < file.size) {
        // Unbuffered, so a full disk shows in the result of write() itself and not at some later
        // flush.
        if (!part.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            throw diskFull(attempt->stillNeeded, part.errorString());
        QNetworkRequest request(model.address(m_services.hub, file));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Offsets count from 0, so with 100 bytes kept, "bytes=100-" asks for the first missing
        // one up to the end.
        if (have > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
        const std::unique_ptr<QNetworkReply, DownloadReplyDeleter> reply(m_services.network->get(request));
        QNetworkReply *const answer = reply.get();

        bool accepted = false; // the status is known and the body is the file's
        bool refused = false;  // an answer that is not the file's (another range, an error's body)
        // Several failures end in the same abort() and look alike to Qt. These flags record which
        // one it was for the checks after the wait.
        bool tooLong = false;
        bool writeFailed = false;
        bool stalled = false;
        qint64 bodyBytes = 0; // of the file's, in this answer
        QTimer stall;
        stall.setSingleShot(true);
        QObject::connect(&stall, &QTimer::timeout, answer, [&] {
            // Set before abort(), which can emit finished and resume the coroutine before it
            // returns.
            stalled = true;
            answer->abort();
        });
        // Started before the first byte, so a server that never answers is caught too. Each
        // arrival restarts it: it limits silence, not the whole download.
        stall.start(m_services.stallTimeout);
        QObject::connect(answer, &QNetworkReply::readyRead, answer, [&] {
            stall.start(m_services.stallTimeout);
            if (!accepted && !refused) {
                const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // The range must start exactly where the part ends, or the bytes would be appended
                // at the wrong offset.
                if (status == 206 && rangeStart(answer->rawHeader("Content-Range")) == have) {
                    accepted = true;
                } else if (status == 200) {
                    // The whole file again: what was kept goes.
                    accepted = part.resize(0);
                    writeFailed = !accepted;
                    // Must come before `have` is cleared: the bytes just dropped are taken out of
                    // the progress and added to the space needed.
                    attempt->received(-have, false);
                    hash.reset();
                    have = 0;
                } else {
                    refused = true;
                }
            }
            const QByteArray bytes = answer->readAll();
            if (!accepted || writeFailed)
                return;
            // Tested before writing, so the part never grows past the pinned size here: 190 kept
            // plus 20 new against 200 aborts with nothing written.
            if (have + bytes.size() > file.size) {
                tooLong = true; // longer than the pinned file: not it
                answer->abort();
                return;
            }
            if (part.write(bytes) != bytes.size()) {
                writeFailed = true;
                answer->abort();
                return;
            }
            // The hash, `have` and the counters move only after a complete write. The last byte
            // forces a report.
            hash.addData(bytes);
            have += bytes.size();
            bodyBytes += bytes.size();
            attempt->received(bytes.size(), have == file.size);
        });
        // A stop requested earlier runs this callback at once, hence the isFinished() test below.
        // It runs on the thread requesting the stop, which must be the reply's own.
        std::stop_callback onStop(stop, [answer] { answer->abort(); });
        if (!answer->isFinished())
            co_await answer;
        stall.stop();
        // The handlers refer to locals of this coroutine, so none may run once those go out of
        // scope.
        QObject::disconnect(answer, nullptr, nullptr, nullptr);
        part.close();

        // The order matters from here on. An abort also leaves a network error, and Qt reports a
        // 404 as one too, so the stop, the flags and the status are examined before
        // answer->error().
        if (stop.stop_requested())
            throw ModelDownloadError(Kind::cancelled);
        if (writeFailed)
            throw diskFull(attempt->stillNeeded, part.errorString());
        if (stalled)
            throw ModelDownloadError(Kind::stalled, file.name);
        const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401 || status == 403 || status == 404) {
            ModelDownloadError error(Kind::notFound, file.name);
            error.status = status;
            throw error;
        }
        if (status != 0 && status != 200 && status != 206) {
            // Other statuses, a 503 for instance, leave the part for a later resume.
            if (status == 416) // a part the hub's file does not extend
                part.remove();
            ModelDownloadError error(Kind::serverError, file.name);
            error.status = status;
            throw error;
        }
        // An answer that was too long was aborted here, so its error is expected and it is
        // reported as a mismatch below. Status 0 means no HTTP answer came.
        if (!tooLong && (answer->error() != QNetworkReply::NoError || status == 0))
            throw ModelDownloadError(Kind::noConnection, answer->errorString());
        if (refused) {
            // Without the part, the next attempt asks for the whole file and sends no range.
            part.remove();
            ModelDownloadError error(Kind::serverError, file.name + QStringLiteral(": another range than asked for"));
            error.status = status;
            throw error;
        }
        // A connection closed before the answer's announced length is a cut,
        // whatever the network layer made of it: what came is kept for the
        // next attempt to resume from.
        const qint64 announced = answer->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // Compared with this answer's bytes, not `have`: resuming at 100 of 200 announces 100. An
        // absent length reads as 0 and skips the test.
        if (!tooLong && accepted && announced > 0 && bodyBytes < announced)
            throw ModelDownloadError(Kind::noConnection, file.name + QStringLiteral(": the connection was closed early"));
        if (tooLong || have != file.size) {
            // Whole answers of another length than the pinned file's: not it.
            attempt->received(-have, true);
            part.remove();
            throw ModelDownloadError(Kind::checksumMismatch, file.name + QStringLiteral(": another length"));
        }
    }

    // toHex() writes lower case, so the pinned checksum must too. A mismatched part is deleted, or
    // the next attempt would build on wrong bytes.
    if (hash.result().toHex() != file.sha256) {
        attempt->received(-have, true);
        part.remove();
        throw ModelDownloadError(Kind::checksumMismatch, file.name);
    }
    // QFile's rename refuses an existing target, so a file of the wrong size under the final name
    // has to go first.
    QFile::remove(QDir(folder).filePath(file.name));
    if (!part.rename(QDir(folder).filePath(file.name)))
        throw diskFull(attempt->stillNeeded, part.errorString());
}

} // namespace Tessary
