/*
 * Runs a Qt Test class under QCoreApplication, so it needs no display.
 */
#include <QTest>
class TestSoundPlayer : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
