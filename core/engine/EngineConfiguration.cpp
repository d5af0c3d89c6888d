#include "engine/EngineConfiguration.h"

#include "support/Paths.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Tessary::EngineConfiguration {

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
