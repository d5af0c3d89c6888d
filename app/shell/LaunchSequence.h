#pragma once

#include "account/AccountController.h"
#include "async/Sleep.h"
#include "engine/EngineController.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <stop_token>

namespace Tessary {

// The start of the tray application, once, in this order: the fonts, the
// process kept alive without windows, the overlay panel (before any phase
// change can be reported), the recordings left by the previous run, the
// engine, the dictation shortcut; then the refresh it leaves running for the
// life of the process: engine and account checked at once (the onboarding
// opens when this computer is not linked), then every 2 s while the engine
// is not ready and every 30 s once it is. The steps are the parts' own,
// handed in by the composition root. Main thread only.
class LaunchSequence : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds refreshWhileLoading{2};
    static constexpr std::chrono::seconds refreshWhenReady{30};

    struct Steps {
        std::function<void()> createPanel;
        std::function<void()> takeUpRecordings;
        std::function<void()> startEngine;
        std::function<void()> bindShortcut;
    };

    // `openOnboarding`: what the first refresh does when this computer is
    // not linked to an account.
    LaunchSequence(EngineController &engine, AccountController &account, SleepFunction sleep,
                   std::function<void()> openOnboarding);
    ~LaunchSequence() override;

    // Runs `steps` in order, then starts the refresh. Later calls do nothing.
    void run(const Steps &steps);
    bool hasRun() const { return m_hasRun; }
    // Ends the refresh (at quit).
    void stop() { m_stop.request_stop(); }

Q_SIGNALS:
    // A refresh round of engine and account has finished.
    void refreshed();

private:
    QCoro::Task<void> refreshLoop();

    EngineController &m_engine;
    AccountController &m_account;
    SleepFunction m_sleep;
    std::function<void()> m_openOnboarding;
    std::stop_source m_stop;
    bool m_hasRun = false;
};

} // namespace Tessary
