#include "models/ModelDownloader.h"

#include "CoroutineTest.h"
#include "ModelFixture.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using namespace Tessary;
using namespace TessaryTest;
using Kind = ModelDownloadError::Kind;

Q_DECLARE_METATYPE(Tessary::ModelDownloadError::Kind)

// The downloader against a loopback hub: a whole installation, resuming
// after a cut, the hub's refusals, a stall, a full disk, a wrong checksum,
// a cancel and a failed conversion.
class TestModelDownloader : public QObject {
    Q_OBJECT

    struct Run {
        std::optional<QString> installed;
        std::optional<ModelDownloadError> error;
        QList<DownloadProgress> progress;
    };

    Run install(ModelHub &hub, const QString &folder, ModelDownloader::Services services = {},
                std::function<bool(const DownloadProgress &)> stopWhen = {})
    {
        services.network = &m_network;
        if (services.hub.isEmpty())
            services.hub = hub.server.baseUrl();
        if (!services.convert)
            services.convert = m_converter.function();
        const ModelDownloader downloader(ModelStore(folder), services);
        Run run;
        std::stop_source stop;
        auto task = [](const ModelDownloader &downloader, SpeechModel model, Run &run, std::stop_source &stop,
                       std::function<bool(const DownloadProgress &)> stopWhen) -> QCoro::Task<void> {
            ModelDownloader::ProgressFunction report = [&run, &stop, stopWhen](const DownloadProgress &p) {
                run.progress << p;
                if (stopWhen && stopWhen(p))
                    stop.request_stop();
            };
            try {
                run.installed = co_await downloader.install(model, std::move(report), stop.get_token());
            } catch (const ModelDownloadError &error) {
                run.error = error;
            }
        };
        runCoroutine(task(downloader, hub.model, run, stop, stopWhen));
        return run;
    }

    QString part(const QString &folder, const QString &file = QStringLiteral("model.safetensors")) const
    {
        return folder + QStringLiteral("/.partial/petit/") + file + QStringLiteral(".part");
    }

    QNetworkAccessManager m_network;
    FakeConverter m_converter;

private Q_SLOTS:
    void init() { m_converter = {}; }

    void installsConvertsAndRenamesIntoPlace()
    {
        ModelHub hub;
        QTemporaryDir folder;
        const Run run = install(hub, folder.path());
        QVERIFY(!run.error);
        const QString target = folder.filePath(QStringLiteral("ggml-petit-q8_0.bin"));
        QCOMPARE(run.installed, std::optional(target));
        QCOMPARE(readFile(target), whisperFile(51865, 4, hub.weights()));
        // The converter saw the hub files, checked and under their own names;
        // they are gone once the converted file is in place.
        QCOMPARE(m_converter.sourceFiles, (QStringList{"config.json", "model.safetensors"}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"ggml-petit-q8_0.bin"});
        // Each file was asked for at its pinned address, once.
        QCOMPARE(hub.server.requests().size(), 2);
        QCOMPARE(hub.server.requests().at(1).target,
                 QByteArray("/openai/whisper-petit/resolve/0123456789abcdef0123456789abcdef01234567/model.safetensors"));
        // Progress: bytes only grow, up to the whole; then the conversion to 100 %.
        QVERIFY(run.progress.size() >= 3);
        qint64 received = 0;
        for (const DownloadProgress &p : run.progress) {
            QVERIFY(p.receivedBytes >= received);
            received = p.receivedBytes;
            QCOMPARE(p.totalBytes, hub.model.downloadBytes());
        }
        QCOMPARE(received, hub.model.downloadBytes());
        QCOMPARE(run.progress.last().stage, DownloadProgress::Stage::converting);
        QCOMPARE(run.progress.last().conversionPercent, 100);
        QCOMPARE(run.progress.last().fraction(), 1.0);
    }

    // A transfer cut half-way fails, keeps what came, and the next attempt
    // asks only for the rest; a hub that answers the range with the whole
    // file (200) starts the file again. The next attempt meets a hub of its
    // own (the same files on another port): when the cut ends the answer
    // without an error, Qt's HTTP layer may send the cut request once more
    // by itself after the attempt is over, and that request, which nobody
    // reads, reaches the first hub only.
    void resumesAfterACut_data()
    {
        QTest::addColumn<bool>("honoursRanges");
        QTest::newRow("206 appends") << true;
        QTest::newRow("200 starts again") << false;
    }

    void resumesAfterACut()
    {
        QFETCH(bool, honoursRanges);
        ModelHub hub;
        QTemporaryDir folder;
        constexpr qsizetype cut = 100000;
        hub.breakWeightsAfter(cut, CannedResponse::AfterSent::cut);
        const Run first = install(hub, folder.path());
        QVERIFY(first.error);
        QCOMPARE(first.error->kind, Kind::noConnection);
        QCOMPARE(QFileInfo(part(folder.path())).size(), cut);
        QVERIFY(m_converter.sourceFolders.isEmpty());

        ModelHub again;
        QCOMPARE(again.weights(), hub.weights());
        again.answer = [&again, honoursRanges](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (honoursRanges || !request.target.endsWith("model.safetensors"))
                return std::nullopt;
            return CannedResponse{200, again.weights()};
        };
        const Run second = install(again, folder.path());
        QVERIFY2(!second.error, second.error ? qPrintable(second.error->detail) : "");
        QCOMPARE(readFile(*second.installed), whisperFile(51865, 4, hub.weights()));
        // Only the cut file is asked for again, from where it stopped.
        QCOMPARE(again.server.requests().size(), 1);
        QVERIFY(again.server.requests().first().target.endsWith("/model.safetensors"));
        QCOMPARE(again.server.requests().first().header("range"), std::optional<QByteArray>("bytes=100000-"));
    }

