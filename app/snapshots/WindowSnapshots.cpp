#include "WindowSnapshots.h"
#include "Snapshots.h"

#include "RenderHarness.h"
#include "account/AccountConstants.h"
#include "account/AccountController.h"
#include "analysis/ClaudeParser.h"
#include "engine/EngineController.h"
#include "preferences/PreferencesController.h"
#include "support/SettingsFile.h"
#include "windows/MicrophoneModel.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"

#include "Catalogue.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <memory>

namespace Tessary::WindowSnapshots {

namespace {

const QString viewsModule = QStringLiteral("Tessary.Windows");

// An account whose closures do nothing: no browser, no keychain, no network.
std::unique_ptr<AccountController> account(bool signedIn)
{
    // The second closure is a coroutine that reads `signedIn` from the closure object, not from
    // its own frame, so the closure must still exist when its body runs.
    return std::make_unique<AccountController>(
        [](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
        [signedIn]() -> QCoro::Task<bool> { co_return signedIn; }, [] {}, [](const DeviceLogin &) {},
        AccountConstants::Browser::callbackScheme);
}

// The language the pictures' speech preferences start from: the interface's.
QString pictureLanguage()
{
    return Catalogue::fromEnvironment() == Catalogue::Language::english ? SpeechPreferences::english
                                                                         : SpeechPreferences::french;
}

// An engine that answers `ready` without any engine process, understanding
// English as the shipped one does, or running the speech model `whisperModel`
// of the product's in the pictures' language; the analysis tool is looked for
// for real.
std::unique_ptr<EngineController> engine(bool ready, const QString &whisperModel = {})
{
    return std::make_unique<EngineController>(
        EngineController::HealthProbe([ready, whisperModel]() -> QCoro::Task<EngineHealth> {
            if (!whisperModel.isEmpty())
                co_return EngineHealth{ready, pictureLanguage(), std::nullopt, QStringLiteral("whisper"),
                                       whisperModel, {}};
            co_return EngineHealth{ready, QStringLiteral("en"), std::nullopt, QStringLiteral("pocketsphinx"), {}, {}};
        }),
        [] { return ClaudeParser::locateClaude().has_value(); });
}

// The first bytes of a converted file of `model`'s shape: what the models folder reads.
QByteArray whisperHeader(const SpeechModel &model)
{
    QByteArray bytes(48, '\0');
    const qint32 words[12] = {0x67676d6c, 51865, 1500, 384, 6, model.audioLayers, 448, 384, 6, model.audioLayers, 80, 7};
    for (int i = 0; i < 12; ++i)
        qToLittleEndian(words[i], bytes.data() + 4 * i);
    return bytes;
}

// A desktop's sound server as the pictures show it: two sources, the chosen
// one hearing someone speak.
MicrophoneModel::Server pictureSoundServer()
{
    MicrophoneModel::Server server;
    server.watchSources = [](std::function<void(const QList<AudioSource> &)> changed) -> MicrophoneModel::Server::Watch {
        changed({{QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                  QStringLiteral("Built-in Audio Analog Stereo")},
                 {QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"),
                  QStringLiteral("Monitor of Built-in Audio Analog Stereo")}});
        return std::make_shared<int>();
    };
    server.listen = [](const QString &, std::function<void(double)> heard) -> MicrophoneModel::Server::Watch {
        heard(0.62);
        return std::make_shared<int>();
    };
    return server;
}

// A model over that server whose level is already heard (pictures run no
// event loop and show no window, so nothing would ask for it).
class PictureMicrophone {
public:
    explicit PictureMicrophone(PreferencesController &preferences) : model(preferences, pictureSoundServer())
    {
        model.showLevel(&viewer, true);
        QCoreApplication::sendPostedEvents(&model);
    }
    QVariant value() { return QVariant::fromValue<QObject *>(&model); }

private:
    MicrophoneModel model;
    QObject viewer; // stands for the bars
};

void writeOnboarding(RenderHarness &harness, const QDir &folder, const QString &name, AccountController &account,
                     EngineController &engine, PreferencesController &preferences, int step,
                     const QStringList &installed = {})
{
    OnboardingModel model(account, engine, preferences, [] {}, step);
    PictureModels models(engine, pictureLanguage(), installed);
    PictureMicrophone microphone(preferences);
    const QImage image = harness.render(
        viewsModule, QStringLiteral("OnboardingView"),
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)},
         {QStringLiteral("transcription"), QVariant::fromValue<QObject *>(&models.transcription)},
         {QStringLiteral("microphone"), microphone.value()}},
        2.0);
    harness.writePicture(image, folder.filePath(name + QStringLiteral(".png")));
}

} // namespace

