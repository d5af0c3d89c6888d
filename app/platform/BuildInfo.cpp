/*
 * Locates Info.json from the running executable's folder and reads it into a map. The copy beside
 * the executable wins over the installed one. The lookup, the installed test and the loader share
 * the same two candidate paths and probe the disk afresh on each call, so nothing is cached.
 */
#include "platform/BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tessary::BuildInfo {

namespace {

QString besideExecutable()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Info.json");
}

QString installedFile()
{
    return installedResources() + QStringLiteral("/Info.json");
}

} // namespace

QString installedResources()
{
    // cleanPath folds ".." textually: /opt/bin/../share/tessary becomes /opt/share/tessary.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TESSARY_RESOURCES_FROM_BINARY));
}

QString location()
{
    if (QFileInfo(besideExecutable()).isFile())
        return besideExecutable();
    if (QFileInfo(installedFile()).isFile())
        return installedFile();
    return {};
}

bool isInstalled()
{
    return !QFileInfo(besideExecutable()).isFile() && QFileInfo(installedFile()).isFile();
}

QVariantMap load(const QString &path)
{
    QFile file(path);
    // location() gives an empty path when neither file exists, which ends here as an empty map.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    QVariantMap map = document.object().toVariantMap();
    const QDir folder = QFileInfo(path).absoluteDir();
    for (const char *name : {"TessaryEngineExecutable", "TessaryEngineConfiguration"}) {
        const QString key = QString::fromLatin1(name);
        const QVariant value = map.value(key);
        // Absolute paths and non-strings pass through unchanged; an empty string would otherwise
        // become the folder itself.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty() && QDir::isRelativePath(value.toString()))
            map.insert(key, QDir::cleanPath(folder.absoluteFilePath(value.toString())));
    }
    return map;
}

QVariantMap load()
{
    return load(location());
}

} // namespace Tessary::BuildInfo
