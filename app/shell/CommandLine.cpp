/*
 * Turns the program arguments into one CommandLine value, or an Invalid one with a message.
 * parse() first takes the rendering options out of a copy of the list, then gives the rest to
 * QCommandLineParser, checks which options may go together and fills in the fields of the chosen
 * mode. isHeadless() scans the raw words itself, so it can answer yes even for a command that
 * parse() refuses. Both share the option names below, and a new mode without a display has to be
 * added in each.
 */
#include "shell/CommandLine.h"

#include <QCommandLineParser>

#include <optional>

namespace Tessary {

namespace {

const QString toggleName = QStringLiteral("toggle");
const QString cancelName = QStringLiteral("cancel");
const QString quitName = QStringLiteral("quit");
const QString transcribeName = QStringLiteral("transcribe");
const QString analyseName = QStringLiteral("analyse");
const QString historyName = QStringLiteral("history");
const QString modelsName = QStringLiteral("models");
const QString downloadModelName = QStringLiteral("download-model");
const QString languageName = QStringLiteral("language");
const QString modelName = QStringLiteral("model");
const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");
// These keep their dashes because they are compared with whole arguments; the names above are
// given to the parser without them.
const QString iconArgument = QStringLiteral("--icon");
const QString trayIconArgument = QStringLiteral("--tray-icon");
const QString snapshotArgument = QStringLiteral("--snapshot");

// The path after the first `name` in `arguments`, if any; every `name` and the
// path after the first are taken out of `arguments`.
std::optional<QString> takeRenderingMode(QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name, 1);
    if (at < 0)
        return std::nullopt;
    // A name with no path after it is dropped, so the parser used later does not report it as an
    // unknown option.
    if (at + 1 >= arguments.size()) {
        arguments.removeAt(at);
        return std::nullopt;
    }
    const QString path = arguments.at(at + 1);
    arguments.remove(at, 2);
    return path;
}

CommandLine invalid(const QString &message)
{
    CommandLine line;
    line.mode = CommandLine::Mode::Invalid;
    line.error = message;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &given)
{
    QStringList arguments = given;
    const std::optional<QString> icon = takeRenderingMode(arguments, iconArgument);
    const std::optional<QString> trayIcon = takeRenderingMode(arguments, trayIconArgument);
    const std::optional<QString> snapshot = takeRenderingMode(arguments, snapshotArgument);
    // This returns before the parser sees the other words, so --icon a.png --other gives Icon with
    // a.png and no error.
    if (icon || trayIcon || snapshot) {
        CommandLine line;
        line.mode = icon ? Mode::Icon : trayIcon ? Mode::TrayIcon : Mode::Snapshot;
        line.file = icon ? *icon : trayIcon ? *trayIcon : *snapshot;
        return line;
    }

    QCommandLineParser parser;
    // With this, -toggle means --toggle rather than a row of one-letter options, which agrees with
    // the dash stripping in isHeadless().
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption toggle(toggleName);
    const QCommandLineOption cancel(cancelName);
    const QCommandLineOption quit(quitName);
    const QCommandLineOption transcribe(transcribeName, QString(), QStringLiteral("FILE"));
    const QCommandLineOption analyse(analyseName);
    const QCommandLineOption history(historyName);
    const QCommandLineOption models(modelsName);
    // A QCommandLineOption either requires a value or takes none. The name here may be left out,
    // so the option is a flag and the name is read from the positional arguments.
    const QCommandLineOption downloadModel(downloadModelName);
    const QCommandLineOption language(languageName, QString(), QStringLiteral("LANGUAGE"));
    const QCommandLineOption model(modelName, QString(), QStringLiteral("NAME"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), helpName});
    const QCommandLineOption version(versionName);
    parser.addOptions({toggle, cancel, quit, transcribe, analyse, history, models, downloadModel, language, model, help,
                       version});

