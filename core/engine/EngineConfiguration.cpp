/*
 * Composes the JSON that sets the engine up for its whisper backend, and reads from a
 * configuration file how long a command recogniser may take. The functions share no state: the
 * caller hands the text of whisper() to write(), and recogniserTimeout() goes back to the disk on
 * each call.
 */
#include "engine/EngineConfiguration.h"

#include "support/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace Tessary::EngineConfiguration {

std::chrono::seconds recogniserTimeout(const QString &path)
{
    constexpr double commandDefaultSeconds = 25; // the engine's own default
    constexpr qint64 largestFile = 1024 * 1024;
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > largestFile || !file.open(QIODevice::ReadOnly))
        return {};
    // Text that is not JSON gives a null document, whose object() is empty, so the backend test
    // below ends in 0.
    const QJsonObject root = QJsonDocument::fromJson(file.read(largestFile)).object();
    if (root.value(QStringLiteral("backend")).toString() != QLatin1String("command"))
        return {};
    // A timeoutSeconds that is not a number also gives 25. Rounding up turns 0.4 into 1 instead of
    // 0; clamping before the cast keeps a huge value within qint64.
    const double seconds = root.value(QStringLiteral("command")).toObject()
                               .value(QStringLiteral("timeoutSeconds")).toDouble(commandDefaultSeconds);
    // Past a day it is no time-out anyone waits for; the transfer's own limit holds then.
    return std::chrono::seconds(qint64(std::clamp(std::ceil(seconds), 0.0, 86400.0)));
}

QByteArray whisper(const QString &model, const QString &previewModel, const QString &language)
{
    QJsonObject whisper{{QStringLiteral("model"), model}, {QStringLiteral("threads"), 0}};
    if (!previewModel.isEmpty())
        whisper.insert(QStringLiteral("previewModel"), previewModel);
    const QJsonObject root{{QStringLiteral("backend"), QStringLiteral("whisper")},
                           {QStringLiteral("language"), language},
                           {QStringLiteral("whisper"), whisper}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool write(const QString &path, const QByteArray &contents)
{
    return Paths::replaceFile(path, contents);
}

QString applicationFile()
{
    return Paths::stateDirectory() + QStringLiteral("/engine-whisper.json");
}

} // namespace Tessary::EngineConfiguration
