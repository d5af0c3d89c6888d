/*
 * Drives real key presses through xdotool and the X server at hot keys created in this process,
 * then checks how often their callbacks run, who holds a key grab, and how key codes map to
 * keyboard positions and labels. A second X client, run as a child process, takes combinations in
 * order to provoke refusals and to prove that grabs were given back. The tests share one X server,
 * so lock keys and the layout outlive a test and have to be restored after it. Expected presses
 * are awaited with a timeout, while the absence of further ones is checked after a short fixed
 * wait.
 */
#include "dictation/PushToTalk.h"
#include "platform/HotKey.h"
#include "platform/HotKeyBindings.h"
#include "platform/KeyTranslation.h"
#include "preferences/PreferencesConstants.h"
#include "preferences/Shortcut.h"
#include "DisplayReport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Tessary;
namespace Modifier = PreferencesConstants::Modifier;

namespace {

// The application's own key code numbering, not X keycodes. The same pairs stand in the table of
// keyboardRoundTrip_data(), such as 40 with K and 96 with F5.
constexpr quint32 keySpace = 49, keyK = 40, keyQ = 12, keyF5 = 96, keyEscape = 53;
const auto waitLimit = 10000; // ms: presses travel through another process and the X server

// Blocks until xdotool exits without running this thread's event loop, so a test has to wait
// afterwards before it reads a press counter. QProcess::execute() answers -2 when the tool cannot
// start and -1 when it crashes, and both count as failure here.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Changes the keyboard map of the whole X server, not just of this process, so a caller must set
// m_layoutChanged to have it undone.
bool setLayout(const QString &layout)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), {layout}) == 0;
}

// The X server's current modifier state (which lock keys are on).
quint16 modifierState()
{
    // Needs Qt's xcb platform, because the native X11 interface is null on others.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The pointer query is used for its side information: the reply carries the modifier mask next
    // to the pointer position.
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    // A failed query reads as no modifier at all. The reply is allocated by xcb and owned by the
    // caller, and free() accepts null.
    const quint16 mask = reply ? reply->mask : 0;
    std::free(reply);
    return mask;
}

// Another X client holding a combination until stop().
class Grabber {
public:
    // "grabbed" or "refused".
    QString start(const QString &keysym, const QStringList &modifierSets)
    {
        // The child gets the keysym name first, then one argument per modifier set, for example:
        // space mod1 mod1+lock mod1+mod2 mod1+lock+mod2.
        m_process.start(QStringLiteral(TESSARY_TEST_GRABBER), QStringList{keysym} + modifierSets);
        if (!m_process.waitForStarted(waitLimit))
            return QStringLiteral("not started");
        // A read may deliver part of a line, so this loops until a line break has arrived. When a
        // wait fails, the child's error output goes into the returned text and shows up in the
        // failed comparison.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(waitLimit))
                return QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError());
        }
        // Trimming removes the line break, so the answer can be compared with the bare word.
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // The closed input tells the child to end. Waiting for its exit matters because the X server
    // drops a client's grabs when its connection closes, and the next step of a test relies on the
    // combination being free. A process that never started or has already ended is left alone, so
    // the destructor may follow an explicit stop().
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(waitLimit);
    }
    // Gives the combination back at the end of a scope, also when a failed check returns early
    // from the test.
    ~Grabber() { stop(); }

private:
    QProcess m_process;
};

