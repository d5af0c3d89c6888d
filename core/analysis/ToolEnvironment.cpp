/*
 * Builds the PATH handed to child programs. Both overloads read PATH, pass it through the same
 * merge and write it back on a copy, so the caller's environment is unchanged.
 */
#include "analysis/ToolEnvironment.h"

namespace Tessary::ToolEnvironment {

namespace {
QString extendedPath(const QStringList &directories, const QString &path)
{
    QStringList entries = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Added folders go last, so existing entries win a lookup: "/usr/bin:/usr/local/bin" becomes
    // "/usr/bin:/usr/local/bin:/opt/homebrew/bin". Entries are compared as exact text.
    for (const QString &directory : directories)
        if (!entries.contains(directory))
            entries.append(directory);
    return entries.join(QLatin1Char(':'));
}
} // namespace

const QStringList &toolDirectories()
{
    static const QStringList directories{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
    return directories;
}

Environment adding(const QStringList &directories, Environment environment)
{
    const QString key = QStringLiteral("PATH");
    environment.insert(key, extendedPath(directories, environment.value(key)));
    return environment;
}

QProcessEnvironment adding(const QStringList &directories, const QProcessEnvironment &environment)
{
    QProcessEnvironment result = environment;
    const QString key = QStringLiteral("PATH");
    result.insert(key, extendedPath(directories, environment.value(key)));
    return result;
}

} // namespace Tessary::ToolEnvironment
