/*
 * Checks how the interface language is chosen and whether the English catalogue is complete. Two
 * table-driven tests feed environment variables and Accept-Language headers to the chooser and
 * compare the language it returns. The other two start from the .ts file in the source tree: one
 * compares each entry with what the built-in catalogue answers, the other lets lupdate refresh a
 * temporary copy and compares the two sets of texts. Both read the file through the same small XML
 * reader and need TESSARY_SOURCE_DIR to point at the sources; the checkout itself is never written
 * to.
 */
#include "Catalogue.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Tessary;
using Catalogue::Language;

// Needed for the Language columns of the data tables, and placed at global scope as the macro
// requires. The Variables columns need no such line, because Qt registers lists and pairs of types
// it knows by itself.
Q_DECLARE_METATYPE(Tessary::Catalogue::Language)

namespace {

// Empty when the variable is unset. The catalogue's path then starts at the root, readCatalogue
// returns nothing, and the size check in englishCatalogueTranslatesEveryText reports the path it
// tried.
QString sourceDir()
{
    return qEnvironmentVariable("TESSARY_SOURCE_DIR");
}

QString catalogueFile()
{
    return sourceDir() + QStringLiteral("/i18n/tessary_en.ts");
}

// One <message> of a .ts file.
struct Message {
    QString context;
    QString source;
    QString comment; // the disambiguation, if any
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

// Walks the file once, in document order. A context's <name> comes before its messages, so
// `context` is carried into each of them, and a message is stored when its <translation> is
// reached, after its source and comment. An unreadable file gives an empty list; on malformed XML
// the loop ends at the error and returns the messages read so far.
QList<Message> readCatalogue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"message")
            message = Message{context, {}, {}, {}, {}};
        else if (xml.name() == u"source")
            message.source = xml.readElementText();
        else if (xml.name() == u"comment")
            message.comment = xml.readElementText();
        else if (xml.name() == u"translation") {
            // The attribute has to be read first: readElementText moves the reader to the closing
            // tag, where the attributes are gone.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            messages << message;
        }
    }
    return messages;
}

// %1…%9, %n and %s, sorted: a translation must keep every one.
QStringList placeholders(const QString &text)
{
    // Sorting lets a translation reorder its markers: "%2 of %1" and "%1 : %2" both give %1, %2.
    // Repeats are kept, so a marker used twice in the source must appear twice in the translation.
    QStringList found;
    const QRegularExpression marker(QStringLiteral("%(?:[1-9]|n|s)"));
    for (auto match = marker.globalMatch(text); match.hasNext();)
        found << match.next().captured();
    found.sort();
    return found;
}

// Starts from an empty environment, not the system's, so the LANG of whoever runs the tests cannot
// change a result.
QProcessEnvironment environment(const QList<std::pair<QString, QString>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    return environment;
}

} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopLanguage_data();
    void desktopLanguage();
    void browserLanguage_data();
    void browserLanguage();
    void englishCatalogueTranslatesEveryText();
    void catalogueHoldsEveryTextOfTheSources();
};

using Variables = QList<std::pair<QString, QString>>;

