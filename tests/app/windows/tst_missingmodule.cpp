/*
 * Takes QML modules away and checks that the application reports it. Two tests work in this
 * process with an import path that lacks QtQuick.Controls: one renders the window series, the
 * other opens windows through WindowHosting. The third runs the built executable against a broken
 * QtQuick.Layouts and reads its exit code, its error output and its output folder. All three end
 * up searching the application's log, so initTestCase() moves the process to a private home first
 * and init() removes the log before each test.
 */
#include "FakeSleep.h"
#include "PrivateHome.h"

#include "RenderHarness.h"
#include "WindowSnapshots.h"
#include "Zarvik.h"
#include "account/MemoryTokenStore.h"
#include "shell/AppDelegate.h"
#include "shell/AppWindow.h"
#include "shell/UnloadableView.h"
#include "shell/WindowHosting.h"
#include "support/ApplicationLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessary;

namespace {

// An import folder holding every QML module installed with Qt but
// QtQuick.Controls (links to the real ones), as a computer without Debian's
// qml6-module-qtquick-controls has them.
class ImportsWithoutControls {
public:
    // Works on two levels, because Controls lies inside QtQuick: the other modules are linked
    // whole, while QtQuick becomes a real folder whose entries are linked one by one.
    // QtQuick/Layouts is then found and QtQuick/Controls is not.
    ImportsWithoutControls()
    {
        const QDir qt(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
        const QDir here(m_dir.path());
        for (const QFileInfo &entry : qt.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            // A link to the whole QtQuick folder would bring Controls back with it.
            if (entry.fileName() != QLatin1String("QtQuick"))
                QFile::link(entry.filePath(), here.filePath(entry.fileName()));
        }
        here.mkdir(QStringLiteral("QtQuick"));
        const QDir quick(qt.filePath(QStringLiteral("QtQuick")));
        // The listing includes plain files, so QtQuick's own qmldir is linked too and the module
        // itself can still be imported.
        for (const QFileInfo &entry : quick.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() != QLatin1String("Controls"))
                QFile::link(entry.filePath(), here.filePath(QStringLiteral("QtQuick/") + entry.fileName()));
        }
    }

    // `engine` imports the application's modules and these, and nothing from Qt's own folder.
    void use(QQmlEngine &engine) const
    {
        // Replaces the whole list; addImportPath() would leave Qt's own folder in it, and Controls
        // would be found there.
        engine.setImportPathList({QStringLiteral("qrc:/qt/qml"), QStringLiteral("qrc:/qt-project.org/imports"),
                                  m_dir.path()});
    }

private:
    QTemporaryDir m_dir;
};

// Empty when there is no log to open, so a check for a missing line fails with its message.
QString log()
{
    QFile file(ApplicationLog::standardFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A QML module the views import, missing or broken on this computer: the
// pictures and the windows that need it say so (log and message, a failed
// --snapshot), never drawing a blank window; the views that do not need it
// still work.
class MissingModuleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // A line found in the log was therefore written by the test that looks for it.
    void init() { QFile::remove(ApplicationLog::standardFile()); }
    void picturesNeedingItAreNamedAndLogged();
    void settingsWindowSaysItInsteadOfOpeningBlank();
    void snapshotCommandFailsAndNamesThePictures();

private:
    TessaryTest::PrivateHome m_home;
    ImportsWithoutControls m_imports;
};

void MissingModuleTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_home.useHere();
}

void MissingModuleTest::picturesNeedingItAreNamedAndLogged()
{
    RenderHarness harness;
    QVERIFY(harness.isValid());
    // Set before the first view is loaded, since imports are resolved at that moment.
    m_imports.use(harness.engine());
    QTemporaryDir pictures;
    QCoro::waitFor(WindowSnapshots::renderWindowSeries(harness, pictures.path()));

    // The settings import QtQuick.Controls; the onboarding does not.
    QCOMPARE(harness.unwrittenPictures(), QStringList({"reglages.png", "reglages-raccourci-pris.png"}));
    QVERIFY(!QFile::exists(QDir(pictures.path()).filePath("reglages.png")));
    // One view failing to load does not stop the series: the onboarding's pictures are still
    // written.
    QVERIFY(QFileInfo(QDir(pictures.path()).filePath("onboarding-1.png")).size() > 0);
    const QString written = log();
    QVERIFY2(written.contains("reglages.png non dessinée") && written.contains("QtQuick.Controls"), qPrintable(written));
}

void MissingModuleTest::settingsWindowSaysItInsteadOfOpeningBlank()
{
    TessaryTest::FakeSleep clock;
    AppDelegate::Options options;
    // Memory storage and empty callbacks keep the test away from the keychain, the browser and the
    // clipboard.
    options.tokens = std::make_shared<MemoryTokenStore>();
    options.openURL = [](const QUrl &) {};
    options.copy = [](const QString &) {};
    options.sleep = clock.function();
    AppDelegate delegate(QVariantMap{}, options);
    WindowHosting windows(delegate);
    m_imports.use(windows.engine());

    windows.showSettings();
    QVERIFY(!windows.settings());
    QMessageBox *box = nullptr;
    // Nothing hands the box out, so it is looked for among the top-level widgets. It has to be
    // open after showSettings() has returned: a blocking exec() would hold the test up there.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
            box = shown;
    }
    QVERIFY(box);
    QCOMPARE(box->text(), UnloadableView::message());
    QVERIFY(box->text().contains(ApplicationLog::standardFile()));
    const QString written = log();
    QVERIFY2(written.contains("SettingsView non affichée") && written.contains("QtQuick.Controls"), qPrintable(written));
    box->close();

