/*
 * Checks the pictures and the QML views of the onboarding and settings windows in two ways. One
 * test installs the real executable in a private home, runs it with --snapshot as a child process
 * and inspects the PNG files it leaves. The others build the views in this process on a
 * RenderHarness, from controllers fed with canned lambdas, and read the texts back from the item
 * tree. They share two recursive collectors, one for the visible texts and one for those that do
 * not fit. Geometry is judged only after a render, since the render is what lays a view out.
 */
#include "EndToEnd.h"
#include "LoopbackHttpServer.h"
#include "PrivateHome.h"

#include "RenderHarness.h"
#include "Zarvik.h"
#include "account/AccountController.h"
#include "engine/EngineController.h"
#include "preferences/PreferencesController.h"
#include "support/SettingsFile.h"
#include "windows/MicrophoneModel.h"
#include "windows/OnboardingModel.h"
#include "windows/ShortcutRecorder.h"
#include "WindowSnapshots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

using namespace Tessary;

namespace {

// Besides listing what a run must write, the names decide the expected size: those starting with
// "reglages" are held to the settings window's, the others to the onboarding's.
const QStringList windowFiles{"onboarding-1.png", "onboarding-2.png", "onboarding-3.png", "onboarding-4.png",
                              "reglages.png", "reglages-raccourci-pris.png", "onboarding-attente.png",
                              "onboarding-connecte.png", "onboarding-modele.png"};

// Every visible text of `item`'s tree that does not fit: cut short (elided
// or clipped by its line count), or reaching past `view`'s edges.
void collectOverflows(QQuickItem *view, QQuickItem *item, QStringList &overflows)
{
    if (!item->isVisible())
        return;
    // Any item with a string property called "text" counts, whatever its type. On an item without
    // one, property() gives an invalid QVariant, which fails the type test.
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString && !text.toString().isEmpty()) {
        // Mapped to the view's coordinates, so that the offsets of all the parents in between are
        // counted.
        const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const bool truncated = item->property("truncated").toBool();
        // Half a unit of tolerance absorbs fractional layout positions: in a view 720 wide, a
        // right edge at 720.4 passes and one at 720.6 is reported.
        if (truncated || box.left() < -0.5 || box.right() > view->width() + 0.5 || box.bottom() > view->height() + 0.5)
            overflows << text.toString();
    }
    for (QQuickItem *child : item->childItems())
        collectOverflows(view, child, overflows);
}

// Goes on into the children of a hidden item, unlike collectOverflows; they are still left out,
// because isVisible() takes the parents into account.
void collectTexts(QQuickItem *item, QStringList &texts)
{
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString && item->isVisible())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

} // namespace

// The windows' part of the rendering mode: the real executable writes the six
// files at scale 2 and starts nothing (no engine, browser or network, and
// needs no keychain); the views render from canned controllers as the tool's
// presence says.
class WindowSnapshotsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandWritesTheWindowSeries();
    void missingToolReadsIntrouvable();
    void viewsSpeakTheLanguageAndFit_data();
    void viewsSpeakTheLanguageAndFit();
};

