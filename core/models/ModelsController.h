#pragma once

#include "models/ModelDownloader.h"
#include "models/ModelStore.h"
#include "preferences/SpeechPreferences.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>

#include <optional>
#include <stop_token>

namespace Tessary {

class ModelsController;

// The models as a list for the views: the catalogue's, smallest first, then
// the files the user imported. Its rows follow the controller's state.
class ModelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1, // "small", or an imported file's name
        SizeTextRole,                // "260 Mo": the installed file's size
        DownloadSizeTextRole,        // "970 Mo": what a download brings over the network (catalogue rows)
        SummaryRole,                 // a word on speed and accuracy (catalogue rows)
        LanguagesTextRole,           // "99 langues", "anglais"
        InstalledRole,
        ActiveRole,       // the engine uses it (or will, from the next dictation on)
        RecommendedRole,  // the catalogue's recommendation for the language spoken
        PreviewRole,      // serves the live previews beside the dictation model
        ImportedRole,     // a file the user imported
        DownloadingRole,  // its installation is under way
        ResumableRole,    // a download of it was stopped and can go on where it stopped
    };
    explicit ModelListModel(ModelsController &controller);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The controller's state changed: rows are rebuilt.
    void reset();

private:
    ModelsController &m_controller;
    QList<InstalledModel> m_imported;
};

// The speech models on this computer and the one the engine is to use: the
// catalogue's models, installed or not, the files imported, one
// installation at a time (download, conversion, rename into place) with its
// progress and its failure in French, removal, import, and the user's
// choice. The model in use is the chosen one when it is installed, else the
// recommended one for the language spoken when it is installed, else the
// most accurate model installed, else none (the built-in recogniser). A
// change of it is announced by activeModelChanged(); the application
// restarts the engine with it between dictations. Main thread only.
class ModelsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tessary::ModelListModel *models READ models CONSTANT)
    // The name of the model in use, empty while only the built-in recogniser is there.
    Q_PROPERTY(QString activeModel READ activeModel NOTIFY activeModelChanged)
    // The model recommended for the language spoken, and its installed size ("260 Mo").
    Q_PROPERTY(QString recommendedModel READ recommendedModel NOTIFY recommendedModelChanged)
    Q_PROPERTY(QString recommendedSizeText READ recommendedSizeText NOTIFY recommendedModelChanged)
    Q_PROPERTY(bool recommendedInstalled READ recommendedInstalled NOTIFY installedChanged)
    // What downloading it brings over the network ("970 Mo").
    Q_PROPERTY(QString recommendedDownloadSizeText READ recommendedDownloadSizeText NOTIFY recommendedModelChanged)
    // The installation under way: its model (empty when none), its stage and progress.
    Q_PROPERTY(QString downloadingModel READ downloadingModel NOTIFY downloadingChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(bool converting READ converting NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)                 // 0 to 1
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY progressChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY progressChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY progressChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY progressChanged)              // -1 while unknown
    // The download's « 42 % · 410 Mo sur 970 Mo · 3 min restantes », then
    // « Préparation du modèle… 40 % » while the engine converts it.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // Why the last installation failed, in one French line; empty after a success, a cancel or a new start.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(QString failedModel READ failedModel NOTIFY failureChanged)
public:
    ModelsController(ModelStore store, ModelDownloader downloader, SpeechPreferences &preferences,
                     QObject *parent = nullptr);
    ~ModelsController() override;

    ModelListModel *models() { return &m_list; }
    const ModelStore &store() const { return m_store; }
    const QList<InstalledModel> &installed() const { return m_installed; }
    std::optional<InstalledModel> installedModel(const QString &name) const;

    QString activeModel() const { return m_active ? m_active->name() : QString(); }
    // The file of the model in use, and of the smaller model that serves the
    // live previews beside it (when installed and smaller, and the dictation
    // language is English); empty when none.
    QString activeModelPath() const { return m_active ? m_active->path : QString(); }
    QString previewModelPath() const;
    QString recommendedModel() const;
    QString recommendedSizeText() const;
    bool recommendedInstalled() const;
    QString recommendedDownloadSizeText() const;
    // A download of `name` was stopped (cancelled, cut) and left files to go on from.
    bool resumable(const QString &name) const;

    QString downloadingModel() const { return m_downloading; }
    bool downloading() const { return !m_downloading.isEmpty(); }
    bool converting() const { return m_progress.stage == DownloadProgress::Stage::converting; }
    double progress() const { return downloading() ? m_progress.fraction() : 0; }
    qint64 receivedBytes() const { return m_progress.receivedBytes; }
    qint64 totalBytes() const { return m_progress.totalBytes; }
    double bytesPerSecond() const { return m_progress.bytesPerSecond; }
    int secondsLeft() const { return m_progress.secondsLeft ? int(*m_progress.secondsLeft) : -1; }
    QString progressText() const;
    QString failure() const { return m_failure; }
    QString failedModel() const { return m_failedModel; }

    // Starts installing `name` (the recommended model when empty) in the
    // background; nothing when an installation runs or the name is unknown.
    // A model installed already is only chosen again.
    Q_INVOKABLE void download(const QString &name = {});
    // The installation under way stops; what it downloaded is kept for the next one.
    Q_INVOKABLE void cancel();
    // Deletes an installed model's file; false when it could not.
    Q_INVOKABLE bool remove(const QString &name);
    // Imports a model file (a path or a file:// URL) and chooses it: empty
    // on success, else why not, in French.
    Q_INVOKABLE QString importFile(const QString &pathOrUrl);
    // The user's choice (stored as speechModel); it takes effect when installed.
    Q_INVOKABLE void choose(const QString &name);
    // Reads the models folder again (files changed outside the application).
    Q_INVOKABLE void rescan();

    // Installs `name` and waits for the outcome (the command line): true when
    // it is installed, already or now. Progress and failure as for download().
    QCoro::Task<bool> install(QString name);

    static QString failureMessage(const ModelDownloadError &error);
    static QString importFailureMessage(const ModelImportError &error);

Q_SIGNALS:
    void activeModelChanged();
    void recommendedModelChanged();
    void installedChanged();
    void downloadingChanged();
    void progressChanged();
    void failureChanged();
    // An installation ended: installed or not.
    void downloadFinished(const QString &name, bool installed);

private:
    void refreshActive();
    void setFailure(const QString &name, const QString &message);

    ModelStore m_store;
    ModelDownloader m_downloader;
    SpeechPreferences &m_preferences;
    QList<InstalledModel> m_installed;
    std::optional<InstalledModel> m_active;
    QString m_downloading;
    DownloadProgress m_progress;
    std::stop_source m_stop;
    bool m_winding = false; // an installation's coroutine runs (cancelled ones until they end)
    QString m_pending;      // asked for while a cancelled one was ending
    QString m_failure;
    QString m_failedModel;
    ModelListModel m_list; // last: it reads the state above
};

} // namespace Tessary
