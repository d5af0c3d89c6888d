/*
 * Checks the tray menu at two levels: the list of entries that menuEntries() derives from a
 * MenuState, and the QMenu and icon that TrayMenu builds from the same state. The first level is
 * compared as text, through describe(), against the French lines kept as constants below. The
 * second level hands TrayMenu a callback that returns the state and another that records the
 * actions performed; a test changes its state variable, then has the menu rebuilt to see the
 * effect. A last test checks the outline of SparkShape.
 */
#include "shell/MenuContent.h"
#include "shell/Spark.h"
#include "shell/TrayMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace Tessary;

// Lets a MenuState travel in a QVariant, which the data table of entries() needs.
Q_DECLARE_METATYPE(Tessary::MenuState)

namespace {

// One line per entry: "text:…", "button:…[=action][ (shortcut)]", "---".
QStringList describe(const QList<MenuEntry> &entries)
{
    // Indexed by the numeric value of the entry's action, so the order has to follow the
    // MenuAction enumerators: a new action needs its name at the matching position.
    static const char *names[] = {"none", "toggle", "signOut", "onboarding", "settings", "updates", "quit", "history", "signIn"};
    QStringList lines;
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            lines << QStringLiteral("---");
            break;
        case MenuEntry::Kind::Text:
            lines << QStringLiteral("text:") + entry.title;
            break;
        // A submenu is described by the same function, its lines joined with " | " between braces,
        // so that it still takes one line of the list.
        case MenuEntry::Kind::Submenu:
            lines << QStringLiteral("submenu:") + entry.title + QStringLiteral(" {") + describe(entry.entries).join(" | ")
                    + u'}';
            break;
        case MenuEntry::Kind::Button: {
            QString line = QStringLiteral("button:") + entry.title + u'=' + QLatin1String(names[int(entry.action)]);
            // Portable text keeps the key names the same whatever the language of the machine.
            if (!entry.shortcut.isEmpty())
                line += QStringLiteral(" (") + entry.shortcut.toString(QKeySequence::PortableText) + u')';
            // 0 stands for no target and is left out; a history entry with id 9 ends in " #9".
            if (entry.target != 0)
                line += QStringLiteral(" #%1").arg(entry.target);
            lines << line;
            break;
        }
        }
    }
    return lines;
}

// Sets what the account, the engine and the build contribute. The other fields, such as the
// history and the session flags, keep their defaults, and a test that needs them sets them
// afterwards.
MenuState state(bool development, bool updates, std::optional<QString> failure, bool ready, bool signedIn)
{
    MenuState s;
    s.isDevelopment = development;
    s.shortcutTitle = QStringLiteral("Ctrl+Alt+Espace");
    s.engineFailure = std::move(failure);
    s.engineReady = ready;
    s.signedIn = signedIn;
    s.canCheckForUpdates = updates;
    return s;
}

// The keys come before "=toggle" because they are part of the title, taken from shortcutTitle. In
// the settings and quit lines they come after it, because there they are the entry's own
// QKeySequence.
const QString dictate = QStringLiteral("button:Dicter (Ctrl+Alt+Espace)=toggle");
// An empty history still has its submenu, holding one text line, so the entries below it do not
// move.
const QString noHistory = QStringLiteral("submenu:Dernières dictées {text:Aucune dictée pour l’instant}");

HistoryEntry historyEntry(qint64 id, HistoryEntry::Kind kind, const QString &text, const QDateTime &date)
{
    HistoryEntry entry;
    entry.id = id;
    entry.kind = kind;
    entry.text = text;
    entry.date = date;
    return entry;
}
const QString settings = QStringLiteral("button:Réglages…=settings (Ctrl+,)");
const QString onboarding = QStringLiteral("button:Revoir la présentation=onboarding");
const QString quit = QStringLiteral("button:Quitter Tessary=quit (Ctrl+Q)");
const QString unlinked = QStringLiteral("text:Ordinateur non relié au compte");
const QString signIn = QStringLiteral("button:Se connecter…=signIn");

} // namespace

class TrayMenuTest : public QObject {
    Q_OBJECT
public:
    // QTEST_MAIN calls this before it constructs the application, the last moment at which the
    // platform plugin can still be chosen. With DISPLAY unset or empty the tests run offscreen.
    static void initMain()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
private Q_SLOTS:
    void entries_data();
    void entries();
    void entriesKeepTheirPlacesAcrossStates();
    void longLinesAreCutAtASensibleWidth();
    void shortcutTitleFollowsState();
    void qmenuMirrorsEntriesAndDispatchesActions();
    void historySubmenuListsTheLatest();
    void leftClickOpensTheMenuAndItsKeysWork();
    void trayIconFollowsTheSession();
    void sparkShapePinch_data();
    void sparkShapePinch();
};

