#include "PrivateHome.h"

#include "preferences/PreferencesConstants.h"
#include "preferences/PreferencesController.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {

// The system side: records every call and answers from a script.
struct FakeRegister {
    // In order of arrival. An entry of std::nullopt is the request to hold no shortcut, as
    // suspendShortcut() sends it. Tests compare the whole list, so an extra or misplaced call
    // fails them.
    QList<std::optional<Shortcut>> calls;
    // Accepts whatever it is given until a test assigns another script.
    std::function<bool(const std::optional<Shortcut> &)> answer = [](const auto &) { return true; };

    PreferencesController::RegisterFunction function()
    {
        // Captures this, so the FakeRegister has to outlive the controller; the tests declare it
        // first for that reason. Reading answer at call time lets a test swap the script while a
        // controller is already running, as suspendThenResume() does.
        return [this](const std::optional<Shortcut> &shortcut) {
            calls << shortcut;
            return answer(shortcut);
        };
    }
};

// The pair covers both sides of the usability rule: Control with a letter can be registered, Shift
// with a letter cannot, since it is how a capital is typed.
const Shortcut controlK{40, Modifier::control, "K"};
const Shortcut shiftA{0, Modifier::shift, "A"};

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// also asks QFile::exists().
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPreferencesController : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Builds a new object on the same path at each call. What a test reads through it after a
    // setter has run must therefore have been written out by the controller, not merely
    // remembered.
    SettingsFile defaults() const { return SettingsFile(m_dir.filePath("defaults.json")); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row. Without it, a
    // value stored by one row would be found by the next. Only the settings file is removed; tests
    // that create other files deal with them on their own.
    void init() { QFile::remove(m_dir.filePath("defaults.json")); }

    // Constructing the controller only reads. Registration waits for an explicit call such as
    // registerAtLaunch() or resumeShortcut(), hence the empty call list.
    void freshDefaultsRegisterNothing()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.shortcut(), Shortcut::ctrlAltSpace());
        QVERIFY(controller.soundsEnabled());
        QVERIFY(system.calls.isEmpty());
    }

    void storedSoundsPreference_data()
    {
        // Only a stored boolean false turns sounds off. A value of another type is not converted:
        // 0 and the text "false" both leave the default, true.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("a string") << QVariant(QStringLiteral("false")) << true;
        QTest::newRow("a number") << QVariant(0) << true;
        QTest::newRow("bytes") << QVariant(QByteArray("false")) << true;
    }
    void storedSoundsPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QVERIFY(defaults().setValue("soundsEnabled", stored));
        FakeRegister system;
        QCOMPARE(PreferencesController(defaults(), system.function()).soundsEnabled(), expected);
    }

    void soundsEnabledIsWrittenOnEveryAssignment()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QSignalSpy changed(&controller, &PreferencesController::soundsEnabledChanged);
        // Confirms that construction left no file behind, so the value found after the next
        // assignment can only come from that assignment.
        QVERIFY(!QFile::exists(defaults().filePath()));

        // Assigning the value already in force sends no signal but is still written: the file goes
        // from absent to holding an explicit true.
        controller.setSoundsEnabled(true); // the current value
        QCOMPARE(changed.count(), 0);
        QCOMPARE(defaults().boolValue("soundsEnabled"), std::optional(true));

        // Goes through the meta-object system by name, as a view does. setProperty() returns true
        // only for a declared property, so a renamed or missing one fails here.
        QVERIFY(controller.setProperty("soundsEnabled", false));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(defaults().boolValue("soundsEnabled"), std::optional(false));
        QCOMPARE(PreferencesController(defaults(), system.function()).soundsEnabled(), false);
    }

    void pasteIntoActiveWindowIsOffUntilTurnedOn_data()
    {
        // The mirror of the sounds preference: the default is false, and only a stored boolean
        // true turns it on. The text "true" and the number 1 do not.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("a string") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("a number") << QVariant(1) << false;
    }
    void pasteIntoActiveWindowIsOffUntilTurnedOn()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        // An invalid QVariant stands for a key that was never stored; writing it would test
        // something else.
        if (stored.isValid())
            QVERIFY(defaults().setValue("pasteIntoActiveWindow", stored));
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.pasteIntoActiveWindow(), expected);

        // Written at once, as a bool, and read back by the next launch.
        QSignalSpy changed(&controller, &PreferencesController::pasteIntoActiveWindowChanged);
        // Assigning the opposite of what was read makes each row a real change, so exactly one
        // signal is due whichever way the row started.
        QVERIFY(controller.setProperty("pasteIntoActiveWindow", !expected));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(defaults().boolValue("pasteIntoActiveWindow"), std::optional(!expected));
        QCOMPARE(PreferencesController(defaults(), system.function()).pasteIntoActiveWindow(), !expected);
    }

    // The autostart entry is read as the desktop session reads it: present
    // and not turned off in its [Desktop Entry] group.
    void launchAtLoginFollowsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("expected");
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=tessary\n";
        // An empty array means that no entry file is created at all; see the isEmpty() check in
        // the test.
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("present") << head << true;
        QTest::newRow("hidden") << head + "Hidden=true\n" << false;
        QTest::newRow("turned off in GNOME") << head + "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("turned on in GNOME") << head + "X-GNOME-Autostart-enabled=true\n" << true;
        // The added group header comes before Hidden=true, so the key belongs to the action group.
        // A reader that ignored group headers would answer false here.
        QTest::newRow("hidden in another group")
            << head + "[Desktop Action new]\nHidden=true\n" << true;
    }
    void launchAtLoginFollowsTheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, expected);
        const QString path = m_dir.filePath("autostart/tessary.desktop");
        // init() does not touch this file, so the test clears it before and after itself to keep
        // rows apart.
        QFile::remove(path);
        if (!entry.isEmpty()) {
            QVERIFY(QDir().mkpath(m_dir.filePath("autostart")));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry);
        }
        FakeRegister system;
        // The entry gets its path and the text to write, "ours", from the test. A short marker
        // makes it plain whether the file was written by the controller or is still the row's own.
        PreferencesController controller(defaults(), system.function(), {}, AutostartEntry(path, "ours"));
        QCOMPARE(controller.launchAtLogin(), expected);

        // Turned the other way: ours written over a hidden entry, or the file gone.
        QSignalSpy changed(&controller, &PreferencesController::launchAtLoginChanged);
        QVERIFY(controller.setProperty("launchAtLogin", !expected));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controller.launchAtLogin(), !expected);
        // For the "hidden" row, expected is false, so the switch goes on and the file must hold
        // exactly "ours", with no trace of Hidden=true. For "present" it goes off, and the file
        // must be gone; the exists() check below tells that from a file merely emptied.
        QCOMPARE(fileBytes(path), expected ? QByteArray() : QByteArray("ours"));
        QCOMPARE(QFile::exists(path), !expected);
        controller.setLaunchAtLogin(!expected); // the current value
        QCOMPARE(changed.count(), 1);
        // Nothing of it goes to the preferences file.
        QVERIFY(!QFile::exists(defaults().filePath()));
        QFile::remove(path);
    }

    void launchAtLoginThatCannotBeWrittenChangesNothing()
    {
        // Set up before the failing write, because the log message is looked for under this home.
        // Held by pointer so that reset() can end it partway through the test.
        auto home = std::make_unique<TessaryTest::PrivateHome>();
        home->useHere();
        // The autostart folder's place is taken by a file.
        QFile blocker(m_dir.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakeRegister system;
        PreferencesController controller(defaults(), system.function(), {},
                                         AutostartEntry(m_dir.filePath("blocked/tessary.desktop"), "ours"));
        QSignalSpy changed(&controller, &PreferencesController::launchAtLoginChanged);
        // The setter returns nothing, so the failure has to show elsewhere: the switch still reads
        // off, no signal is sent, and the log names the path that could not be written.
        controller.setLaunchAtLogin(true);
        QVERIFY(!controller.launchAtLogin());
        QCOMPARE(changed.count(), 0);
        QVERIFY(fileBytes(home->filePath("XDG_STATE_HOME/tessary/tessary.log")).contains("blocked/tessary.desktop"));
        home.reset();

        // Without an entry (pictures, tests) the switch stays off.
        PreferencesController without(defaults(), system.function());
        without.setLaunchAtLogin(true);
        QVERIFY(!without.launchAtLogin());
    }

    void unusableCandidateIsNeverOffered()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QSignalSpy changed(&controller, &PreferencesController::shortcutChanged);
        QVERIFY(!controller.changeShortcut(shiftA));
        // The one call is for the shortcut already in force, registered again after the refusal.
        // Shift+A itself never reaches the system.
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::ctrlAltSpace()}));
        QCOMPARE(controller.shortcut(), Shortcut::ctrlAltSpace());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(defaults().filePath()));
    }

    // A stored shortcut on a key this keyboard lacks reads as the default;
    // what is stored stays as it was.
    void storedShortcutWithoutItsKeyFallsBack()
    {
        ShortcutStore(defaults()).save(controlK);
        const QByteArray before = fileBytes(defaults().filePath());
        FakeRegister system;
        QList<quint32> asked;
        // Stands for a keyboard without key 40 and notes each key code it is asked about.
        const auto noK = [&asked](quint32 keyCode) {
            asked << keyCode;
            return keyCode != controlK.keyCode;
        };
        PreferencesController controller(defaults(), system.function(), {noK, {}});
        QCOMPARE(controller.shortcut(), Shortcut::ctrlAltSpace());
        // The keyboard is asked once, about the stored key. The default is taken without a
        // question, so there is no further fallback to handle.
        QCOMPARE(asked, QList<quint32>{controlK.keyCode});
        // Registers the fallback, not the stored shortcut, and does so without saving it: the
        // bytes compared below are those written by save().
        QVERIFY(controller.resumeShortcut());
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::ctrlAltSpace()}));
        QCOMPARE(fileBytes(defaults().filePath()), before);
        // A keyboard that has it: the stored one.
        QCOMPARE(PreferencesController(defaults(), system.function(), {[](quint32) { return true; }, {}}).shortcut(),
                 controlK);
    }

    void refusedCandidateRollsBack()
    {
        ShortcutStore(defaults()).save(controlK);
        const QByteArray before = fileBytes(defaults().filePath());
        FakeRegister system;
        // std::nullopt also differs from the default shortcut, so a request to release would be
        // accepted; only Ctrl+Alt+Space is refused.
        system.answer = [](const std::optional<Shortcut> &shortcut) { return shortcut != Shortcut::ctrlAltSpace(); };
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.shortcut(), controlK);
        QSignalSpy changed(&controller, &PreferencesController::shortcutChanged);

        QVERIFY(!controller.changeShortcut(Shortcut::ctrlAltSpace()));
        // The order matters: the candidate is tried first, and once refused the previous shortcut
        // is registered again. Without the second call the user would be left with no working
        // shortcut although one is still displayed.
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::ctrlAltSpace(), controlK}));
        QCOMPARE(controller.shortcut(), controlK);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(fileBytes(defaults().filePath()), before);
    }

    void acceptedCandidateIsStored()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QSignalSpy changed(&controller, &PreferencesController::shortcutChanged);
        QVERIFY(controller.changeShortcut(controlK));
        // One call is enough: the candidate is handed over directly, with no std::nullopt before
        // it to release the old one.
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{controlK}));
        QCOMPARE(controller.shortcut(), controlK);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(PreferencesController(defaults(), system.function()).shortcut(), controlK);

        // The same shortcut again: registered and stored, no notification.
        QVERIFY(controller.changeShortcut(controlK));
        QCOMPARE(changed.count(), 1);
    }

    void suspendThenResume()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        controller.suspendShortcut();
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{std::nullopt}));

        // A failed resume is not final. The second attempt sends the same shortcut again, which
        // gives the three calls checked below: release, refused attempt, accepted attempt.
        system.answer = [](const auto &) { return false; };
        QVERIFY(!controller.resumeShortcut());
        system.answer = [](const auto &) { return true; };
        QVERIFY(controller.resumeShortcut());
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{std::nullopt, Shortcut::ctrlAltSpace(),
                                                                Shortcut::ctrlAltSpace()}));
        QCOMPARE(controller.shortcut(), Shortcut::ctrlAltSpace());
    }

    // At launch: the stored shortcut; when it is taken, the default for this
    // run (never stored); when both are taken, nothing, and the truth said.
    void launch_data()
    {
        QTest::addColumn<bool>("storeControlK");
        QTest::addColumn<QList<Shortcut>>("taken");
        // The Launch value travels as an int, cast where the rows are written and again where the
        // result is compared.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<Shortcut>("inForce");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<std::optional<Shortcut>>("refused");
        using Launch = PreferencesController::Launch;
        const auto standard = Shortcut::ctrlAltSpace();
        QTest::newRow("stored one free") << true << QList<Shortcut>{} << int(Launch::registered) << controlK << true
                                         << std::optional<Shortcut>();
        // Control+K is refused, then the default is tried and accepted. The default is in force
        // and registered, while refusedShortcut() keeps Control+K so that the user can be told
        // which one was taken.
        QTest::newRow("stored one taken, default free") << true << QList<Shortcut>{controlK} << int(Launch::fellBack)
                                                        << standard << true << std::optional(controlK);
        // With nothing registered, shortcut() goes back to the stored Control+K and does not stay
        // on the default that was tried last.
        QTest::newRow("both taken") << true << QList<Shortcut>{controlK, standard} << int(Launch::taken) << controlK
                                    << false << std::optional(controlK);
        QTest::newRow("default taken") << false << QList<Shortcut>{standard} << int(Launch::taken) << standard << false
                                       << std::optional(standard);
    }
    void launch()
    {
        QFETCH(bool, storeControlK);
        QFETCH(QList<Shortcut>, taken);
        QFETCH(int, outcome);
        QFETCH(Shortcut, inForce);
        QFETCH(bool, registered);
        QFETCH(std::optional<Shortcut>, refused);
        if (storeControlK)
            ShortcutStore(defaults()).save(controlK);
        const QByteArray before = fileBytes(defaults().filePath());
        FakeRegister system;
        // The test for an empty optional comes first because a release carries no shortcut to look
        // up, and dereferencing it would be undefined. Releases are thus accepted in every row.
        system.answer = [&](const std::optional<Shortcut> &shortcut) { return !shortcut || !taken.contains(*shortcut); };
        PreferencesController controller(defaults(), system.function());
        QSignalSpy registeredChanged(&controller, &PreferencesController::shortcutRegisteredChanged);
        QCOMPARE(int(controller.registerAtLaunch()), outcome);
        QCOMPARE(controller.shortcut(), inForce);
        QCOMPARE(controller.shortcutRegistered(), registered);
        // The controller starts out unregistered, so the signal is due once on success and not at
        // all on failure. Falling back takes two attempts but still counts as one change.
        QCOMPARE(registeredChanged.count(), registered ? 1 : 0);
        QCOMPARE(controller.refusedShortcut(), refused);
        QCOMPARE(fileBytes(defaults().filePath()), before);

        // Recording in the settings and giving up restores what was in force.
        controller.suspendShortcut();
        // The script has not changed, so resuming succeeds exactly when launch did. In the
        // fallback row the last call must be the default, not the stored Control+K.
        QCOMPARE(controller.resumeShortcut(), registered);
        QCOMPARE(system.calls.last(), std::optional(inForce));
        // A successful change ends the story.
        const Shortcut controlD{2, Modifier::control, "D"};
        // Control+D is in no row's taken list, so this succeeds in each of them, even after a
        // launch that registered nothing. It clears the refused shortcut and, unlike the fallback,
        // is stored.
        QVERIFY(controller.changeShortcut(controlD));
        QVERIFY(controller.shortcutRegistered());
        QCOMPARE(controller.refusedShortcut(), std::nullopt);
        QCOMPARE(ShortcutStore(defaults()).load(), controlD);
    }

    // The desktop holds the keys: what it reports is shown, never stored.
    void desktopShortcut()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        // An empty report means that the desktop has no shortcut for the application; a later
        // report with one sets both the shortcut and the registered state. The registration
        // function is not called for either.
        controller.setDesktopShortcut(std::nullopt);
        QVERIFY(!controller.shortcutRegistered());
        controller.setDesktopShortcut(controlK);
        QVERIFY(controller.shortcutRegistered());
        QCOMPARE(controller.shortcut(), controlK);
        QVERIFY(!QFile::exists(defaults().filePath()));
        QVERIFY(system.calls.isEmpty());
    }

    void propertiesReachViews()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        const QVariant shortcut = controller.property("shortcut");
        QCOMPARE(shortcut.value<Shortcut>(), Shortcut::ctrlAltSpace());
        bool accepted = false;
        // Called by name, as views call it. Q_ARG passes the type's name along as text, so it is
        // written in full even though the using directive would let the short form compile. The
        // returned bool only says that the method was found and run; accepted holds its own
        // answer.
        QVERIFY(QMetaObject::invokeMethod(&controller, "changeShortcut", Q_RETURN_ARG(bool, accepted),
                                          Q_ARG(Tessary::Shortcut, controlK)));
        QVERIFY(accepted);
        QCOMPARE(controller.property("shortcut").value<Shortcut>().title(), QStringLiteral("Ctrl+K"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPreferencesController)
#include "tst_preferencescontroller.moc"