// French is the fallback: English is chosen only when the setting that takes precedence names it.
// LC_ALL comes before LC_MESSAGES, which comes before LANG, and empty values are passed over.
void CatalogueTest::desktopLanguage_data()
{
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<Language>("language");
    const Language en = Language::english, fr = Language::french;
    QTest::newRow("nothing set") << Variables{} << fr;
    QTest::newRow("LANG English") << Variables{{"LANG", "en_US.UTF-8"}} << en;
    QTest::newRow("LANG French") << Variables{{"LANG", "fr_FR.UTF-8"}} << fr;
    QTest::newRow("LANG German") << Variables{{"LANG", "de_DE.UTF-8"}} << fr;
    QTest::newRow("LANG C") << Variables{{"LANG", "C"}} << fr;
    QTest::newRow("LANG POSIX") << Variables{{"LANG", "POSIX"}} << fr;
    QTest::newRow("LANG C.UTF-8") << Variables{{"LANG", "C.UTF-8"}} << fr;
    QTest::newRow("LANG with modifier") << Variables{{"LANG", "en_IE.UTF-8@euro"}} << en;
    // The language code must match as a whole, so a mere prefix test on "en" would fail this row.
    QTest::newRow("LANG not a language but starting with en") << Variables{{"LANG", "eng"}} << fr;
    QTest::newRow("LC_MESSAGES before LANG") << Variables{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}} << en;
    QTest::newRow("LC_ALL before LC_MESSAGES")
        << Variables{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "en_GB.UTF-8"}} << fr;
    QTest::newRow("empty LC_ALL skipped") << Variables{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}} << en;
    QTest::newRow("LANGUAGE before the locale") << Variables{{"LANGUAGE", "en_GB:en"}, {"LANG", "fr_FR.UTF-8"}} << en;
    QTest::newRow("LANGUAGE first entry counts") << Variables{{"LANGUAGE", "fr:en"}, {"LANG", "en_US.UTF-8"}} << fr;
    // Only the first entry decides. The English listed second is not tried, and German falls back
    // to French.
    QTest::newRow("LANGUAGE other language first") << Variables{{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}} << fr;
    QTest::newRow("empty LANGUAGE skipped") << Variables{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}} << en;
    // LANGUAGE is ignored when the locale in force is C, yet the next row shows it does count when
    // no locale is set at all. The two cases must not be merged.
    QTest::newRow("LANGUAGE ignored under C") << Variables{{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}} << fr;
    QTest::newRow("LANGUAGE alone") << Variables{{"LANGUAGE", "en_US"}} << en;
}

void CatalogueTest::desktopLanguage()
{
    QFETCH(Variables, variables);
    QFETCH(Language, language);
    QCOMPARE(Catalogue::fromEnvironment(environment(variables)), language);
}

// The language with the highest weight decides, and a missing weight counts as 1.
// "de-DE,de;q=0.9,en;q=0.8" therefore gives French, the fallback for German, although English is
// also accepted.
void CatalogueTest::browserLanguage_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<Language>("language");
    const Language en = Language::english, fr = Language::french;
    QTest::newRow("none") << QString() << fr;
    QTest::newRow("English") << "en" << en;
    QTest::newRow("American English first") << "en-US,en;q=0.9,fr;q=0.8" << en;
    QTest::newRow("French first") << "fr-FR,fr;q=0.9,en;q=0.8" << fr;
    QTest::newRow("German first") << "de-DE,de;q=0.9,en;q=0.8" << fr;
    QTest::newRow("weights before order") << "fr;q=0.5, en-GB;q=0.9" << en;
    QTest::newRow("equal weights keep order") << "fr;q=0.8,en;q=0.8" << fr;
    // In HTTP a weight of 0 means "not acceptable", so English is out even though it is listed
    // first.
    QTest::newRow("refused language skipped") << "en;q=0,fr;q=0.3" << fr;
    QTest::newRow("anything") << "*" << fr;
    QTest::newRow("case and spaces") << "  EN-us ; Q=1 " << en;
}

void CatalogueTest::browserLanguage()
{
    QFETCH(QString, header);
    QFETCH(Language, language);
    QCOMPARE(Catalogue::fromAcceptLanguage(header.toStdString()), language);
}

// Every text of tessary_en.ts has a finished English translation, which the
// catalogue built into the programs gives back, with the same placeholders
// and English typography.
void CatalogueTest::englishCatalogueTranslatesEveryText()
{
    const QList<Message> messages = readCatalogue(catalogueFile());
    // Without this, a missing or unreadable file would give an empty list and the loop below would
    // pass without checking anything.
    QVERIFY2(messages.size() > 100, qPrintable(catalogueFile()));
    // Signs of French left in an English text: guillemets, or French key names and words standing
    // alone. "Maj" is found in "Maj+V" but not in "Major".
    const QRegularExpression french(QStringLiteral("[«»]|\\b(Espace|Maj|Échap|Entrée|cet ordinateur)\\b"));
    for (const Message &message : messages) {
        const QString where = message.context + QStringLiteral(": ") + message.source;
        // A finished entry carries no type, so unfinished, vanished and obsolete ones all fail
        // here.
        QVERIFY2(message.type.isEmpty(), qPrintable(message.type + QStringLiteral(" — ") + where));
        QVERIFY2(!message.translation.isEmpty(), qPrintable(where));
        // Asks the catalogue compiled into the program, so a .ts file edited without rebuilding
        // shows up as a difference. The temporary byte arrays live until the whole call has
        // finished, which keeps the pointer to the comment valid.
        QCOMPARE(Catalogue::translate(Language::english, message.context.toUtf8(), message.source.toUtf8(),
                                      message.comment.isEmpty() ? nullptr : message.comment.toUtf8().constData()),
                 message.translation);
        QVERIFY2(placeholders(message.translation) == placeholders(message.source), qPrintable(where));
        QVERIFY2(!french.match(message.translation).hasMatch(), qPrintable(where + QStringLiteral(" → ")
                                                                          + message.translation));
        // French is the source: asking in French gives the text itself.
        QCOMPARE(Catalogue::translate(Language::french, message.context.toUtf8(), message.source.toUtf8()),
                 message.source);
    }
}