// An X grab matches an exact modifier state, so a combination that should work whatever CapsLock
// (lock) and NumLock (mod2) say needs four grabs. If another client obtains all four, this process
// holds none of them.
const QStringList allLockVariants(const QString &modifiers)
{
    return {modifiers, modifiers + "+lock", modifiers + "+mod2", modifiers + "+lock+mod2"};
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which runs once per row
// with cleanup() after each. m_layoutChanged carries the news of a switched layout from the test
// to cleanup().
class TestHotKey : public QObject {
    Q_OBJECT
    bool m_layoutChanged = false;

private Q_SLOTS:
    // A failure here ends the run before the first test, so the tests themselves don't check for
    // an X server or for xdotool.
    void initTestCase()
    {
        QVERIFY2(HotKey::isSupported(), "an X server is needed (scripts/test starts one)");
        QVERIFY(!QStandardPaths::findExecutable("xdotool").isEmpty());
    }

    // Runs after failed tests too. It asks the server which locks are on instead of remembering
    // what was pressed, because a lock key toggles: pressing Caps_Lock while it is off would
    // switch it on.
    void cleanup()
    {
        TessaryTest::reportOnFailure();
        const quint16 state = modifierState();
        if (state & XCB_MOD_MASK_LOCK)
            xdotool({"key", "Caps_Lock"});
        if (state & XCB_MOD_MASK_2)
            xdotool({"key", "Num_Lock"});
        // Returns to the fixed layout "us", which the labels in keyboardRoundTrip_data() also
        // presuppose.
        if (m_layoutChanged)
            setLayout("us");
        m_layoutChanged = false;
    }

    void firesOncePerPressWhateverTheLockKeys_data()
    {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no lock") << QStringList{};
        QTest::newRow("CapsLock") << QStringList{"Caps_Lock"};
        QTest::newRow("NumLock") << QStringList{"Num_Lock"};
        QTest::newRow("both") << QStringList{"Caps_Lock", "Num_Lock"};
    }
    void firesOncePerPressWhateverTheLockKeys()
    {
        QFETCH(QStringList, locks);
        int presses = 0;
        auto hotKey = HotKey::create(keySpace, Modifier::option, [&] { ++presses; });
        QVERIFY(hotKey);
        // The locks go on after the hot key was created, so the grabs made at creation must
        // already cover these states.
        for (const QString &lock : locks)
            QVERIFY(xdotool({"key", lock}));
        // Without this check a lock that failed to switch on would let the row pass without
        // testing anything.
        if (locks.contains("Caps_Lock"))
            QVERIFY(modifierState() & XCB_MOD_MASK_LOCK);
        if (locks.contains("Num_Lock"))
            QVERIFY(modifierState() & XCB_MOD_MASK_2);

        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitLimit);
        // A second press shows that the hot key is ready again after the first one was released.
        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, waitLimit);
        // Other combinations on the same key are not ours.
        QVERIFY(xdotool({"key", "space", "ctrl+alt+space", "alt+shift+space"}));
        // An absence can't be awaited, so the event loop gets 300 ms in which a wrong press could
        // arrive, and the count must still be 2.
        QTest::qWait(300);
        QCOMPARE(presses, 2);
    }

    // Auto-repeat produces further press events while the keys stay down for 1.5 s. A count of 1
    // after the extra wait means the repeats were recognised and dropped.
    void heldCombinationFiresOnce()
    {
        int presses = 0;
        auto hotKey = HotKey::create(keySpace, Modifier::option, [&] { ++presses; });
        QVERIFY(hotKey);
        // Held well past the server's auto-repeat delay.
        QVERIFY(xdotool({"keydown", "alt+space", "sleep", "1.5", "keyup", "space", "keyup", "alt"}));
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitLimit);
        QTest::qWait(300);
        QCOMPARE(presses, 1);
    }

    // Another client holds one variant of the combination: creation answers
    // absent and keeps none of the variants it was granted.
    void takenByAnotherClient_data()
    {
        // With mod1+lock+mod2 taken, the other three variants are still free to be granted, so
        // this is the row in which leftover grabs would show.
        QTest::addColumn<QString>("heldVariant");
        QTest::newRow("first variant") << "mod1";
        QTest::newRow("last variant") << "mod1+lock+mod2";
    }
    void takenByAnotherClient()
    {
        QFETCH(QString, heldVariant);
        {
            // The inner block ends the first client before the second one asks, so a refusal
            // further down can only come from grabs kept by somebody else.
            Grabber other;
            QCOMPARE(other.start("space", {heldVariant}), QStringLiteral("grabbed"));
            int presses = 0;
            QVERIFY(!HotKey::create(keySpace, Modifier::option, [&] { ++presses; }));
        }
        Grabber after;
        // Asks for all four variants at once: a single one still held by this process would turn
        // the answer into a refusal.
        QCOMPARE(after.start("space", allLockVariants("mod1")), QStringLiteral("grabbed"));
        after.stop();
        // The created hot key is a temporary that dies with this statement, so its grab does not
        // reach the next test.
        QVERIFY(HotKey::create(keySpace, Modifier::option, [] {}));
    }

    // The grab lives exactly as long as the object: a second creation is refused while the first
    // exists, and succeeds once it is gone.
    void droppedThenCreatedAgain()
    {
        int first = 0, second = 0;
        auto hotKey = HotKey::create(keySpace, Modifier::option, [&] { ++first; });
        QVERIFY(hotKey);
        // Held by this process already: refused, and the holder keeps working.
        QVERIFY(!HotKey::create(keySpace, Modifier::option, [&] { ++second; }));
        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(first, 1, waitLimit);

        // The release must have reached the X server by the time reset() returns. If it were still
        // buffered in this process, the other client below would be refused.
        hotKey.reset();
        {
            Grabber other;
            QCOMPARE(other.start("space", allLockVariants("mod1")), QStringLiteral("grabbed"));
        }
        hotKey = HotKey::create(keySpace, Modifier::option, [&] { ++second; });
        QVERIFY(hotKey);
        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, waitLimit);
        // Still 1, so the last press did not run the action of the dropped hot key.
        QCOMPARE(first, 1);
    }

    void twoInstancesEachFireTheirOwnAction()
    {
        int space = 0, letter = 0, function = 0;
        auto first = HotKey::create(keySpace, Modifier::option, [&] { ++space; });
        auto second = HotKey::create(keyK, Modifier::control | Modifier::option, [&] { ++letter; });
        auto third = HotKey::create(keyF5, Modifier::shift, [&] { ++function; });
        QVERIFY(first && second && third);
        // Identifiers go up by one per creation attempt. They are compared relative to the first,
        // since earlier tests in this process have used some up.
        QCOMPARE(second->identifier(), first->identifier() + 1);
        QCOMPARE(third->identifier(), first->identifier() + 2);

        QVERIFY(xdotool({"key", "ctrl+alt+k"}));
        QTRY_COMPARE_WITH_TIMEOUT(letter, 1, waitLimit);
        QVERIFY(xdotool({"key", "shift+F5"}));
        QTRY_COMPARE_WITH_TIMEOUT(function, 1, waitLimit);
        QVERIFY(xdotool({"key", "alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(space, 1, waitLimit);
        // Leaves time for a stray call: the later presses must not have run the actions of the
        // other hot keys again.
        QTest::qWait(200);
        QCOMPARE(letter, 1);
        QCOMPARE(function, 1);

        // A refused attempt uses up its identifier too.
        QVERIFY(!HotKey::create(keySpace, Modifier::option, [] {}));
        auto fourth = HotKey::create(keySpace, Modifier::command, [] {});
        QVERIFY(fourth);
        // With first at n, second and third got n+1 and n+2 and the refused attempt took n+3,
        // which leaves n+4 here.
        QCOMPARE(fourth->identifier(), first->identifier() + 4);
    }

    void dictationRegistration()
    {
        int toggles = 0;
        // The inner braces fill HotKey::Edges with a press callback and an empty release callback.
        // The last argument is the action for Escape, which this test does not use.
        HotKeyBindings bindings({[&](std::uint32_t) { ++toggles; }, {}}, [] {});
        QVERIFY(bindings.registerDictation(Shortcut::ctrlAltSpace()));
        QVERIFY(xdotool({"key", "ctrl+alt+space"}));
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 1, waitLimit);

        // The same shortcut again: the old grab goes first, so it succeeds.
        QVERIFY(bindings.registerDictation(Shortcut::ctrlAltSpace()));
        // No shortcut is a valid registration: it drops the held hot key and succeeds, as there is
        // nothing to be refused.
        QVERIFY(bindings.registerDictation(std::nullopt));
        QVERIFY(!bindings.dictationHotKey());
        {
            Grabber other;
            // One variant taken elsewhere is enough for the whole registration to be refused.
            QCOMPARE(other.start("space", {"control+mod1"}), QStringLiteral("grabbed"));
            // Taken elsewhere: refused, nothing held.
            QVERIFY(!bindings.registerDictation(Shortcut::ctrlAltSpace()));
            QVERIFY(!bindings.dictationHotKey());
        }
        QVERIFY(bindings.registerDictation(Shortcut::ctrlAltSpace()));
        QVERIFY(xdotool({"key", "ctrl+alt+space"}));
        // Exactly 2 shows that the earlier registrations left no second callback behind that would
        // count this press twice.
        QTRY_COMPARE_WITH_TIMEOUT(toggles, 2, waitLimit);
    }

    // The dictation keys pressed for real (XTest, auto-repeat on): a tap
    // toggles, a hold lasts as long as the keys are down whichever is let go
    // first, Escape still cancels while they are held.
    void pushToTalkThroughTheKeys_data()
    {
        QTest::addColumn<QStringList>("script"); // xdotool arguments
        QTest::addColumn<int>("toggles");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<bool>("listening");
        // One toggle leaves the session on and two leave it off, which is why a single tap ends
        // with listening true and two taps with false.
        QTest::newRow("tap starts") << QStringList{"key", "ctrl+alt+space"} << 1 << 0 << true;
        QTest::newRow("two taps") << QStringList{"key", "ctrl+alt+space", "sleep", "0.3", "key", "ctrl+alt+space"}
                                  << 2 << 0 << false;
        // Here one press gives two toggles: going down starts the session and letting go after 1.2
        // s ends it.
        QTest::newRow("hold, key let go first")
            << QStringList{"keydown", "ctrl+alt+space", "sleep", "1.2", "keyup", "space", "sleep", "0.2", "keyup",
                           "ctrl+alt"}
            << 2 << 0 << false;
        QTest::newRow("hold, modifiers let go first")
            << QStringList{"keydown", "ctrl+alt+space", "sleep", "1.2", "keyup", "ctrl+alt", "sleep", "0.3", "keyup",
                           "space"}
            << 2 << 0 << false;
        // The press toggles once and Escape ends the session. The release that follows must not
        // toggle again, or the count would be 2 and the session would be back on.
        QTest::newRow("Escape during a hold")
            << QStringList{"keydown", "ctrl+alt+space", "sleep", "0.8", "key", "Escape", "sleep", "0.3", "keyup",
                           "space", "keyup", "ctrl+alt"}
            << 1 << 1 << false;
    }
    void pushToTalkThroughTheKeys()
    {
        QFETCH(QStringList, script);
        QFETCH(int, toggles);
        QFETCH(int, cancels);
        QFETCH(bool, listening);
        // The holds are meant to include auto-repeat, so it is switched on explicitly instead of
        // relying on the server's setting.
        QVERIFY(QProcess::execute("xset", {"r", "on"}) == 0);
        bool session = false;
        int toggled = 0, cancelled = 0, releases = 0;
        // The bindings and the PushToTalk object call each other. The pointer is therefore
        // declared first and filled later; the toggle lambda captures it by reference and reads it
        // only when it runs, after the pointer has been set.
        std::unique_ptr<HotKeyBindings> bindings;
        PushToTalk key([&] { return session; },
                       [&] {
                           ++toggled;
                           session = !session;
                           // Escape is grabbed just for as long as a session is on, so this has to
                           // follow each change of it.
                           bindings->setEscapeActive(session);
                       });
        bindings = std::make_unique<HotKeyBindings>(
            HotKey::Edges{[&](std::uint32_t time) { key.press(time); },
                          [&](std::uint32_t time) {
                              ++releases;
                              key.release(time);
                          }},
            [&] {
                ++cancelled;
                session = false;
                // Escape is given up from within its own action, so HotKeyBindings has to cope
                // with this call while that action is still running.
                bindings->setEscapeActive(false);
            });
        QVERIFY(bindings->registerDictation(Shortcut::ctrlAltSpace()));
        // Typed while the event loop runs, as a person types: each press is
        // handled before the next key comes.
        QProcess typist;
        typist.start(QStringLiteral("xdotool"), script);
        // This wait keeps the event loop running while the child types, unlike xdotool() above,
        // which blocks.
        QTRY_COMPARE_WITH_TIMEOUT(typist.state(), QProcess::NotRunning, waitLimit);
        QCOMPARE(typist.exitCode(), 0);
        // count() compares whole list entries, so "key" does not match "keydown" or "keyup". Two
        // taps give 2 + 0 = 2, a hold gives 0 + 1 = 1, and the Escape row gives 1 + 1 - 1 = 1,
        // because its one "key" is Escape and not the dictation shortcut.
        const int presses = script.count("key") + script.count("keydown") - (cancels > 0 ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(releases, presses, waitLimit);
        QTest::qWait(200);
        QCOMPARE(releases, presses); // one release per press, whichever key went first
        QCOMPARE(toggled, toggles);
        QCOMPARE(cancelled, cancels);
        QCOMPARE(session, listening);
    }

    void escapeIsHeldOnlyOutsideIdle()
    {
        int cancels = 0;
        HotKeyBindings bindings({[](std::uint32_t) {}, {}}, [&] { ++cancels; });
        bindings.setEscapeActive(false);
        QVERIFY(!bindings.escapeHotKey());

        bindings.setEscapeActive(true); // listening
        QVERIFY(bindings.escapeHotKey());
        const quint32 identifier = bindings.escapeHotKey()->identifier();
        bindings.setEscapeActive(true); // working: still the same grab
        // Since a creation attempt takes a new identifier, an unchanged one proves that the grab
        // was kept and not made again.
        QCOMPARE(bindings.escapeHotKey()->identifier(), identifier);
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE_WITH_TIMEOUT(cancels, 1, waitLimit);

        bindings.setEscapeActive(false); // idle
        QVERIFY(!bindings.escapeHotKey());
        Grabber other;
        // Another client can take bare Escape under all lock states, so nothing of the grab is
        // left here.
        QCOMPARE(other.start("Escape", allLockVariants("none")), QStringLiteral("grabbed"));
        // Held elsewhere: a refusal is silent and the next phase change retries.
        bindings.setEscapeActive(true);
        QVERIFY(!bindings.escapeHotKey());
        other.stop();
        // Passing true again is not a repeat without effect: as nothing is held after the refusal,
        // it tries once more.
        bindings.setEscapeActive(true);
        QVERIFY(bindings.escapeHotKey());
    }

    // Every key of the table is found on the keyboard and read back as itself.
    void keyboardRoundTrip_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("label");
        const QList<std::pair<quint32, QString>> keys{
            {0, "A"},  {11, "B"},  {8, "C"},  {2, "D"},  {14, "E"},  {3, "F"},  {5, "G"},  {4, "H"},  {34, "I"},
            {38, "J"}, {40, "K"},  {37, "L"}, {46, "M"}, {45, "N"},  {31, "O"}, {35, "P"}, {12, "Q"}, {15, "R"},
            {1, "S"},  {17, "T"},  {32, "U"}, {9, "V"},  {13, "W"},  {7, "X"},  {16, "Y"}, {6, "Z"},  {18, "1"},
            {19, "2"}, {20, "3"},  {21, "4"}, {23, "5"}, {22, "6"},  {26, "7"}, {28, "8"}, {25, "9"}, {29, "0"},
            {27, "-"}, {24, "="},  {33, "["}, {30, "]"}, {41, ";"},  {39, "'"}, {50, "`"}, {42, "\\"},
            {43, ","}, {47, "."},  {44, "/"}, {10, "<"}, {49, "espace"}, {36, "↩"}, {48, "⇥"}, {51, "⌫"},
            {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"}, {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"},
            {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
        };
        for (const auto &[code, label] : keys)
            QTest::addRow("%u %s", code, qPrintable(label)) << code << label;
        // Escape has a key code but no label, so the row expects the empty text that value_or()
        // supplies below.
        QTest::newRow("53 escape") << keyEscape << QString();
    }
    void keyboardRoundTrip()
    {
        QFETCH(quint32, keyCode);
        QFETCH(QString, label);
        const auto keyboard = KeyTranslation::XKeyboard::open();
        QVERIFY(keyboard);
        // A key code may sit on several X keycodes, and each of them has to read back as the same
        // code.
        const QList<std::uint8_t> keycodes = keyboard->keycodes(keyCode);
        QVERIFY(!keycodes.isEmpty());
        for (const std::uint8_t keycode : keycodes) {
            // State 0 means no modifiers, so a letter arrives in lower case and Shortcut::label()
            // gives the capital: "k" becomes "K".
            const KeyTranslation::KeyPress press = keyboard->keyPress(keycode, 0);
            QCOMPARE(press.keyCode, std::optional(keyCode));
            QCOMPARE(Shortcut::label(keyCode, press.characters).value_or(QString()), label);
        }
    }

    void modifiersOfAKeyEvent()
    {
        const auto keyboard = KeyTranslation::XKeyboard::open();
        QVERIFY(keyboard);
        // value(0) answers 0 for an empty list instead of reading past its end, and the comparison
        // below then fails.
        const std::uint8_t k = keyboard->keycodes(keyK).value(0);
        // Alt, Super, Control, Shift; CapsLock and NumLock are not carried over.
        const quint16 state = XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT |
                              XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
        const KeyTranslation::KeyPress press = keyboard->keyPress(k, state);
        QCOMPARE(press.keyCode, std::optional(keyK));
        QCOMPARE(press.modifiers, Modifier::option | Modifier::command | Modifier::control | Modifier::shift);
        // Shift and Control are set in the state, yet the character is the plain "k": the
        // modifiers are reported apart and do not alter it.
        QCOMPARE(press.characters, std::optional(QStringLiteral("k")));
        // The free function takes no keyboard argument and must still agree with the opened one.
        QCOMPARE(KeyTranslation::keyPress(k, XCB_MOD_MASK_1), (KeyTranslation::KeyPress{keyK, Modifier::option, "k"}));
    }

    // Character keys stay where they are and take the layout's characters;
    // a hot key grabbed under a layout answers to that layout's key.
    void otherLayouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        // The codes name positions. Code 12 is Q in the table above but carries A on AZERTY, 19 is
        // the 2 key and carries é, 16 is Y and carries Z on QWERTZ, and 33 is [ and carries ü.
        QTest::newRow("AZERTY A") << "fr" << keyQ << "A" << "ctrl+a";
        QTest::newRow("AZERTY é") << "fr" << 19u << "É" << "ctrl+eacute";
        QTest::newRow("QWERTZ Z") << "de" << 16u << "Z" << "ctrl+z";
        QTest::newRow("QWERTZ ü") << "de" << 33u << "Ü" << "ctrl+udiaeresis";
    }
    void otherLayouts()
    {
        QFETCH(QString, layout);
        QFETCH(quint32, keyCode);
        QFETCH(QString, label);
        QFETCH(QString, typed);
        // Set before the switch, so cleanup() restores the layout even if the switch or a later
        // check fails.
        m_layoutChanged = true;
        QVERIFY(setLayout(layout));
        // Opened after the switch, so that it reads the new keyboard map.
        const auto keyboard = KeyTranslation::XKeyboard::open();
        QVERIFY(keyboard);
        const QList<std::uint8_t> keycodes = keyboard->keycodes(keyCode);
        QCOMPARE(keycodes.size(), 1);
        const KeyTranslation::KeyPress press = keyboard->keyPress(keycodes[0], 0);
        QCOMPARE(press.keyCode, std::optional(keyCode));
        QCOMPARE(Shortcut::label(keyCode, press.characters), std::optional(label));

        int presses = 0;
        // Created by position but pressed by symbol: xdotool looks up the key that carries the
        // named symbol in the current layout, and this must be the key that was grabbed.
        auto hotKey = HotKey::create(keyCode, Modifier::control, [&] { ++presses; });
        QVERIFY(hotKey);
        QVERIFY(xdotool({"key", typed}));
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitLimit);
    }
};

QTEST_MAIN(TestHotKey)
#include "tst_hotkey.moc"
