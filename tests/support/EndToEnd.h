#pragma once

#include "PrivateHome.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// What the end-to-end tests share: the application run as a user runs it,
// from a folder of its own in a private home, with the built engine, a
// backend of the test's choosing and an identity of its own (desktop entry,
// instance socket and keyring item apart from any other run's).
namespace TessaryTest::EndToEnd {

struct Identity {
    QString applicationId;  // "ai.zarvik.tessary.e2e"
    QString callbackScheme; // "tessary-e2e"
    QUrl backend;
};

// The build information naming the built engine, the shipped engine
// configuration, and `identity` (for a delegate run in the test's process).
QVariantMap buildInfo(const Identity &identity);

// Copies the built `tessary` into <home>/app beside an Info.json holding
// `info`; its path, empty when that failed.
QString install(const PrivateHome &home, const QVariantMap &info);
// … holding buildInfo(identity), the built engine present.
QString install(const PrivateHome &home, const Identity &identity);

// The build information of a production build whose backend is `backend`
// and whose engine is the Python stand-in of the shell's tests
// (tests/app/shell/standin_engine.py), for a delegate run in the test's
// process. Its launches are listed in <home>/launches.
QVariantMap standInEngineInfo(const PrivateHome &home, const QUrl &backend);

// A file of `content` at `path` (its folders made), executable by its owner only.
bool writeExecutable(const QString &path, const QByteArray &content);

// The stand-in analysis tool: <home>/.local/bin/claude (where the
// application looks first), a shell script running `script`.
bool writeStandInClaude(const PrivateHome &home, const QByteArray &script);

// Runs `tessary arguments` as a second process beside `app` (its program
// and environment), as from a terminal: its exit code, -1 when it crashed or
// ran longer than 15 s.
int runBeside(const QProcess &app, const QStringList &arguments);

// A recorded English sentence (a LibriVox clip of pocketsphinx's test data)
// at the microphone's format, 48 kHz mono, written to `path`.
bool writeSpeech(const QString &path);

} // namespace TessaryTest::EndToEnd
