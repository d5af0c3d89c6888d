/*
 * Table-driven checks of how a list of arguments becomes a CommandLine value, and of which lists
 * count as headless. For each test slot, Qt Test first calls the slot with the same name plus
 * _data, then runs the test once per row that it added. The parsing rows are split over two
 * tables, one for launches, URLs and rendering, the other for speech, and each compares only the
 * fields its modes concern. Every list starts with the program name, as a real argument list does,
 * and the rows share no state.
 */
#include "shell/CommandLine.h"

#include <QTest>

using namespace Tessary;

// Lets the enum travel through a test data column. The macro specialises a Qt template, so it
// stands outside any namespace and ahead of the first addColumn<Mode>.
Q_DECLARE_METATYPE(Tessary::CommandLine::Mode)

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds its functions through the private slots, and the _data suffix marks a slot as
    // a table rather than a test. Renaming one of a pair without the other cuts the test off from
    // its rows.
    void parse_data();
    void parse();
    void parseSpeech_data();
    void parseSpeech();
    void headless_data();
    void headless();
};

void CommandLineTest::parse_data()
{
    using Mode = CommandLine::Mode;
    // Each row must stream its values in this column order and with these types, since Qt Test
    // checks them only at run time. Plain string literals are stored as QString, read as UTF-8,
    // which is why the accented messages below can be written directly.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("analyse");
    QTest::addColumn<QString>("error");

    const QString url1 = QStringLiteral("tessary-dev://auth?code=abc&state=xyz");
    // The %20 is expected back unchanged, so the URLs must pass through parsing without being
    // decoded.
    const QString url2 = QStringLiteral("tessary-dev://auth?code=d%20e&state=1");
    QTest::newRow("plain launch") << QStringList{"tessary"} << Mode::Run << QStringList{} << "" << false << "";
    QTest::newRow("callback URLs kept in order")
        << QStringList{"tessary", url1, url2} << Mode::Run << QStringList{url1, url2} << "" << false << "";
    QTest::newRow("toggle") << QStringList{"tessary", "--toggle"} << Mode::Toggle << QStringList{} << "" << false << "";
    QTest::newRow("cancel") << QStringList{"tessary", "--cancel"} << Mode::Cancel << QStringList{} << "" << false << "";
    QTest::newRow("quit") << QStringList{"tessary", "--quit"} << Mode::Quit << QStringList{} << "" << false << "";
    QTest::newRow("history") << QStringList{"tessary", "--history"} << Mode::History << QStringList{} << "" << false
                             << "";
    QTest::newRow("help") << QStringList{"tessary", "-h"} << Mode::Help << QStringList{} << "" << false << "";
    QTest::newRow("version") << QStringList{"tessary", "--version"} << Mode::Version << QStringList{} << "" << false
                             << "";
    // The rendering modes: the path after the first occurrence; the icon wins;
    // either one as the last argument is ignored.
    QTest::newRow("icon") << QStringList{"tessary", "--icon", "out.png"} << Mode::Icon << QStringList{} << "out.png"
                          << false << "";
    QTest::newRow("snapshot") << QStringList{"tessary", "--snapshot", "images"} << Mode::Snapshot << QStringList{}
                              << "images" << false << "";
    QTest::newRow("tray icon") << QStringList{"tessary", "--tray-icon", "icons"} << Mode::TrayIcon << QStringList{}
                              << "icons" << false << "";
    // The snapshot comes first here, yet the expected file is i.png and not images: precedence
    // between the two is fixed and does not depend on position.
    QTest::newRow("both: the icon wins")
        << QStringList{"tessary", "--snapshot", "images", "--icon", "i.png"} << Mode::Icon << QStringList{} << "i.png"
        << false << "";
    QTest::newRow("first icon path") << QStringList{"tessary", "--icon", "a.png", "--icon", "b.png"} << Mode::Icon
                                     << QStringList{} << "a.png" << false << "";
    // A rendering option without its path gives an ordinary launch with an empty error, not
    // Mode::Invalid.
    QTest::newRow("icon last: ignored") << QStringList{"tessary", "--icon"} << Mode::Run << QStringList{} << ""
                                        << false << "";
    // Only the trailing option is dropped. The rest of the line is still parsed, so --version
    // decides the mode here and the URL survives in the next row.
    QTest::newRow("icon last after another mode")
        << QStringList{"tessary", "--version", "--icon"} << Mode::Version << QStringList{} << "" << false << "";
    QTest::newRow("snapshot last: ignored") << QStringList{"tessary", url1, "--snapshot"} << Mode::Run
                                            << QStringList{url1} << "" << false << "";
    QTest::newRow("icon path, snapshot last")
        << QStringList{"tessary", "--icon", "i.png", "--snapshot"} << Mode::Icon << QStringList{} << "i.png" << false
        << "";

    // Messages are compared whole, so rewording one in the parser means changing it here too. The
    // unknown name is reported without its dashes.
    QTest::newRow("unknown option") << QStringList{"tessary", "--frobnicate"} << Mode::Invalid << QStringList{} << ""
                                    << false << "Option inconnue : frobnicate";
    // The message is a fixed text naming all the exclusive modes, not just the two that were
    // given.
    QTest::newRow("two modes") << QStringList{"tessary", "--toggle", "--cancel"} << Mode::Invalid << QStringList{}
                               << "" << false
                               << "Les options --toggle, --cancel, --quit, --transcribe, --history, --models et "
                                  "--download-model s’excluent.";
    // The option is present, but analyse is expected to be false. In both tables a rejected line
    // leaves the other compared fields at their empty values and carries only the mode and the
    // error.
    QTest::newRow("analyse alone") << QStringList{"tessary", "--analyse"} << Mode::Invalid << QStringList{} << ""
                                   << false << "L’option --analyse ne s’emploie qu’avec --transcribe.";
    // The same URL is accepted on a plain launch. Combined with --toggle it becomes an unexpected
    // argument, and urls stays empty.
    QTest::newRow("toggle with a URL") << QStringList{"tessary", "--toggle", url1} << Mode::Invalid << QStringList{}
                                       << "" << false << "Argument inattendu : " + url1;
}