    // The onboarding has all it needs and opens.
    windows.showOnboarding();
    QVERIFY(windows.onboarding() && windows.onboarding()->isVisible());
}

void MissingModuleTest::snapshotCommandFailsAndNamesThePictures()
{
    // A broken stand-in for QtQuick.Layouts, first on the import path: every
    // view imports it, so no picture can be made.
    QTemporaryDir standIn;
    QVERIFY(QDir(standIn.path()).mkpath("QtQuick/Layouts"));
    QFile qmldir(standIn.filePath("QtQuick/Layouts/qmldir"));
    QVERIFY(qmldir.open(QIODevice::WriteOnly));
    // The module is found and its types are declared, so the failure comes only when a view needs
    // one of them and Broken.qml is compiled.
    qmldir.write("module QtQuick.Layouts\nColumnLayout 1.0 Broken.qml\nRowLayout 1.0 Broken.qml\n");
    qmldir.close();
    QFile broken(standIn.filePath("QtQuick/Layouts/Broken.qml"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick\nItem { not QML\n");
    broken.close();

    QProcessEnvironment environment = m_home.environment();
    environment.insert("QML_IMPORT_PATH", standIn.path());
    const QString out = m_home.filePath("pictures");
    QProcess tessary;
    tessary.setProcessEnvironment(environment);
    // TESSARY_BUILD_DIR has to be set by whoever runs the test. Without it the path is
    // "/app/tessary" and the wait below fails.
    tessary.start(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/tessary", {"--snapshot", out});
    QVERIFY(tessary.waitForFinished(120000));
    QCOMPARE(tessary.exitCode(), 1);
    const QString said = QString::fromUtf8(tessary.readAllStandardError());
    // The message names pictures from both series, the windows' and the overlay's, and says where
    // the log is.
    QVERIFY2(said.contains("Ces images n’ont pas pu être dessinées : onboarding-1.png") && said.contains("reglages.png")
                 && said.contains("encadre-validation.png") && said.contains(ApplicationLog::standardFile()),
             qPrintable(said));
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    // The child ran in the same private home as this process, so its log is the one read here.
    const QString written = log();
    QVERIFY2(written.contains("reglages.png non dessinée") && written.contains("Broken.qml"), qPrintable(written));
}

int main(int argc, char **argv)
{
    // A QApplication, not a QGuiApplication, because QMessageBox is a widget.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    Zarvik::registerFonts();
    MissingModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_missingmodule.moc"