// Each row gives a state and the whole menu expected from it, in order, so an entry added, lost or
// moved fails the row.
void TrayMenuTest::entries_data()
{
    QTest::addColumn<MenuState>("menuState");
    QTest::addColumn<QStringList>("expected");

    const QString dev = QStringLiteral("text:Version de développement (local)");
    const QString ready = QStringLiteral("text:Transcription prête");
    const QString loading = QStringLiteral("text:Transcription : chargement du modèle…");

    QTest::newRow("prod, no updates, ready, signed out")
        << state(false, false, std::nullopt, true, false)
        << QStringList{dictate, noHistory, "---", ready, unlinked, signIn, settings, onboarding, "---", quit};
    // The development line brings its own separator. Being signed in changes the account line and
    // its button, and the update entry comes after the presentation, before the last separator.
    QTest::newRow("dev, updates, loading, signed in")
        << state(true, true, std::nullopt, false, true)
        << QStringList{dev, "---", dictate, noHistory, "---", loading, "text:Ordinateur relié au compte",
                       "button:Se déconnecter=signOut", settings, onboarding,
                       "button:Rechercher des mises à jour…=updates", "---", quit};
    // The engine is both ready and failed here: the failure is the one reported.
    QTest::newRow("failure wins over ready")
        << state(false, false, QStringLiteral("Le moteur s’est arrêté."), true, false)
        << QStringList{dictate, noHistory, "---", "text:Transcription arrêtée : Le moteur s’est arrêté.", unlinked,
                       signIn, settings, onboarding, "---", quit};
    // What it understands: the language, and the engine's own model when it runs one.
    MenuState whisper = state(false, false, std::nullopt, true, false);
    whisper.engineLanguageName = QStringLiteral("français");
    whisper.engineModel = QStringLiteral("small");
    QTest::newRow("ready with a model of its own")
        << whisper << QStringList{dictate, noHistory, "---", "text:Transcription prête — français (small)", unlinked,
                                  signIn, settings, onboarding, "---", quit};
    // Starts from the previous state; with the model cleared, the parentheses go too and the
    // language alone remains.
    MenuState builtIn = whisper;
    builtIn.engineLanguageName = QStringLiteral("anglais");
    builtIn.engineModel.clear();
    QTest::newRow("ready with the built-in recogniser")
        << builtIn << QStringList{dictate, noHistory, "---", "text:Transcription prête — anglais", unlinked, signIn,
                                  settings, onboarding, "---", quit};
    QTest::newRow("failed or waiting login: only Se connecter…")
        << state(false, true, std::nullopt, false, false)
        << QStringList{dictate, noHistory, "---", loading, unlinked, signIn, settings, onboarding,
                       "button:Rechercher des mises à jour…=updates", "---", quit};
}

void TrayMenuTest::entries()
{
    QFETCH(MenuState, menuState);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(menuEntries(menuState)), expected);
}

// Whatever the account and the engine do, each line keeps its place: a
// click meant for « Réglages… » never lands on « Se déconnecter ».
void TrayMenuTest::entriesKeepTheirPlacesAcrossStates()
{
    // Two account states times three engine states (failed, ready, loading) give six menus,
    // compared with the first one: signed out with a failed engine.
    const std::optional<QString> failed = QStringLiteral("Le moteur s’est arrêté.");
    QList<QList<MenuEntry>> menus;
    for (const bool signedIn : {false, true}) {
        for (const auto &[failure, ready] : {std::pair{failed, false}, std::pair{std::optional<QString>(), true},
                                             std::pair{std::optional<QString>(), false}})
            menus << menuEntries(state(false, false, failure, ready, signedIn));
    }
    const auto kinds = [](const QList<MenuEntry> &entries) {
        QList<MenuEntry::Kind> out;
        for (const MenuEntry &entry : entries)
            out << entry.kind;
        return out;
    };
    // Gives -1 for an action the menu does not have, which the comparison of the account entry
    // relies on.
    const auto indexOf = [](const QList<MenuEntry> &entries, MenuAction action) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].action == action)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype account = indexOf(menus.first(), MenuAction::SignIn);
    for (const QList<MenuEntry> &entries : menus) {
        // Equal lists of kinds also mean equal lengths, so no line comes or goes between states.
        QCOMPARE(kinds(entries), kinds(menus.first()));
        QCOMPARE(indexOf(entries, MenuAction::ShowSettings), indexOf(menus.first(), MenuAction::ShowSettings));
        // A menu has either the sign-in or the sign-out entry, and the missing one counts as -1,
        // so the larger index is the place of the one present. Signed out it is max(5, -1), signed
        // in max(-1, 5): 5 both times.
        QCOMPARE(std::max(indexOf(entries, MenuAction::SignIn), indexOf(entries, MenuAction::SignOut)), account);
    }
}