void WindowSnapshotsTest::commandWritesTheWindowSeries()
{
    const TessaryTest::PrivateHome home;

    // Anything the mode must not start leaves a mark.
    const QString bin = home.filePath("bin");
    QDir().mkpath(bin);
    for (const QString &name : {QStringLiteral("xdg-open"), QStringLiteral("engine")}) {
        QFile script(bin + "/" + name);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // $0 is the path the script was started by, so running bin/engine creates
        // bin/engine.started.
        script.write("#!/bin/sh\ntouch \"$0.started\"\n");
        script.close();
        // Without the execute bit the scripts could not run, no mark could appear, and the checks
        // at the end would pass whatever the executable had tried to start.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Stands in for the application's backend and records requests, so that a single network call
    // shows up at the end.
    TessaryTest::LoopbackHttpServer backend;
    const QString executable = TessaryTest::EndToEnd::install(home, {{"TessaryApplicationId", "ai.zarvik.tessary.snapshots"},
                                                                     {"TessaryChannel", "dev"},
                                                                     {"TessaryAppBaseURL", backend.baseUrl().toString()},
                                                                     {"TessaryCallbackScheme", "tessary-snapshots"},
                                                                     {"TessaryEngineConfiguration", bin + "/engine"},
                                                                     {"TessaryEngineExecutable", bin + "/engine"}});
    QVERIFY(!executable.isEmpty());
    // No session bus, so no keychain: the run needs neither.

    QProcessEnvironment environment = home.environment();
    // The marking scripts come first, so a lookup of xdg-open finds this one before any in
    // /usr/bin.
    environment.insert("PATH", bin + ":/usr/bin:/bin");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    // Neither folder exists yet, so the first run also has to create the missing parents.
    const QString out = home.filePath("out/nested");
    // True only when the run ends by itself within two minutes with exit code 0. A process that
    // fails to start also gives false, through waitForFinished().
    const auto snapshot = [&] {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(executable, {"--snapshot", out});
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };

    QVERIFY(snapshot());
    QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    // Strikes each expected name off the listing. removeAll() returns how many entries it took
    // out, so 1 means the file was there, and what remains can only be extra files.
    for (const QString &name : windowFiles)
        QVERIFY2(files.removeAll(name) == 1, qPrintable(name));
    for (const QString &other : files) // the overlay's series, when present
        QVERIFY2(other.startsWith("encadre-"), qPrintable(other));
    for (const QString &name : windowFiles) {
        const QImage image(QDir(out).filePath(name));
        // Pixels at scale 2: 2144 × 1660 is a window of 1072 × 830, and 1440 × 1000 one of 720 ×
        // 500.
        QCOMPARE(image.size(), name.startsWith("reglages") ? QSize(2144, 1660) : QSize(1440, 1000));
        // Opaque light background in the corners.
        QVERIFY(qAlpha(image.pixel(2, 2)) == 255 && QColor(image.pixel(2, 2)).lightness() > 200);
        // Text in greyscale: the views hold no warm colour, so a pixel much
        // redder than blue is a sub-pixel fringe.
        int fringes = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The comparison adds 0 or 1. With blue at 200, a red of 240 is let through and
                // one of 241 is counted.
                fringes += qRed(pixel) > qBlue(pixel) + 40;
            }
        QVERIFY2(fringes == 0, qPrintable(QStringLiteral("%1: %2 coloured fringe pixels").arg(name).arg(fringes)));
    }

    // A second run replaces what is there.
    QFile spoiled(QDir(out).filePath("reglages.png"));
    // Leaves a file no image reader can decode. If the second run kept it, the QImage below would
    // be null, with a size of 0 × 0, and the comparison would fail.
    QVERIFY(spoiled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoiled.write("not a picture");
    spoiled.close();
    QVERIFY(snapshot());
    QCOMPARE(QImage(QDir(out).filePath("reglages.png")).size(), QSize(2144, 1660));

    // Looked at after both runs, so a start during either of them is caught.
    QVERIFY(!QFile::exists(bin + "/xdg-open.started"));
    QVERIFY(!QFile::exists(bin + "/engine.started"));
    QVERIFY(backend.requests().isEmpty());
}

// The onboarding view's item tree, drawn as the snapshot draws it, on an
// engine that cannot find the tool.
void WindowSnapshotsTest::missingToolReadsIntrouvable()
{
    QTemporaryDir dir;
    RenderHarness harness;
    QVERIFY(harness.isValid());
    // Stops here if the scene graph runs on another backend, where the picture below would come
    // from a different renderer.
    QCOMPARE(harness.graphicsApi(), QSGRendererInterface::OpenGL);
    // Both answers are negative and refresh() is not called, which goes with the texts expected
    // below: the tool not found and the transcription still loading.
    EngineController engine([]() -> QCoro::Task<bool> { co_return false; }, [] { return false; });
    // The callbacks do nothing or answer false, so no account gets linked and the view has to
    // offer to connect one.
    AccountController account([](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
                              []() -> QCoro::Task<bool> { co_return false; }, [] {}, [](const DeviceLogin &) {},
                              QStringLiteral("tessary"));
    PreferencesController preferences(SettingsFile(dir.filePath("defaults.json")), [](const auto &) { return true; });
    // Opens directly on the connect step, without walking through the earlier ones; the account
    // texts below belong to that step.
    OnboardingModel model(account, engine, preferences, [] {}, OnboardingModel::connectStep);
    WindowSnapshots::PictureModels models(engine, QStringLiteral("fr"));
    MicrophoneModel microphone(preferences, {}); // no sound server

    QQmlComponent component(&harness.engine());
    component.setData("import Tessary.Windows\nOnboardingView {}", QUrl());
    // The view receives its models as plain pointers. It is declared after them, so it is
    // destroyed before they are.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"model", QVariant::fromValue<QObject *>(&model)},
                                               {"transcription", QVariant::fromValue<QObject *>(&models.transcription)},
                                               {"microphone", QVariant::fromValue<QObject *>(&microphone)}}));
    auto *view = qobject_cast<QQuickItem *>(object.get());
    QVERIFY2(view, qPrintable(component.errorString()));
    QStringList texts;
    // The texts come from bindings evaluated at creation, so they can be read before anything is
    // rendered.
    collectTexts(view, texts);
    QVERIFY2(texts.contains(QStringLiteral("Claude Code : introuvable")), qPrintable(texts.join(" | ")));
    QVERIFY(texts.contains(QStringLiteral("Transcription : chargement")));
    QVERIFY(texts.contains(QStringLiteral("Compte : à relier")));
    QVERIFY(texts.contains(QStringLiteral("Relie cet ordinateur à ton compte")));
    QVERIFY(texts.contains(QStringLiteral("Se connecter")));

    const QImage image = harness.render(view, 2.0);
    QCOMPARE(image.size(), QSize(1440, 1000));
    QCOMPARE(QColor(image.pixel(4, 4)), Zarvik::grisClair());
}

