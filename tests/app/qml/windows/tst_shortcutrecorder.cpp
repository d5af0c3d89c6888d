/*
 * Checks how a new dictation shortcut is recorded, refused, reset and reported. A small System
 * records the registrations the preferences controller asks for and refuses chosen combinations,
 * so the tests see which hot key is held at each moment. Starting to record releases the held
 * shortcut; a key that ends the recording, or a stop, has the stored one registered again. The
 * settings file links the parts: what the recorder accepts is read back from it by a second
 * controller.
 */
#include "windows/ShortcutRecorder.h"

#include "preferences/PreferencesConstants.h"
#include "support/SettingsFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {

// The system's side of the hot key: every registration asked for, refusing
// the combinations listed in `taken`.
struct System {
    // In order of asking. An entry without a shortcut is a release, so the last entry tells what
    // is held, provided it was not refused.
    QList<std::optional<Shortcut>> calls;
    QList<Shortcut> taken;
    PreferencesController::RegisterFunction function()
    {
        // Captures this, so a System must stay in place and outlive the controllers using its
        // function; the tests declare it before them. Changes to `taken` count from the next call
        // on.
        return [this](const std::optional<Shortcut> &shortcut) {
            calls << shortcut;
            // A release succeeds whatever `taken` contains.
            return !shortcut || !taken.contains(*shortcut);
        };
    }
};

const Shortcut controlAltD{2, Modifier::control | Modifier::option, QStringLiteral("D")};
const Shortcut controlK{40, Modifier::control, QStringLiteral("K")};

} // namespace

class ShortcutRecorderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row too, so a shortcut stored by one row does not become the starting
    // point of the next.
    void init() { QFile::remove(m_dir.filePath("defaults.json")); }
    void keyWhileRecording_data();
    void keyWhileRecording();
    void resetButtonAndStops();
    void takenAtLaunchIsSaid();

private:
    QTemporaryDir m_dir;
};

void ShortcutRecorderTest::keyWhileRecording_data()
{
    QTest::addColumn<qint64>("keyCode"); // -1: a key without a virtual key code
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("characters"); // null: the key types nothing
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("stillRecording");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Shortcut>("stored");

    // Shortcut in force when no settings file exists. The casts in the rows matter: QTest refuses
    // a value whose type is not its column's, such as a plain int for a qint64.
    const Shortcut old = Shortcut::ctrlAltSpace();
    QTest::newRow("Escape: no message, old kept") << qint64(53) << 0u << "\x1b" << false << false << QString() << old;
    QTest::newRow("Ctrl+Alt+D: stored") << qint64(2) << (Modifier::control | Modifier::option) << "d" << false
                                        << false << "Nouveau raccourci : Ctrl+Alt+D." << controlAltD;
    QTest::newRow("Maj+A: needs a modifier")
        << qint64(0) << Modifier::shift << "a" << false << false
        << "Ajoute Ctrl, Alt ou Super : une touche seule se déclencherait pendant que tu écris." << old;
    QTest::newRow("Ctrl+Alt+D taken: old kept")
        << qint64(2) << (Modifier::control | Modifier::option) << "d" << true << false
        << "Ctrl+Alt+D est déjà pris par le système ou une autre app. L’ancien raccourci est conservé." << old;
    QTest::newRow("Home: ignored") << qint64(115) << 0u << QString() << false << true << QString() << old;
    // A modifier pressed alone is the beginning of a combination, so the recorder goes on
    // listening.
    QTest::newRow("lone Ctrl: ignored") << qint64(-1) << Modifier::control << QString() << false << true << QString()
                                        << old;
    // The one accepted row without a modifier: a function key types no text, unlike the "a"
    // refused above.
    QTest::newRow("F5 alone: a function key is enough")
        << qint64(96) << 0u << QString() << false << false << "Nouveau raccourci : F5." << Shortcut{96, 0, "F5"};
}

void ShortcutRecorderTest::keyWhileRecording()
{
    QFETCH(qint64, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, characters);
    QFETCH(bool, taken);
    QFETCH(bool, stillRecording);
    QFETCH(QString, message);
    QFETCH(Shortcut, stored);

    System system;
    // The default stays free, so after the refusal it can be registered again.
    if (taken)
        system.taken << controlAltD;
    const QString path = m_dir.filePath("defaults.json");
    PreferencesController preferences{SettingsFile(path), system.function()};
    // Registers the default first, so that there is a hot key for the recording to release.
    QVERIFY(preferences.resumeShortcut());
    ShortcutRecorder recorder(preferences);

    recorder.startRecording();
    QVERIFY(recorder.recording());
    // The dictation hot key is released while the window listens.
    QCOMPARE(system.calls.last(), std::nullopt);

    // The table's -1 becomes an absent key code, tested before the cast, which would turn it into
    // a huge unsigned number.
    const std::optional<std::uint32_t> code =
        keyCode < 0 ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(keyCode));
    // Tests for null, not for empty: a null QString in the table stands for a key that types
    // nothing.
    const std::optional<QString> typed = characters.isNull() ? std::nullopt : std::optional<QString>(characters);
    QVERIFY(recorder.handle(code, modifiers, typed)); // swallowed
    QCOMPARE(recorder.recording(), stillRecording);
    QCOMPARE(recorder.messageText(), message);
    QCOMPARE(recorder.hasMessage(), !message.isEmpty());
    QCOMPARE(preferences.shortcut(), stored);
    // A second controller reads the same file, which shows that the shortcut was written to disk
    // and not just kept in memory.
    QCOMPARE(PreferencesController(SettingsFile(path), [](const auto &) { return true; }).shortcut(), stored);
    if (stillRecording) {
        // An ignored key must not bring the hot key back while the window still listens.
        QCOMPARE(system.calls.last(), std::nullopt);
    } else {
        // Whatever happened, the shortcut now held is the stored one.
        QCOMPARE(system.calls.last(), std::optional<Shortcut>(stored));
        QVERIFY(!recorder.handle(code, modifiers, typed)); // no longer listening
    }
}

