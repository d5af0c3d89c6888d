#pragma once

#include "models/ModelCatalogue.h"
#include "models/ModelDownloader.h"
#include "models/ModelStore.h"

#include "LoopbackHttpServer.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <functional>

namespace TessaryTest {

using Tessary::ModelConversionError;
using Tessary::ModelDownloader;
using Tessary::SpeechModel;

// The first 48 bytes of a whisper.cpp file of the given shape, then `rest`.
inline QByteArray whisperFile(qint32 vocabulary, qint32 audioLayers, const QByteArray &rest = QByteArray(64, 'w'))
{
    QByteArray bytes(48, '\0');
    const qint32 words[12] = {0x67676d6c, vocabulary, 1500, 384, 6, audioLayers, 448, 384, 6, audioLayers, 80, 7};
    for (int i = 0; i < 12; ++i)
        qToLittleEndian(words[i], bytes.data() + 4 * i);
    return bytes + rest;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small model of tiny's shape served by a loopback hub: a config and
// weights of random bytes, pinned by their real SHA-256. The hub answers
// ranges as the real one does (206 with Content-Range); `answer` may
// replace its answer to any request.
struct ModelHub {
    explicit ModelHub(qsizetype weightBytes = 256 * 1024)
    {
        QByteArray weights(weightBytes, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char &byte : weights)
            byte = char(generator.bounded(256));
        contents = {{QStringLiteral("config.json"), QByteArray("{\"d_model\": 384}")},
                    {QStringLiteral("model.safetensors"), weights}};
        model.name = QStringLiteral("petit");
        model.repository = QStringLiteral("openai/whisper-petit");
        model.commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        model.audioLayers = 4;
        model.installedBytes = 1000;
        for (const auto &[name, bytes] : contents)
            model.files.append({name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
        server.responder = [this](const RecordedRequest &request) {
            if (answer) {
                if (std::optional<CannedResponse> given = answer(request))
                    return *given;
            }
            return serve(request);
        };
    }

    // The file a request names, whole or from its range.
    CannedResponse serve(const RecordedRequest &request) const
    {
        const QString prefix = QStringLiteral("/%1/resolve/%2/").arg(model.repository, model.commit);
        const QString target = QString::fromUtf8(request.target);
        for (const auto &[name, bytes] : contents) {
            if (target != prefix + name)
                continue;
            const std::optional<QByteArray> range = request.header("range");
            if (!range)
                return {200, bytes};
            const qint64 from = range->mid(6).split('-').value(0).toLongLong();
            return {206, bytes.mid(from),
                    {{"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(bytes.size() - 1)
                                           + '/' + QByteArray::number(bytes.size())}}};
        }
        return {404, "Entry not found"};
    }

    QByteArray weights() const { return contents.at(1).second; }

    // From now on the weights stop after `bytes`: the connection is cut, or
    // held open with nothing more sent.
    void breakWeightsAfter(qsizetype bytes, CannedResponse::AfterSent after)
    {
        answer = [this, bytes, after](const RecordedRequest &request) -> std::optional<CannedResponse> {
            if (!request.target.endsWith("model.safetensors"))
                return std::nullopt;
            CannedResponse response = serve(request);
            response.sentBytes = bytes;
            response.afterSent = after;
            return response;
        };
    }

    LoopbackHttpServer server;
    QList<QPair<QString, QByteArray>> contents;
    SpeechModel model;
    std::function<std::optional<CannedResponse>(const RecordedRequest &)> answer;
};

// The real catalogue's names and shapes, each served small by the loopback hub.
inline QList<SpeechModel> smallCatalogue(const ModelHub &hub)
{
    QList<SpeechModel> catalogue;
    for (const auto &[name, layers] : {std::pair{"tiny", 4}, {"base", 6}, {"small", 12}}) {
        SpeechModel model = hub.model;
        model.name = QString::fromLatin1(name);
        model.audioLayers = layers;
        catalogue << model;
    }
    return catalogue;
}

// A converter standing in for the engine's: it writes a whisper header of
// the model's shape followed by the hub files' bytes, reports 50 and 100 %,
// and records where it was asked to work.
struct FakeConverter {
    QStringList sourceFolders;
    QStringList sourceFiles; // what the source folder held, at the first call
    std::optional<QString> failWith;
    qint32 audioLayers = 4;

    ModelDownloader::Converter function()
    {
        return [this](QString source, QString output, std::function<void(int)> progress,
                      std::stop_token) -> QCoro::Task<void> {
            sourceFolders << source;
            if (sourceFiles.isEmpty())
                sourceFiles = QDir(source).entryList(QDir::Files, QDir::Name);
            progress(50);
            co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // it takes turns of the event loop
            if (failWith)
                throw ModelConversionError(*failWith);
            writeFile(output, whisperFile(51865, audioLayers, readFile(QDir(source).filePath("model.safetensors"))));
            progress(100);
        };
    }
};

} // namespace TessaryTest
