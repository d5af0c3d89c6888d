/*
 * Prepares what an end-to-end run needs on disk and in its settings, and runs helper processes
 * beside it. buildInfo() composes the settings map, and install() writes such a map as Info.json
 * next to a copy of the built program. The built and source trees are found through
 * TESSARY_BUILD_DIR and TESSARY_SOURCE_DIR, which must be set before these functions are called.
 * Failures come back as an empty path, false or -1, so callers have to check the result.
 */
#include "EndToEnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace TessaryTest::EndToEnd {

bool writeExecutable(const QString &path, const QByteArray &content)
{
    // The result is not checked here: a folder that could not be made shows up as a failed open
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    // Closing flushes the content and gives up the write handle; Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QVariantMap buildInfo(const Identity &identity)
{
    const QString build = qEnvironmentVariable("TESSARY_BUILD_DIR");
    const QString source = qEnvironmentVariable("TESSARY_SOURCE_DIR");
    return {{QStringLiteral("TessaryApplicationId"), identity.applicationId},
            {QStringLiteral("TessaryChannel"), QStringLiteral("dev")},
            {QStringLiteral("TessaryAppBaseURL"), identity.backend.toString()},
            {QStringLiteral("TessaryCallbackScheme"), identity.callbackScheme},
            {QStringLiteral("TessaryEngineConfiguration"), source + QStringLiteral("/app/resources/engine.json")},
            {QStringLiteral("TessaryEngineExecutable"), build + QStringLiteral("/engine/tessary-engine")}};
}

QString install(const PrivateHome &home, const QVariantMap &info)
{
    const QString build = qEnvironmentVariable("TESSARY_BUILD_DIR");
    const QString folder = home.filePath(QStringLiteral("app"));
    const QString executable = folder + QStringLiteral("/tessary");
    // QFile::copy() does not overwrite, so a second install into the same home returns an empty
    // path.
    if (!QDir().mkpath(folder) || !QFile::copy(build + QStringLiteral("/app/tessary"), executable))
        return {};
    QFile file(folder + QStringLiteral("/Info.json"));
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(info)).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return {};
    return executable;
}

QString install(const PrivateHome &home, const Identity &identity)
{
    const QVariantMap info = buildInfo(identity);
    // Also false for a file that does not exist, so a missing engine is caught before anything is
    // copied.
    if (!QFileInfo(info.value(QStringLiteral("TessaryEngineExecutable")).toString()).isExecutable())
        return {};
    return install(home, info);
}

QVariantMap standInEngineInfo(const PrivateHome &home, const QUrl &backend)
{
    // Set in the test's own process: an engine started afterwards inherits it, and the value stays
    // in place for later test functions until it is set again.
    qputenv("TESSARY_STANDIN_LAUNCHES", QFile::encodeName(home.filePath(QStringLiteral("launches"))));
    return {{QStringLiteral("TessaryAppBaseURL"), backend.toString()},
            {QStringLiteral("TessaryChannel"), QStringLiteral("prod")},
            {QStringLiteral("TessaryEngineExecutable"), QStringLiteral("/usr/bin/python3")},
            {QStringLiteral("TessaryEngineConfiguration"),
             qEnvironmentVariable("TESSARY_SOURCE_DIR") + QStringLiteral("/tests/app/shell/standin_engine.py")}};
}

bool writeStandInClaude(const PrivateHome &home, const QByteArray &script)
{
    // The interpreter line is added here, so the script must come without one.
    return writeExecutable(home.filePath(QStringLiteral(".local/bin/claude")), "#!/bin/sh\n" + script);
}

int runBeside(const QProcess &app, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(app.processEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(app.program(), arguments);
    // Also false when the program could not start, which therefore gives -1 too.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool writeSpeech(const QString &path)
{
    // Blocks without a time limit. execute() returns a negative number when sox cannot start or
    // crashes, so those cases give false as well; -R keeps sox's random numbers, and so its
    // dithering, the same from run to run.
    return QProcess::execute(QStringLiteral("sox"),
                             {QStringLiteral("-R"),
                              QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/"
                                             "sense_and_sensibility_01_austen_64kb-0870.wav"),
                              QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                              path})
        == 0;
}

} // namespace TessaryTest::EndToEnd
