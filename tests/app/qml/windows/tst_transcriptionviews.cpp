#include "DisplayReport.h"
#include "ModelFixture.h"

#include "QmlModules.h"
#include "account/AccountController.h"
#include "engine/EngineController.h"
#include "models/ModelsController.h"
#include "preferences/PreferencesController.h"
#include "preferences/SpeechPreferences.h"
#include "shell/AppWindow.h"
#include "support/SettingsFile.h"
#include "windows/MicrophoneModel.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"
#include "windows/TranscriptionModel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "engine/SidecarTranscriber.h"

#include <QTest>

using namespace Tessary;
using namespace TessaryTest;

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The first item of that name under `root` (itself included), through the
// visual tree (a repeater's rows are its parent's children there).
QQuickItem *item(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = item(child, name))
            return found;
    }
    return nullptr;
}

QString text(QQuickItem *root, const QString &name)
{
    QQuickItem *found = item(root, name);
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

bool shown(QQuickItem *root, const QString &name)
{
    QQuickItem *found = item(root, name);
    return found && found->isVisible();
}

// Waits for the window to draw a frame: the layouts have then placed what
// the last change moved (a row made again by the list, a line shown above a
// button), and the X server shows it.
bool drawn(QQuickView &window)
{
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.update();
    return QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000);
}

// A real click of the pointer on `target`, once the window is drawn.
void click(QQuickView &window, QQuickItem *target)
{
    QVERIFY(target);
    QVERIFY(drawn(window));
    QVERIFY(target->isVisible());
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QVERIFY(xdotool({"mousemove", "--window", QString::number(window.winId()), QString::number(centre.x()),
                     QString::number(centre.y()), "click", "1"}));
}

// With TESSARY_TEST_SCREENSHOTS set, the window as the X server shows it goes
// there (to look at the views live, at any screen size).
void keepPicture(QQuickView &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TESSARY_TEST_SCREENSHOTS");
    if (folder.isEmpty() || !drawn(window))
        return;
    const QRect frame = window.frameGeometry();
    window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(folder + '/' + name);
}

} // namespace

// The onboarding's step on what Tessary understands and the settings'
// Transcription card, in real windows under a window manager, on a models
// controller whose hub is a loopback server (tests/core/models' fixture):
// the recommended model's download with its progress, leaving the step
// while it runs, cancel and resume, the failures said in one line with a
// retry, the chip once the engine runs the model; the language, the words,
// and the list's download, use, delete and import.
class TranscriptionViewsTest : public QObject {
    Q_OBJECT

    struct Fixture {
        ModelHub hub{3 * 1024 * 1024};
        QTemporaryDir home;
        QNetworkAccessManager network;
        FakeConverter converter;
        QUrl hubAddress = hub.server.baseUrl();
        qint64 freeBytes = -1; // -1: the file system's own answer
        QString chosenFile;    // what the file chooser answers
        SpeechPreferences speech{SettingsFile(home.filePath("defaults.json")), QStringLiteral("fr")};
        PreferencesController preferences{SettingsFile(home.filePath("defaults.json")),
                                          [](const std::optional<Shortcut> &) { return true; }};
        std::unique_ptr<ModelsController> models;
        // The engine says what it runs: the model in use in French, else the
        // built-in recogniser in English (the application restarts it so).
        std::unique_ptr<EngineController> engine;
        std::unique_ptr<AccountController> account;
        std::unique_ptr<TranscriptionModel> transcription;
        MicrophoneModel microphone{preferences, {}}; // no sound server
        QQmlEngine qml;

        QString modelsFolder() const { return home.filePath("models"); }
        QJsonObject defaults() const
        {
            return QJsonDocument::fromJson(readFile(home.filePath("defaults.json"))).object();
        }

        Fixture()
        {
            converter.audioLayers = 12;
            QmlModules::prepare(qml);
        }

