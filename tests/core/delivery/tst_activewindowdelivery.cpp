#include "CoroutineTest.h"
#include "FakeSleep.h"

#include "delivery/ActiveWindowDelivery.h"

#include <QCoroTimer>
#include <QHash>
#include <QTest>

using namespace Tessary;
using namespace std::chrono_literals;

// The test tables store these types in columns and QFETCH reads them back, which needs them known
// to the meta-type system.
Q_DECLARE_METATYPE(Tessary::PasteKeys)
Q_DECLARE_METATYPE(std::optional<Tessary::DeliverySkip>)

namespace {

// Lies below every clock time, so no moment of the test equals it. As a start it means that the
// state does not come about; as an end, that it does not stop.
constexpr int never = -1;

// A desktop whose clipboard, focus and modifier keys change at given moments
// of a fake clock; it records each paste sent and what held at that moment.
struct FakeDesktop {
    TessaryTest::FakeSleep clock;
    bool enabled = true;
    bool canSend = true;
    bool sendWorks = true;
    // The key sender finds the keyboard elsewhere as it is about to send.
    bool focusLostAtSend = false;
    // From when (ms; `never`) the clipboard is ours with the text, until
    // when (`never`: for good); from when the target has the keyboard; from
    // when no modifier is held.
    int ownedFrom = 0;
    // The end is exclusive: with 0 and 100 the clipboard is ours at 99 ms and lost at 100 ms.
    int ownedUntil = never;
    int focusFrom = 0;
    int releasedFrom = 0;
    QString primary;
    // With a preparation (a portal's session): how long it takes, and its answer.
    std::optional<std::pair<int, bool>> preparation;
    // Set when the wait in the preparation is over, before its answer is returned, so a test can
    // tell a preparation in progress from a finished one.
    bool prepared = false;
    // The waits on the event loop's clock instead of the fake one.
    bool realTime = false;
    QList<PasteKeys> sent;
    int sentAt = never;
    // Taken inside the send function, since clipboard, focus and keys may have changed again by
    // the time the test looks.
    bool safeWhenSent = false;
    QStringList logs;

    int now() const { return int(clock.now().count()); }
    // Half-open interval: within(60, 60) holds, within(100, 0, 100) does not. A start of never
    // must be refused explicitly, because every time is later than -1.
    static bool within(int now, int from, int until = never)
    {
        return from != never && now >= from && (until == never || now < until);
    }
    // With primaryToo the PRIMARY selection must hold the text as well. It gets there only through
    // setPrimary, so a delivery that forgot to set it would never see the clipboard as ready for
    // Shift+Insert.
    bool owned(bool primaryToo) const
    {
        return within(now(), ownedFrom, ownedUntil) && (!primaryToo || primary == QStringLiteral("le texte"));
    }
    bool focused() const { return within(now(), focusFrom); }
    bool released() const { return within(now(), releasedFrom); }

    ActiveWindowDelivery make()
    {
        ActiveWindowDelivery::Desktop desktop;
        desktop.enabled = [this] { return enabled; };
        desktop.canSend = [this] { return canSend; };
        desktop.ownsClipboard = [this](const QString &text, bool primaryToo) {
            return text == QStringLiteral("le texte") && owned(primaryToo);
        };
        desktop.setPrimary = [this](const QString &text) { primary = text; };
        desktop.hasFocus = [this](const DeliveryTarget &target) { return target.window == 42 && focused(); };
        desktop.modifiersHeld = [this] { return !released(); };
        desktop.send = [this](PasteKeys keys, DeliveryTarget target) -> QCoro::Task<KeysSent> {
            if (focusLostAtSend || target.window != 42)
                co_return KeysSent::focusMoved;
            sent << keys;
            sentAt = now();
            safeWhenSent = owned(keys == PasteKeys::shiftInsert) && focused() && released();
            co_return sendWorks ? KeysSent::sent : KeysSent::failed;
        };
        if (preparation) {
            desktop.prepare = [this]() -> QCoro::Task<bool> {
                // Real time: the user deciding in the desktop's dialog.
                const std::chrono::milliseconds duration(preparation->first);
                co_await QCoro::sleepFor(duration);
                prepared = true;
                co_return preparation->second;
            };
        }
        desktop.log = [this](const QString &reason) { logs << reason; };
        desktop.sleep = realTime ? SleepFunction(&sleepFor) : clock.function();
        return ActiveWindowDelivery(std::move(desktop));
    }
};

} // namespace

