/*
 * Keeps the state of the speech models in memory for the views: what is installed, which model is
 * in use, and the installation under way. Changes on disk come in through rescan(), which
 * refreshes m_installed and then has refreshActive() choose the model in use from it and the
 * preferences. install() is a coroutine that outlives its caller's turn, so cancel() resets the
 * visible state at once while m_winding stays set until the coroutine has ended. ModelListModel
 * holds little of its own and is rebuilt whenever one of four controller signals fires.
 */
#include "models/ModelsController.h"

#include "support/ApplicationLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace Tessary {

namespace {

// The texts of the models, under one context of the catalogue.
class ModelTexts
{
    // Gives tr() to code that is no QObject, such as the free functions below, with "Models" as
    // its translation context.
    Q_DECLARE_TR_FUNCTIONS(Models)
};

QString timeLeftText(qint64 seconds)
{
    if (seconds < 60)
        //: Time left of a download, under a minute.
        return ModelTexts::tr("%1 s restantes").arg(seconds);
    // Rounds up, so the time left is not understated: 60 s gives 1 min, 61 s gives (61 + 59) / 60
    // = 2 min.
    return ModelTexts::tr("%1 min restantes").arg((seconds + 59) / 60);
}

QString languagesText(const WhisperHeader &header)
{
    if (header.isEnglishOnly())
        return QCoreApplication::translate("Transcription", "anglais");
    //: How many languages a speech model understands.
    return ModelTexts::tr("%1 langues").arg(ModelCatalogue::languages().size());
}

} // namespace

// Only keeps the reference: the controller is still being constructed at this point, and calls
// reset() itself once its installed list is filled.
ModelListModel::ModelListModel(ModelsController &controller) : m_controller(controller) {}

void ModelListModel::reset()
{
    // Only the imported files are copied here. Catalogue rows are looked up in the controller on
    // each data() call, but the full reset is still needed to make views ask for them again.
    beginResetModel();
    m_imported.clear();
    for (const InstalledModel &model : m_controller.installed()) {
        if (!model.model)
            m_imported.append(model);
    }
    endResetModel();
}

int ModelListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_controller.store().catalogue().size() + m_imported.size());
}

QVariant ModelListModel::data(const QModelIndex &index, int role) const
{
    const QList<SpeechModel> &catalogue = m_controller.store().catalogue();
    const qsizetype catalogueRows = catalogue.size();
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Rows run through the catalogue first, then m_imported: with 5 catalogue models, row 6 is
    // m_imported.at(1). `model` is null exactly for imported rows, and those have `installed` set,
    // so at least one of the two can be read below.
    const SpeechModel *model = index.row() < catalogueRows ? &catalogue.at(index.row()) : nullptr;
    const std::optional<InstalledModel> installed =
        model ? m_controller.installedModel(model->name) : m_imported.at(index.row() - catalogueRows);
    const QString name = model ? model->name : installed->fileName;
    switch (Role(role)) {
    case NameRole:
        return name;
    case SizeTextRole:
        return ModelCatalogue::sizeText(installed ? installed->bytes : model->installedBytes);
    case DownloadSizeTextRole:
        return model ? ModelCatalogue::sizeText(model->downloadBytes()) : QString();
    case SummaryRole:
        return model && model->summary.source ? model->summary.toString() : QString();
    case LanguagesTextRole:
        // The header of a model not yet installed cannot be read, so a multilingual one stands in:
        // 51865 is not the English-only 51864.
        return installed ? languagesText(installed->header) : languagesText(WhisperHeader{51865});
    case InstalledRole:
        return installed.has_value();
    case ActiveRole:
        return m_controller.activeModel() == name;
    case RecommendedRole:
        return m_controller.recommendedModel() == name;
    case PreviewRole:
        return model && model->name == ModelCatalogue::previewModel;
    case ImportedRole:
        return model == nullptr;
    case DownloadingRole:
        return m_controller.downloadingModel() == name;
    case ResumableRole:
        return m_controller.resumable(name);
    }
    return {};
}

QHash<int, QByteArray> ModelListModel::roleNames() const
{
    // QML delegates address the roles by these strings, so renaming one breaks its bindings
    // without a compile error.
    return {
        {NameRole, "name"},
        {SizeTextRole, "sizeText"},
        {DownloadSizeTextRole, "downloadSizeText"},
        {SummaryRole, "summary"},
        {LanguagesTextRole, "languagesText"},
        {InstalledRole, "installed"},
        {ActiveRole, "active"},
        {RecommendedRole, "recommended"},
        {PreviewRole, "preview"},
        {ImportedRole, "imported"},
        {DownloadingRole, "downloading"},
        {ResumableRole, "resumable"},
    };
}

