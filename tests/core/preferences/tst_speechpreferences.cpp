/*
 * Drives SpeechPreferences through a SettingsFile in a temporary folder and checks both what
 * callers read back and what lands on disk. One test writes through the setters, parses the JSON
 * directly and then builds a second reader on the same file; the other starts from prepared file
 * contents. The desktop language goes in through the constructor, so the expected fallback does
 * not depend on the machine running the test.
 */
#include "preferences/SpeechPreferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

// The speech preferences in defaults.json: readable values that survive a
// new reader, and the defaults where the stored value cannot be used.
class TestSpeechPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripsReadably()
    {
        QTemporaryDir dir;
        const SettingsFile defaults(dir.filePath("defaults.json"));
        SpeechPreferences preferences(defaults, QStringLiteral("fr"));
        QSignalSpy words(&preferences, &SpeechPreferences::vocabularyChanged);
        preferences.setSpeechLanguage(QStringLiteral("auto"));
        preferences.setSpeechModel(QStringLiteral("small"));
        // Cleaning trims " Dupont ", drops the empty entry, collapses the double space in "Zoé
        // Lemaire" and drops the second "Dupont", so five entries become three in their first-seen
        // order. The next call passes exactly that cleaned list.
        preferences.setVocabulary({" Dupont ", "", "Zoé  Lemaire", "Dupont", "Acme"});
        preferences.setVocabulary({"Dupont", "Zoé Lemaire", "Acme"});
        QCOMPARE(words.size(), 1); // the same words again change nothing

        // Parsed with plain Qt JSON instead of the class, so the key names and the stored form are
        // pinned, not just a matching writer and reader.
        QFile file(defaults.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(stored.value("speechLanguage"), QJsonValue("auto"));
        QCOMPARE(stored.value("speechModel"), QJsonValue("small"));
        QCOMPARE(stored.value("vocabulary").toVariant().toStringList(), (QStringList{"Dupont", "Zoé Lemaire", "Acme"}));

        // The other desktop language shows that the stored "auto" wins over the constructor's
        // fallback.
        const SpeechPreferences again(defaults, QStringLiteral("en"));
        QCOMPARE(again.speechLanguage(), QStringLiteral("auto"));
        QCOMPARE(again.speechModel(), QStringLiteral("small"));
        QCOMPARE(again.vocabulary(), (QStringList{"Dupont", "Zoé Lemaire", "Acme"}));
    }

    void unusableValuesReadAsDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("vocabulary");
        QTest::newRow("nothing, French desktop") << QByteArray("{}") << "fr" << "fr" << QStringList();
        QTest::newRow("nothing, English desktop") << QByteArray("{}") << "en" << "en" << QStringList();
        QTest::newRow("unknown language") << QByteArray(R"({"speechLanguage": "de"})") << "en" << "en" << QStringList();
        QTest::newRow("language of another type") << QByteArray(R"({"speechLanguage": true})") << "fr" << "fr"
                                                  << QStringList();
        // One element of the wrong type discards the whole list; "Dupont" is not salvaged.
        QTest::newRow("words not all strings") << QByteArray(R"({"vocabulary": ["Dupont", 3]})") << "fr" << "fr"
                                               << QStringList();
        QTest::newRow("words as one string") << QByteArray(R"({"vocabulary": "Dupont"})") << "fr" << "fr"
                                             << QStringList();
    }

    void unusableValuesReadAsDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, desktop);
        QFETCH(QString, language);
        QFETCH(QStringList, vocabulary);
        QTemporaryDir dir;
        QFile file(dir.filePath("defaults.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        SpeechPreferences preferences(SettingsFile(file.fileName()), desktop);
        QCOMPARE(preferences.speechLanguage(), language);
        QCOMPARE(preferences.vocabulary(), vocabulary);
        // The setter ignores an unsupported code as well: the language in effect stays "fr" or
        // "en", depending on the row.
        preferences.setSpeechLanguage(QStringLiteral("de"));
        QCOMPARE(preferences.speechLanguage(), language);
    }
};

QTEST_GUILESS_MAIN(TestSpeechPreferences)
#include "tst_speechpreferences.moc"
