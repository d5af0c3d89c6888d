#include "engine/EngineConfiguration.h"

#include "support/Paths.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !Paths::ensurePrivateDirectory(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(contents) != contents.size())
        return false;
    return file.commit();
}

QString applicationFile()
{
    return Paths::stateDirectory() + QStringLiteral("/engine-whisper.json");
}

} // namespace Tessary::EngineConfiguration