// When a delivery sends its one paste combination, and why it sends none:
// the clipboard, focus and modifier keys of a fake desktop change on a fake
// clock while the delivery waits.
class ActiveWindowDeliveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pasteKeysByWindowClass_data();
    void pasteKeysByWindowClass();
    void delivery_data();
    void delivery();
    void keySenderIsReadiedFirst_data();
    void keySenderIsReadiedFirst();
    void focusMovedAsTheKeysGoSendsNothing();
    void separator_data();
    void separator();
    void followingPasteIsSetApart();
};

void ActiveWindowDeliveryTest::pasteKeysByWindowClass_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<PasteKeys>("keys");
    QTest::newRow("a text editor") << "gedit" << "Gedit" << PasteKeys::controlV;
    QTest::newRow("a browser") << "Navigator" << "firefox" << PasteKeys::controlV;
    QTest::newRow("Tk") << "wish" << "Tk" << PasteKeys::controlV;
    QTest::newRow("no WM_CLASS") << "" << "" << PasteKeys::controlV;
    // These terminals get Shift+Insert, which pastes from the PRIMARY selection, so for them the
    // text has to be placed there too.
    QTest::newRow("xterm") << "xterm" << "XTerm" << PasteKeys::shiftInsert;
    QTest::newRow("uxterm") << "uxterm" << "UXTerm" << PasteKeys::shiftInsert;
    QTest::newRow("urxvt") << "urxvt" << "URxvt" << PasteKeys::shiftInsert;
    QTest::newRow("GNOME Terminal") << "gnome-terminal-server" << "Gnome-terminal" << PasteKeys::controlShiftV;
    QTest::newRow("Konsole") << "konsole" << "konsole" << PasteKeys::controlShiftV;
    QTest::newRow("Xfce Terminal") << "xfce4-terminal" << "Xfce4-terminal" << PasteKeys::controlShiftV;
    QTest::newRow("Tilix") << "tilix" << "Tilix" << PasteKeys::controlShiftV;
    QTest::newRow("Terminator") << "terminator" << "Terminator" << PasteKeys::controlShiftV;
    QTest::newRow("Alacritty") << "Alacritty" << "Alacritty" << PasteKeys::controlShiftV;
    QTest::newRow("kitty") << "kitty" << "kitty" << PasteKeys::controlShiftV;
    QTest::newRow("WezTerm") << "org.wezfurlong.wezterm" << "org.wezfurlong.wezterm" << PasteKeys::controlShiftV;
    QTest::newRow("foot") << "foot" << "foot" << PasteKeys::controlShiftV;
    QTest::newRow("st") << "st-256color" << "St" << PasteKeys::controlShiftV;
    // The instance begins with "st" and contains "term", yet gets the ordinary combination: a name
    // that resembles a terminal's only in part must not match.
    QTest::newRow("an editor named like a terminal in part") << "stterm-notes" << "Notes" << PasteKeys::controlV;
}

void ActiveWindowDeliveryTest::pasteKeysByWindowClass()
{
    QFETCH(QString, instance);
    QFETCH(QString, windowClass);
    QFETCH(PasteKeys, keys);
    QCOMPARE(ActiveWindowDelivery::pasteKeys(instance, windowClass), keys);
}

