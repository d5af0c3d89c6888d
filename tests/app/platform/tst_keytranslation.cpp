/*
 * Checks the translation between the application's key codes and modifier bits and X's keycodes,
 * keysyms and masks, using made-up events instead of a keyboard. It runs on Qt's offscreen
 * platform, so the same program can also check that hot keys are refused when there is no X
 * connection. Stored shortcut text is compared with what QKeySequence writes and reads.
 */
#include "platform/HotKey.h"
#include "platform/HotKeyBindings.h"
#include "platform/KeyTranslation.h"
#include "preferences/PreferencesConstants.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QTest>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;
namespace KT = KeyTranslation;

// QTEST_MAIN calls initMain() before it builds the application object, which is the last moment at
// which the platform can still be chosen.
class TestKeyTranslation : public QObject {
    Q_OBJECT
public:
    // Without an X server whatever the desktop: what hot keys answer then is tested here.
    static void initMain() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
private Q_SLOTS:
    void modifierMasks_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<quint16>("xState");
        QTest::newRow("option") << quint32(Modifier::option) << quint16(XCB_MOD_MASK_1);
        QTest::newRow("command") << quint32(Modifier::command) << quint16(XCB_MOD_MASK_4);
        QTest::newRow("control shift") << quint32(Modifier::control | Modifier::shift)
                                       << quint16(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        // 0x1B00 is the four modifiers together: 0x1000 control, 0x800 option, 0x200 shift and
        // 0x100 command.
        QTest::newRow("all four") << quint32(0x1B00)
                                  << quint16(XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL |
                                             XCB_MOD_MASK_SHIFT);
        QTest::newRow("none") << 0u << quint16(0);
    }
    void modifierMasks()
    {
        QFETCH(quint32, modifiers);
        QFETCH(quint16, xState);
        // The default masks put alt on mod1 and super on mod4, as the rows expect.
        const KT::XModifierMasks masks;
        QCOMPARE(KT::xModifiers(modifiers, masks), xState);
        // The way back must give the same bits, so no modifier may be lost or merged in either
        // direction.
        QCOMPARE(KT::modifiers(xState, masks), modifiers);
        // Lock keys and foreign bits never travel.
        QCOMPARE(KT::modifiers(xState | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_5, masks), modifiers);
        // 0x400 and 0x1 lie outside 0x1B00, so they must vanish without touching the X state.
        QCOMPARE(KT::xModifiers(modifiers | 0x400 | 0x1, masks), xState);
    }

    // Which mod bit stands for Super or Alt depends on the keyboard map, so both directions have
    // to use the masks passed in and not fixed bits.
    void modifiersFollowTheKeyboardMap()
    {
        KT::XModifierMasks masks;
        masks.super = XCB_MOD_MASK_3;
        masks.alt = XCB_MOD_MASK_5;
        QCOMPARE(KT::xModifiers(Modifier::command | Modifier::option, masks), XCB_MOD_MASK_3 | XCB_MOD_MASK_5);
        // Mod4 no longer means Super with these masks, so of the two bits only mod5 counts, as
        // option.
        QCOMPARE(KT::modifiers(XCB_MOD_MASK_4 | XCB_MOD_MASK_5, masks), quint32(Modifier::option));
    }

    void keyPressFromAnEvent_data()
    {
        QTest::addColumn<quint8>("xKeycode");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<std::optional<quint32>>("keyCode");
        QTest::addColumn<std::optional<QString>>("characters");
        const std::optional<QString> none;
        // Some keys are recognised by keysym whatever their position: keycode 200 with the space
        // symbol still gives 49. Letters and digits go by position: keycode 38 gives 0 for both a
        // and ą, and keycode 11 gives 19 although it types é.
        QTest::newRow("space by keysym, wherever it is") << quint8(200) << quint32(XKB_KEY_space)
                                                         << std::optional<quint32>(49) << std::optional<QString>(" ");
        QTest::newRow("F12") << quint8(96) << quint32(XKB_KEY_F12) << std::optional<quint32>(111) << none;
        QTest::newRow("letter by position") << quint8(38) << quint32(XKB_KEY_a) << std::optional<quint32>(0)
                                            << std::optional<QString>("a");
        QTest::newRow("AZERTY digit key types é") << quint8(11) << quint32(XKB_KEY_eacute)
                                                  << std::optional<quint32>(19) << std::optional<QString>("é");
        QTest::newRow("Polish ą, a legacy keysym") << quint8(38) << quint32(XKB_KEY_aogonek)
                                                   << std::optional<quint32>(0) << std::optional<QString>("ą");
        QTest::newRow("Colemak backspace on CapsLock") << quint8(66) << quint32(XKB_KEY_BackSpace)
                                                       << std::optional<quint32>(51) << std::optional<QString>("\b");
        // Neither the symbol nor the position is known here, so the key code is absent and not
        // some default; 0 would be a real key, the letter A.
        QTest::newRow("Home has no key code") << quint8(110) << quint32(XKB_KEY_Home) << std::optional<quint32>()
                                              << none;
        QTest::newRow("F13 has no key code") << quint8(191) << quint32(XKB_KEY_F13) << std::optional<quint32>()
                                             << none;
        // The position still gives a key code, so such a key can be identified although it has no
        // characters.
        QTest::newRow("dead key types nothing") << quint8(34) << quint32(XKB_KEY_dead_circumflex)
                                                << std::optional<quint32>(33) << none;
    }
    void keyPressFromAnEvent()
    {
        QFETCH(quint8, xKeycode);
        QFETCH(quint32, keysym);
        QFETCH(std::optional<quint32>, keyCode);
        QFETCH(std::optional<QString>, characters);
        // Control is set in each row: it must be reported even for a key without a code, and it
        // must not turn the character into a control character.
        const KT::KeyPress press = KT::keyPress(xKeycode, XCB_MOD_MASK_CONTROL, keysym, KT::XModifierMasks{});
        QCOMPARE(press.keyCode, keyCode);
        QCOMPARE(press.modifiers, quint32(Modifier::control));
        QCOMPARE(press.characters, characters);
    }

