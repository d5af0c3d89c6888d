#pragma once

#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/TrayMenu.h"
#include "shell/TrayMenuBinding.h"
#include "shell/WindowHosting.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace Tessary {

// The running application: the delegate, the tray menu over it, and the
// single-instance server through which later `tessary` processes hand over
// callback URLs and the --toggle/--cancel/--quit commands, and the onboarding
// and settings windows.
class TessaryApp : public QObject {
    Q_OBJECT
public:
    enum class Start {
        Running,   // this process is the instance; the launch sequence is queued
        Forwarded, // another instance took `urls`; this process should end
        Failed,    // another instance exists but did not answer
        Refused,   // another instance refused `urls`; refusal() says why
    };

    TessaryApp(const QVariantMap &info, AppDelegate::Options options, QObject *parent = nullptr);
    ~TessaryApp() override;

    // Becomes the instance, or hands `urls` to the one already running. On
    // Running, the delegate's launch runs on the next event-loop turn, then
    // the tray shows and `urls` are opened.
    Start start(const QStringList &urls);

    // Exists once start() answered Running.
    AppDelegate &delegate() { return *m_delegate; }
    SingleInstance &instance() { return *m_instance; }
    TrayMenu *tray() { return m_tray.get(); }
    TrayMenuBinding *trayBinding() { return m_trayBinding.get(); }
    QString refusal() const { return m_refusal; }
    WindowHosting *windows() { return m_windows.get(); }

private:
    void wire();

    // Made in this order and destroyed in the reverse one. Only the instance
    // makes the delegate and what shows it (start() answers Running), so
    // those wait for start().
    QVariantMap m_info;
    AppDelegate::Options m_options;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<TrayMenuBinding> m_trayBinding;
    std::unique_ptr<TrayMenu> m_tray;
    std::unique_ptr<WindowHosting> m_windows;
    QString m_refusal;
    bool m_trayShown = false;
    QStringList m_pendingNotices;
};

} // namespace Tessary