// The engine's reason can be a whole paragraph (a path, the system's error):
// the line stops at TrayMenu::longestLine with "…", the whole of it in its tooltip.
void TrayMenuTest::longLinesAreCutAtASensibleWidth()
{
    // The 120 added letters make the line too wide in whatever font the machine has.
    const QString reason = QStringLiteral("configuration : /home/moi/.config/tessary/engine.json : cannot run "
                                          "/usr/local/bin/whisper-cli: No such file or directory (")
        + QString(120, u'x') + u')';
    MenuState current = state(false, false, reason, false, false);
    TrayMenu tray([&] { return current; }, [](MenuAction, qint64) {});
    QAction *line = nullptr;
    for (QAction *action : tray.menu()->actions()) {
        if (action->text().startsWith(QStringLiteral("Transcription arrêtée")))
            line = action;
    }
    // Stops here if the line was not found, as the checks below dereference it.
    QVERIFY(line);
    QVERIFY(line->text().endsWith(QStringLiteral("…")));
    // The limit is a width in pixels, measured with the menu's own font, not a number of
    // characters.
    QVERIFY(tray.menu()->fontMetrics().horizontalAdvance(line->text()) <= TrayMenu::longestLine);
    QCOMPARE(line->toolTip(), QStringLiteral("Transcription arrêtée : ") + reason);
    // The menu is wider than its text because of margins and the shortcut column; twice the limit
    // leaves room for them and still shows that the long line did not stretch it.
    QVERIFY(tray.menu()->sizeHint().width() < 2 * TrayMenu::longestLine);
    // Short lines are left whole, with no tooltip.
    for (QAction *action : tray.menu()->actions()) {
        // QAction falls back on its text when no tooltip was set, so both answers mean that there
        // is none.
        if (action->text() == QStringLiteral("Réglages…"))
            QVERIFY(action->toolTip().isEmpty() || action->toolTip() == action->text());
    }
}

void TrayMenuTest::shortcutTitleFollowsState()
{
    MenuState s = state(false, false, std::nullopt, true, true);
    s.shortcutTitle = QStringLiteral("Ctrl+Maj+D");
    QCOMPARE(menuEntries(s).first().title, QStringLiteral("Dicter (Ctrl+Maj+D)"));
    // No shortcut registered: no keys promised.
    s.shortcutTitle.clear();
    // Only the promise of keys goes: the entry stays first and still toggles the dictation.
    QCOMPARE(menuEntries(s).first().title, QStringLiteral("Dicter"));
    QCOMPARE(menuEntries(s).first().action, MenuAction::ToggleDictation);
}

void TrayMenuTest::qmenuMirrorsEntriesAndDispatchesActions()
{
    // Captured by reference in the callback below, so a later change to it is what the next
    // rebuild reads.
    MenuState current = state(true, false, std::nullopt, false, false);
    QList<MenuAction> performed;
    TrayMenu tray([&] { return current; }, [&](MenuAction a, qint64) { performed << a; });
    QMenu *menu = tray.menu();

    // Reads the actions afresh at each call, so it also serves after a rebuild. A disabled action
    // is marked " [text]".
    const auto titles = [&] {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("---") : a->text() + (a->isEnabled() ? "" : " [text]"));
        return out;
    };
    // The keys of the settings and quit entries are absent here because they are set as the
    // action's shortcut, while those of the dictation entry are in its text.
    QCOMPARE(titles(), (QStringList{"Version de développement (local) [text]", "---", "Dicter (Ctrl+Alt+Espace)",
                                    "Dernières dictées", "---", "Transcription : chargement du modèle… [text]",
                                    "Ordinateur non relié au compte [text]", "Se connecter…", "Réglages…",
                                    "Revoir la présentation", "---", "Quitter Tessary"}));

    // Every button calls its action; text lines are not selectable.
    for (QAction *a : menu->actions()) {
        // Six actions are enabled but five are performed: the history submenu's own action can be
        // triggered too, and reports nothing.
        if (!a->isSeparator() && a->isEnabled())
            a->trigger();
    }
    QCOMPARE(performed, (QList<MenuAction>{MenuAction::ToggleDictation, MenuAction::SignIn,
                                           MenuAction::ShowSettings, MenuAction::ShowOnboarding, MenuAction::Quit}));
    QCOMPARE(menu->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // A state change shows up when the menu is rebuilt (the owner calls
    // rebuild() on every controller change, and the menu before it opens).
    current.engineReady = true;
    current.signedIn = true;
    // Sent by hand, this has the menu rebuilt as if it were about to open, without showing it.
    Q_EMIT menu->aboutToShow();
    QVERIFY(titles().contains("Transcription prête [text]"));
    QVERIFY(titles().contains("Se déconnecter"));
    QVERIFY(!titles().contains("Se connecter…"));
}