// The speech modes: files, language and model of --transcribe, the model
// lists and downloads.
void CommandLineTest::parseSpeech_data()
{
    using Mode = CommandLine::Mode;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("analyse");
    QTest::addColumn<QString>("error");
    // The space belongs to a single argument, so the result is one file and not two.
    QTest::newRow("transcribe") << QStringList{"tessary", "--transcribe", "a b.wav"} << Mode::Transcribe
                                << QStringList{"a b.wav"} << "" << "" << false << "";
    // Covers two freedoms at once: the value may be attached with an equals sign, and --analyse
    // may come before the mode it depends on.
    QTest::newRow("transcribe=, analyse first") << QStringList{"tessary", "--analyse", "--transcribe=x.wav"}
                                                << Mode::Transcribe << QStringList{"x.wav"} << "" << "" << true << "";
    // fr and small are consumed as option values, while c.wav, which follows them, still joins the
    // files. The result is a.wav, b.wav, c.wav.
    QTest::newRow("several files, in order")
        << QStringList{"tessary", "--transcribe", "a.wav", "b.wav", "--language", "fr", "--model", "small", "c.wav"}
        << Mode::Transcribe << QStringList{"a.wav", "b.wav", "c.wav"} << "fr" << "small" << false << "";
    // An explicit auto is kept as "auto", whereas leaving the option out gives an empty language,
    // so the two cases stay distinguishable.
    QTest::newRow("automatic language") << QStringList{"tessary", "--language=auto", "--transcribe", "a.wav"}
                                        << Mode::Transcribe << QStringList{"a.wav"} << "auto" << "" << false << "";
    QTest::newRow("models") << QStringList{"tessary", "--models"} << Mode::Models << QStringList{} << "" << ""
                            << false << "";
    // The model name is optional for this mode, and an empty model means that none was named.
    QTest::newRow("download the recommended model") << QStringList{"tessary", "--download-model"}
                                                    << Mode::DownloadModel << QStringList{} << "" << "" << false << "";
    QTest::newRow("download a model") << QStringList{"tessary", "--download-model", "base"} << Mode::DownloadModel
                                      << QStringList{} << "" << "base" << false << "";

    QTest::newRow("transcribe without file") << QStringList{"tessary", "--transcribe"} << Mode::Invalid
                                             << QStringList{} << "" << "" << false
                                             << "L’option --transcribe attend le chemin d’un fichier WAV.";
    QTest::newRow("unknown language") << QStringList{"tessary", "--transcribe", "a.wav", "--language", "de"}
                                      << Mode::Invalid << QStringList{} << "" << "" << false
                                      << "L’option --language attend fr, en ou auto.";
    // A missing value gets the same message as an unsupported one. Unlike a trailing --icon, it is
    // an error and is not ignored.
    QTest::newRow("language without a value") << QStringList{"tessary", "--transcribe", "a.wav", "--language"}
                                              << Mode::Invalid << QStringList{} << "" << "" << false
                                              << "L’option --language attend fr, en ou auto.";
    QTest::newRow("model without transcribe") << QStringList{"tessary", "--model", "small"} << Mode::Invalid
                                              << QStringList{} << "" << "" << false
                                              << "Les options --language et --model ne s’emploient qu’avec --transcribe.";
    // The first name is taken as the model and the second is the one reported. Although base was
    // acceptable by itself, model is expected to be empty.
    QTest::newRow("two models to download") << QStringList{"tessary", "--download-model", "base", "small"}
                                            << Mode::Invalid << QStringList{} << "" << "" << false
                                            << "Argument inattendu : small";
    QTest::newRow("models with an argument") << QStringList{"tessary", "--models", "small"} << Mode::Invalid
                                             << QStringList{} << "" << "" << false << "Argument inattendu : small";
}