    // Walks the codes 0 to 127 and sends each known one to X and back. A code reached by two
    // entries, or an entry missing from one direction, breaks the comparison.
    void tableLookupsAreInverse()
    {
        for (quint32 code = 0; code < 128; ++code) {
            const std::optional<KT::XKeyLookup> where = KT::lookup(code);
            if (!where)
                continue;
            // An entry names its key either by keysym or by position. Keysym 0 means there is
            // none, and the X keycode counts instead.
            const std::optional<quint32> back =
                where->keysym ? KT::keyCodeForKeysym(where->keysym) : KT::keyCodeForPosition(where->keycode);
            QCOMPARE(back, std::optional(code));
        }
        QVERIFY(!KT::lookup(115)); // Home
        QVERIFY(!KT::lookup(105)); // F13
    }

    // The offscreen platform has no X connection, like a Wayland session.
    // The stored text is Qt's own portable key sequence text: what QKeySequence
    // writes for the same keys, and reads back unchanged.
    void storedTextIsQtsPortableText_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QKeySequence>("sequence");
        // A Shortcut is given as key code, modifier bits and label. For Return, Backspace and the
        // arrows the label is a symbol, which must not end up in the text: Qt's own key name has
        // to appear there.
        QTest::newRow("default") << Shortcut::ctrlAltSpace() << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space);
        QTest::newRow("every modifier")
            << Shortcut{40, 0x1B00, "K"} << QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_K);
        QTest::newRow("F12") << Shortcut{111, 0, "F12"} << QKeySequence(Qt::Key_F12);
        QTest::newRow("Super+Return") << Shortcut{36, 0x100, "↩"} << QKeySequence(Qt::META | Qt::Key_Return);
        QTest::newRow("Alt+Backspace") << Shortcut{51, 0x800, "⌫"} << QKeySequence(Qt::ALT | Qt::Key_Backspace);
        QTest::newRow("Ctrl+Left") << Shortcut{123, 0x1000, "←"} << QKeySequence(Qt::CTRL | Qt::Key_Left);
        // A comma also separates the parts of a multi-key sequence in Qt's text, so this row shows
        // that the key itself is not mistaken for a separator.
        QTest::newRow("Ctrl+,") << Shortcut{43, 0x1000, ","} << QKeySequence(Qt::CTRL | Qt::Key_Comma);
        // Code 19 is a position that types a digit on other layouts, so the É in the text has to
        // come from the label.
        QTest::newRow("Ctrl+É") << Shortcut{19, 0x1000, "É"} << QKeySequence(Qt::CTRL | Qt::Key_Eacute);
    }
    void storedTextIsQtsPortableText()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QKeySequence, sequence);
        const QString text = shortcut.portableText();
        QCOMPARE(text, sequence.toString(QKeySequence::PortableText));
        // Reading back matters as much as writing: text that looked right but parsed into another
        // sequence would change the shortcut.
        QCOMPARE(QKeySequence::fromString(text, QKeySequence::PortableText), sequence);
    }

    void withoutAnXServerNothingPretendsToWork()
    {
        QVERIFY(!HotKey::isSupported());
        int presses = 0;
        QVERIFY(!HotKey::create(49, Modifier::option, [&] { ++presses; }));
        QVERIFY(!KT::XKeyboard::open());
        // Without a keyboard map even a keycode known by position, such as 38 in the rows above,
        // gives no key code.
        QCOMPARE(KT::keyPress(38, 0).keyCode, std::nullopt);
        HotKeyBindings bindings({[](std::uint32_t) {}, {}}, [] {});
        QVERIFY(!bindings.registerDictation(Shortcut::ctrlAltSpace()));
        // Clearing the shortcut needs no grab, so it succeeds here too, while a real shortcut is
        // refused.
        QVERIFY(bindings.registerDictation(std::nullopt));
        // The call must return normally without an X server; the failure shows only in the missing
        // hot key.
        bindings.setEscapeActive(true);
        QVERIFY(!bindings.escapeHotKey());
    }
};

QTEST_MAIN(TestKeyTranslation)

#include "tst_keytranslation.moc"