void TrayMenuTest::historySubmenuListsTheLatest()
{
    // A fixed day, also given to the state as today, so that the labels do not depend on when the
    // test runs.
    const QDate today(2026, 12, 15);
    const QDateTime at(today, QTime(14, 32));
    MenuState current = state(false, false, std::nullopt, true, true);
    current.today = today;
    // Newest first, one minute apart, with the last one from the day before. Entries of today show
    // the time alone; the older one shows its day as well, "14/12 14:32".
    current.history = {
        historyEntry(9, HistoryEntry::Kind::dictation, "Bonjour à tous,\n  la réunion est déplacée à jeudi matin", at),
        historyEntry(8, HistoryEntry::Kind::task, "Appeler Dupont", at.addSecs(-60)),
        historyEntry(7, HistoryEntry::Kind::unsentTask, "Relancer Acme pour le devis", at.addSecs(-120)),
        historyEntry(6, HistoryEntry::Kind::failed, "ce qui a été entendu", at.addSecs(-180)),
        historyEntry(5, HistoryEntry::Kind::recovered, "retrouvée", at.addDays(-1)),
    };
    const QList<MenuEntry> entries = menuEntries(current);
    // Index 1 is the submenu, right after the dictation entry, as this state has no development
    // line. In the first text the line break and its two spaces become one space, and the end is
    // cut after « déplacée ». A plain dictation and a failed one have no prefix; the other kinds
    // are named before their text.
    QCOMPARE(describe({entries.at(1)}),
             QStringList{"submenu:Dernières dictées {"
                         "button:14:32  Bonjour à tous, la réunion est déplacée…=history #9 | "
                         "button:14:31  Tâche : Appeler Dupont=history #8 | "
                         "button:14:30  Tâche non envoyée : Relancer Acme pour le devis=history #7 | "
                         "button:14:29  ce qui a été entendu=history #6 | "
                         "button:14/12 14:32  Dictée retrouvée : retrouvée=history #5}"});

    // Through the real menu: choosing an entry performs it with its id.
    QList<std::pair<MenuAction, qint64>> performed;
    TrayMenu tray([&] { return current; }, [&](MenuAction a, qint64 target) { performed.append({a, target}); });
    QMenu *submenu = nullptr;
    for (QAction *action : tray.menu()->actions()) {
        if (action->menu() && action->text() == "Dernières dictées")
            submenu = action->menu();
    }
    QVERIFY(submenu);
    QCOMPARE(submenu->actions().size(), 5);
    // The third line is the unsent task, whose id is 7. The id and not the position must reach the
    // callback.
    submenu->actions().at(2)->trigger();
    QCOMPARE(performed, (QList<std::pair<MenuAction, qint64>>{{MenuAction::ChooseHistoryEntry, 7}}));
}

