#pragma once

#include <QString>
#include <QStringList>

namespace Tessary {

// What the user asked of this `tessary` process.
struct CommandLine {
    enum class Mode {
        Run,        // the tray application; `urls` are callback URLs to open
        Toggle,     // --toggle: the running instance starts or stops a dictation
        Cancel,     // --cancel: the running instance cancels the session
        Transcribe, // --transcribe FILE [--analyse]: headless pipeline
        Help,       // --help
        Version,    // --version
        Invalid,    // `error` says why
    };

    Mode mode = Mode::Run;
    QStringList urls;
    QString file;
    bool analyse = false;
    QString error;

    // Parses `arguments` (the program name first).
    static CommandLine parse(const QStringList &arguments);

    // True when the arguments ask for a mode that needs no display
    // (--toggle, --cancel, --transcribe, --help, --version): main() then
    // builds a QCoreApplication rather than a QApplication.
    static bool isHeadless(const QStringList &arguments);

    static QString usage();
};

} // namespace Tessary
