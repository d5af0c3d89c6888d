#pragma once

#include "models/ModelDownloader.h"
#include "models/ModelsController.h"
#include "preferences/SpeechPreferences.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QVariantMap>

namespace Tessary::SpeechModels {

// The code of the desktop's language as the speech preferences take it:
// "en" on an English desktop, "fr" otherwise (the interface's own rule).
QString desktopSpeechLanguage();

// The downloader of the application and its command line: the model hub
// (or $HF_ENDPOINT), the engine's converter named by the build information,
// and `network` made to follow the desktop's proxy settings.
ModelDownloader downloader(const ModelStore &store, QNetworkAccessManager &network, const QVariantMap &info);

// The speech preferences and models of the user, for a command-line run
// (the application keeps its own among its members).
struct UserModels {
    explicit UserModels(const QVariantMap &info);
    QNetworkAccessManager network;
    SpeechPreferences speech;
    ModelsController controller;
};

// The engine configuration for the model in use and the language spoken;
// empty while no model of the application's is installed (the shipped
// configuration then serves).
QByteArray engineConfiguration(const ModelsController &models, const SpeechPreferences &speech);

} // namespace Tessary::SpeechModels