    void hubRefusalsFailClearly_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<Kind>("kind");
        QTest::newRow("nothing listens") << 0 << Kind::noConnection;
        QTest::newRow("404") << 404 << Kind::notFound;
        QTest::newRow("403") << 403 << Kind::notFound;
        QTest::newRow("500") << 500 << Kind::serverError;
    }

    void hubRefusalsFailClearly()
    {
        QFETCH(int, status);
        QFETCH(Kind, kind);
        ModelHub hub;
        QTemporaryDir folder;
        hub.answer = [status](const RecordedRequest &) { return std::optional(CannedResponse{status, "no"}); };
        ModelDownloader::Services services;
        const TessaryTest::ClosedPort closed;
        if (status == 0)
            services.hub = closed.url();
        const Run run = install(hub, folder.path(), services);
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, kind);
        if (kind == Kind::serverError)
            QCOMPARE(run.error->status, status);
        QVERIFY(!QFile::exists(folder.filePath("ggml-petit-q8_0.bin")));
    }

    // A hub that sends part of the file and then nothing: the stall fails
    // the attempt and what came is kept for the next one.
    void stallIsDetected()
    {
        ModelHub hub;
        QTemporaryDir folder;
        hub.breakWeightsAfter(5000, CannedResponse::AfterSent::hold);
        ModelDownloader::Services services;
        services.stallTimeout = std::chrono::milliseconds(300);
        const Run run = install(hub, folder.path(), services);
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::stalled);
        QCOMPARE(QFileInfo(part(folder.path())).size(), 5000);
    }

    // Bytes that are not the pinned file's: the file is removed, nothing installed.
    void wrongChecksumRemovesTheFile()
    {
        ModelHub hub;
        QTemporaryDir folder;
        hub.answer = [&hub](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (!request.target.endsWith("model.safetensors"))
                return std::nullopt;
            QByteArray other = hub.weights();
            other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
            return CannedResponse{200, other};
        };
        const Run run = install(hub, folder.path());
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::checksumMismatch);
        QVERIFY(!QFile::exists(part(folder.path())));
        QVERIFY(!QFile::exists(folder.filePath(".partial/petit/model.safetensors")));
        QVERIFY(m_converter.sourceFolders.isEmpty());
        QVERIFY(!QFile::exists(folder.filePath("ggml-petit-q8_0.bin")));
    }

    // Too little room is said before anything is asked for, with what is
    // needed: the files and the converted one.
    void fullDiskIsSaidFirst()
    {
        ModelHub hub;
        QTemporaryDir folder;
        ModelDownloader::Services services;
        services.freeSpace = [](const QString &) { return qint64(1000); };
        const Run run = install(hub, folder.path(), services);
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::diskFull);
        QCOMPARE(run.error->neededBytes, hub.model.downloadBytes() + hub.model.installedBytes);
        QVERIFY(hub.server.requests().isEmpty());
    }

    // A disk that fills while the file comes in (a 128 KiB file system the
    // free-space check is told is large enough).
    void fullDiskWhileWriting()
    {
        QTemporaryDir mountPoint;
        if (::mount("tessary-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=128k") != 0)
            QSKIP("cannot mount a small tmpfs here (needs root): the disk-full path while writing is not exercised");
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
        } unmount{mountPoint.path()};
        ModelHub hub(512 * 1024);
        ModelDownloader::Services services;
        services.freeSpace = [](const QString &) { return std::numeric_limits<qint64>::max(); };
        const Run run = install(hub, mountPoint.path(), services);
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::diskFull);
        QVERIFY(run.error->neededBytes > 0);
    }

    // Cancelling stops at once, keeps the part and converts nothing.
    void cancelKeepsThePart()
    {
        ModelHub hub(4 * 1024 * 1024);
        QTemporaryDir folder;
        hub.breakWeightsAfter(1024 * 1024, CannedResponse::AfterSent::hold); // only the cancel ends the wait
        const Run run = install(hub, folder.path(), {}, [](const DownloadProgress &p) {
            return p.receivedBytes > 100000;
        });
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::cancelled);
        const qint64 kept = QFileInfo(part(folder.path())).size();
        QVERIFY(kept > 0);
        QVERIFY(kept < hub.weights().size());
        QVERIFY(m_converter.sourceFolders.isEmpty());
    }

    // A failed conversion, or a converter that writes something else than a
    // model of this shape, installs nothing and keeps the checked hub files.
    void failedConversion_data()
    {
        QTest::addColumn<bool>("converterFails");
        QTest::newRow("converter fails") << true;
        QTest::newRow("wrong shape written") << false;
    }

    void failedConversion()
    {
        QFETCH(bool, converterFails);
        ModelHub hub;
        QTemporaryDir folder;
        if (converterFails)
            m_converter.failWith = QStringLiteral("unsupported tensor layout");
        else
            m_converter.audioLayers = 12;
        const Run run = install(hub, folder.path());
        QVERIFY(run.error);
        QCOMPARE(run.error->kind, Kind::conversionFailed);
        if (converterFails)
            QCOMPARE(run.error->detail, QStringLiteral("unsupported tensor layout"));
        QVERIFY(!QFile::exists(folder.filePath("ggml-petit-q8_0.bin")));
        QVERIFY(!QFile::exists(folder.filePath(".partial/petit/ggml-petit-q8_0.bin")));
        QCOMPARE(readFile(folder.filePath(".partial/petit/model.safetensors")), hub.weights());
    }
};

QTEST_GUILESS_MAIN(TestModelDownloader)
#include "tst_modeldownloader.moc"
