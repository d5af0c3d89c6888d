/*
 * Recognises, lists, imports and deletes the model files of one folder, taking the 48-byte header
 * at the start of a file as the proof of what it is. inspect() is the gate: it turns a file name
 * into an InstalledModel or nothing, and listing, lookup, removal and the result of an import go
 * through it. Nothing read from the disk is cached, so a file changed from outside shows at the
 * next call.
 */
#include "models/ModelStore.h"

#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

namespace Tessary {

namespace {
// The letters "ggml" as one number; read little-endian, it lies in the file as the bytes 6c 6d 67
// 67.
constexpr quint32 ggmlMagic = 0x67676d6c;
constexpr qint64 copyBlockBytes = 4 * 1024 * 1024;
} // namespace

QString WhisperHeader::sizeName() const
{
    switch (audioLayers) {
    case 4:
        return QStringLiteral("tiny");
    case 6:
        return QStringLiteral("base");
    case 12:
        return QStringLiteral("small");
    case 24:
        return QStringLiteral("medium");
    case 32:
        return QStringLiteral("large");
    default:
        return {};
    }
}

std::optional<WhisperHeader> WhisperHeader::read(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The magic, then n_vocab, n_audio_ctx, n_audio_state, n_audio_head,
    // n_audio_layer, n_text_ctx, n_text_state, n_text_head, n_text_layer,
    // n_mels, ftype: twelve little-endian 32-bit words.
    const QByteArray bytes = file.read(12 * 4);
    // A file shorter than 48 bytes fails here, before word() can read past the end of the buffer.
    if (bytes.size() != 12 * 4 || qFromLittleEndian<quint32>(bytes.constData()) != ggmlMagic)
        return std::nullopt;
    const auto word = [&bytes](int index) { return qFromLittleEndian<qint32>(bytes.constData() + 4 * index); };
    WhisperHeader header;
    header.vocabularySize = word(1);
    header.audioLayers = word(5);
    header.textLayers = word(9);
    header.melBands = word(10);
    header.fileType = word(11);
    // Only the vocabulary size is checked. The other fields are passed on as read, so a caller
    // that relies on the depth has to compare it itself.
    if (header.vocabularySize < 51864 || header.vocabularySize > 51866)
        return std::nullopt;
    return header;
}

ModelStore::ModelStore(QString folder, QList<SpeechModel> catalogue)
    : m_folder(std::move(folder)), m_catalogue(std::move(catalogue))
{
}

// The pointer leads into m_catalogue, so it must not outlive this store.
const SpeechModel *ModelStore::catalogueModel(const QString &name) const
{
    for (const SpeechModel &model : m_catalogue) {
        if (model.name == name)
            return &model;
    }
    return nullptr;
}

QString ModelStore::userFolder()
{
    return Paths::dataDirectory() + QStringLiteral("/models");
}

std::optional<InstalledModel> ModelStore::inspect(const QString &fileName) const
{
    // find() and remove() hand over names as they were given. Refusing a slash or a leading dot
    // (which covers "..") keeps them to visible entries directly in the folder.
    if (fileName.isEmpty() || fileName.startsWith(u'.') || fileName.contains(u'/'))
        return std::nullopt;
    InstalledModel found;
    found.fileName = fileName;
    found.path = QDir(m_folder).filePath(fileName);
    const std::optional<WhisperHeader> header = WhisperHeader::read(found.path);
    if (!header)
        return std::nullopt;
    found.header = *header;
    found.bytes = QFileInfo(found.path).size();
    for (const SpeechModel &model : m_catalogue) {
        if (model.fileName() == fileName) {
            // A catalogue file name on a model of another depth yields nothing at all, rather than
            // counting as an imported file.
            if (header->audioLayers != model.audioLayers)
                return std::nullopt;
            found.model = model;
        }
    }
    return found;
}

QList<InstalledModel> ModelStore::installed() const
{
    QList<InstalledModel> catalogue;
    for (const SpeechModel &model : m_catalogue) {
        if (std::optional<InstalledModel> found = inspect(model.fileName()))
            catalogue.append(*found);
    }
    QList<InstalledModel> imported;
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        std::optional<InstalledModel> found = inspect(name);
        // This pass meets the catalogue's files again; they carry a model and are dropped, so none
        // is listed twice.
        if (found && !found->model)
            imported.append(*found);
    }
    return catalogue + imported;
}

std::optional<InstalledModel> ModelStore::find(const QString &name) const
{
    // A catalogue name wins over a file name; anything else is tried as a file name, so both forms
    // find the same catalogue file.
    const SpeechModel *model = catalogueModel(name);
    return inspect(model ? model->fileName() : name);
}

InstalledModel ModelStore::import(const QString &source) const
{
    const QFileInfo info(source);
    QFile in(source);
    if (!info.isFile() || !in.open(QIODevice::ReadOnly))
        throw ModelImportError(ModelImportError::Kind::unreadable);
    // Read through a file object of its own, so `in` is still at offset 0 when the copy starts.
    const std::optional<WhisperHeader> header = WhisperHeader::read(source);
    if (!header)
        throw ModelImportError(ModelImportError::Kind::notWhisperModel);
    // A file whose name would hide it from the listings keeps its name without the dot.
    QString name = info.fileName();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        throw ModelImportError(ModelImportError::Kind::unreadable);
    // Under a catalogue model's name, only a file of that model's shape.
    for (const SpeechModel &model : m_catalogue) {
        if (model.fileName() == name && model.audioLayers != header->audioLayers)
            throw ModelImportError(ModelImportError::Kind::notWhisperModel);
    }
    const QString target = QDir(m_folder).filePath(name);
    // Importing a file already in place, directly or through a link, needs no copy. When the
    // target does not exist its canonical path is empty and cannot equal the source's.
    if (info.canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        if (std::optional<InstalledModel> found = inspect(name))
            return *found;
        throw ModelImportError(ModelImportError::Kind::notWhisperModel);
    }
    if (!QDir().mkpath(m_folder))
        throw ModelImportError(ModelImportError::Kind::copyFailed);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // import leaves an earlier file of that name as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw ModelImportError(ModelImportError::Kind::copyFailed);
    for (;;) {
        const QByteArray block = in.read(copyBlockBytes);
        // An empty block means the end of the file or a read error; in.error() tells them apart
        // after the loop.
        if (block.isEmpty())
            break;
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            throw ModelImportError(ModelImportError::Kind::copyFailed);
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        throw ModelImportError(ModelImportError::Kind::unreadable);
    }
    if (!out.commit())
        throw ModelImportError(ModelImportError::Kind::copyFailed);
    if (std::optional<InstalledModel> found = inspect(name))
        return *found;
    throw ModelImportError(ModelImportError::Kind::copyFailed); // changed while it was copied
}

bool ModelStore::remove(const QString &name) const
{
    const std::optional<InstalledModel> found = find(name);
    return found && QFile::remove(found->path);
}

QString ModelStore::partialFolder(const SpeechModel &model) const
{
    return QDir(m_folder).filePath(QStringLiteral(".partial/") + model.name);
}

bool ModelStore::hasPartial(const SpeechModel &model) const
{
    // QDir::Hidden counts dot files too. A folder that does not exist lists as empty, which gives
    // false.
    return !QDir(partialFolder(model)).entryList(QDir::Files | QDir::Hidden).isEmpty();
}

} // namespace Tessary
