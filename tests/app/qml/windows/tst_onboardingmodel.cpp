/*
 * Checks the onboarding's four steps, numbered 0 to 3: what the main button says and does, when
 * going back is offered, and what the three readiness chips read. Two table-driven tests call the
 * model's static functions with plain values, so they need no controller. The last test builds a
 * model on real engine, account and preferences controllers whose closures answer from local
 * variables, then walks it from the first card to the end of the login. Its steps build on one
 * another, so their order matters.
 */
#include "CoroutineTest.h"
#include "windows/OnboardingModel.h"

#include "support/SettingsFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;
using Kind = LoginState::Kind;
using Action = OnboardingModel::Action;

// QTest stores row values by metatype, and these declarations let both enums be data columns. They
// must stand outside any namespace and before the first addColumn that uses the types.
Q_DECLARE_METATYPE(Tessary::LoginState::Kind)
Q_DECLARE_METATYPE(Tessary::OnboardingModel::Action)

class OnboardingModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void primaryButton_data();
    void primaryButton();
    void chips_data();
    void chips();
    void walksTheStepsAndFollowsTheControllers();
};

void OnboardingModelTest::primaryButton_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<Kind>("login");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("back");

    const QList<std::pair<Kind, const char *>> logins{{Kind::signedOut, "signed out"},
                                                      {Kind::waitingForBrowser, "waiting"},
                                                      {Kind::signedIn, "signed in"},
                                                      {Kind::failed, "failed"}};
    // Steps 0 to 2 crossed with the four login states make twelve rows. The button is the same in
    // all of them; just the way back changes, absent on step 0 and hidden on steps 1 and 2 once
    // signed in.
    for (const auto &[login, name] : logins) {
        const bool signedIn = login == Kind::signedIn;
        QTest::addRow("0, %s", name) << 0 << login << "Continuer" << Action::advance << false;
        QTest::addRow("1, %s", name) << 1 << login << "Continuer" << Action::advance << !signedIn;
        QTest::addRow("2, %s", name) << 2 << login << "Continuer" << Action::advance << !signedIn;
    }
    QTest::newRow("3, signed out") << 3 << Kind::signedOut << "Se connecter" << Action::startLogin << true;
    QTest::newRow("3, failed") << 3 << Kind::failed << "Réessayer" << Action::startLogin << true;
    // While the browser is awaited the button still starts a login, so that a user who closed the
    // page can open it again.
    QTest::newRow("3, waiting") << 3 << Kind::waitingForBrowser << "Rouvrir le navigateur" << Action::startLogin
                                << true;
    QTest::newRow("3, signed in") << 3 << Kind::signedIn << "Commencer" << Action::finish << false;
    // A step past the last one is treated as the last, not as an error.
    QTest::newRow("4 acts as 3") << 4 << Kind::signedIn << "Commencer" << Action::finish << false;
}

void OnboardingModelTest::primaryButton()
{
    QFETCH(int, step);
    QFETCH(Kind, login);
    QFETCH(QString, title);
    QFETCH(Action, action);
    QFETCH(bool, back);
    // Both functions are static and depend on nothing but the step and the login state.
    const OnboardingModel::Button button = OnboardingModel::primaryButton(step, login);
    QCOMPARE(button.title, title);
    QCOMPARE(button.action, action);
    QCOMPARE(OnboardingModel::showsBack(step, login), back);
}

void OnboardingModelTest::chips_data()
{
    QTest::addColumn<bool>("engineReady");
    QTest::addColumn<bool>("engineFailed");
    QTest::addColumn<bool>("claude");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("accessible");

    // The language is given although the engine is not ready, and must not appear: the chip says
    // "chargement", not "anglais".
    QTest::newRow("nothing ready, engine loading")
        << false << false << false << false << "anglais"
        << QStringList{"Transcription : chargement", "Claude Code : introuvable", "Compte : à relier"}
        << QStringList{"Transcription, chargement", "Claude Code, introuvable", "Compte, à relier"};
    // Not ready and failed together: the failure wins over "chargement".
    QTest::newRow("engine failed")
        << false << true << true << false << QString()
        << QStringList{"Transcription : arrêtée", "Claude Code", "Compte : à relier"}
        << QStringList{"Transcription, arrêtée", "Claude Code, prêt", "Compte, à relier"};
    QTest::newRow("all ready, language unknown")
        << true << false << true << true << QString() << QStringList{"Transcription", "Claude Code", "Compte"}
        << QStringList{"Transcription, prêt", "Claude Code, prêt", "Compte, prêt"};
    // A ready chip shows no state in its label, but its accessible name says "prêt", followed by
    // the language when there is one.
    QTest::newRow("all ready, the engine says its language")
        << true << false << true << true << "anglais"
        << QStringList{"Transcription : anglais", "Claude Code", "Compte"}
        << QStringList{"Transcription, prêt, anglais", "Claude Code, prêt", "Compte, prêt"};
}

void OnboardingModelTest::chips()
{
    QFETCH(bool, engineReady);
    QFETCH(bool, engineFailed);
    QFETCH(bool, claude);
    QFETCH(bool, signedIn);
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, accessible);
    // The values go in by position, and the first four are all bool, so a swapped pair would still
    // compile. Keep them in the order of the structure's fields.
    const QList<OnboardingModel::Chip> chips =
        OnboardingModel::checklist({engineReady, engineFailed, claude, signedIn, language});
    QCOMPARE(chips.size(), 3);
    QStringList gotLabels, gotAccessible;
    for (const auto &chip : chips) {
        gotLabels << chip.label;
        gotAccessible << chip.accessibleName;
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotAccessible, accessible);
}