void ShortcutRecorderTest::resetButtonAndStops()
{
    System system;
    PreferencesController preferences{SettingsFile(m_dir.filePath("defaults.json")), system.function()};
    ShortcutRecorder recorder(preferences);
    QCOMPARE(ShortcutRecorder::resetTitle(), QStringLiteral("Rétablir Ctrl+Alt+Espace"));
    QVERIFY(!recorder.resetVisible()); // the default is in place

    // Any shortcut other than the default makes the reset button appear.
    QVERIFY(preferences.changeShortcut(controlK));
    QVERIFY(recorder.resetVisible());
    recorder.startRecording();
    QVERIFY(!recorder.resetVisible()); // hidden while recording

    // "Annuler", then the window closing: the second stop does nothing.
    const qsizetype before = system.calls.size();
    // Stopping without a key registers the stored shortcut again, which is one more call. A second
    // stop must add none, or the hot key would be registered twice.
    recorder.stopRecording();
    QCOMPARE(system.calls.size(), before + 1);
    QCOMPARE(system.calls.last(), std::optional<Shortcut>(controlK));
    recorder.stopRecording();
    QCOMPARE(system.calls.size(), before + 1);
    QVERIFY(recorder.resetVisible());

    // Works without a recording in progress, and reports its result like a recorded shortcut.
    recorder.resetToDefault();
    QCOMPARE(preferences.shortcut(), Shortcut::ctrlAltSpace());
    QCOMPARE(recorder.messageText(), QStringLiteral("Nouveau raccourci : Ctrl+Alt+Espace."));
    QVERIFY(!recorder.resetVisible());

    // A new attempt forgets the last outcome.
    QSignalSpy message(&recorder, &ShortcutRecorder::messageChanged);
    recorder.startRecording();
    QVERIFY(!recorder.hasMessage());
    // One signal for the old message being cleared; starting has nothing new to say.
    QCOMPARE(message.size(), 1);
    recorder.stopRecording();
}

// The stored shortcut taken at launch: the card says so, with what dictates
// instead if anything does, until an attempt of the user's says more.
void ShortcutRecorderTest::takenAtLaunchIsSaid()
{
    const Shortcut altSpace{49, Modifier::option, QStringLiteral("espace")};
    const QString path = m_dir.filePath("defaults.json");
    // Written before the controller is built on the same file, as a choice left by an earlier run
    // would be.
    ShortcutStore(SettingsFile(path)).save(altSpace);
    System system;
    // With the default refused too there is nothing to fall back on, so the message names no
    // replacement.
    system.taken << altSpace << Shortcut::ctrlAltSpace();
    PreferencesController preferences{SettingsFile(path), system.function()};
    ShortcutRecorder recorder(preferences);
    // Recorder and spy exist before the launch registration, so that the change it causes can be
    // seen.
    QSignalSpy message(&recorder, &ShortcutRecorder::messageChanged);
    QCOMPARE(preferences.registerAtLaunch(), PreferencesController::Launch::taken);
    QVERIFY(message.size() >= 1);
    QVERIFY(!recorder.shortcutRegistered());
    QCOMPARE(recorder.messageText(), QStringLiteral("Alt+Espace est déjà pris par une autre application."));

    // Now just the stored shortcut is refused. A new controller finds Alt+Espace still in the
    // file, fails to register it and takes the default instead.
    system.taken = {altSpace};
    PreferencesController fellBack{SettingsFile(path), system.function()};
    ShortcutRecorder second(fellBack);
    QCOMPARE(fellBack.registerAtLaunch(), PreferencesController::Launch::fellBack);
    QVERIFY(second.shortcutRegistered());
    QCOMPARE(second.messageText(), QStringLiteral("Alt+Espace est déjà pris par une autre application. "
                                                  "Ctrl+Alt+Espace le remplace pour l’instant."));
    // Choosing one that works ends it.
    second.startRecording();
    // Ctrl+Alt+D is not in `taken`, so it is accepted; its message replaces the launch one and the
    // refused shortcut is forgotten.
    QVERIFY(second.handle(2, Modifier::control | Modifier::option, QStringLiteral("d")));
    QCOMPARE(second.messageText(), QStringLiteral("Nouveau raccourci : Ctrl+Alt+D."));
    QVERIFY(fellBack.refusedShortcut() == std::nullopt);
}

// No window is needed: keys are passed to handle() as plain values, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(ShortcutRecorderTest)
#include "tst_shortcutrecorder.moc"
