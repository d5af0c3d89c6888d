#pragma once

#include "overlay/NotchState.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQuickWindow;
class QScreen;

namespace Tessary {

class OverlayWindow;

// The window that carries the notch island while a session runs: a
// borderless, transparent, always-on-top square of 560 × 560 at the top
// centre of a screen that never activates the application yet takes the
// keyboard for Escape and the review form. On X11 it is an override-redirect
// ARGB window (so no window manager moves it, lists it or keeps it to one
// workspace), its input region is the island's outline (clicks on the rest go
// to the windows below; without a compositor the visible outline too). It
// remembers the top-level the user was typing in when it opens and hands the
// keyboard back to it as soon as the island no longer needs keys, checking
// that the window manager did so.
// Created once by the application, hidden and shown on phase changes; main
// thread only.
class OverlayPanel : public QObject {
    Q_OBJECT
public:
    // The island's content: a type of an importable QML module and its
    // initial properties (e.g. Tessary.Overlay DictationOverlay with the
    // controllers).
    struct Content {
        QString module;
        QString type;
        QVariantMap properties;
    };

    OverlayPanel(std::function<void()> onCancel, Content content, QObject *parent = nullptr);
    ~OverlayPanel() override;

    NotchState &state() { return m_state; }
    QQuickWindow *window() const;
    QQuickItem *content() const { return m_content; }
    bool isVisible() const;

    // Shows the island and opens it: collapsed for one event-loop turn, then
    // the spring. A visible panel keeps its screen and position. With
    // `keyboard` the panel takes the keyboard (Escape, the review form);
    // without, it gives the keyboard back to the remembered window.
    void present(bool keyboard = true);
    // Closes the island and hides the panel 0.3 s later, unless presented
    // again meanwhile; the keyboard goes back where it was.
    void dismiss();

    // The top-level the user was typing in when the panel opened; 0 when
    // there was none or it was one of Tessary's own windows.
    quint32 previousWindow() const { return m_previousWindow; }
    // That top-level was one of Tessary's own windows.
    bool openedOverOwnWindow() const { return m_openedOverOwnWindow; }
    // Whether `window` is one of this application's top-levels.
    static bool isOwnWindow(quint32 window);

Q_SIGNALS:
    void presented();
    // The panel left the screen.
    void hidden();
    // The remembered window has the keyboard again (read back), or, with
    // false, did not get it after the retry.
    void keyboardReturned(bool returned);

private:
    void place(QScreen *screen);
    void hide();
    void updateShape();
    void giveKeyboardBack();
    void checkKeyboardBack();

    QQmlEngine m_engine;
    NotchState m_state;
    std::function<void()> m_onCancel;
    std::unique_ptr<OverlayWindow> m_window;
    QPointer<QQuickItem> m_island;
    QPointer<QQuickItem> m_content;
    QTimer m_hideTimer;
    quint32 m_previousWindow = 0;
    // The top-level active when the panel opened, Tessary's own included:
    // where a keyboard the panel still holds goes when it hides.
    quint32 m_returnWindow = 0;
    bool m_openedOverOwnWindow = false;
    bool m_holdsKeyboard = false;
    // The read-back of a keyboard handed back: polled until it shows, for
    // at most `giveBackCheck` per attempt.
    QTimer m_giveBackTimer;
    QElapsedTimer m_giveBackClock;
    int m_giveBackAttempt = 0;
    bool m_compositing = false;
};

} // namespace Tessary
