#pragma once

#include <QQuickView>
#include <QSize>

class QQmlEngine;

namespace Tessary {

// One of the application's two windows (onboarding, settings): a Qt Quick view
// of fixed content size with the window manager's title bar and a close
// button only (no title text, no minimise, maximise or resize), centred on its
// screen the first time it shows; its class and icon are the application's
// (the instance name "tessary", the class "Tessary", the application icon).
// Closing it only hides it: the window and its view live as long as their
// owner, so a reopened window shows what it showed. Main thread only.
class AppWindow : public QQuickView {
    Q_OBJECT
public:
    AppWindow(QQmlEngine *engine, QSize contentSize);

    // Shows the window (centred on first display), raises it and asks for the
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

    bool m_placed = false;
    bool m_activationPending = false;
};

} // namespace Tessary