// QFETCH looks columns up by name, so each name and type must match those in parseSpeech_data().
// QCOMPARE leaves the function at the first mismatch: if the mode is wrong, the later fields of
// that row, including the error text, are not reported.
void CommandLineTest::parseSpeech()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QStringList, files);
    QFETCH(QString, language);
    QFETCH(QString, model);
    QFETCH(bool, analyse);
    QFETCH(QString, error);
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.mode, mode);
    QCOMPARE(line.files, files);
    QCOMPARE(line.language, language);
    QCOMPARE(line.model, model);
    QCOMPARE(line.analyse, analyse);
    QCOMPARE(line.error, error);
}

// Compares urls and file, which parseSpeech() leaves out, and in turn does not look at files,
// language or model.
void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QStringList, urls);
    QFETCH(QString, file);
    QFETCH(bool, analyse);
    QFETCH(QString, error);

    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.mode, mode);
    QCOMPARE(line.urls, urls);
    QCOMPARE(line.file, file);
    QCOMPARE(line.analyse, analyse);
    QCOMPARE(line.error, error);
}

void CommandLineTest::headless_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("headless");
    QTest::newRow("launch") << QStringList{"tessary"} << false;
    // The text --toggle inside a URL must not count, so searching the arguments for a substring
    // would fail this row.
    QTest::newRow("callback") << QStringList{"tessary", "tessary-dev://auth?code=--toggle"} << false;
    QTest::newRow("Qt option") << QStringList{"tessary", "-platform", "offscreen"} << false;
    QTest::newRow("toggle") << QStringList{"tessary", "--toggle"} << true;
    QTest::newRow("cancel") << QStringList{"tessary", "--cancel"} << true;
    QTest::newRow("quit") << QStringList{"tessary", "--quit"} << true;
    QTest::newRow("history") << QStringList{"tessary", "--history"} << true;
    // Comparing whole arguments with "--transcribe" would miss this attached form.
    QTest::newRow("transcribe=") << QStringList{"tessary", "--transcribe=a.wav"} << true;
    QTest::newRow("models") << QStringList{"tessary", "--models"} << true;
    QTest::newRow("download") << QStringList{"tessary", "--download-model", "small"} << true;
    // After a bare -- the remaining arguments are no longer options, so this --toggle selects
    // nothing.
    QTest::newRow("after --") << QStringList{"tessary", "--", "--toggle"} << false;
    // An icon with a path outweighs --toggle and makes the line not headless. In the next row
    // --icon has no path and is ignored, as in parse(), so --toggle counts again.
    QTest::newRow("icon needs a display") << QStringList{"tessary", "--icon", "i.png", "--toggle"} << false;
    QTest::newRow("icon last, toggle") << QStringList{"tessary", "--toggle", "--icon"} << true;
}

// Passes the raw list straight to isHeadless(), with no parse() beforehand. The local variable
// that QFETCH declares hides the slot of the same name within this body.
void CommandLineTest::headless()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, headless);
    QCOMPARE(CommandLine::isHeadless(arguments), headless);
}

// Generates a main() with a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