// Each window, at each step, in French and in English: its texts are in the
// language asked for, and every one fits where it is drawn.
void WindowSnapshotsTest::viewsSpeakTheLanguageAndFit_data()
{
    QTest::addColumn<bool>("english");
    // Texts of each step of the onboarding, in order; the dictation is in
    // French whatever the interface's language.
    QTest::addColumn<QList<QStringList>>("onboarding");
    QTest::addColumn<QStringList>("settings");
    // The onboarding column holds one list of texts for each step, indexed by the step's number:
    // four lists for steps 0 to 3. A new step needs its own list in both rows, or at() goes out of
    // range.
    QTest::newRow("French") << false
                            << QList<QStringList>{{"Dis-le, c’est noté."},
                                                  {"espace"},
                                                  {"Ce que Tessary comprend", "Tessary comprend l’anglais pour l’instant.",
                                                   "Télécharger le modèle français (≈ 970 Mo)",
                                                   "Transcription : anglais"},
                                                  {"Relie cet ordinateur à ton compte", "Compte : à relier",
                                                   "Se connecter", "Transcription : anglais"}}
                            << QStringList{"Réglages", "Raccourci de dictée", "espace", "Langue parlée", "Automatique",
                                           "Tessary comprend l’anglais pour l’instant.", "Télécharger (970 Mo)",
                                           "Choisir un fichier…", "Mots à reconnaître"};
    QTest::newRow("English") << true
                             << QList<QStringList>{{"Say it, it’s noted."},
                                                   {"space"},
                                                   {"What Tessary understands", "Tessary understands English for now.",
                                                    "Download the French model (≈ 970 MB)",
                                                    "Transcription: English"},
                                                   {"Link this computer to your account", "Account: not linked",
                                                    "Sign In", "Transcription: English"}}
                             << QStringList{"Settings", "Dictation shortcut", "space", "Language spoken", "Automatic",
                                            "Tessary understands English for now.", "Download (970 MB)",
                                            "Choose a File…", "Words to recognise"};
}