// lupdate over today's sources finds no text that tessary_en.ts lacks, and
// none it holds that the sources no longer have: a text put through tr() or
// qsTr() without its translation fails here.
void CatalogueTest::catalogueHoldsEveryTextOfTheSources()
{
    QTemporaryDir dir;
    // lupdate rewrites the file given after -ts, so it works on a copy and the original stays as
    // the reference to compare with.
    const QString copy = dir.filePath(QStringLiteral("tessary_en.ts"));
    QVERIFY(QFile::copy(catalogueFile(), copy));
    // QFile::copy carries the permissions over; from a read-only source tree the copy would be
    // read-only too, and lupdate could not update it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QStringList sources;
    for (const char *module : {"core", "app", "server"}) {
        QDirIterator files(sourceDir() + u'/' + QLatin1String(module), {"*.cpp", "*.h", "*.qml"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            sources << files.next();
    }
    // The paths go to lupdate through a file, one per line, named with "@" on its command line,
    // which keeps that line short however many sources there are. Closing the file flushes it
    // before lupdate starts.
    QFile list(dir.filePath(QStringLiteral("sources.lst")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(sources.join(u'\n').toUtf8());
    list.close();
    // With -no-obsolete, entries whose text has left the sources are removed from the copy instead
    // of being kept and marked. The search for stale texts below depends on that.
    QProcess lupdate;
    // The include folders of i18n/CMakeLists.txt, so classes get their namespaces.
    lupdate.start(QStringLiteral(TESSARY_LUPDATE),
                  {QStringLiteral("-I") + sourceDir() + QStringLiteral("/core"),
                   QStringLiteral("-I") + sourceDir() + QStringLiteral("/app"), QStringLiteral("-I") + sourceDir(),
                   QStringLiteral("@") + list.fileName(), QStringLiteral("-ts"), copy, QStringLiteral("-no-obsolete"),
                   QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-silent")});
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    // Identifies a text by context, source and disambiguation. The translation is left out on
    // purpose: lupdate adds new texts without one, and only the presence of a text matters here.
    const auto key = [](const Message &m) { return m.context + QStringLiteral(" / ") + m.source + QStringLiteral(" / ") + m.comment; };
    QStringList kept, found;
    for (const Message &message : readCatalogue(catalogueFile()))
        kept << key(message);
    for (const Message &message : readCatalogue(copy))
        found << key(message);
    // std::set_difference requires both ranges sorted in the same order.
    kept.sort();
    found.sort();
    QStringList missing, stale;
    // With A and B in the catalogue and B and C in the sources, C is missing and A is stale.
    // Swapping the ranges swaps the two meanings.
    std::set_difference(found.begin(), found.end(), kept.begin(), kept.end(), std::back_inserter(missing));
    std::set_difference(kept.begin(), kept.end(), found.begin(), found.end(), std::back_inserter(stale));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in tessary_en.ts (run `ninja update_translations`): ")
                                           + missing.join(QStringLiteral(" | "))));
    QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("no longer in the sources: ") + stale.join(QStringLiteral(" | "))));
}

QTEST_GUILESS_MAIN(CatalogueTest)

#include "tst_catalogue.moc"