        void make()
        {
            const ModelStore store(modelsFolder(), smallCatalogue(hub));
            ModelDownloader::Services services;
            services.network = &network;
            services.hub = hubAddress;
            services.convert = converter.function();
            services.freeSpace = [this](const QString &folder) {
                return freeBytes >= 0 ? freeBytes : ModelDownloader::availableBytes(folder);
            };
            models = std::make_unique<ModelsController>(store, ModelDownloader(store, services), speech);
            engine = std::make_unique<EngineController>(
                EngineController::HealthProbe([this]() -> QCoro::Task<EngineHealth> {
                    if (models->activeModel().isEmpty())
                        co_return EngineHealth{true, QStringLiteral("en"), std::nullopt,
                                               QStringLiteral("pocketsphinx"), {}, {}};
                    co_return EngineHealth{true, speech.speechLanguage(), std::nullopt, QStringLiteral("whisper"),
                                           models->activeModel(), {}};
                }),
                [] { return true; });
            QObject::connect(models.get(), &ModelsController::activeModelChanged, engine.get(),
                             [this] { engine->refresh(); });
            engine->refresh();
            account = std::make_unique<AccountController>(
                [](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
                []() -> QCoro::Task<bool> { co_return false; }, [] {}, [](const DeviceLogin &) {},
                QStringLiteral("tessary-test"));
            transcription = std::make_unique<TranscriptionModel>(*models, speech, *engine,
                                                                 [this] { return chosenFile; });
        }

        std::unique_ptr<AppWindow> window(const QString &view, QSize size, const QVariantMap &properties)
        {
            auto shownWindow = std::make_unique<AppWindow>(&qml, size);
            QVariantMap all = properties;
            all.insert("transcription", QVariant::fromValue<QObject *>(transcription.get()));
            all.insert("microphone", QVariant::fromValue<QObject *>(&microphone));
            shownWindow->setInitialProperties(all);
            shownWindow->setSource(QUrl("qrc:/qt/qml/Tessary/Windows/" + view + ".qml"));
            shownWindow->present();
            return shownWindow;
        }
    };

public:
    static void initMain() { QCoreApplication::setApplicationName(QStringLiteral("Tessary")); }

private Q_SLOTS:
    void cleanup() { reportOnFailure(); }

    // The download from the onboarding: its true size, its progress while
    // the user moves on, a cancel that keeps what came, a resume that asks
    // only for the rest, and the chip once the engine runs the model.
    void onboardingDownloadsTheRecommendedModel()
    {
        Fixture f;
        f.make();
        // The weights stop coming half-way the first time.
        const qsizetype half = f.hub.weights().size() / 2;
        bool held = false;
        f.hub.answer = [&](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (held || !request.target.endsWith("model.safetensors"))
                return std::nullopt;
            held = true;
            CannedResponse response = f.hub.serve(request);
            response.sentBytes = half;
            response.afterSent = CannedResponse::AfterSent::hold;
            return response;
        };
        OnboardingModel onboarding(*f.account, *f.engine, f.preferences, [] {}, OnboardingModel::transcriptionStep);
        const auto window = f.window("OnboardingView", {720, 500},
                                     {{"model", QVariant::fromValue<QObject *>(&onboarding)}});
        QQuickItem *view = window->rootObject();
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), 10000);
        QCOMPARE(text(view, "understanding"), QStringLiteral("Tessary comprend l’anglais pour l’instant."));
        QTRY_COMPARE(text(item(view, "transcriptionChip"), "chipLabel"), QStringLiteral("Transcription : anglais"));
        const QString size = ModelCatalogue::sizeText(f.hub.model.downloadBytes());
        QCOMPARE(text(view, "offerButton"), "Télécharger le modèle français (≈ " + size + ")");
        QVERIFY(text(view, "offerText").startsWith("Le modèle small comprend le français, l’anglais et 97 autres"));
        QVERIFY(!shown(view, "offerProgress"));

