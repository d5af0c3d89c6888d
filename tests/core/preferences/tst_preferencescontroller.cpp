#include "preferences/PreferencesConstants.h"
#include "preferences/PreferencesController.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {

// The system side: records every call and answers from a script.
struct FakeRegister {
    QList<std::optional<Shortcut>> calls;
    std::function<bool(const std::optional<Shortcut> &)> answer = [](const auto &) { return true; };

    PreferencesController::RegisterFunction function()
    {
        return [this](const std::optional<Shortcut> &shortcut) {
            calls << shortcut;
            return answer(shortcut);
        };
    }
};

const Shortcut controlK{40, Modifier::control, "K"};
const Shortcut shiftA{0, Modifier::shift, "A"};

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
    UserDefaults defaults() const { return UserDefaults(m_dir.filePath("defaults.json")); }

private Q_SLOTS:
    void init() { QFile::remove(m_dir.filePath("defaults.json")); }

    void freshDefaultsRegisterNothing()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.shortcut(), Shortcut::optionSpace());
        QVERIFY(controller.soundsEnabled());
        QVERIFY(system.calls.isEmpty());
    }

    void storedSoundsPreference_data()
    {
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
        QVERIFY(!QFile::exists(defaults().filePath()));

        controller.setSoundsEnabled(true); // the current value
        QCOMPARE(changed.count(), 0);
        QCOMPARE(defaults().boolValue("soundsEnabled"), std::optional(true));

        QVERIFY(controller.setProperty("soundsEnabled", false));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(defaults().boolValue("soundsEnabled"), std::optional(false));
        QCOMPARE(PreferencesController(defaults(), system.function()).soundsEnabled(), false);
    }

    void pasteIntoActiveWindowIsOffUntilTurnedOn_data()
    {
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
        if (stored.isValid())
            QVERIFY(defaults().setValue("pasteIntoActiveWindow", stored));
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.pasteIntoActiveWindow(), expected);

        // Written at once, as a bool, and read back by the next launch.
        QSignalSpy changed(&controller, &PreferencesController::pasteIntoActiveWindowChanged);
        QVERIFY(controller.setProperty("pasteIntoActiveWindow", !expected));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(defaults().boolValue("pasteIntoActiveWindow"), std::optional(!expected));
        QCOMPARE(PreferencesController(defaults(), system.function()).pasteIntoActiveWindow(), !expected);
    }

    void unusableCandidateIsNeverOffered()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        QSignalSpy changed(&controller, &PreferencesController::shortcutChanged);
        QVERIFY(!controller.changeShortcut(shiftA));
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::optionSpace()}));
        QCOMPARE(controller.shortcut(), Shortcut::optionSpace());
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
        const auto noK = [&asked](quint32 keyCode) {
            asked << keyCode;
            return keyCode != controlK.keyCode;
        };
        PreferencesController controller(defaults(), system.function(), noK);
        QCOMPARE(controller.shortcut(), Shortcut::optionSpace());
        QCOMPARE(asked, QList<quint32>{controlK.keyCode});
        QVERIFY(controller.resumeShortcut());
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::optionSpace()}));
        QCOMPARE(fileBytes(defaults().filePath()), before);
        // A keyboard that has it: the stored one.
        QCOMPARE(PreferencesController(defaults(), system.function(), [](quint32) { return true; }).shortcut(), controlK);
    }

    void refusedCandidateRollsBack()
    {
        ShortcutStore(defaults()).save(controlK);
        const QByteArray before = fileBytes(defaults().filePath());
        FakeRegister system;
        system.answer = [](const std::optional<Shortcut> &shortcut) { return shortcut != Shortcut::optionSpace(); };
        PreferencesController controller(defaults(), system.function());
        QCOMPARE(controller.shortcut(), controlK);
        QSignalSpy changed(&controller, &PreferencesController::shortcutChanged);

        QVERIFY(!controller.changeShortcut(Shortcut::optionSpace()));
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{Shortcut::optionSpace(), controlK}));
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

        system.answer = [](const auto &) { return false; };
        QVERIFY(!controller.resumeShortcut());
        system.answer = [](const auto &) { return true; };
        QVERIFY(controller.resumeShortcut());
        QCOMPARE(system.calls, (QList<std::optional<Shortcut>>{std::nullopt, Shortcut::optionSpace(),
                                                                Shortcut::optionSpace()}));
        QCOMPARE(controller.shortcut(), Shortcut::optionSpace());
    }

    void propertiesReachViews()
    {
        FakeRegister system;
        PreferencesController controller(defaults(), system.function());
        const QVariant shortcut = controller.property("shortcut");
        QCOMPARE(shortcut.value<Shortcut>(), Shortcut::optionSpace());
        bool accepted = false;
        QVERIFY(QMetaObject::invokeMethod(&controller, "changeShortcut", Q_RETURN_ARG(bool, accepted),
                                          Q_ARG(Tessary::Shortcut, controlK)));
        QVERIFY(accepted);
        QCOMPARE(controller.property("shortcut").value<Shortcut>().title(), QStringLiteral("Ctrl+K"));
    }
};

QTEST_GUILESS_MAIN(TestPreferencesController)
#include "tst_preferencescontroller.moc"
