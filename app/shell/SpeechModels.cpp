/*
 * Assembles the speech preferences, model store and downloader that a command-line run needs, and
 * turns the model in use into a configuration for the engine.
 */
#include "shell/SpeechModels.h"

#include "Catalogue.h"

#include "engine/EngineConfiguration.h"
#include "platform/ModelConverter.h"

namespace Tessary::SpeechModels {

QString desktopSpeechLanguage()
{
    return Catalogue::fromEnvironment() == Catalogue::Language::english ? SpeechPreferences::english
                                                                         : SpeechPreferences::french;
}

ModelDownloader downloader(const ModelStore &store, QNetworkAccessManager &network, const QVariantMap &info)
{
    ModelDownloader::useSystemProxy(network);
    ModelDownloader::Services services;
    services.network = &network;
    services.hub = ModelCatalogue::hubAddress();
    services.convert = ModelConverter::engine(info.value(QStringLiteral("TessaryEngineExecutable")).toString());
    return ModelDownloader(store, services);
}

// Members are initialised in the order the struct declares them, not the order written here.
// `controller` is built from `network` and `speech`, so it must stay declared after both.
UserModels::UserModels(const QVariantMap &info)
    : speech(SettingsFile::user(), desktopSpeechLanguage()),
      controller(ModelStore(ModelStore::userFolder()), downloader(ModelStore(ModelStore::userFolder()), network, info),
                 speech)
{
}

QByteArray engineConfiguration(const ModelsController &models, const SpeechPreferences &speech)
{
    // Only the active model decides whether there is a configuration; the preview model's path is
    // passed on without a check.
    if (models.activeModelPath().isEmpty())
        return {};
    return EngineConfiguration::whisper(models.activeModelPath(), models.previewModelPath(), speech.speechLanguage());
}

} // namespace Tessary::SpeechModels