        click(*window, item(view, "offerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(f.models->receivedBytes() >= half, 10000);
        QVERIFY(shown(view, "offerProgress"));
        QVERIFY2(text(view, "progressText").contains(" sur " + size + " · "),
                 qPrintable(text(view, "progressText")));
        const qreal filled = item(view, "progressFill")->width() / item(view, "progressTrack")->width();
        QVERIFY2(filled > 0.3 && filled < 0.7, qPrintable(QString::number(filled)));
        QCOMPARE(text(view, "offerButton"), QStringLiteral("Annuler"));
        keepPicture(*window, "onboarding-download.png");

        // The step can be left while it runs, and found again as it was.
        click(*window, item(view, "primaryButton"));
        QTRY_COMPARE(onboarding.step(), OnboardingModel::connectStep);
        QVERIFY(f.models->downloading());
        click(*window, item(view, "backButton"));
        QTRY_COMPARE(onboarding.step(), OnboardingModel::transcriptionStep);
        QVERIFY(shown(view, "offerProgress"));

        // Cancelled, it can go on where it stopped.
        click(*window, item(view, "offerButton"));
        QTRY_VERIFY(!f.models->downloading());
        QTRY_COMPARE(text(view, "offerButton"), QStringLiteral("Reprendre le téléchargement"));
        QVERIFY(!shown(view, "offerProgress"));
        QVERIFY(!shown(view, "offerFailure"));
        QCOMPARE(f.models->activeModel(), QString());

        const qsizetype asked = f.hub.server.requests().size();
        click(*window, item(view, "offerButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(f.models->activeModel() == "small", qPrintable(f.models->failure()), 10000);
        bool resumed = false;
        for (const RecordedRequest &request : f.hub.server.requests().mid(asked)) {
            if (request.target.endsWith("model.safetensors"))
                resumed = request.header("range") == "bytes=" + QByteArray::number(half) + "-";
        }
        QVERIFY(resumed);
        QTRY_COMPARE(text(item(view, "transcriptionChip"), "chipLabel"), QStringLiteral("Transcription : français"));
        QCOMPARE(text(view, "understanding"), QStringLiteral("Tessary comprend le français."));
        QCOMPARE(text(view, "offerText"),
                 QStringLiteral("Le modèle small est installé : Tessary s’en sert dès la prochaine dictée."));
        QVERIFY(!shown(view, "offerButton"));
        QCOMPARE(f.defaults().value("speechModel"), QJsonValue("small"));
        keepPicture(*window, "onboarding-installed.png");
    }

    // A failed download says why in one line, and « Réessayer » starts it again.
    void onboardingSaysWhyADownloadFailed_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("no connection") << "no connection" << "Pas de connexion au serveur des modèles.";
        QTest::newRow("disk full") << "disk full" << "Espace disque insuffisant (il faut ";
        QTest::newRow("corrupt file") << "corrupt file" << "Fichier corrompu : le téléchargement a été annulé.";
    }

    void onboardingSaysWhyADownloadFailed()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Fixture f;
        const TessaryTest::ClosedPort closed;
        if (failure == "no connection")
            f.hubAddress = closed.url();
        if (failure == "disk full")
            f.freeBytes = 1000;
        if (failure == "corrupt file")
            f.hub.answer = [&f](const RecordedRequest &request) -> std::optional<CannedResponse> {
                if (!request.target.endsWith("model.safetensors"))
                    return std::nullopt;
                return CannedResponse{200, QByteArray(f.hub.weights().size(), 'x')};
            };
        f.make();
        OnboardingModel onboarding(*f.account, *f.engine, f.preferences, [] {}, OnboardingModel::transcriptionStep);
        const auto window = f.window("OnboardingView", {720, 500},
                                     {{"model", QVariant::fromValue<QObject *>(&onboarding)}});
        QQuickItem *view = window->rootObject();
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), 10000);
        QSignalSpy finished(f.models.get(), &ModelsController::downloadFinished);
        click(*window, item(view, "offerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
        QTRY_VERIFY(shown(view, "offerFailure"));
        QVERIFY2(text(view, "offerFailure").startsWith(message), qPrintable(text(view, "offerFailure")));
        QVERIFY(!text(view, "offerFailure").contains('\n'));
        QCOMPARE(text(view, "offerButton"), QStringLiteral("Réessayer"));
        QVERIFY(!shown(view, "offerProgress"));
        keepPicture(*window, "onboarding-" + QString(failure).replace(' ', '-') + ".png");

        if (failure == "no connection")
            return; // the hub's address is the downloader's for good
        f.freeBytes = -1;
        f.hub.answer = {};
        click(*window, item(view, "offerButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(f.models->activeModel() == "small", qPrintable(f.models->failure()), 10000);
        QTRY_VERIFY(!shown(view, "offerFailure"));
        QTRY_COMPARE(text(item(view, "transcriptionChip"), "chipLabel"), QStringLiteral("Transcription : français"));
    }

    // The settings' card: the language and the words stored as chosen and
    // typed, the models downloaded, cancelled, resumed, used, deleted and
    // imported from the list.
    void settingsCardChoosesWhatTessaryUnderstands()
    {
        Fixture f;
        writeFile(f.modelsFolder() + "/ggml-tiny-q8_0.bin", whisperFile(51865, 4));
        f.make();
        ShortcutRecorder recorder(f.preferences);
        const auto window =
            f.window("SettingsView", {1072, 830},
                     {{"recorder", QVariant::fromValue<QObject *>(&recorder)},
                      {"preferences", QVariant::fromValue<QObject *>(&f.preferences)}});
        QQuickItem *view = window->rootObject();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 10000);
        QCOMPARE(f.models->activeModel(), QStringLiteral("tiny"));
        QTRY_COMPARE(text(view, "understanding"), QStringLiteral("Tessary comprend le français."));

        // The language: one of three, stored at once; the slower detection said.
        QVERIFY(shown(view, "automaticNote"));
        QVERIFY(item(view, "language-fr")->property("prominent").toBool());
        click(*window, item(view, "language-en"));
        QTRY_COMPARE(f.speech.speechLanguage(), QStringLiteral("en"));
        QCOMPARE(f.defaults().value("speechLanguage"), QJsonValue("en"));
        QVERIFY(item(view, "language-en")->property("prominent").toBool());
        QVERIFY(!item(view, "language-fr")->property("prominent").toBool());
        click(*window, item(view, "language-auto"));
        QTRY_COMPARE(f.defaults().value("speechLanguage"), QJsonValue("auto"));
        click(*window, item(view, "language-fr"));
        QTRY_COMPARE(f.defaults().value("speechLanguage"), QJsonValue("fr"));

        // The words, one a line, stored as typed.
        click(*window, item(view, "vocabulary"));
        QTRY_VERIFY(item(view, "vocabulary")->hasActiveFocus());
        QVERIFY(xdotool({"type", "--delay", "20", "Dupont"}));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY(xdotool({"type", "--delay", "20", "Acme Corp"}));
        QTRY_COMPARE_WITH_TIMEOUT(f.defaults().value("vocabulary"), QJsonValue(QJsonArray{"Dupont", "Acme Corp"}), 10000);
        QCOMPARE(TranscriptionHints::forWords(f.speech.speechLanguage(), f.speech.vocabulary()).prompt,
                 QStringLiteral("Dupont, Acme Corp"));

        // A model of the list: its download shows in its row, cancels, resumes.
        QQuickItem *base = item(view, "model-base");
        QVERIFY(base);
        QCOMPARE(text(base, "downloadButton"),
                 "Télécharger (" + ModelCatalogue::sizeText(f.hub.model.downloadBytes()) + ")");
        QCOMPARE(text(item(view, "model-small"), "modelTag"), QStringLiteral("recommandé"));
        QCOMPARE(text(item(view, "model-tiny"), "modelTag"), QStringLiteral("utilisé"));
        const qsizetype half = f.hub.weights().size() / 2;
        f.hub.answer = [&](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (!request.target.endsWith("model.safetensors") || request.header("range"))
                return std::nullopt;
            CannedResponse response = f.hub.serve(request);
            response.sentBytes = half;
            response.afterSent = CannedResponse::AfterSent::hold;
            return response;
        };
        f.converter.audioLayers = 6; // base's shape
        click(*window, item(base, "downloadButton"));
        QTRY_VERIFY_WITH_TIMEOUT(f.models->receivedBytes() >= half, 10000);
        base = item(view, "model-base"); // the rows follow the list's resets
        QTRY_VERIFY(shown(base, "progressText"));
        keepPicture(*window, "settings-download.png");
        QVERIFY(!item(item(view, "model-small"), "downloadButton")->isEnabled()); // one at a time
        click(*window, item(base, "cancelButton"));
        QTRY_VERIFY(!f.models->downloading());
        base = item(view, "model-base");
        QTRY_COMPARE(text(base, "downloadButton"), QStringLiteral("Reprendre"));
        click(*window, item(base, "downloadButton"));
        QTRY_VERIFY2_WITH_TIMEOUT(f.models->activeModel() == "base",
                                  qPrintable(f.models->failure() + " " + f.models->downloadingModel()), 10000);

        // Use another, then delete it: the engine falls back to what is left.
        QTRY_VERIFY(shown(item(view, "model-tiny"), "useButton"));
        click(*window, item(item(view, "model-tiny"), "useButton"));
        QTRY_COMPARE(f.models->activeModel(), QStringLiteral("tiny"));
        QCOMPARE(f.defaults().value("speechModel"), QJsonValue("tiny"));
        QTRY_VERIFY(shown(item(view, "model-tiny"), "removeButton"));
        click(*window, item(item(view, "model-tiny"), "removeButton"));
        QTRY_COMPARE(f.models->activeModel(), QStringLiteral("base"));
        QVERIFY(!QFile::exists(f.modelsFolder() + "/ggml-tiny-q8_0.bin"));

        // « Choisir un fichier… »: a file that is no model says why; a model is used at once.
        writeFile(f.home.filePath("elsewhere/notes.bin"), "notes");
        writeFile(f.home.filePath("elsewhere/mine.bin"), whisperFile(51865, 12));
        f.chosenFile = f.home.filePath("elsewhere/notes.bin");
        click(*window, item(view, "chooseFileButton"));
        QTRY_COMPARE(text(view, "importFailure"),
                     QStringLiteral("Ce fichier n’est pas un modèle de transcription que Tessary connaît."));
        f.chosenFile = f.home.filePath("elsewhere/mine.bin");
        click(*window, item(view, "chooseFileButton"));
        QTRY_COMPARE(f.models->activeModel(), QStringLiteral("mine.bin"));
        QTRY_VERIFY(!shown(view, "importFailure"));
        QTRY_COMPARE(text(item(view, "model-mine.bin"), "modelTag"), QStringLiteral("utilisé"));
        keepPicture(*window, "settings-imported.png");
    }
};

QTEST_MAIN(TranscriptionViewsTest)

#include "tst_transcriptionviews.moc"
