#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace Tessary {

// What the user asked of this `tessary` process.
struct CommandLine {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Mode {
        Run,        // the tray application; `urls` are callback URLs to open
        Toggle,     // --toggle: the running instance starts or stops a dictation
        Cancel,     // --cancel: the running instance cancels the session
        Quit,       // --quit: the running instance quits (as its menu's "Quitter Tessary")
        Transcribe, // --transcribe FILE… [--analyse] [--language L] [--model NAME]: headless pipeline
        Models,     // --models: lists the speech models
        DownloadModel, // --download-model [NAME]: installs a speech model
        History,    // --history: prints the private history as JSON
        Icon,       // --icon FILE: renders the application icon to FILE and quits
        TrayIcon,   // --tray-icon DIR: writes the tray icon's pictures into DIR and quits
        Snapshot,   // --snapshot DIR: renders the views into DIR and quits
        Help,       // --help
        Version,    // --version
        Invalid,    // `error` says why
    };

    Mode mode = Mode::Run;
    QStringList urls;
    QString file; // --icon's PNG file, --tray-icon's or --snapshot's folder
    QStringList files; // --transcribe's WAV files, in order
    bool analyse = false;
    QString language; // --language: "fr", "en" or "auto"; empty when not given
    QString model;    // --model, or --download-model's name; empty when not given
    QString error;

    // Parses `arguments` (the program name first). "--icon", "--tray-icon" or
    // "--snapshot" followed by a path selects that rendering mode whatever
    // else is asked (in that order of precedence); any of them as the last
    // argument is ignored.
    static CommandLine parse(const QStringList &arguments);

    // True when the arguments ask for a mode that needs no display
    // (--toggle, --cancel, --quit, --transcribe, --history, --models,
    // --download-model, --help, --version) and no
    // rendering mode: main() then builds a QCoreApplication rather than a
    // QApplication.
    static bool isHeadless(const QStringList &arguments);

    static QString usage();

    bool isRendering() const { return mode == Mode::Icon || mode == Mode::TrayIcon || mode == Mode::Snapshot; }
};

} // namespace Tessary
