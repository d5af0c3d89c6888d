#pragma once

#include "async/Sleep.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace Tessary {

// The window a text is delivered to: the top-level that had the keyboard when
// the session began, as the desktop names it.
struct DeliveryTarget {
    quint64 window = 0; // the X11 top-level window; 0 where the desktop hides it (Wayland)
    QString instance;   // WM_CLASS, both parts ("xterm", "XTerm")
    QString windowClass;
    bool ours = false; // one of Tessary's own windows
};

// The synthetic keys that paste: the only input ever sent.
enum class PasteKeys {
    controlV,      // Ctrl+V: most applications
    controlShiftV, // Ctrl+Maj+V: terminal emulators
    shiftInsert,   // Maj+Inser from the PRIMARY selection: xterm and its kin
};

// What became of the paste keys handed to the key sender.
enum class KeysSent {
    sent,
    focusMoved, // the target no longer had the keyboard when they would have gone: none went
    failed,     // they could not be sent
};

// Why a delivery sent nothing.
enum class DeliverySkip {
    switchedOff,   // the preference is off
    noWindow,      // no window was remembered
    ownWindow,     // the remembered window is Tessary's
    noKeyboard,    // neither XTest nor the remote-desktop portal is available
    clipboardLost, // the clipboard is not (or no longer) ours with the text
    focusMoved,    // the remembered window did not get the keyboard back
    keysHeld,      // a modifier was still held after the wait
    cancelled,     // the session moved on (cancel, task, new session)
    sendFailed,    // the keys could not be sent
};

struct DeliveryOutcome {
    std::optional<DeliverySkip> skipped; // absent: the paste keys were sent
    bool pasted() const { return !skipped; }
};

// Puts a text that is already on the clipboard into the window the user was
// typing in, by sending the paste combination once (never the text key by
// key), and only when it is safe: Tessary owns the clipboard with that very
// text, the remembered window has the keyboard again and no modifier is held
// (a push-to-talk key may still be down; the wait is bounded). Which keys
// paste depends on the window's WM_CLASS. A text pasted into the window that
// received the previous paste is set apart from it (see separator()): the
// clipboard then holds it with its separator. Each reason for sending nothing
// is written to the log. The desktop's side (clipboard, focus, keyboard
// state, the key sender) is handed in. Main thread only; one object serves
// the whole process.
class ActiveWindowDelivery {
public:
    struct Desktop {
        // The preference, read at each delivery.
        std::function<bool()> enabled;
        // Whether keys can be sent at all on this desktop.
        std::function<bool()> canSend;
        // Optional: readies the key sender before anything is waited for (a
        // portal's session, whose first opening asks the user); false when
        // it cannot send.
        std::function<QCoro::Task<bool>()> prepare;
        // Tessary owns the clipboard and it holds exactly this text; with
        // `primary`, the PRIMARY selection too.
        std::function<bool(const QString &text, bool primary)> ownsClipboard;
        // Also offers the text as the PRIMARY selection (xterm pastes it).
        std::function<void(const QString &text)> setPrimary;
        // Puts the text on the clipboard in place of what is there.
        std::function<void(const QString &text)> copy;
        // Optional: tags the window a text was just pasted into with `mark`,
        // and reads a window's tag back (0: none). Window numbers are reused
        // once a window is gone; a tag goes with its window. Without them,
        // only the numbers are compared.
        std::function<void(const DeliveryTarget &target, quint32 mark)> markPasted;
        std::function<quint32(const DeliveryTarget &target)> pasteMark;
        // Whether `target` holds the keyboard now.
        std::function<bool(const DeliveryTarget &target)> hasFocus;
        // Whether a modifier key (Ctrl, Maj, Alt, Super, AltGr) is down.
        std::function<bool()> modifiersHeld;
        // Sends the combination to `target`, checking in the same breath
        // that it still holds the keyboard: as one step where the desktop
        // allows it (X11: the server grabbed while the focus is read and the
        // keys go), so that a focus changed meanwhile never gets them.
        std::function<QCoro::Task<KeysSent>(PasteKeys, DeliveryTarget target)> send;
        std::function<void(const QString &reason)> log;
        SleepFunction sleep;
    };

    static constexpr std::chrono::milliseconds pollInterval{10};
    // How long the clipboard, the focus and the held keys are each waited for.
    static constexpr std::chrono::milliseconds clipboardWait{1000};
    static constexpr std::chrono::milliseconds focusWait{1000};
    static constexpr std::chrono::milliseconds keysWait{1000};

    explicit ActiveWindowDelivery(Desktop desktop);

    bool enabled() const { return m_desktop.enabled && m_desktop.enabled(); }

    // Pastes `text` (already put on the clipboard) into `target`. Stopping
    // `stop` before the keys go out sends nothing.
    QCoro::Task<DeliveryOutcome> deliver(QString text, std::optional<DeliveryTarget> target, std::stop_token stop);

    // The combination that pastes in a window of this WM_CLASS.
    static PasteKeys pasteKeys(const QString &instance, const QString &windowClass);
    // The log line of a skipped delivery.
    static QString reason(DeliverySkip skip);
    // What goes before `text` pasted right after `previous` in the same
    // window: a space between two runs of sentences, a line break after a
    // text of several lines (it ended a paragraph, the next begins one);
    // nothing where `previous` left the caret after a space or at the start
    // of a line, or where `text` begins with one itself.
    static QString separator(const QString &previous, const QString &text);

private:
    // Readies the key sender; why not, when it cannot send now.
    QCoro::Task<std::optional<DeliverySkip>> readyKeys(std::stop_token stop);
    QCoro::Task<bool> waitFor(std::function<bool()> condition, std::chrono::milliseconds limit, std::stop_token stop);
    DeliveryOutcome skip(DeliverySkip why);

    Desktop m_desktop;
    // The latest text pasted, and the window it went to.
    struct Paste {
        quint64 window = 0;
        QString text;
        quint32 mark = 0;
    };
    std::optional<Paste> m_lastPaste;
    quint32 m_pastes = 0;
};

} // namespace Tessary
