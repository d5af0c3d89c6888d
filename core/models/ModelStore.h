#pragma once

#include "models/ModelCatalogue.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace Tessary {

// The start of a whisper.cpp model file: after the magic number, the
// model's shape, from which what it is follows.
struct WhisperHeader {
    qint32 vocabularySize = 0;
    qint32 audioLayers = 0;
    qint32 textLayers = 0;
    qint32 melBands = 0;
    qint32 fileType = 0; // ggml's: 0 f32, 1 f16, 7 q8_0, 9 q5_1 …

    // The vocabulary of the English-only models (51864 tokens); the others
    // are multilingual.
    bool isEnglishOnly() const { return vocabularySize == 51864; }
    // "tiny", "base", "small", "medium", "large" by the encoder's depth; empty when unknown.
    QString sizeName() const;

    // The header of the file at `path`; none when it cannot be read or is
    // not a whisper model (wrong magic number, a vocabulary size that is not
    // 51864, 51865 or 51866).
    static std::optional<WhisperHeader> read(const QString &path);
};

// Why a model file could not be imported into the models folder.
struct ModelImportError : std::exception {
    enum class Kind {
        unreadable,      // missing, not a regular file, or not readable
        notWhisperModel, // its header is not a whisper model's
        copyFailed,      // the copy could not be written (the disk is full, …)
    };
    explicit ModelImportError(Kind kind) : kind(kind) {}
    const char *what() const noexcept override { return "model import failed"; }
    Kind kind;
};

// A model file in the models folder.
struct InstalledModel {
    QString fileName; // "ggml-small-q8_0.bin", or an imported file's own name
    QString path;
    qint64 bytes = 0;
    WhisperHeader header;
    // The catalogue's model this file is (by its name); none for an imported file.
    std::optional<SpeechModel> model;

    // The catalogue's name for its models, the file name for the others.
    QString name() const { return model ? model->name : fileName; }
};

// The folder of the installed speech models ($XDG_DATA_HOME/tessary/models):
// the catalogue's models under their file names once downloaded and
// converted, and the files the user imported under their own names. Only
// whole files ever appear there (a download or an import is renamed into
// place); work in progress lives in hidden entries, which listings skip.
class ModelStore {
public:
    explicit ModelStore(QString folder, QList<SpeechModel> catalogue = ModelCatalogue::models());
    static QString userFolder();

    QString folder() const { return m_folder; }
    // The models that can be downloaded (ModelCatalogue's, unless given).
    const QList<SpeechModel> &catalogue() const { return m_catalogue; }
    // The catalogue's model of that name, or nullptr.
    const SpeechModel *catalogueModel(const QString &name) const;

    // The whisper models present, catalogue models first (smallest first),
    // then imported files by name. A file whose header is not a whisper
    // model's is not listed; nor is a catalogue file whose encoder depth is
    // not its model's.
    QList<InstalledModel> installed() const;
    // By catalogue name or file name.
    std::optional<InstalledModel> find(const QString &name) const;
    bool isInstalled(const SpeechModel &model) const { return find(model.name).has_value(); }

    // Copies `source` into the folder under its own name (replacing a file of
    // that name) once its header reads as a whisper model's; the copy is
    // renamed into place only when whole. Throws ModelImportError.
    InstalledModel import(const QString &source) const;
    // Removes an installed model; false when there is none of that name or it
    // could not be removed.
    bool remove(const QString &name) const;

    // The hidden folder where downloads of `model` gather its hub files.
    QString partialFolder(const SpeechModel &model) const;
    // Whether an earlier download of `model` left files there to resume from.
    bool hasPartial(const SpeechModel &model) const;

private:
    std::optional<InstalledModel> inspect(const QString &fileName) const;

    QString m_folder;
    QList<SpeechModel> m_catalogue;
};

} // namespace Tessary
