#include "WindowSnapshots.h"
#include "Snapshots.h"

#include "RenderHarness.h"
#include "account/AccountConstants.h"
#include "account/AccountController.h"
#include "analysis/ClaudeParser.h"
#include "engine/EngineController.h"
#include "preferences/PreferencesController.h"
#include "support/SettingsFile.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"

#include <QDir>

#include <memory>

namespace Tessary::WindowSnapshots {

namespace {

const QString viewsModule = QStringLiteral("Tessary.Windows");

// An account whose closures do nothing: no browser, no keychain, no network.
std::unique_ptr<AccountController> account(bool signedIn)
{
    return std::make_unique<AccountController>(
        [](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
        [signedIn]() -> QCoro::Task<bool> { co_return signedIn; }, [] {}, [](const DeviceLogin &) {},
        AccountConstants::Browser::callbackScheme);
}

// An engine that answers `ready` without any engine process, understanding
// English as the shipped one does; the analysis tool is looked for for real.
std::unique_ptr<EngineController> engine(bool ready)
{
    return std::make_unique<EngineController>(
        EngineController::HealthProbe([ready]() -> QCoro::Task<EngineHealth> {
            co_return EngineHealth{ready, QStringLiteral("en"), std::nullopt, QStringLiteral("pocketsphinx"), {}, {}};
        }),
        [] { return ClaudeParser::locateClaude().has_value(); });
}

void writeOnboarding(RenderHarness &harness, const QDir &folder, const QString &name, AccountController &account,
                     EngineController &engine, PreferencesController &preferences, int step)
{
    OnboardingModel model(account, engine, preferences, [] {}, step);
    const QImage image = harness.render(viewsModule, QStringLiteral("OnboardingView"),
                                        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}}, 2.0);
    RenderHarness::writePng(image, folder.filePath(name + QStringLiteral(".png")));
}

} // namespace

QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory)
{
    PreferencesController preferences(SettingsFile::user(), [](const std::optional<Shortcut> &) { return true; });
    preferences.resumeShortcut(); // pictures show a shortcut that dictates
    co_await renderWindowSeries(harness, directory, preferences);
}

QCoro::Task<void> renderWindowSeries(RenderHarness &harness, QString directory, PreferencesController &preferences)
{
    const QDir folder(directory);
    const auto engineA = engine(false);
    co_await engineA->refresh(); // its language
    const auto accountA = account(false);
    for (int step = 0; step < 3; ++step) {
        writeOnboarding(harness, folder, QStringLiteral("onboarding-%1").arg(step + 1), *accountA, *engineA,
                        preferences, step);
    }

    const auto writeSettings = [&](PreferencesController &shown, const QString &name) {
        ShortcutRecorder recorder(shown);
        const QImage image = harness.render(
            viewsModule, QStringLiteral("SettingsView"),
            {{QStringLiteral("recorder"), QVariant::fromValue<QObject *>(&recorder)},
             {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&shown)},
             {QStringLiteral("engine"), QVariant::fromValue<QObject *>(engineA.get())}},
            2.0);
        RenderHarness::writePng(image, folder.filePath(name));
    };
    writeSettings(preferences, QStringLiteral("reglages.png"));
    {
        // Another application holds the shortcut (and the default): nothing dictates.
        PreferencesController taken(SettingsFile::user(), [](const std::optional<Shortcut> &s) { return !s; });
        taken.registerAtLaunch();
        writeSettings(taken, QStringLiteral("reglages-raccourci-pris.png"));
    }

    const auto accountB = account(false);
    accountB->startLogin(); // waiting for a browser that was never opened
    writeOnboarding(harness, folder, QStringLiteral("onboarding-attente"), *accountB, *engineA, preferences, 2);

    const auto accountC = account(true);
    co_await accountC->refresh();
    const auto engineB = engine(true);
    co_await engineB->refresh();
    writeOnboarding(harness, folder, QStringLiteral("onboarding-connecte"), *accountC, *engineB, preferences, 2);
}

} // namespace Tessary::WindowSnapshots

namespace Tessary::Snapshots {

// The onboarding and settings pictures, with the run's preferences.
QCoro::Task<void> renderWindowSeries(const Context &context)
{
    co_await WindowSnapshots::renderWindowSeries(context.harness, context.directory.path(), context.preferences);
}

} // namespace Tessary::Snapshots