// The rows vary the conditions of "everything ready", mostly one at a time, so the expected skip
// names the condition that was broken.
void ActiveWindowDeliveryTest::delivery_data()
{
    QTest::addColumn<QString>("target"); // "none", "ours", "editor", "terminal", "xterm"
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("canSend");
    QTest::addColumn<int>("ownedFrom");
    QTest::addColumn<int>("ownedUntil");
    QTest::addColumn<int>("focusFrom");
    QTest::addColumn<int>("releasedFrom");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("sendWorks");
    QTest::addColumn<std::optional<DeliverySkip>>("skipped");
    QTest::addColumn<int>("sentNoEarlierThan");

    // An empty optional stands for no skip, that is, the keys went out.
    const std::optional<DeliverySkip> pasted;
    // name: target, on, XTest, owned from/until, focus, released, cancel, send works → outcome, earliest paste
    QTest::newRow("everything ready") << "editor" << true << true << 0 << never << 0 << 0 << never << true << pasted << 0;
    QTest::newRow("switched off") << "editor" << false << true << 0 << never << 0 << 0 << never << true
                                  << std::optional(DeliverySkip::switchedOff) << never;
    QTest::newRow("no window remembered") << "none" << true << true << 0 << never << 0 << 0 << never << true
                                          << std::optional(DeliverySkip::noWindow) << never;
    QTest::newRow("Tessary's own window") << "ours" << true << true << 0 << never << 0 << 0 << never << true
                                          << std::optional(DeliverySkip::ownWindow) << never;
    QTest::newRow("no way to send keys") << "editor" << true << false << 0 << never << 0 << 0 << never << true
                                         << std::optional(DeliverySkip::noKeyboard) << never;
    // The old clipboard is never pasted: the paste waits for ownership.
    QTest::newRow("clipboard ours a little later") << "editor" << true << true << 60 << never << 0 << 0 << never
                                                   << true << pasted << 60;
    QTest::newRow("clipboard never ours") << "editor" << true << true << never << never << 0 << 0 << never << true
                                          << std::optional(DeliverySkip::clipboardLost) << never;
    // The clipboard is ours from 0 to 100 ms and the focus returns at 200 ms. Checking ownership
    // once at the start would paste foreign content, so it has to be checked again after the wait
    // for the focus.
    QTest::newRow("clipboard taken while the focus comes back")
        << "editor" << true << true << 0 << 100 << 200 << 0 << never << true
        << std::optional(DeliverySkip::clipboardLost) << never;
    QTest::newRow("focus back after 150 ms") << "editor" << true << true << 0 << never << 150 << 0 << never << true
                                             << pasted << 150;
    QTest::newRow("focus never back") << "editor" << true << true << 0 << never << never << 0 << never << true
                                      << std::optional(DeliverySkip::focusMoved) << never;
    QTest::newRow("Ctrl released after 400 ms") << "editor" << true << true << 0 << never << 0 << 400 << never
                                                << true << pasted << 400;
    // The limit lies somewhere between this row and the one above: 400 ms is still waited for,
    // 1500 ms is not.
    QTest::newRow("Ctrl held over a second") << "editor" << true << true << 0 << never << 0 << 1500 << never << true
                                             << std::optional(DeliverySkip::keysHeld) << never;
    // The stop comes at 100 ms, during the wait for a focus that would return at 300 ms, so it has
    // to interrupt the wait and not just be checked at the start.
    QTest::newRow("cancelled while waiting") << "editor" << true << true << 0 << never << 300 << 0 << 100 << true
                                             << std::optional(DeliverySkip::cancelled) << never;
    // The last column is 0 and not never: the keys were tried, and only the answer was bad.
    QTest::newRow("keys refused") << "editor" << true << true << 0 << never << 0 << 0 << never << false
                                  << std::optional(DeliverySkip::sendFailed) << 0;
    QTest::newRow("a terminal") << "terminal" << true << true << 0 << never << 0 << 0 << never << true << pasted << 0;
    QTest::newRow("xterm, from PRIMARY") << "xterm" << true << true << 0 << never << 0 << 0 << never << true << pasted
                                         << 0;
}

void ActiveWindowDeliveryTest::delivery()
{
    QFETCH(QString, target);
    QFETCH(bool, enabled);
    QFETCH(bool, canSend);
    QFETCH(int, ownedFrom);
    QFETCH(int, ownedUntil);
    QFETCH(int, focusFrom);
    QFETCH(int, releasedFrom);
    QFETCH(int, cancelAt);
    QFETCH(bool, sendWorks);
    QFETCH(std::optional<DeliverySkip>, skipped);
    QFETCH(int, sentNoEarlierThan);

    FakeDesktop desktop;
    desktop.enabled = enabled;
    desktop.canSend = canSend;
    desktop.ownedFrom = ownedFrom;
    desktop.ownedUntil = ownedUntil;
    desktop.focusFrom = focusFrom;
    desktop.releasedFrom = releasedFrom;
    desktop.sendWorks = sendWorks;
    ActiveWindowDelivery delivery = desktop.make();

    // Stays empty for "none", the case in which no window was remembered.
    std::optional<DeliveryTarget> window;
    if (target == "ours")
        window = DeliveryTarget{0, {}, {}, true};
    else if (target == "editor")
        window = DeliveryTarget{42, "gedit", "Gedit", false};
    else if (target == "terminal")
        window = DeliveryTarget{42, "gnome-terminal-server", "Gnome-terminal", false};
    else if (target == "xterm")
        window = DeliveryTarget{42, "xterm", "XTerm", false};

    std::stop_source stop;
    std::optional<DeliveryOutcome> outcome;
    // The lambda is a coroutine and reaches the locals through its closure, so it needs a name and
    // must live as long as the task. Passing a temporary lambda would leave the coroutine with
    // dangling captures after its first suspension.
    auto run = [&]() -> QCoro::Task<void> {
        outcome = co_await delivery.deliver(QStringLiteral("le texte"), window, stop.get_token());
    };
    auto task = run();
    // Ends at the first outcome; the cap of 5000 ms of fake time turns a delivery that never
    // settles into a failure instead of a hang. A cancelAt of never equals no ms, so no stop is
    // requested, and otherwise the stop comes before the clock moves on.
    for (int ms = 0; !outcome && ms < 5000; ms += 10) {
        if (ms == cancelAt)
            stop.request_stop();
        desktop.clock.advance(10ms);
    }
    QVERIFY(outcome);
    QCOMPARE(outcome->skipped, skipped);

    if (sentNoEarlierThan == never) {
        QVERIFY(desktop.sent.isEmpty());
    } else {
        // One combination, sent once everything held, never earlier.
        QCOMPARE(desktop.sent.size(), 1);
        QVERIFY(desktop.safeWhenSent);
        // Only a lower bound is checked, since the delivery may notice a change somewhat after it
        // happened.
        QVERIFY2(desktop.sentAt >= sentNoEarlierThan, qPrintable(QString::number(desktop.sentAt)));
        const PasteKeys expected = target == "xterm"      ? PasteKeys::shiftInsert
                                   : target == "terminal" ? PasteKeys::controlShiftV
                                                          : PasteKeys::controlV;
        QCOMPARE(desktop.sent.first(), expected);
    }
    // PRIMARY is what the user last selected, so the targets that paste from the clipboard must
    // leave it untouched, also when the delivery is skipped.
    QCOMPARE(desktop.primary.isEmpty(), target != "xterm");

    // Every skip but the switch is explained in the log, in French.
    if (skipped && *skipped != DeliverySkip::switchedOff)
        QCOMPARE(desktop.logs, QStringList{ActiveWindowDelivery::reason(*skipped)});
    else
        QVERIFY(desktop.logs.isEmpty());
}