ModelsController::ModelsController(ModelStore store, ModelDownloader downloader, SpeechPreferences &preferences,
                                   QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_downloader(std::move(downloader)), m_preferences(preferences),
      m_list(*this)
{
    // The order matters: refreshActive() searches m_installed, and the list reads both. The
    // signals are connected afterwards, so this first pass rebuilds the list once, by the direct
    // call.
    m_installed = m_store.installed();
    refreshActive();
    m_list.reset();
    connect(&m_preferences, &SpeechPreferences::speechModelChanged, this, &ModelsController::refreshActive);
    // The recommendation depends on the language and is also the fallback for the model in use, so
    // a new language can change both.
    connect(&m_preferences, &SpeechPreferences::speechLanguageChanged, this, [this] {
        Q_EMIT recommendedModelChanged();
        refreshActive();
    });
    // These signals share one member pointer type, as none takes a parameter, which lets a single
    // loop connect them. progressChanged is left out on purpose: rows hold no progress, and a
    // reset at each report would rebuild the views throughout a download.
    for (auto signal : {&ModelsController::activeModelChanged, &ModelsController::installedChanged,
                        &ModelsController::downloadingChanged, &ModelsController::recommendedModelChanged})
        connect(this, signal, &m_list, &ModelListModel::reset);
}

ModelsController::~ModelsController()
{
    // Asks the running installation to stop without waiting for it. The coroutine may resume
    // later, which is why install() tests its QPointer before it goes back to the members.
    m_stop.request_stop();
}

std::optional<InstalledModel> ModelsController::installedModel(const QString &name) const
{
    // Searches the last scan, not the disk, and returns a copy, which stays valid when rescan()
    // replaces the list.
    for (const InstalledModel &model : m_installed) {
        if (model.name() == name)
            return model;
    }
    return std::nullopt;
}

QString ModelsController::recommendedModel() const
{
    return ModelCatalogue::recommendedFor(m_preferences.speechLanguage()).name;
}

QString ModelsController::recommendedSizeText() const
{
    // The store may have been given a catalogue of its own without the recommended model; the text
    // is then empty.
    const SpeechModel *model = m_store.catalogueModel(recommendedModel());
    return model ? ModelCatalogue::sizeText(model->installedBytes) : QString();
}

bool ModelsController::recommendedInstalled() const
{
    return installedModel(recommendedModel()).has_value();
}

QString ModelsController::recommendedDownloadSizeText() const
{
    const SpeechModel *model = m_store.catalogueModel(recommendedModel());
    return model ? ModelCatalogue::sizeText(model->downloadBytes()) : QString();
}

bool ModelsController::resumable(const QString &name) const
{
    const SpeechModel *model = m_store.catalogueModel(name);
    // The tests in memory come first, so the folder is read only for a catalogue model that is
    // neither downloading nor installed.
    return model && m_downloading != name && !installedModel(name) && m_store.hasPartial(*model);
}

QString ModelsController::previewModelPath() const
{
    // Its French is not what was said (measured: bench/engine/whisper-models.md):
    // a French preview by it would show other words than the final pass.
    if (m_preferences.speechLanguage() != QLatin1String("en"))
        return {};
    const std::optional<InstalledModel> preview = installedModel(ModelCatalogue::previewModel);
    // The preview must be strictly shallower than the model in use: 4 encoder layers beside 12
    // will do, but a model never previews for itself. An imported model in use gets no preview,
    // whatever its depth.
    if (!m_active || !preview || !m_active->model || preview->header.audioLayers >= m_active->header.audioLayers)
        return {};
    return preview->path;
}

void ModelsController::refreshActive()
{
    // The chosen model may be absent, not yet installed or just removed; the preference is left
    // untouched, so the choice takes effect again once its file is back.
    std::optional<InstalledModel> active = installedModel(m_preferences.speechModel());
    if (!active)
        active = installedModel(recommendedModel());
    // Else the most accurate of the catalogue's, then an imported file.
    for (auto it = m_installed.crbegin(); !active && it != m_installed.crend(); ++it) {
        if (it->model)
            active = *it;
    }
    if (!active && !m_installed.isEmpty())
        active = m_installed.last();
    // Compared before m_active is replaced, because activeModelPath() and activeModel() still
    // describe the old model here.
    const bool changed = (active ? active->path : QString()) != activeModelPath()
        || (active ? active->name() : QString()) != activeModel();
    m_active = active;
    if (changed)
        Q_EMIT activeModelChanged();
}

void ModelsController::rescan()
{
    const QList<InstalledModel> now = m_store.installed();
    QStringList before, after;
    // A file counts as unchanged when its path and size are the same; one overwritten by another
    // of equal size raises no installedChanged().
    for (const InstalledModel &model : m_installed)
        before << model.path + QString::number(model.bytes);
    for (const InstalledModel &model : now)
        after << model.path + QString::number(model.bytes);
    // Stored before the signal goes out, because the list model rebuilds from installed() in
    // response to it.
    m_installed = now;
    if (before != after)
        Q_EMIT installedChanged();
    // Run even when the files are the same, and after installedChanged(), so the model in use is
    // always chosen from the new list.
    refreshActive();
}

QString ModelsController::progressText() const
{
    if (!downloading())
        return {};
    if (converting())
        //: A downloaded model being converted to the engine's format.
        return ModelTexts::tr("Préparation du modèle… %1 %").arg(m_progress.conversionPercent);
    // Keeps the division below defined while the total is 0. With 410 of 970 MB received, 410 *
    // 100 / 970 gives 42.
    const qint64 total = std::max<qint64>(m_progress.totalBytes, 1);
    QString text = ModelTexts::tr("%1 % · %2 sur %3")
                       .arg(int(m_progress.receivedBytes * 100 / total))
                       .arg(ModelCatalogue::sizeText(m_progress.receivedBytes),
                            ModelCatalogue::sizeText(m_progress.totalBytes));
    if (m_progress.secondsLeft && *m_progress.secondsLeft > 0)
        text += QStringLiteral(" · ") + timeLeftText(*m_progress.secondsLeft);
    return text;
}

void ModelsController::setFailure(const QString &name, const QString &message)
{
    // Stays silent when nothing changes, so clearing a failure that is already empty at the start
    // of an installation emits nothing.
    if (m_failure == message && m_failedModel == name)
        return;
    m_failure = message;
    m_failedModel = name;
    Q_EMIT failureChanged();
}

void ModelsController::download(const QString &name)
{
    // Only one name can wait in m_pending: a later request replaces an earlier one. install()
    // picks it up when a cancelled run ends.
    const QString wanted = name.isEmpty() ? recommendedModel() : name;
    if (m_winding) // a cancelled installation still ends its work: this one follows it
        m_pending = wanted;
    else
        install(wanted);
}

QCoro::Task<bool> ModelsController::install(QString name)
{
    const SpeechModel *found = m_store.catalogueModel(name);
    // m_winding is tested besides downloading() because cancel() empties m_downloading while the
    // old coroutine still runs; two of them would share m_stop and m_progress.
    if (!found || downloading() || m_winding)
        co_return false;
    if (installedModel(name)) {
        choose(name);
        co_return true;
    }
    QPointer<ModelsController> self(this);
    // A stop source stays stopped once asked, so each installation needs a fresh one or it would
    // start out cancelled.
    m_stop = std::stop_source();
    const std::stop_token stop = m_stop.get_token();
    m_progress = DownloadProgress{};
    // A copy of its own, as `found` points into the store, which may be gone while the coroutine
    // is suspended.
    const SpeechModel model = *found;
    m_progress.totalBytes = model.downloadBytes();
    m_downloading = name;
    setFailure({}, {});
    Q_EMIT downloadingChanged();
    Q_EMIT progressChanged();

    bool installed = false;
    m_winding = true;
    try {
        // Built outside the co_await: GCC 12 destroys a closure made inside one twice.
        ModelDownloader::ProgressFunction report = [self](const DownloadProgress &progress) {
            // A report can arrive after the controller was destroyed; the QPointer is null then.
            if (!self)
                return;
            self->m_progress = progress;
            Q_EMIT self->progressChanged();
        };
        co_await m_downloader.install(model, std::move(report), stop);
        installed = true;
    } catch (const ModelDownloadError &error) {
        // A cancellation is the user's own act, so it is neither logged nor shown as a failure.
        if (self && error.kind != ModelDownloadError::Kind::cancelled) {
            ApplicationLog::record(ApplicationLog::modelsArea,
                                   QStringLiteral("le modèle %1 n’a pas pu être installé : %2 (%3)")
                                       .arg(name, failureMessage(error), error.detail));
            self->setFailure(name, failureMessage(error));
        }
    }
    // The controller may have been destroyed during the await, so no member may be touched before
    // this test.
    if (!self)
        co_return false;
    m_winding = false;
    // cancel() has already reset the state and told the views, so all that is left is to start the
    // waiting request. That run returns false without downloadFinished(). An installation that
    // completed despite the stop goes on below as a normal success.
    if (stop.stop_requested() && !installed) {
        // m_pending is emptied before the call, so the new run does not find its own name waiting.
        if (const QString pending = std::exchange(m_pending, {}); !pending.isEmpty())
            install(pending);
        co_return false;
    }
    m_downloading.clear();
    m_progress = DownloadProgress{};
    Q_EMIT downloadingChanged();
    Q_EMIT progressChanged();
    // The rescan comes before choose(), so that the new file is already in m_installed when the
    // changed preference leads to refreshActive(). downloadFinished() goes out last, once the
    // state has settled.
    rescan();
    if (installed)
        choose(name);
    Q_EMIT downloadFinished(name, installed);
    co_return installed;
}

void ModelsController::cancel()
{
    if (!downloading())
        return;
    // Only a request: the coroutine ends later and m_winding stays true until then. Clearing
    // m_downloading now makes the views show the cancellation without waiting for it.
    m_stop.request_stop();
    m_downloading.clear();
    m_progress = DownloadProgress{};
    Q_EMIT downloadingChanged();
    Q_EMIT progressChanged();
}

bool ModelsController::remove(const QString &name)
{
    const bool removed = m_store.remove(name);
    // Done even when the removal failed, as the file may have vanished by other means. If the
    // model in use was removed, this is where its replacement is chosen.
    rescan();
    return removed;
}

QString ModelsController::importFile(const QString &pathOrUrl)
{
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    try {
        const InstalledModel imported = m_store.import(path);
        rescan();
        // name() is the catalogue's name when the file carries a catalogue file name, else the
        // file name: the same key that installedModel() compares.
        choose(imported.name());
        return {};
    } catch (const ModelImportError &error) {
        return importFailureMessage(error);
    }
}

void ModelsController::choose(const QString &name)
{
    // Stores the name without checking that it is installed; refreshActive(), connected to the
    // preference's signal, falls back when it is not.
    m_preferences.setSpeechModel(name);
}

// Depends only on the error, whose `status` is read for serverError alone and `neededBytes` for
// diskFull alone. `detail` goes to the log, not into these texts.
QString ModelsController::failureMessage(const ModelDownloadError &error)
{
    using Kind = ModelDownloadError::Kind;
    switch (error.kind) {
    case Kind::noConnection:
        return ModelTexts::tr("Pas de connexion au serveur des modèles.");
    case Kind::notFound:
        return ModelTexts::tr("Le serveur des modèles ne propose pas ce modèle.");
    case Kind::serverError:
        return ModelTexts::tr("Le serveur des modèles a refusé le téléchargement (erreur %1).").arg(error.status);
    case Kind::stalled:
        return ModelTexts::tr("Le téléchargement ne progresse plus : le serveur des modèles ne répond pas.");
    case Kind::diskFull:
        //: %1 is a size ("1,3 Go").
        return ModelTexts::tr("Espace disque insuffisant (il faut %1).")
            .arg(ModelCatalogue::sizeText(error.neededBytes, true));
    case Kind::checksumMismatch:
        return ModelTexts::tr("Fichier corrompu : le téléchargement a été annulé.");
    case Kind::conversionFailed:
        return ModelTexts::tr("Le modèle téléchargé n’a pas pu être préparé pour le moteur.");
    case Kind::cancelled:
        return ModelTexts::tr("Téléchargement annulé.");
    }
    return {};
}

QString ModelsController::importFailureMessage(const ModelImportError &error)
{
    switch (error.kind) {
    case ModelImportError::Kind::unreadable:
        return ModelTexts::tr("Ce fichier ne peut pas être lu.");
    case ModelImportError::Kind::notWhisperModel:
        return ModelTexts::tr("Ce fichier n’est pas un modèle de transcription que Tessary connaît.");
    case ModelImportError::Kind::copyFailed:
        return ModelTexts::tr("Le modèle n’a pas pu être copié dans le dossier des modèles.");
    }
    return {};
}

} // namespace Tessary
