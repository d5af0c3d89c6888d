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
    ImportsWithoutControls()
    {
        const QDir qt(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
        const QDir here(m_dir.path());
        for (const QFileInfo &entry : qt.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() != QLatin1String("QtQuick"))
                QFile::link(entry.filePath(), here.filePath(entry.fileName()));
        }
        here.mkdir(QStringLiteral("QtQuick"));
        const QDir quick(qt.filePath(QStringLiteral("QtQuick")));
        for (const QFileInfo &entry : quick.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.fileName() != QLatin1String("Controls"))
                QFile::link(entry.filePath(), here.filePath(QStringLiteral("QtQuick/") + entry.fileName()));
        }
    }

    // `engine` imports the application's modules and these, and nothing from Qt's own folder.
    void use(QQmlEngine &engine) const
    {
        engine.setImportPathList({QStringLiteral("qrc:/qt/qml"), QStringLiteral("qrc:/qt-project.org/imports"),
                                  m_dir.path()});
    }

private:
    QTemporaryDir m_dir;
};

// A broken stand-in for QtQuick.Layouts, to be put first on the import path
// (QML_IMPORT_PATH) of a process: its layouts do not load.
class BrokenLayouts {
public:
    BrokenLayouts()
    {
        QDir(m_dir.path()).mkpath("QtQuick/Layouts");
        QFile qmldir(m_dir.filePath("QtQuick/Layouts/qmldir"));
        if (qmldir.open(QIODevice::WriteOnly))
            qmldir.write("module QtQuick.Layouts\nColumnLayout 1.0 Broken.qml\nRowLayout 1.0 Broken.qml\n");
        QFile broken(m_dir.filePath("QtQuick/Layouts/Broken.qml"));
        if (broken.open(QIODevice::WriteOnly))
            broken.write("import QtQuick\nItem { not QML\n");
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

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
private Q_SLOTS:
    void initTestCase();
    void init() { QFile::remove(ApplicationLog::standardFile()); }
    void picturesNeedingItAreNamedAndLogged();
    void settingsWindowSaysItInsteadOfOpeningBlank();
    void snapshotCommandFailsAndNamesThePictures();
    void applicationSaysItThenEnds();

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
    m_imports.use(harness.engine());
    QTemporaryDir pictures;
    QCoro::waitFor(WindowSnapshots::renderWindowSeries(harness, pictures.path()));

    // The settings import QtQuick.Controls; the onboarding does not.
    QCOMPARE(harness.unwrittenPictures(), QStringList({"reglages.png", "reglages-raccourci-pris.png"}));
    QVERIFY(!QFile::exists(QDir(pictures.path()).filePath("reglages.png")));
    QVERIFY(QFileInfo(QDir(pictures.path()).filePath("onboarding-1.png")).size() > 0);
    const QString written = log();
    QVERIFY2(written.contains("reglages.png non dessinée") && written.contains("QtQuick.Controls"), qPrintable(written));
}

void MissingModuleTest::settingsWindowSaysItInsteadOfOpeningBlank()
{
    TessaryTest::FakeSleep clock;
    AppDelegate::Options options;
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
    // Every view imports QtQuick.Layouts: no picture can be made.
    const BrokenLayouts standIn;
    QProcessEnvironment environment = m_home.environment();
    environment.insert("QML_IMPORT_PATH", standIn.path());
    const QString out = m_home.filePath("pictures");
    QProcess tessary;
    tessary.setProcessEnvironment(environment);
    tessary.start(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/tessary", {"--snapshot", out});
    QVERIFY(tessary.waitForFinished(120000));
    QCOMPARE(tessary.exitCode(), 1);
    const QString said = QString::fromUtf8(tessary.readAllStandardError());
    QVERIFY2(said.contains("Ces images n’ont pas pu être dessinées : onboarding-1.png") && said.contains("reglages.png")
                 && said.contains("encadre-validation.png") && said.contains(ApplicationLog::standardFile()),
             qPrintable(said));
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    const QString written = log();
    QVERIFY2(written.contains("reglages.png non dessinée") && written.contains("Broken.qml"), qPrintable(written));
}

void MissingModuleTest::applicationSaysItThenEnds()
{
    // The overlay cannot be made at launch: the user reads why, and once the
    // message is closed the application ends (nothing could dictate).
    QFile::remove(ApplicationLog::standardFile());
    const BrokenLayouts standIn;
    QProcessEnvironment environment = m_home.environment();
    environment.insert("QML_IMPORT_PATH", standIn.path());
    QProcess tessary;
    tessary.setProcessEnvironment(environment);
    tessary.setProcessChannelMode(QProcess::ForwardedChannels);
    tessary.start(qEnvironmentVariable("TESSARY_BUILD_DIR") + "/app/tessary");
    QVERIFY(tessary.waitForStarted());
    // The message, once the window manager has given it the keyboard, closed with Return.
    const auto xdotool = [](const QStringList &arguments) {
        QProcess run;
        run.start("xdotool", arguments);
        run.waitForFinished(60000);
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    };
    const QString box = xdotool({"search", "--sync", "--onlyvisible", "--pid", QString::number(tessary.processId()),
                                 "--name", "^Tessary$"});
    QVERIFY(!box.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({"getactivewindow"}), box, 10000);
    xdotool({"key", "Return"});
    QVERIFY(tessary.waitForFinished(30000));
    QCOMPARE(tessary.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tessary.exitCode(), 1);
    const QString written = log();
    QVERIFY2(written.contains("DictationOverlay non affichée") && written.contains("Broken.qml"), qPrintable(written));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    Zarvik::registerFonts();
    MissingModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_missingmodule.moc"
