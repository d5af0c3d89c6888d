/*
 * Checks how tool directories are merged into a PATH. Each row gives a starting PATH and the exact
 * string expected back, and runs through both overloads of adding, one taking a
 * ToolEnvironment::Environment and one a QProcessEnvironment, so the two must agree.
 */
#include "analysis/ToolEnvironment.h"

#include <QTest>

using namespace Tessary;

class TestToolEnvironment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appendsToolDirectories_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // With present false, PATH is never inserted, so the path column is unused.
        QTest::newRow("absent") << false << "" << "/opt/homebrew/bin:/usr/local/bin";
        QTest::newRow("plain") << true << "/usr/bin:/bin" << "/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin";
        QTest::newRow("one present keeps its place")
            << true << "/usr/local/bin:/usr/bin" << "/usr/local/bin:/usr/bin:/opt/homebrew/bin";
        QTest::newRow("empty entries dropped")
            << true << "/usr/bin::/bin:" << "/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin";
        // Entries are matched as text: the slash keeps this one from counting as
        // /opt/homebrew/bin, which is appended as well.
        QTest::newRow("trailing slash is another entry")
            << true << "/opt/homebrew/bin/" << "/opt/homebrew/bin/:/opt/homebrew/bin:/usr/local/bin";
    }
    void appendsToolDirectories()
    {
        QFETCH(bool, present);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        ToolEnvironment::Environment environment{{"HOME", "/home/u"}};
        if (present)
            environment.insert("PATH", path);
        // Kept for the comparison below, which shows that adding leaves its argument unchanged.
        const auto before = environment;
        const auto result = ToolEnvironment::adding(ToolEnvironment::toolDirectories(), environment);
        QCOMPARE(result.value("PATH"), expected);
        QCOMPARE(result.value("HOME"), QStringLiteral("/home/u"));
        QCOMPARE(environment, before);

        QProcessEnvironment process;
        if (present)
            process.insert("PATH", path);
        QCOMPARE(ToolEnvironment::adding(ToolEnvironment::toolDirectories(), process).value("PATH"), expected);
    }
};

QTEST_GUILESS_MAIN(TestToolEnvironment)
#include "tst_toolenvironment.moc"