// The model on real controllers with canned closures: the buttons move the
// step and start the login; the chips and the key caps follow the controllers.
void OnboardingModelTest::walksTheStepsAndFollowsTheControllers()
{
    QTemporaryDir dir;
    // The closures below capture these variables by reference. Changing one has no effect by
    // itself; the controller has to ask again, as engine.refresh() does further down.
    bool engineAnswer = false;
    bool claudeAnswer = false;
    bool signedIn = false;
    int pagesOpened = 0;
    DeviceLogin lastLogin;
    int finished = 0;
    EngineController engine([&]() -> QCoro::Task<bool> { co_return engineAnswer; }, [&] { return claudeAnswer; });
    AccountController account([](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
                              [&]() -> QCoro::Task<bool> { co_return signedIn; }, [] {},
                              [&](const DeviceLogin &login) {
                                  ++pagesOpened;
                                  lastLogin = login;
                              }, QStringLiteral("tessary-dev"));
    PreferencesController preferences(SettingsFile(dir.filePath("defaults.json")), [](const auto &) { return true; });
    // Declared after the three controllers it is built on, so it is destroyed before them.
    OnboardingModel model(account, engine, preferences, [&] { ++finished; });

    QCOMPARE(model.step(), 0);
    QVERIFY(!model.backVisible());
    model.back(); // hidden on the first step: nothing
    QCOMPARE(model.step(), 0);
    model.primary();
    model.primary();
    QCOMPARE(model.step(), 2);
    QCOMPARE(model.primaryTitle(), QStringLiteral("Continuer")); // what Tessary understands
    model.primary();
    QCOMPARE(model.step(), 3);
    QVERIFY(model.backVisible());
    QCOMPARE(model.primaryTitle(), QStringLiteral("Se connecter"));
    model.back();
    QCOMPARE(model.step(), 2);
    model.primary();

    // Step 3: the login starts, the view follows the account.
    QSignalSpy buttons(&model, &OnboardingModel::buttonsChanged);
    // The page is opened during this call, with no event loop turning in between, hence the
    // immediate checks.
    model.primary();
    QCOMPARE(pagesOpened, 1);
    QCOMPARE(model.loginName(), QStringLiteral("waitingForBrowser"));
    QCOMPARE(model.primaryTitle(), QStringLiteral("Rouvrir le navigateur"));
    QVERIFY(buttons.size() >= 1);
    // A second press while waiting opens the page again, and lastLogin then holds what that second
    // opening was given.
    model.primary();
    QCOMPARE(pagesOpened, 2);

    // The chips follow the engine's refresh.
    QSignalSpy chips(&model, &OnboardingModel::checklistChanged);
    QCOMPARE(model.checklist().at(0).label, QStringLiteral("Transcription : chargement"));
    // A failure reported by the engine must reach the view as exactly one change of the checklist.
    engine.serverFailed(QStringLiteral("Le moteur ne démarre pas."));
    QCOMPARE(chips.size(), 1);
    // As the view reads it: typed chips.
    QCOMPARE(model.property("checklist").value<QList<ReadinessChip>>().at(0).label,
             QStringLiteral("Transcription : arrêtée"));
    // Clears the failure first; the refresh then asks both closures, which now answer true, and
    // the first two chips turn ready.
    engine.serverStarted();
    engineAnswer = claudeAnswer = true;
    TessaryTest::runCoroutine(engine.refresh());
    QVERIFY(model.checklist().at(0).ready);
    QVERIFY(model.checklist().at(1).ready);

    // Linked: no way back, and the primary button finishes.
    signedIn = true;
    // The callback carries the state of the page last opened, which ties it to that login. By now
    // the signed-in closure answers true as well.
    TessaryTest::runCoroutine(account.handleCallback(
        QUrl(QStringLiteral("tessary-dev://auth?state=%1&code=one-time").arg(lastLogin.state))));
    QCOMPARE(model.loginName(), QStringLiteral("signedIn"));
    QVERIFY(model.checklist().at(2).ready);
    QVERIFY(!model.backVisible());
    QCOMPARE(model.primaryTitle(), QStringLiteral("Commencer"));
    // Finishing calls the closure once and leaves the step at 3; closing the window is up to
    // whoever gave the closure.
    model.primary();
    QCOMPARE(finished, 1);
    QCOMPARE(model.step(), 3);

    // A shortcut changed in the settings reaches card 1.
    QSignalSpy shortcut(&model, &OnboardingModel::shortcutChanged);
    const Shortcut controlAltD{2, 0x1000 | 0x800, QStringLiteral("D")};
    QVERIFY(preferences.changeShortcut(controlAltD));
    QVERIFY(!shortcut.isEmpty()); // the keys, and that they now dictate
    QCOMPARE(model.shortcut(), controlAltD);
    QVERIFY(model.shortcutRegistered());
}

// Runs with a QCoreApplication, so the test needs no display: the model is used without its view.
QTEST_GUILESS_MAIN(OnboardingModelTest)
#include "tst_onboardingmodel.moc"