    // parse() reports failure to the caller, where process() would print the error and exit.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return invalid(tr("Option inconnue : %1").arg(unknown.first()));
        // An option that needs a value takes the next word whatever it is, so its value can be
        // missing only when the option comes last; the end of the last argument tells which one it
        // was.
        if (arguments.constLast().endsWith(languageName))
            return invalid(tr("L’option --language attend fr, en ou auto."));
        if (arguments.constLast().endsWith(modelName))
            return invalid(tr("L’option --model attend le nom d’un modèle."));
        return invalid(tr("L’option --transcribe attend le chemin d’un fichier WAV."));
    }
    // Help, then version, is answered before the checks below, so --help --toggle --cancel shows
    // the help instead of a conflict.
    if (parser.isSet(help)) {
        CommandLine line;
        line.mode = Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        CommandLine line;
        line.mode = Mode::Version;
        return line;
    }

    const QStringList positional = parser.positionalArguments();
    // An option counts once however often it is repeated: --toggle --toggle gives 1 and passes,
    // --toggle --cancel gives 2 and is refused. --analyse, --language and --model are left out
    // because they only qualify --transcribe.
    const int modes = int(parser.isSet(toggle)) + int(parser.isSet(cancel)) + int(parser.isSet(quit))
        + int(parser.isSet(transcribe)) + int(parser.isSet(history)) + int(parser.isSet(models))
        + int(parser.isSet(downloadModel));
    if (modes > 1)
        return invalid(tr("Les options --toggle, --cancel, --quit, --transcribe, --history, --models et "
                          "--download-model s’excluent."));
    if (parser.isSet(analyse) && !parser.isSet(transcribe))
        return invalid(tr("L’option --analyse ne s’emploie qu’avec --transcribe."));
    if ((parser.isSet(language) || parser.isSet(model)) && !parser.isSet(transcribe))
        return invalid(tr("Les options --language et --model ne s’emploient qu’avec --transcribe."));
    const QString spoken = parser.value(language);
    if (parser.isSet(language) && spoken != QLatin1String("fr") && spoken != QLatin1String("en")
        && spoken != QLatin1String("auto"))
        return invalid(tr("L’option --language attend fr, en ou auto."));
    // An empty value would look like an option not given once stored in line.model, so it is
    // refused here.
    if (parser.isSet(model) && parser.value(model).isEmpty())
        return invalid(tr("L’option --model attend le nom d’un modèle."));
    // --transcribe takes the files after it; --download-model at most a name.
    const qsizetype allowed = parser.isSet(transcribe) ? positional.size() : parser.isSet(downloadModel) ? 1 : 0;
    // For --download-model a b, allowed is 1 and positional holds two names, so the message quotes
    // b, at index 1. With no mode set the test is skipped, because the positional arguments are
    // then URLs.
    if (modes == 1 && positional.size() > allowed)
        return invalid(tr("Argument inattendu : %1").arg(positional.at(allowed)));

    CommandLine line;
    if (parser.isSet(toggle)) {
        line.mode = Mode::Toggle;
    } else if (parser.isSet(cancel)) {
        line.mode = Mode::Cancel;
    } else if (parser.isSet(quit)) {
        line.mode = Mode::Quit;
    } else if (parser.isSet(history)) {
        line.mode = Mode::History;
    } else if (parser.isSet(models)) {
        line.mode = Mode::Models;
    } else if (parser.isSet(downloadModel)) {
        line.mode = Mode::DownloadModel;
        // value(0) gives an empty string when no name follows, where at(0) would be out of range.
        line.model = positional.value(0);
    } else if (parser.isSet(transcribe)) {
        line.mode = Mode::Transcribe;
        // The parser binds one file to the option and leaves the others positional: --transcribe
        // a.wav b.wav gives a.wav from values() and b.wav from positional.
        line.files = parser.values(transcribe) + positional;
        line.analyse = parser.isSet(analyse);
        line.language = spoken;
        line.model = parser.value(model);
        if (line.files.contains(QString()))
            return invalid(tr("L’option --transcribe attend le chemin d’un fichier WAV."));
    } else {
        line.mode = Mode::Run;
        line.urls = positional;
    }
    return line;
}

bool CommandLine::isHeadless(const QStringList &arguments)
{
    if (parse(arguments).isRendering())
        return false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // What follows a bare -- is positional for the parser too.
        if (argument == QLatin1String("--"))
            break;
        QString name = argument;
        while (name.startsWith(u'-'))
            name.remove(0, 1);
        // No dash was removed, so this is a positional argument, even if it reads toggle.
        if (name == argument)
            continue;
        // Reduces --transcribe=a.wav to transcribe.
        name = name.section(u'=', 0, 0);
        if (name == toggleName || name == cancelName || name == quitName || name == transcribeName
            || name == historyName || name == modelsName || name == downloadModelName || name == helpName
            || name == QLatin1String("h") || name == versionName)
            return true;
    }
    return false;
}

QString CommandLine::usage()
{
    // The parser holds no descriptions, so an option added there is explained to the user only if
    // it is written here too.
    return tr(
        "Utilisation :\n"
        "  tessary                         lance Tessary dans la zone de notification\n"
        "  tessary URL…                    transmet des adresses de retour de connexion à Tessary\n"
        "  tessary --toggle                démarre ou arrête une dictée dans Tessary lancé\n"
        "  tessary --cancel                annule la dictée en cours dans Tessary lancé\n"
        "  tessary --quit                  quitte Tessary lancé (et son moteur)\n"
        "  tessary --transcribe FICHIER.wav… [--analyse] [--language fr|en|auto] [--model NOM]\n"
        "                                  transcrit des fichiers WAV (et les analyse) puis écrit\n"
        "                                  un résultat JSON par fichier sur la sortie standard\n"
        "  tessary --models                liste les modèles de transcription (taille, langues,\n"
        "                                  installé ou non, recommandé)\n"
        "  tessary --download-model [NOM]  installe un modèle de transcription (sans nom : celui\n"
        "                                  recommandé pour la langue du bureau)\n"
        "  tessary --history               écrit l’historique des dictées en JSON, la plus récente d’abord\n"
        "  tessary --icon FICHIER.png      dessine l’icône de l’application (1024 × 1024) puis quitte\n"
        "  tessary --tray-icon DOSSIER     écrit l’icône de la zone de notification (tray-16.png…\n"
        "                                  tray-48.png, et tray-busy-… pendant une dictée) puis quitte\n"
        "  tessary --snapshot DOSSIER      dessine les fenêtres et les états du bandeau puis quitte\n"
        "  tessary --help | --version\n");
}

} // namespace Tessary
