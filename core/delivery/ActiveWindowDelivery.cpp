/*
 * Pastes a dictated text into the window chosen as target by sending it a paste shortcut, with the
 * clipboard, focus and keyboard reached through the functions held in Desktop. A delivery first
 * rules out targets it cannot serve, picks the shortcut from the window's class names, and may put
 * a separator before the text when it follows an earlier paste. It then waits for clipboard, focus
 * and modifier keys, checks them again and sends. Every refusal goes through skip, which logs the
 * reason and returns it as the outcome. The last successful paste is remembered between calls, to
 * recognise a follow-up in the same window.
 */
#include "delivery/ActiveWindowDelivery.h"
#include "support/Trace.h"

#include <QSet>

namespace Tessary {

namespace {

// Terminal emulators by either part of their WM_CLASS (compared in lower
// case). A terminal sees Ctrl+V as a control character, so it pastes with
// Ctrl+Maj+V; xterm and the rxvt family paste the PRIMARY selection with
// Maj+Inser.
const QSet<QString> &primaryTerminals()
{
    // Entries must be in lower case: pasteKeys lowers the window's names before looking them up,
    // so a capital here would never match.
    static const QSet<QString> names{QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("lxterm"),
                                     QStringLiteral("urxvt"), QStringLiteral("rxvt"),   QStringLiteral("urxvt-unicode")};
    return names;
}

const QSet<QString> &clipboardTerminals()
{
    static const QSet<QString> names{
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"), QStringLiteral("org.gnome.terminal"),
        QStringLiteral("org.gnome.console"), QStringLiteral("kgx"), QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"), QStringLiteral("terminator"), QStringLiteral("alacritty"),
        QStringLiteral("kitty"), QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"), QStringLiteral("footclient"), QStringLiteral("st"), QStringLiteral("st-256color"),
        QStringLiteral("lxterminal"), QStringLiteral("mate-terminal"), QStringLiteral("qterminal"),
        QStringLiteral("terminology"), QStringLiteral("sakura"), QStringLiteral("guake"), QStringLiteral("tilda"),
        QStringLiteral("yakuake"), QStringLiteral("deepin-terminal"), QStringLiteral("cool-retro-term"),
        QStringLiteral("ptyxis"), QStringLiteral("org.gnome.ptyxis")};
    return names;
}

} // namespace

ActiveWindowDelivery::ActiveWindowDelivery(Desktop desktop) : m_desktop(std::move(desktop)) {}

// A match on either name is enough, and the PRIMARY family is tested first, so it wins if the two
// names fall in different sets. A class of "XTerm" becomes "xterm" and gives shiftInsert; a name
// in neither set gets plain Ctrl+V.
PasteKeys ActiveWindowDelivery::pasteKeys(const QString &instance, const QString &windowClass)
{
    const QString a = instance.toLower();
    const QString b = windowClass.toLower();
    if (primaryTerminals().contains(a) || primaryTerminals().contains(b))
        return PasteKeys::shiftInsert;
    if (clipboardTerminals().contains(a) || clipboardTerminals().contains(b))
        return PasteKeys::controlShiftV;
    return PasteKeys::controlV;
}

QString ActiveWindowDelivery::reason(DeliverySkip skip)
{
    switch (skip) {
    case DeliverySkip::switchedOff: return QStringLiteral("collage désactivé");
    case DeliverySkip::noWindow: return QStringLiteral("texte non collé : aucune fenêtre active au début de la dictée");
    case DeliverySkip::ownWindow: return QStringLiteral("texte non collé : la fenêtre active était celle de Tessary");
    case DeliverySkip::noKeyboard:
        return QStringLiteral("texte non collé : ni XTest ni le portail RemoteDesktop ne sont disponibles");
    case DeliverySkip::clipboardLost:
        return QStringLiteral("texte non collé : le presse-papiers ne contient pas (ou plus) le texte dicté");
    case DeliverySkip::focusMoved:
        return QStringLiteral("texte non collé : le clavier est passé à une autre fenêtre");
    case DeliverySkip::keysHeld:
        return QStringLiteral("texte non collé : une touche de modification est restée enfoncée plus d’une seconde");
    case DeliverySkip::cancelled: return QStringLiteral("texte non collé : la dictée a été annulée ou a changé");
    case DeliverySkip::sendFailed: return QStringLiteral("texte non collé : les touches n’ont pas pu être envoyées");
    }
    return {};
}

// Returns what to put between two pastes, or nothing when either is empty or white space already
// stands at the joint. A line break anywhere in the previous text selects a line break: "a\nb"
// then "c" gives "\n", while "a" then "c" gives a space.
QString ActiveWindowDelivery::separator(const QString &previous, const QString &text)
{
    if (previous.isEmpty() || text.isEmpty() || previous.back().isSpace() || text.front().isSpace())
        return {};
    return previous.contains(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral(" ");
}

DeliveryOutcome ActiveWindowDelivery::skip(DeliverySkip why)
{
    qCDebug(Trace::delivery) << "skipped:" << reason(why);
    // A delivery the user switched off is not worth a line.
    if (why != DeliverySkip::switchedOff && m_desktop.log)
        m_desktop.log(reason(why));
    return DeliveryOutcome{why};
}

// Returns false both on timeout and on stop, so callers look at the token to tell them apart. The
// condition is tested before the first sleep and again once the limit is reached: with a 20 ms
// interval and a 50 ms limit, at 0, 20, 40 and 60. Time is counted in intervals, not read from a
// clock.
QCoro::Task<bool> ActiveWindowDelivery::waitFor(std::function<bool()> condition, std::chrono::milliseconds limit,
                                                std::stop_token stop)
{
    for (std::chrono::milliseconds waited{0};; waited += pollInterval) {
        if (stop.stop_requested())
            co_return false;
        if (condition())
            co_return true;
        if (waited >= limit)
            co_return false;
        co_await m_desktop.sleep(pollInterval, stop);
    }
}

// A desktop without a prepare function counts as ready. The stop is looked at before the answer,
// so a run cancelled during preparation reports cancelled even if no keyboard was obtained.
QCoro::Task<std::optional<DeliverySkip>> ActiveWindowDelivery::readyKeys(std::stop_token stop)
{
    if (!m_desktop.prepare)
        co_return std::nullopt;
    const bool ready = co_await m_desktop.prepare();
    if (stop.stop_requested())
        co_return DeliverySkip::cancelled;
    if (!ready)
        co_return DeliverySkip::noKeyboard;
    co_return std::nullopt;
}

// Expects the caller to have put the text on the clipboard already: it is copied here only to add
// a separator or to take it off again.
QCoro::Task<DeliveryOutcome> ActiveWindowDelivery::deliver(QString text, std::optional<DeliveryTarget> target,
                                                           std::stop_token stop)
{
    if (!enabled())
        co_return skip(DeliverySkip::switchedOff);
    if (!target)
        co_return skip(DeliverySkip::noWindow);
    if (target->ours)
        co_return skip(DeliverySkip::ownWindow);
    if (!m_desktop.canSend || !m_desktop.canSend())
        co_return skip(DeliverySkip::noKeyboard);

    const DeliveryTarget window = *target;
    const PasteKeys keys = pasteKeys(window.instance, window.windowClass);
    const std::optional<DeliverySkip> unready = co_await readyKeys(stop);
    if (unready)
        co_return skip(*unready);

    // Right after our own paste into the same window, set apart from it;
    // never in place of something else the user copied meanwhile. A window
    // the desktop does not name (0) is never the same one.
    const QString plain = text;
    // The mark tells whether our last paste is still the latest one recorded for that window;
    // without a pasteMark function, the window number alone decides.
    const bool sameWindow = m_lastPaste && window.window != 0 && m_lastPaste->window == window.window
        && (!m_desktop.pasteMark || m_desktop.pasteMark(window) == m_lastPaste->mark);
    if (sameWindow && m_desktop.copy && m_desktop.ownsClipboard(plain, false)) {
        const QString before = separator(m_lastPaste->text, plain);
        if (!before.isEmpty()) {
            text = before + plain;
            m_desktop.copy(text);
        }
    }
    // Nothing pasted: the clipboard holds the dictation as it was said.
    const auto skipped = [&](DeliverySkip why) {
        // Restores the text only while the clipboard still holds our version with the separator,
        // so a copy made by the user meanwhile is left alone.
        if (text != plain && m_desktop.ownsClipboard(text, false))
            m_desktop.copy(plain);
        return skip(why);
    };

    const bool primary = keys == PasteKeys::shiftInsert;
    if (primary && m_desktop.setPrimary)
        m_desktop.setPrimary(text);

    // Each condition is waited for in turn, then all are checked again just
    // before the keys go out: nothing may have changed meanwhile.
    const auto owns = [this, text, primary] { return m_desktop.ownsClipboard(text, primary); };
    // These checks copy the text and window, so they must be created after the separator is
    // settled.
    const auto focused = [this, window] { return m_desktop.hasFocus(window); };
    const auto released = [this] { return !m_desktop.modifiersHeld(); };

    if (!co_await waitFor(owns, clipboardWait, stop))
        co_return skipped(stop.stop_requested() ? DeliverySkip::cancelled : DeliverySkip::clipboardLost);
    if (!co_await waitFor(focused, focusWait, stop))
        co_return skipped(stop.stop_requested() ? DeliverySkip::cancelled : DeliverySkip::focusMoved);
    if (!co_await waitFor(released, keysWait, stop))
        co_return skipped(stop.stop_requested() ? DeliverySkip::cancelled : DeliverySkip::keysHeld);

    // Nothing suspends between these checks and the call to send, so no other work of this
    // thread's event loop can slip in.
    if (stop.stop_requested())
        co_return skipped(DeliverySkip::cancelled);
    if (!owns())
        co_return skipped(DeliverySkip::clipboardLost);
    if (!focused())
        co_return skipped(DeliverySkip::focusMoved);
    if (!released())
        co_return skipped(DeliverySkip::keysHeld);
    switch (co_await m_desktop.send(keys, window)) {
    case KeysSent::sent: break;
    case KeysSent::focusMoved: co_return skipped(DeliverySkip::focusMoved);
    case KeysSent::failed: co_return skipped(DeliverySkip::sendFailed);
    }
    // Keeps the text without its separator: a stored leading line break would make the next
    // separator a line break too. A skipped delivery never gets here and leaves the earlier record
    // in place.
    m_lastPaste = Paste{window.window, plain, ++m_pastes};
    qCDebug(Trace::delivery) << "pasted into window" << Qt::hex << window.window;
    if (m_desktop.markPasted)
        m_desktop.markPasted(window, m_lastPaste->mark);
    co_return DeliveryOutcome{};
}

} // namespace Tessary
