/*
 * Presents the speech models, the spoken language and the vocabulary to the view, and passes the
 * user's actions to the controllers that hold them. The offer is worked out from the models
 * controller each time it is asked for; its button title, its text and act() all start from that
 * one value, so they agree. Controller signals are merged into a few notify signals. The only
 * state kept here is the last import failure.
 */
#include "windows/TranscriptionModel.h"

#include "engine/TranscriptionConstants.h"
#include "models/ModelCatalogue.h"
#include "windows/WindowsConstants.h"

namespace Tessary {

namespace {
namespace OfferTexts = WindowsConstants::Transcription;
// Compared with the backend name the engine reports, to tell a speech model from the built-in
// recogniser.
const QString whisperBackend = QStringLiteral("whisper");
} // namespace

TranscriptionModel::Offer TranscriptionModel::offerFor(const OfferState &state)
{
    // The order settles overlapping flags. Installed wins over everything, a running download
    // hides an earlier failure, and a failure hides a partial download: with resumable and failed
    // both true the offer is Failed.
    if (state.installed)
        return Offer::Installed;
    if (state.downloading)
        return Offer::Downloading;
    if (state.failed)
        return Offer::Failed;
    return state.resumable ? Offer::Resumable : Offer::Available;
}

QString TranscriptionModel::understandingFor(const QString &language, bool whisper)
{
    // Cuts off the region whichever separator is used: "fr-CA" and "fr_CA" both give "fr".
    const QString primary = language.section(u'-', 0, 0).section(u'_', 0, 0);
    // An unknown language counts as English; whisper only chooses between the two English texts.
    if (primary.isEmpty() || primary == SpeechPreferences::english)
        return (whisper ? OfferTexts::english : OfferTexts::englishForNow).toString();
    if (primary == SpeechPreferences::french)
        return OfferTexts::french.toString();
    if (primary == SpeechPreferences::automatic || primary == QLatin1String("multi"))
        return OfferTexts::detected.toString();
    // The whole code is passed on, region included, not the shortened one.
    return OfferTexts::other.toString().arg(TranscriptionConstants::languageName(language));
}

QString TranscriptionModel::downloadTitle(const QString &language, const QString &downloadSizeText)
{
    // Compared exactly, with no region cut off, so a code such as "fr-CA" would get the general
    // title here although understandingFor() treats it as French.
    const CatalogueText &title = language == SpeechPreferences::french    ? OfferTexts::downloadFrench
                                 : language == SpeechPreferences::english ? OfferTexts::downloadEnglish
                                                                          : OfferTexts::downloadAny;
    return title.toString().arg(downloadSizeText);
}

TranscriptionModel::TranscriptionModel(ModelsController &models, SpeechPreferences &speech, EngineController &engine,
                                       FileChooser chooseFile, QObject *parent)
    : QObject(parent), m_models(&models), m_speech(&speech), m_engine(&engine), m_chooseFile(std::move(chooseFile))
{
    // These five signals all affect the offer, its texts or the failure properties, which share
    // changed() as their notify signal.
    for (auto signal : {&ModelsController::activeModelChanged, &ModelsController::recommendedModelChanged,
                        &ModelsController::installedChanged, &ModelsController::downloadingChanged,
                        &ModelsController::failureChanged})
        connect(&models, signal, this, &TranscriptionModel::changed);
    // Kept apart from changed(), so that a step of progress does not make the view read the offer
    // and its texts again.
    connect(&models, &ModelsController::progressChanged, this, &TranscriptionModel::progressChanged);
    connect(&engine, &EngineController::languageChanged, this, &TranscriptionModel::changed);
    connect(&engine, &EngineController::recogniserChanged, this, &TranscriptionModel::changed);
    connect(&speech, &SpeechPreferences::speechLanguageChanged, this, &TranscriptionModel::languageChanged);
    connect(&speech, &SpeechPreferences::vocabularyChanged, this, &TranscriptionModel::vocabularyChanged);
}

QString TranscriptionModel::understanding() const
{
    // Without an engine this gives the same text as the built-in recogniser with an unknown
    // language.
    if (!m_engine)
        return understandingFor({}, false);
    return understandingFor(m_engine->language(), m_engine->backend() == whisperBackend);
}

TranscriptionModel::Offer TranscriptionModel::offer() const
{
    if (!m_models)
        return Offer::Available;
    // Only the recommended model counts: a download or failure of another model from the list
    // leaves this offer as it is.
    const QString recommended = m_models->recommendedModel();
    // Filled by position, so the order must follow the fields of OfferState: installed,
    // downloading, resumable, failed. As all are bool, a swap would compile unnoticed.
    return offerFor({m_models->recommendedInstalled(), m_models->downloadingModel() == recommended,
                     m_models->resumable(recommended),
                     !m_models->failure().isEmpty() && m_models->failedModel() == recommended});
}

QString TranscriptionModel::offerAction() const
{
    switch (offer()) {
    case Offer::Available:
        return downloadTitle(language(), m_models ? m_models->recommendedDownloadSizeText() : QString());
    case Offer::Downloading:
        return OfferTexts::cancel.toString();
    case Offer::Resumable:
        return OfferTexts::resume.toString();
    case Offer::Failed:
        return OfferTexts::retry.toString();
    case Offer::Installed:
        // Nothing is left to do once installed, so the title is empty, matching act(), which then
        // does nothing.
        break;
    }
    return {};
}

QString TranscriptionModel::offerText() const
{
    if (!m_models)
        return {};
    const QString recommended = m_models->recommendedModel();
    switch (offer()) {
    case Offer::Installed: // the one in use: the user may have chosen another
        // Falls back to the recommended name when no model is active, so the sentence never has a
        // gap.
        return OfferTexts::installed.toString().arg(m_models->activeModel().isEmpty() ? recommended
                                                                                       : m_models->activeModel());
    case Offer::Downloading:
        return OfferTexts::meanwhile.toString();
    case Offer::Available:
    case Offer::Resumable:
    case Offer::Failed:
        break;
    }
    // Each arg() fills the lowest-numbered place still open, so the calls must keep the order of
    // the places in the text: name, number of languages, size. The number shown is two less than
    // the catalogue's list, so 12 entries would read as 10.
    return OfferTexts::brings.toString()
        .arg(recommended)
        .arg(ModelCatalogue::languages().size() - 2)
        .arg(m_models->recommendedSizeText());
}

QString TranscriptionModel::vocabularyText() const
{
    return m_speech ? m_speech->vocabulary().join(u'\n') : QString();
}

void TranscriptionModel::act()
{
    if (!m_models)
        return;
    // The offer is read again at the press, so the action follows the state of that moment. A
    // first download, a resumption and a retry are the same call here.
    switch (offer()) {
    case Offer::Available:
    case Offer::Resumable:
    case Offer::Failed:
        m_models->download();
        break;
    case Offer::Downloading:
        m_models->cancel();
        break;
    case Offer::Installed:
        break;
    }
}

void TranscriptionModel::setLanguage(const QString &code)
{
    if (m_speech)
        m_speech->setSpeechLanguage(code);
}

void TranscriptionModel::setVocabularyText(const QString &text)
{
    // The reverse of the join in vocabularyText(). split() keeps blank lines, so "a", a blank line
    // and "b" are passed on as three entries, and an empty text as one empty entry.
    if (m_speech)
        m_speech->setVocabulary(text.split(u'\n'));
}

void TranscriptionModel::download(const QString &name)
{
    if (m_models)
        m_models->download(name);
}

void TranscriptionModel::cancel()
{
    if (m_models)
        m_models->cancel();
}

void TranscriptionModel::use(const QString &name)
{
    if (m_models)
        m_models->choose(name);
}

void TranscriptionModel::remove(const QString &name)
{
    if (m_models)
        m_models->remove(name);
}

void TranscriptionModel::importFile(const QString &pathOrUrl)
{
    // The returned text is stored even when empty, so a successful import clears the failure of
    // the one before.
    if (m_models)
        setImportFailure(m_models->importFile(pathOrUrl));
}

void TranscriptionModel::chooseFile()
{
    // A missing chooser acts like a cancelled one: nothing is imported, and an earlier import
    // failure stays on show.
    const QString chosen = m_chooseFile ? m_chooseFile() : QString();
    if (!chosen.isEmpty())
        importFile(chosen);
}

void TranscriptionModel::setImportFailure(const QString &message)
{
    // The same failure twice in a row sends no second signal.
    if (message == m_importFailure)
        return;
    m_importFailure = message;
    Q_EMIT importFailureChanged();
}

} // namespace Tessary