void WindowSnapshotsTest::viewsSpeakTheLanguageAndFit()
{
    QFETCH(bool, english);
    QFETCH(QList<QStringList>, onboarding);
    QFETCH(QStringList, settings);
    QTranslator translator;
    // The French row installs no translator: its expected texts are the untranslated ones.
    if (english) {
        QVERIFY(translator.load(QStringLiteral(":/i18n/tessary_en.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    // Also runs when a failed check returns early, so English does not leak into what follows.
    // Declared after the translator, it takes it out before it is destroyed.
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    QTemporaryDir dir;
    RenderHarness harness;
    QVERIFY(harness.isValid());
    // Unlike the previous test's engine, this one answers its probe with a full EngineHealth whose
    // language is "en", hence "Transcription : anglais" in the expected texts.
    EngineController engine(
        EngineController::HealthProbe([]() -> QCoro::Task<EngineHealth> {
            co_return EngineHealth{true, QStringLiteral("en"), std::nullopt, QStringLiteral("pocketsphinx"), {}, {}};
        }),
        [] { return true; });
    // Awaited before any view is built, so that the views show the probe's answer and not the
    // loading state.
    QCoro::waitFor(engine.refresh());
    AccountController account([](DeviceLogin, QString) -> QCoro::Task<void> { co_return; },
                              []() -> QCoro::Task<bool> { co_return false; }, [] {}, [](const DeviceLogin &) {},
                              QStringLiteral("tessary"));
    PreferencesController preferences(SettingsFile(dir.filePath("defaults.json")), [](const auto &) { return true; });
    preferences.resumeShortcut();

    // A failed QVERIFY2 in here returns from the lambda only. The caller has to ask
    // QTest::currentTestFailed() before going on.
    const auto check = [&](const QString &type, const QVariantMap &properties, const QStringList &expected) {
        QQmlComponent component(&harness.engine());
        component.setData("import Tessary.Windows\n" + type.toUtf8() + " {}", QUrl());
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        harness.render(view, 1.0); // lays it out
        QStringList texts, overflows;
        collectTexts(view, texts);
        // Whole texts are matched, not parts of them: a label with one more word than expected is
        // a failure. The message lists what the view does show.
        for (const QString &text : expected)
            QVERIFY2(texts.contains(text), qPrintable(text + QStringLiteral(" not in: ") + texts.join(" | ")));
        collectOverflows(view, view, overflows);
        QVERIFY2(overflows.isEmpty(), qPrintable(type + QStringLiteral(" does not fit: ") + overflows.join(" | ")));
    };
    WindowSnapshots::PictureModels models(engine, QStringLiteral("fr"));
    const QVariant transcription = QVariant::fromValue<QObject *>(&models.transcription);
    MicrophoneModel microphoneModel(preferences, {}); // no sound server
    const QVariant microphone = QVariant::fromValue<QObject *>(&microphoneModel);
    for (int step = 0; step <= OnboardingModel::connectStep; ++step) {
        // A new model for each step, opened on it, so no step depends on the navigation from the
        // one before.
        OnboardingModel model(account, engine, preferences, [] {}, step);
        check(QStringLiteral("OnboardingView"),
              {{"model", QVariant::fromValue<QObject *>(&model)}, {"transcription", transcription}, {"microphone", microphone}},
              onboarding.at(step));
        // Leaves at the first step that fails, so that its message is not followed by those of
        // later steps.
        if (QTest::currentTestFailed())
            return;
    }
    ShortcutRecorder recorder(preferences);
    check(QStringLiteral("SettingsView"),
          {{"recorder", QVariant::fromValue<QObject *>(&recorder)},
           {"preferences", QVariant::fromValue<QObject *>(&preferences)},
           {"transcription", transcription},
           {"microphone", microphone}},
          settings);
}

// Written out, without QTEST_MAIN, because the fonts have to be registered after the application
// exists and before the tests run: the widths the fit test measures depend on them.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Zarvik::registerFonts();
    WindowSnapshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsnapshots.moc"