// Many panels send only a left click; the keyboard equivalents printed in
// the menu work while it is open.
void TrayMenuTest::leftClickOpensTheMenuAndItsKeysWork()
{
    QList<MenuAction> performed;
    TrayMenu tray([] { return state(false, false, std::nullopt, true, false); },
                  [&](MenuAction a, qint64) { performed << a; });
    QMenu *menu = tray.menu();
    QVERIFY(!menu->isVisible());
    // Without a display, Qt's offscreen platform says, each of the two times
    // the menu opens, what it cannot do for a pop-up.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // An ignored message that never comes fails the test, so there is one pair for each
        // opening, registered before the menu opens.
        for (int opened = 0; opened < 2; ++opened) {
            QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
            QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
        }
    }
    // The menu must not open on this signal, or it would appear twice where the host shows its
    // own.
    Q_EMIT tray.icon()->activated(QSystemTrayIcon::Context); // the host opens the context menu itself
    QVERIFY(!menu->isVisible());
    Q_EMIT tray.icon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(menu->isVisible());

    // The key is sent to the open menu itself. The result is polled, as the action may be
    // performed only once events are processed.
    QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
    QTRY_COMPARE(performed, QList<MenuAction>{MenuAction::ShowSettings});
    // Opened a second time for the second key. The recorded list is not cleared, so the last
    // comparison also shows that the first action was performed once.
    Q_EMIT tray.icon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(performed, (QList<MenuAction>{MenuAction::ShowSettings, MenuAction::Quit}));
}

// The tray icon carries its theme name (a StatusNotifierItem host takes the
// desktop's recoloured symbolic icon by it) and pictures at every panel size;
// it turns busy while a dictation is under way, whose menu entry then stops it.
void TrayMenuTest::trayIconFollowsTheSession()
{
    const QIcon rest = Spark::trayIcon(false);
    QCOMPARE(rest.name(), QStringLiteral("tessary-symbolic"));
    QCOMPARE(Spark::trayIcon(true).name(), QStringLiteral("tessary-busy-symbolic"));
    QList<QSize> sizes;
    // The comparison of the lists is exact: these sizes, in ascending order, and no others.
    for (const int side : {16, 22, 24, 32, 48})
        sizes << QSize(side, side);
    QCOMPARE(rest.availableSizes(), sizes);
    // With a device pixel ratio of 1.0 the picture is exactly 22 by 22 pixels, whatever the scale
    // of the screen.
    QCOMPARE(rest.pixmap(QSize(22, 22), 1.0).size(), QSize(22, 22));

    MenuState current = state(false, false, std::nullopt, true, true);
    TrayMenu tray([&] { return current; }, [](MenuAction, qint64) {});
    QCOMPARE(tray.icon()->icon().name(), QStringLiteral("tessary-symbolic"));
    // Two flags are at play: the icon is busy as long as sessionUnderWay is set, while the first
    // entry offers to stop only while listening is set. The three steps here go through both set,
    // the session alone, then neither.
    current.listening = current.sessionUnderWay = true;
    // The icon and the entries keep their former state until rebuild() reads the new one.
    tray.rebuild();
    QCOMPARE(tray.icon()->icon().name(), QStringLiteral("tessary-busy-symbolic"));
    QCOMPARE(tray.menu()->actions().first()->text(), QStringLiteral("Arrêter la dictée"));
    current.listening = false; // working on what was said: still busy
    tray.rebuild();
    QCOMPARE(tray.icon()->icon().name(), QStringLiteral("tessary-busy-symbolic"));
    QCOMPARE(tray.menu()->actions().first()->text(), QStringLiteral("Dicter (Ctrl+Alt+Espace)"));
    current.sessionUnderWay = false;
    tray.rebuild();
    QCOMPARE(tray.icon()->icon().name(), QStringLiteral("tessary-symbolic"));
}

void TrayMenuTest::sparkShapePinch_data()
{
    QTest::addColumn<qreal>("pinch");
    QTest::addColumn<bool>("coversNearCorner");
    QTest::newRow("0.3: concave four-pointed star") << 0.3 << false;
    QTest::newRow("1: bulges towards the corners") << 1.0 << true;
}

// Both shapes fill the 100 by 60 rectangle and cover its centre; the pinch changes how far the
// sides reach between the tips. The point (80, 12) is 30 of 50 to the right of the centre and 18
// of 30 above it, 0.6 each way. The sum, 1.2, is more than 1, so it lies outside the diamond that
// joins the tips: the concave star misses it and the bulging shape covers it.
void TrayMenuTest::sparkShapePinch()
{
    QFETCH(qreal, pinch);
    QFETCH(bool, coversNearCorner);
    const QPainterPath path = SparkShape{pinch}.path(QRectF(0, 0, 100, 60));
    QCOMPARE(path.boundingRect(), QRectF(0, 0, 100, 60));
    QVERIFY(path.contains(QPointF(50, 30)));
    QCOMPARE(path.contains(QPointF(80, 12)), coversNearCorner);
}

// Builds a QApplication, which the menus need, and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TrayMenuTest)

#include "tst_traymenu.moc"
