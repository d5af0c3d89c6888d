/*
 * Drives a ModelsController over a temporary folder, a loopback hub and a fake converter, and
 * reads back what it offers to views. A test puts files and preferences in the fixture, calls
 * make() to build the store, downloader and controller on them, then acts. Downloads are
 * asynchronous, so tests attach their signal spies before starting one and wait for
 * downloadFinished before they look at the result.
 */
#include "models/ModelsController.h"

#include "CoroutineTest.h"
#include "ModelFixture.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
using namespace TessaryTest;
using Kind = ModelDownloadError::Kind;

// Lets the enum be a column of the failureMessages table.
Q_DECLARE_METATYPE(Tessary::ModelDownloadError::Kind)


// What the views and the application read from the models: which model the
// engine uses, an installation's progress and its outcome in French.
class TestModelsController : public QObject {
    Q_OBJECT

    struct Fixture {
        // The order of the members matters: they are destroyed from last to first, so the
        // controller goes before the preferences, converter, network manager and hub its services
        // were built on. The preferences must also follow home, whose path their initialiser uses.
        ModelHub hub;
        QTemporaryDir home;
        QNetworkAccessManager network;
        FakeConverter converter;
        SpeechPreferences preferences{SettingsFile(home.filePath("defaults.json")), QStringLiteral("fr")};
        std::unique_ptr<ModelsController> controller;

