/*
 * Finds Info.json on disk and parses it into a variant map, preferring the copy beside the
 * executable to the installed one.
 */
#include "platform/InfoDictionary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tessary::InfoDictionary {

QString location()
{
    const QString besideExecutable = QCoreApplication::applicationDirPath() + QStringLiteral("/Info.json");
    if (QFileInfo(besideExecutable).isFile())
        return besideExecutable;
    const QString installed = QStringLiteral(TESSARY_INFO_DIR_INSTALLED "/Info.json");
    if (QFileInfo(installed).isFile())
        return installed;
    return {};
}

QVariantMap load(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON gives a null document, so it ends as an empty map just as a top-level array
    // does.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object().toVariantMap() : QVariantMap{};
}

QVariantMap load()
{
    return load(location());
}

} // namespace Tessary::InfoDictionary
