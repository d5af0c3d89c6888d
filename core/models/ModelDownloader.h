#pragma once

#include "models/ModelCatalogue.h"
#include "models/ModelStore.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tessary {

// How an installation is getting on.
struct DownloadProgress {
    enum class Stage { downloading, converting };
    Stage stage = Stage::downloading;
    qint64 receivedBytes = 0; // of the hub files, those kept from an earlier attempt included
    qint64 totalBytes = 0;
    double bytesPerSecond = 0;          // in this attempt; 0 until known
    std::optional<qint64> secondsLeft;  // of the download, once the rate is known
    int conversionPercent = 0;          // 0 to 100 while converting

    // The whole installation, downloading then converting, from 0 to 1.
    double fraction() const;
};

// Why an installation did not end with the model in place.
struct ModelDownloadError : std::exception {
    enum class Kind {
        noConnection,     // the hub could not be reached, or the connection was lost
        notFound,         // the hub does not serve the file (401, 403, 404)
        serverError,      // any other refusal of the hub (`status`)
        stalled,          // no byte for the stall time-out
        diskFull,         // not enough room (`neededBytes`), before or while writing
        checksumMismatch, // a downloaded file is not the pinned one (it was removed)
        conversionFailed, // the converter failed (`detail` is its reason)
        cancelled,
    };
    explicit ModelDownloadError(Kind kind, QString detail = {}) : kind(kind), detail(std::move(detail)) {}
    const char *what() const noexcept override { return "model download failed"; }
    Kind kind;
    QString detail; // for the log, never shown
    int status = 0;
    qint64 neededBytes = 0;
};

// Thrown by a converter that failed; `reason` is its own one-line reason.
struct ModelConversionError : std::exception {
    explicit ModelConversionError(QString reason) : reason(std::move(reason)) {}
    const char *what() const noexcept override { return "model conversion failed"; }
    QString reason;
};

// Installs a catalogue model: downloads its hub files into a hidden partial
// folder of the models folder, each checked against its pinned SHA-256,
// then has the injected converter write the engine's file there, and only
// then renames it into the models folder and removes the hub files.
//
// A download resumes what an earlier attempt left (a "<file>.part"): it
// asks for the rest with an HTTP range, appends on 206 and starts again on
// 200; a whole file whose checksum is wrong is removed. Free space is
// checked before anything is asked for and every write is checked; no byte
// for `stallTimeout` counts as a stall. Cancelling keeps the partial files
// for the next attempt. The network manager's proxy settings apply (the
// application uses the system's). Main thread only.
class ModelDownloader {
public:
    // Turns the folder of hub files into the engine's file at `output`
    // (written whole or not at all), reporting its percentage; stops early
    // when `stop` is requested. Throws ModelConversionError.
    using Converter = std::function<QCoro::Task<void>(QString sourceFolder, QString output,
                                                      std::function<void(int percent)> progress,
                                                      std::stop_token stop)>;
    // The bytes free for the user in the file system of `folder`.
    using FreeSpace = std::function<qint64(const QString &folder)>;
    using ProgressFunction = std::function<void(const DownloadProgress &)>;

    struct Services {
        QNetworkAccessManager *network = nullptr;
        QUrl hub;
        Converter convert;
        FreeSpace freeSpace; // empty: the file system's own answer
        std::chrono::milliseconds stallTimeout = std::chrono::seconds(30);
    };

    ModelDownloader(ModelStore store, Services services);

    // Installs `model` and returns the installed file's path. Throws
    // ModelDownloadError.
    QCoro::Task<QString> install(SpeechModel model, ProgressFunction progress, std::stop_token stop) const;

    static qint64 availableBytes(const QString &folder);
    // Makes `network` follow the desktop's proxy settings (the proxy
    // variables, or the desktop's own), for the hub's requests only: the
    // engine's loopback requests never go through a proxy.
    static void useSystemProxy(QNetworkAccessManager &network);

private:
    struct Attempt;
    // Brings `file` whole and checked into `folder` (the partial folder).
    QCoro::Task<void> fetch(SpeechModel model, HubFile file, QString folder, Attempt *attempt,
                            std::stop_token stop) const;

    ModelStore m_store;
    Services m_services;
};

} // namespace Tessary