PictureModels::PictureModels(EngineController &engine, const QString &language, const QStringList &installed)
    : speech(SettingsFile(folder.filePath(QStringLiteral("defaults.json"))), language),
      models(
          [&] {
              const ModelStore store(folder.filePath(QStringLiteral("models")));
              QDir().mkpath(store.folder());
              for (const QString &name : installed) {
                  if (const SpeechModel *model = store.catalogueModel(name)) {
                      QFile file(QDir(store.folder()).filePath(model->fileName()));
                      // Of the installed size the lists show (sparse: nothing is written past the header).
                      if (file.open(QIODevice::WriteOnly) && file.write(whisperHeader(*model)) > 0)
                          file.resize(model->installedBytes);
                  }
              }
              return store;
          }(),
          ModelDownloader(ModelStore(folder.filePath(QStringLiteral("models"))), ModelDownloader::Services{}),
          speech),
      transcription(models, speech, engine)
{
}

QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory)
{
    PreferencesController preferences(SettingsFile::user(), [](const std::optional<Shortcut> &) { return true; });
    preferences.resumeShortcut(); // pictures show a shortcut that dictates
    // Awaited, not just returned, because the callee holds a reference to the local preferences,
    // which must last until the series ends.
    co_await renderWindowSeries(harness, directory, preferences);
}

QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory, PreferencesController &preferences)
{
    const QDir folder(directory);
    const auto engineA = engine(false);
    co_await engineA->refresh(); // its language
    const auto accountA = account(false);
    for (int step = 0; step <= OnboardingModel::connectStep; ++step) {
        writeOnboarding(harness, folder, QStringLiteral("onboarding-%1").arg(step + 1), *accountA, *engineA,
                        preferences, step);
    }

    // The settings show the model installed and in use, as the engine runs it.
    const auto engineWithModel = engine(true, ModelCatalogue::previewModel);
    co_await engineWithModel->refresh();
    const auto writeSettings = [&](PreferencesController &shown, const QString &name) {
        ShortcutRecorder recorder(shown);
        PictureModels models(*engineWithModel, pictureLanguage(), {ModelCatalogue::previewModel});
        PictureMicrophone microphone(shown);
        const QImage image = harness.render(
            viewsModule, QStringLiteral("SettingsView"),
            {{QStringLiteral("recorder"), QVariant::fromValue<QObject *>(&recorder)},
             {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&shown)},
             {QStringLiteral("transcription"), QVariant::fromValue<QObject *>(&models.transcription)},
             {QStringLiteral("microphone"), microphone.value()}},
            2.0);
        harness.writePicture(image, folder.filePath(name));
    };
    writeSettings(preferences, QStringLiteral("reglages.png"));
    {
        // Another application holds the shortcut (and the default): nothing dictates.
        PreferencesController taken(SettingsFile::user(), [](const std::optional<Shortcut> &s) { return !s; });
        taken.registerAtLaunch();
        writeSettings(taken, QStringLiteral("reglages-raccourci-pris.png"));
    }

    const auto accountB = account(false);
    accountB->startLogin(); // waiting for a browser that was never opened
    writeOnboarding(harness, folder, QStringLiteral("onboarding-attente"), *accountB, *engineA, preferences,
                    OnboardingModel::connectStep);

    const auto accountC = account(true);
    co_await accountC->refresh();
    const auto engineB = engine(true);
    co_await engineB->refresh();
    writeOnboarding(harness, folder, QStringLiteral("onboarding-connecte"), *accountC, *engineB, preferences,
                    OnboardingModel::connectStep);

    const auto engineC = engine(true, ModelCatalogue::recommendedModel);
    co_await engineC->refresh();
    writeOnboarding(harness, folder, QStringLiteral("onboarding-modele"), *accountA, *engineC, preferences,
                    OnboardingModel::transcriptionStep, {ModelCatalogue::recommendedModel});
}

} // namespace Tessary::WindowSnapshots

namespace Tessary::Snapshots {

// The onboarding and settings pictures, with the run's preferences.
QCoro::Task<void> renderWindowSeries(const Context &context)
{
    co_await WindowSnapshots::renderWindowSeries(context.harness, context.directory.path(), context.preferences);
}

} // namespace Tessary::Snapshots