void ActiveWindowDeliveryTest::keySenderIsReadiedFirst_data()
{
    // The portal's session may wait for the user's consent: nothing is
    // checked before it is open, and a session that moved on meanwhile sends nothing.
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<std::optional<DeliverySkip>>("skipped");
    QTest::newRow("opened after 200 ms") << true << never << std::optional<DeliverySkip>();
    QTest::newRow("refused") << false << never << std::optional(DeliverySkip::noKeyboard);
    // The preparation itself would succeed here, so the stop request has to win over a session
    // that did open.
    QTest::newRow("cancelled while the user decides") << true << 0 << std::optional(DeliverySkip::cancelled);
}

void ActiveWindowDeliveryTest::keySenderIsReadiedFirst()
{
    QFETCH(bool, opens);
    QFETCH(int, cancelAt);
    QFETCH(std::optional<DeliverySkip>, skipped);
    FakeDesktop desktop;
    desktop.preparation = std::pair(200, opens);
    // The fake clock is not advanced in this test, so ownedFrom works as a plain switch: never
    // means not ours, 0 means ours from now on.
    desktop.realTime = true;
    // Nothing is waited for before the sender is ready: the clipboard is
    // not even ours yet.
    desktop.ownedFrom = never;
    ActiveWindowDelivery delivery = desktop.make();
    std::stop_source stop;
    std::optional<DeliveryOutcome> outcome;
    // Named before the co_await: GCC 12 mishandles temporaries inside one.
    const std::optional<DeliveryTarget> editor = DeliveryTarget{42, "gedit", "Gedit", false};
    auto run = [&]() -> QCoro::Task<void> {
        outcome = co_await delivery.deliver(QStringLiteral("le texte"), editor, stop.get_token());
    };
    auto task = run();
    // Requested after run() has started the delivery, so the stop arrives while the preparation is
    // under way. The next check expects no outcome yet, even in this row.
    if (cancelAt == 0)
        stop.request_stop();
    QVERIFY(!outcome);
    // Spins the event loop until the preparation is over. The delivery may by then already be
    // asking for the clipboard; it sees the change below because the function reads the field at
    // each call.
    QTRY_VERIFY(desktop.prepared);
    desktop.ownedFrom = 0;
    QTRY_VERIFY(outcome);
    QCOMPARE(outcome->skipped, skipped);
    QCOMPARE(desktop.sent.size(), skipped ? 0 : 1);
}

// The key sender's own last check decides: the keyboard moved in the
// instant between the delivery's checks and the keys is a skip, logged.
void ActiveWindowDeliveryTest::focusMovedAsTheKeysGoSendsNothing()
{
    FakeDesktop desktop;
    desktop.focusLostAtSend = true;
    ActiveWindowDelivery delivery = desktop.make();
    const std::optional<DeliveryTarget> editor = DeliveryTarget{42, "gedit", "Gedit", false};
    const DeliveryOutcome outcome =
        TessaryTest::runCoroutine(delivery.deliver(QStringLiteral("le texte"), editor, std::stop_token()));
    QCOMPARE(outcome.skipped, std::optional(DeliverySkip::focusMoved));
    QVERIFY(desktop.sent.isEmpty());
    QCOMPARE(desktop.logs, QStringList{ActiveWindowDelivery::reason(DeliverySkip::focusMoved)});
}

