#include "dictation/PushToTalk.h"

#include <QTest>

using namespace Tessary;

namespace {

// One key event fed to the class, or an outside change of the session.
struct Step {
    char what; // 'p' press, 'r' release, 'e' Escape (the session is cancelled)
    int at = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestPushToTalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tapsAndHolds_data()
    {
        QTest::addColumn<bool>("listening"); // a session records before the first step
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<bool>("listeningAfter");

        QTest::newRow("tap starts, session runs on") << false << QList<Step>{{'p', 0}, {'r', 150}} << 1 << true;
        QTest::newRow("tap at exactly the threshold") << false << QList<Step>{{'p', 0}, {'r', 400}} << 1 << true;
        QTest::newRow("second tap ends") << false << QList<Step>{{'p', 0}, {'r', 120}, {'p', 3000}, {'r', 3100}} << 2
                                         << false;
        QTest::newRow("hold starts, release ends") << false << QList<Step>{{'p', 0}, {'r', 401}} << 2 << false;
        // The server repeats a held key as presses without releases.
        QTest::newRow("hold with auto-repeat")
            << false << QList<Step>{{'p', 0}, {'p', 500}, {'p', 530}, {'p', 560}, {'r', 2500}} << 2 << false;
        QTest::newRow("repeats of a tap") << false << QList<Step>{{'p', 0}, {'p', 30}, {'r', 60}} << 1 << true;
        // Modifiers released before the key: the first release ends, the second is nothing.
        QTest::newRow("two releases of one hold") << false << QList<Step>{{'p', 0}, {'r', 900}, {'r', 950}} << 2
                                                  << false;
        // A hold that ends a running session never starts another on release.
        QTest::newRow("hold that ends a session") << true << QList<Step>{{'p', 0}, {'r', 2000}} << 1 << false;
        QTest::newRow("tap that ends a session") << true << QList<Step>{{'p', 0}, {'r', 100}} << 1 << false;
        // Escape during the hold: the release has nothing to end.
        QTest::newRow("Escape during a hold") << false << QList<Step>{{'p', 0}, {'e', 700}, {'r', 1500}} << 1
                                              << false;
        QTest::newRow("release without press") << false << QList<Step>{{'r', 100}} << 0 << false;
        // A release never seen: a press long after is a new press (it ends the session).
        QTest::newRow("lost release") << false << QList<Step>{{'p', 0}, {'p', 5000}} << 2 << false;
    }
    void tapsAndHolds()
    {
        QFETCH(bool, listening);
        QFETCH(QList<Step>, steps);
        QFETCH(int, toggles);
        QFETCH(bool, listeningAfter);
        int count = 0;
        PushToTalk key([&] { return listening; },
                       [&] {
                           ++count;
                           listening = !listening;
                       });
        for (const Step &step : steps) {
            if (step.what == 'p')
                key.press(std::uint64_t(step.at));
            else if (step.what == 'r')
                key.release(std::uint64_t(step.at));
            else
                listening = false;
        }
        QCOMPARE(count, toggles);
        QCOMPARE(listening, listeningAfter);
        QVERIFY(!key.isDown() || steps.last().what == 'p');
    }
};

QTEST_GUILESS_MAIN(TestPushToTalk)
#include "tst_pushtotalk.moc"