        QString models() const { return home.filePath("models"); }
        // Puts a file straight into the models folder, with no import or download: a 48-byte
        // header and 64 filler bytes. The layer count must suit the file name when that name
        // belongs to the catalogue.
        void install(const char *fileName, qint32 layers) { writeFile(models() + '/' + fileName, whisperFile(51865, layers)); }
        void make()
        {
            // The catalogue's three models share the hub's files, repository and commit and differ
            // only in name and layer count, so the hub can serve whichever one is downloaded.
            const ModelStore store(models(), smallCatalogue(hub));
            ModelDownloader::Services services;
            services.network = &network;
            services.hub = hub.server.baseUrl();
            // The converter writes its own audioLayers, not those of the model asked for. A test
            // that downloads must set it to match, 12 for small or 6 for base, or the converted
            // file has the wrong shape.
            services.convert = converter.function();
            controller = std::make_unique<ModelsController>(store, ModelDownloader(store, services), preferences);
        }
    };

private Q_SLOTS:
    // The chosen model when installed, else the recommended one, else the
    // most accurate installed, else an imported file, else none.
    void modelInUse_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("active");
        // Whether a separate preview model is expected while the language is English. In these
        // rows that takes small in use with base installed beside it; tiny beside small is not
        // enough.
        QTest::addColumn<bool>("preview");
        QTest::newRow("nothing") << QStringList() << "" << "" << false;
        QTest::newRow("recommended") << QStringList{"small", "base"} << "" << "small" << true;
        QTest::newRow("chosen") << QStringList{"small", "base"} << "base" << "base" << false;
        QTest::newRow("chosen missing") << QStringList{"tiny", "small"} << "base" << "small" << false;
        // With small absent, base wins over tiny: 6 audio layers against 4.
        QTest::newRow("best installed") << QStringList{"tiny", "base"} << "" << "base" << false;
        // The chosen file is missing and no catalogue model is installed, so the imported file is
        // the last resort.
        QTest::newRow("imported only") << QStringList{"mine.bin"} << "other.bin" << "mine.bin" << false;
        QTest::newRow("imported chosen") << QStringList{"small", "mine.bin"} << "mine.bin" << "mine.bin" << false;
    }

    void modelInUse()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QFETCH(QString, active);
        QFETCH(bool, preview);
        Fixture f;
        const QHash<QString, int> layers{{"tiny", 4}, {"base", 6}, {"small", 12}};
        for (const QString &name : installed) {
            // A name ending in .bin is an imported file and kept as it is; "base" becomes
            // ggml-base-q8_0.bin. Imported names are not in the hash and get 12 layers.
            const QString file = name.endsWith(".bin") ? name : QStringLiteral("ggml-%1-q8_0.bin").arg(name);
            f.install(qPrintable(file), layers.value(name, 12));
        }
        f.preferences.setSpeechModel(chosen);
        f.preferences.setSpeechLanguage(QStringLiteral("en"));
        f.make();
        QCOMPARE(f.controller->activeModel(), active);
        // The path and the name must agree: both empty or both set.
        QCOMPARE(f.controller->activeModelPath().isEmpty(), active.isEmpty());
        QCOMPARE(!f.controller->previewModelPath().isEmpty(), preview);
        // In French the model in use serves the previews too.
        f.preferences.setSpeechLanguage(QStringLiteral("fr"));
        // The language changes after make(), so the controller has to follow the preferences as
        // they are now, not as they were when it was built.
        QCOMPARE(f.controller->previewModelPath(), QString());
    }

    // A download runs in the background with its progress, and once in
    // place the model is chosen and in use.
    void downloadThenUse()
    {
        Fixture f;
        f.converter.audioLayers = 12;
        f.make();
        ModelsController &models = *f.controller;
        QCOMPARE(models.recommendedModel(), QStringLiteral("small"));
        QSignalSpy active(&models, &ModelsController::activeModelChanged);
        QSignalSpy finished(&models, &ModelsController::downloadFinished);
        QStringList texts;
        connect(&models, &ModelsController::progressChanged, this, [&] {
            // Texts are kept only while a download runs, so that a change signalled after its end
            // does not add to the list.
            if (models.downloading())
                texts << models.progressText();
        });
        models.download();
        // Checked before the event loop has turned: download() must set its state before it
        // returns.
        QVERIFY(models.downloading());
        QCOMPARE(models.downloadingModel(), QStringLiteral("small"));
        QVERIFY(waitUntil([&] { return !finished.isEmpty(); }));
        QCOMPARE(finished.first(), (QVariantList{"small", true}));
        QVERIFY(!models.downloading());
        QCOMPARE(models.activeModel(), QStringLiteral("small"));
        QCOMPARE(f.preferences.speechModel(), QStringLiteral("small"));
        // Installing the file and choosing it must show as one change of the active model, not
        // two.
        QCOMPARE(active.size(), 1);
        QVERIFY(models.recommendedInstalled());
        QVERIFY(texts.contains(QStringLiteral("Préparation du modèle… 100 %")));
        // Only the start of the text is compared, as the total after it depends on the hub's file
        // sizes.
        QVERIFY(texts.first().startsWith(QStringLiteral("0 % · 0 Mo sur ")));
        // The list model says so too.
        const QModelIndex small = models.models()->index(2, 0);
        // Row 2 is small because the catalogue lists tiny, base and small in that order.
        QCOMPARE(small.data(ModelListModel::NameRole), QVariant("small"));
        QCOMPARE(small.data(ModelListModel::InstalledRole), QVariant(true));
        QCOMPARE(small.data(ModelListModel::ActiveRole), QVariant(true));
        QCOMPARE(small.data(ModelListModel::RecommendedRole), QVariant(true));
    }

    // A failure says why in one French line, which a new start clears; a
    // cancel says nothing and the next start resumes.
    void failureThenRetry()
    {
        Fixture f;
        f.converter.audioLayers = 6;
        f.hub.answer = [](const RecordedRequest &) { return std::optional(CannedResponse{404, "gone"}); };
        f.make();
        ModelsController &models = *f.controller;
        QSignalSpy finished(&models, &ModelsController::downloadFinished);
        models.download(QStringLiteral("base"));
        QVERIFY(waitUntil([&] { return !finished.isEmpty(); }));
        QCOMPARE(models.failure(), QStringLiteral("Le serveur des modèles ne propose pas ce modèle."));
        QCOMPARE(models.failedModel(), QStringLiteral("base"));
        QCOMPARE(models.activeModel(), QString());

        // An empty answer makes the hub serve its real files again. The controller stays the same,
        // so this also shows that a failure does not block a later start.
        f.hub.answer = {};
        models.download(QStringLiteral("base"));
        // The old message must be gone as soon as download() returns, before the new attempt has
        // an outcome.
        QCOMPARE(models.failure(), QString());
        // The spy still holds the first attempt's signal, so the second one brings it to 2.
        QVERIFY(waitUntil([&] { return finished.size() == 2; }));
        QCOMPARE(models.activeModel(), QStringLiteral("base"));
    }

    void failureMessages_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<QString>("message");
        QTest::newRow("no connection") << Kind::noConnection << qint64(0) << "Pas de connexion au serveur des modèles.";
        // Needed space is rounded up, so the user is not told too little: 264 MB reads 270 where
        // the nearest ten would be 260, and below 1.231 GB reads 1,3 and not 1,2.
        QTest::newRow("disk full, small") << Kind::diskFull << qint64(264000000)
                                          << "Espace disque insuffisant (il faut 270 Mo).";
        QTest::newRow("disk full, large") << Kind::diskFull << qint64(1231000000)
                                          << "Espace disque insuffisant (il faut 1,3 Go).";
        QTest::newRow("checksum") << Kind::checksumMismatch << qint64(0)
                                  << "Fichier corrompu : le téléchargement a été annulé.";
    }

    void failureMessages()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, needed);
        QFETCH(QString, message);
        // The expected "1,3 Go" has a decimal comma. The default locale belongs to the whole
        // process and stays French for the tests that run afterwards.
        QLocale::setDefault(QLocale(QLocale::French));
        ModelDownloadError error(kind);
        error.neededBytes = needed;
        QCOMPARE(ModelsController::failureMessage(error), message);
    }

    // An imported file is chosen at once; a file that is no model says why.
    void importChoosesTheFile()
    {
        Fixture f;
        f.install("ggml-small-q8_0.bin", 12);
        f.make();
        ModelsController &models = *f.controller;
        writeFile(f.home.filePath("ailleurs/fr-medium.bin"), whisperFile(51865, 24));
        writeFile(f.home.filePath("ailleurs/notes.bin"), "notes");
        // importFile() takes a file URL, as here, or a plain path, as below. It returns the
        // message to show, and an empty string means success.
        QCOMPARE(models.importFile(QUrl::fromLocalFile(f.home.filePath("ailleurs/notes.bin")).toString()),
                 QStringLiteral("Ce fichier n’est pas un modèle de transcription que Tessary connaît."));
        // A refused import leaves the model in use alone.
        QCOMPARE(models.activeModel(), QStringLiteral("small"));
        QCOMPARE(models.importFile(f.home.filePath("ailleurs/fr-medium.bin")), QString());
        QCOMPARE(models.activeModel(), QStringLiteral("fr-medium.bin"));
        // Three catalogue models, listed whether installed or not, and the imported file.
        QCOMPARE(models.models()->rowCount(), 4);
        QVERIFY(models.remove(QStringLiteral("fr-medium.bin")));
        // Removing the chosen file falls back to the installed recommended model, so no stale
        // choice is left in use.
        QCOMPARE(models.activeModel(), QStringLiteral("small"));
    }
};

QTEST_GUILESS_MAIN(TestModelsController)
#include "tst_modelscontroller.moc"