void ActiveWindowDeliveryTest::separator_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::newRow("two sentences") << "…young man." << "Even at that…" << " ";
    QTest::newRow("within a sentence") << "Il faut" << "appeler Dupont." << " ";
    QTest::newRow("after a text of paragraphs") << "Bonjour,\nVoici le point." << "Merci." << "\n";
    QTest::newRow("previous ended its line") << "Première ligne.\n" << "Seconde." << "";
    QTest::newRow("previous ended with a space") << "Bonjour " << "à tous." << "";
    QTest::newRow("text begins with a line break") << "Fin." << "\nSuite." << "";
    QTest::newRow("nothing before") << "" << "Premier." << "";
    QTest::newRow("nothing to paste") << "Fin." << "" << "";
}

void ActiveWindowDeliveryTest::separator()
{
    QFETCH(QString, previous);
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QCOMPARE(ActiveWindowDelivery::separator(previous, text), separator);
}

// Pasted right after another into the same window, a dictation comes with its
// separator on the clipboard; into another window, after a paste elsewhere,
// into a new window given the number of a closed one, or when something else
// was copied meanwhile, as it is; a paste that does not go out leaves the
// clipboard as it was.
void ActiveWindowDeliveryTest::followingPasteIsSetApart()
{
    QString clipboard;
    QStringList pasted; // the clipboard at each paste
    bool sendWorks = true;
    ActiveWindowDelivery::Desktop desktop;
    desktop.enabled = [] { return true; };
    desktop.canSend = [] { return true; };
    desktop.ownsClipboard = [&](const QString &text, bool) { return clipboard == text; };
    desktop.copy = [&](const QString &text) { clipboard = text; };
    QHash<quint64, quint32> marks; // the windows' tags
    desktop.markPasted = [&](const DeliveryTarget &target, quint32 mark) { marks[target.window] = mark; };
    desktop.pasteMark = [&](const DeliveryTarget &target) { return marks.value(target.window); };
    desktop.hasFocus = [](const DeliveryTarget &) { return true; };
    desktop.modifiersHeld = [] { return false; };
    desktop.send = [&](PasteKeys, DeliveryTarget) -> QCoro::Task<KeysSent> {
        if (sendWorks)
            pasted << clipboard;
        co_return sendWorks ? KeysSent::sent : KeysSent::failed;
    };
    desktop.sleep = &sleepFor; // only the lost clipboard waits, a second
    ActiveWindowDelivery delivery(std::move(desktop));
    const auto deliver = [&](const QString &text, quint64 window) {
        clipboard = text; // as the session copies it
        return TessaryTest::runCoroutine(
            delivery.deliver(text, DeliveryTarget{window, "tk-editor", "Tk-editor", false}, {}));
    };

    QVERIFY(deliver("Premier.", 42).pasted());
    QVERIFY(deliver("Deuxième.", 42).pasted());
    QVERIFY(deliver("Ailleurs.", 7).pasted());
    QVERIFY(deliver("Retour.", 42).pasted());
    QVERIFY(deliver("Suite.", 42).pasted());
    marks.remove(42); // closed; a new window gets its number
    QVERIFY(deliver("Nouvelle fenêtre.", 42).pasted());
    QCOMPARE(pasted,
             (QStringList{"Premier.", " Deuxième.", "Ailleurs.", "Retour.", " Suite.", "Nouvelle fenêtre."}));

    sendWorks = false;
    QCOMPARE(deliver("Raté.", 42).skipped, std::optional(DeliverySkip::sendFailed));
    QCOMPARE(clipboard, QStringLiteral("Raté."));
    sendWorks = true;

    // The user copied something else: it stays, and nothing is pasted.
    clipboard = QStringLiteral("copié ailleurs");
    const DeliveryOutcome other = TessaryTest::runCoroutine(
        delivery.deliver(QStringLiteral("Encore."), DeliveryTarget{42, "tk-editor", "Tk-editor", false}, {}));
    QCOMPARE(other.skipped, std::optional(DeliverySkip::clipboardLost));
    QCOMPARE(clipboard, QStringLiteral("copié ailleurs"));
}

QTEST_GUILESS_MAIN(ActiveWindowDeliveryTest)
#include "tst_activewindowdelivery.moc"
