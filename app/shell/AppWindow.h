#pragma once

#include <QMargins>
#include <QQuickView>
#include <QRect>
#include <QSize>

class QQmlEngine;

namespace Tessary {

// Where a window whose content is `content` goes the first time it shows, in
// the screen's work area `area`, with the window manager's frame `frame`
// around it: the content's own size where the framed window fits, else as
// much of it as the area holds (the view scrolls the rest); centred, and kept
// with its frame inside the area.
QRect fittedWindowGeometry(QSize content, QRect area, QMargins frame);

// One of the application's two windows (onboarding, settings): a Qt Quick view
// of fixed content size with the window manager's title bar and a close
// button only (no title text, no minimise, maximise or resize), centred on its
// screen the first time it shows, and made smaller on a screen too small for
// it (fixed at that size); its class and icon are the application's
// (the instance name "tessary", the class "Tessary", the application icon).
// Closing it only hides it: the window and its view live as long as their
// owner, so a reopened window shows what it showed. Main thread only.
class AppWindow : public QQuickView {
    Q_OBJECT
public:
    AppWindow(QQmlEngine *engine, QSize contentSize);

    // Shows the window (fitted and centred on first display), raises it and asks for the
    // keyboard focus as a user-initiated activation, so a window manager's
    // focus-stealing prevention lets it through.
    void present();

Q_SIGNALS:
    // The user closed the window (it is hidden, not destroyed).
    void closed();

protected:
    bool event(QEvent *event) override;

private:
    void askForActivation();

    void place();

    QSize m_contentSize;
    bool m_placed = false;
    bool m_activationPending = false;
};

} // namespace Tessary
