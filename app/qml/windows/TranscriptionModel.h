#pragma once

#include "engine/EngineController.h"
#include "models/ModelsController.h"
#include "preferences/SpeechPreferences.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessary {

// What the onboarding's transcription step and the settings' « Transcription »
// card decide, apart from drawing it: what Tessary understands now, the
// offer of the model recommended for the language spoken (download, its
// progress, cancel, resume, failure, done), the language, the user's words,
// and the actions on the models of the list. It reads and drives the models
// controller and the speech preferences; the engine controller only says
// what the engine runs. Owned by the window that shows it. Main thread only.
class TranscriptionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window that shows it")
    Q_PROPERTY(Tessary::ModelListModel *models READ models CONSTANT FINAL)
    // « Tessary comprend l’anglais pour l’instant. » while only the built-in recogniser is there.
    Q_PROPERTY(QString understanding READ understanding NOTIFY changed FINAL)
    Q_PROPERTY(Tessary::TranscriptionModel::Offer offer READ offer NOTIFY changed FINAL)
    // The offer's button (« Télécharger le modèle français (≈ 970 Mo) », « Annuler »…) and what it brings.
    Q_PROPERTY(QString offerAction READ offerAction NOTIFY changed FINAL)
    Q_PROPERTY(QString offerText READ offerText NOTIFY changed FINAL)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged FINAL)
    // Why the last installation failed, in one line; empty when it did not.
    Q_PROPERTY(QString failure READ failure NOTIFY changed FINAL)
    // "fr", "en" or "auto".
    Q_PROPERTY(QString language READ language NOTIFY languageChanged FINAL)
    // The user's words, one a line, as stored.
    Q_PROPERTY(QString vocabularyText READ vocabularyText NOTIFY vocabularyChanged FINAL)
    // The model whose installation failed last; empty when none did.
    Q_PROPERTY(QString failedModel READ failedModel NOTIFY changed FINAL)
    // Why the last import failed; empty when it did not.
    Q_PROPERTY(QString importFailure READ importFailure NOTIFY importFailureChanged FINAL)
public:
    // The recommended model's offer, in the order a download goes
    // (capitalised: QML reads only such values).
    enum class Offer {
        Available,   // not installed: download it
        Downloading, // under way: progress, cancel
        Resumable,   // stopped part-way: go on where it stopped
        Failed,      // the last attempt failed: why, and try again
        Installed,   // in place: the engine uses it from the next dictation on
    };
    Q_ENUM(Offer)

    // What the offer is, from plain values.
    struct OfferState {
        bool installed = false;
        bool downloading = false; // the recommended model's installation runs
        bool resumable = false;
        bool failed = false; // the last attempt at the recommended model failed
    };
    static Offer offerFor(const OfferState &state);
    // What Tessary understands, from what the engine says it runs: the
    // language ("fr", "en", "auto", "multi"; empty while unknown) and
    // whether it is a speech model of the product's (`whisper`); the
    // built-in recogniser knows English only.
    static QString understandingFor(const QString &language, bool whisper);
    // « Télécharger le modèle français (≈ 970 Mo) »: the model named by the
    // language spoken, with what the download brings.
    static QString downloadTitle(const QString &language, const QString &downloadSizeText);

    // Asks the user for a model file; empty when they chose none.
    using FileChooser = std::function<QString()>;

    TranscriptionModel(ModelsController &models, SpeechPreferences &speech, EngineController &engine,
                       FileChooser chooseFile = {}, QObject *parent = nullptr);

    ModelListModel *models() { return m_models ? m_models->models() : nullptr; }
    QString understanding() const;
    Offer offer() const;
    QString offerAction() const;
    QString offerText() const;
    bool downloading() const { return m_models && m_models->downloading(); }
    double progress() const { return m_models ? m_models->progress() : 0; }
    QString progressText() const { return m_models ? m_models->progressText() : QString(); }
    QString failure() const { return m_models ? m_models->failure() : QString(); }
    QString failedModel() const { return m_models ? m_models->failedModel() : QString(); }
    QString language() const { return m_speech ? m_speech->speechLanguage() : QString(); }
    QString vocabularyText() const;
    QString importFailure() const { return m_importFailure; }

    // The offer's button: download, cancel, resume or try again the recommended model.
    Q_INVOKABLE void act();
    Q_INVOKABLE void setLanguage(const QString &code);
    // Stored as typed: one word (or name) a line, blank lines skipped.
    Q_INVOKABLE void setVocabularyText(const QString &text);
    // The list's actions, by model name.
    Q_INVOKABLE void download(const QString &name);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void use(const QString &name);
    Q_INVOKABLE void remove(const QString &name);
    // A file chosen by the user (a path or a file:// URL).
    Q_INVOKABLE void importFile(const QString &pathOrUrl);
    // « Choisir un fichier… »: the file chooser, then the import of what was chosen.
    Q_INVOKABLE void chooseFile();

Q_SIGNALS:
    void changed();
    void progressChanged();
    void languageChanged();
    void vocabularyChanged();
    void importFailureChanged();

private:
    void setImportFailure(const QString &message);

    QPointer<ModelsController> m_models;
    QPointer<SpeechPreferences> m_speech;
    QPointer<EngineController> m_engine;
    FileChooser m_chooseFile;
    QString m_importFailure;
};

} // namespace Tessary
