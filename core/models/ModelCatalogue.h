#pragma once

#include "support/CatalogueText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Tessary {

// One file of a model's repository on the model hub, as pinned here: its
// name, its size and its SHA-256 (lower-case hexadecimal).
struct HubFile {
    QString name;
    qint64 size = 0;
    QByteArray sha256;
};

// A speech model the product can get itself. Its checkpoint (config.json,
// vocab.json, preprocessor_config.json, model.safetensors) comes from the
// model hub at a pinned commit of `repository`; the engine's converter turns
// it into its own quantised file, `fileName()` in the models folder.
struct SpeechModel {
    QString name;       // "small"
    QString repository; // "openai/whisper-small"
    QString commit;     // the pinned commit, 40 hexadecimal digits
    QList<HubFile> files;
    // The converted file's size, as the engine's converter writes it.
    qint64 installedBytes = 0;
    // What the engine holds in memory with this model while it transcribes (approximate).
    qint64 memoryBytes = 0;
    // The number of layers of its audio encoder, as a converted file's header states it.
    int audioLayers = 0;
    // A word on speed and accuracy, for the views.
    CatalogueText summary;

    QString fileName() const;
    qint64 downloadBytes() const;
    // Where `file` lies on the hub whose root is `hub`, at the pinned commit.
    QUrl address(const QUrl &hub, const HubFile &file) const;
};

// The models the product offers, and which it recommends. One home for the
// figures every view and the command line show.
namespace ModelCatalogue {

// The model recommended for dictation in French and in English on a laptop,
// and the smaller one that serves the live previews beside it in English
// (in French the model in use serves them: the smaller one's French is not
// what was said).
inline const QString recommendedModel = QStringLiteral("small");
inline const QString previewModel = QStringLiteral("base");
// The quantisation the converter is asked for.
inline const QString quantisation = QStringLiteral("q8_0");

// tiny, base, small, medium: smallest first.
const QList<SpeechModel> &models();
// The model of that name, or nullptr.
const SpeechModel *find(const QString &name);
// The model recommended for dictating in `language` ("fr", "en", "auto").
const SpeechModel &recommendedFor(const QString &language);

// The languages the multilingual models transcribe (99 codes, "en" first as
// the models' own list has it).
const QStringList &languages();

// The hub's root: $HF_ENDPOINT when it is set (a mirror), else https://huggingface.co.
QUrl hubAddress();

// A size as the views show it: "44 Mo", "260 Mo", "1,2 Go" (rounded to two
// significant figures from 100 Mo on; `roundUp` never shows less than `bytes`).
QString sizeText(qint64 bytes, bool roundUp = false);

} // namespace ModelCatalogue

} // namespace Tessary
