// What pasting into the active window adds after a dictation, on an X server
// with a window manager (scripts/bench starts Xvfb and openbox): a Tk editor
// holds the keyboard, the overlay panel takes it as a session does, then at
// the `copied` moment the text is copied as the application copies it, the
// panel gives the keyboard back and the delivery pastes. Timed from the copy:
//  - ClipboardReadable: until another client (xclip) reads the new text;
//  - TextInEditor: until the editor shows it, through the real
//    ActiveWindowDelivery (ownership, focus read back, keys, XTest).
// Stop → text in the editor is stop → clipboard (bench_dictation) plus the
// difference between the two.
#include "async/Sleep.h"
#include "delivery/ActiveWindowDelivery.h"
#include "shell/DesktopDelivery.h"
#include "shell/OverlayPanel.h"
#include "shell/X11Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Tessary;

namespace {

template <typename Done>
bool spin(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The Tk editor of the tests, whose last printed text is kept.
struct Editor {
    QProcess process;
    QString text;
    Editor()
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).chopped(1);
                if (line.startsWith(QStringLiteral("text ")))
                    text = line.mid(5);
            }
        });
        process.start(QStringLiteral("wish"), {QStringLiteral(TESSARY_EDITORS_DIR "/tk-editor.tcl"), "-name", "tk-editor"});
        spin([] { return X11Desktop::windowClass(X11Desktop::activeTopLevel()).first == "tk-editor"; }, 20000);
    }
    ~Editor()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

struct Rig {
    Editor editor;
    OverlayPanel panel{[] {}, {QStringLiteral("QtQuick"), QStringLiteral("Rectangle"),
                               {{"implicitHeight", 150}, {"color", "transparent"}}}};
    ActiveWindowDelivery delivery{DesktopDelivery::desktop([] { return true; }, &sleepFor)};
    int round = 0;

    // The session up to its end: the panel holds the keyboard.
    void openSession()
    {
        panel.present(true);
        spin([&] { return X11Desktop::focusedTopLevel() == quint32(panel.window()->winId()); }, 10000);
    }
    void closeSession()
    {
        panel.dismiss();
        spin([&] { return !panel.isVisible(); }, 5000);
    }
    QString copy()
    {
        const QString text = QStringLiteral("Texte dicté numéro %1").arg(++round);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
        return text;
    }
};

QString readClipboard()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    // The selection owner is this process: answer it while waiting.
    spin([&] { return xclip.state() == QProcess::NotRunning; }, 5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

QCoro::Task<void> deliver(ActiveWindowDelivery *delivery, QString text, std::optional<DeliveryTarget> target,
                          bool *done)
{
    const std::stop_token unstoppable;
    co_await delivery->deliver(text, target, unstoppable);
    *done = true;
}

void report(benchmark::State &state, std::vector<double> times)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
}

void ClipboardReadable(benchmark::State &state)
{
    Rig rig;
    std::vector<double> times;
    for (auto _ : state) {
        rig.openSession();
        QElapsedTimer clock;
        clock.start();
        const QString text = rig.copy();
        rig.panel.present(false);
        spin([&] { return readClipboard() == text; }, 5000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        times.push_back(ms);
        rig.closeSession();
    }
    report(state, times);
}
BENCHMARK(ClipboardReadable)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void TextInEditor(benchmark::State &state)
{
    Rig rig;
    std::vector<double> times;
    for (auto _ : state) {
        rig.openSession();
        QElapsedTimer clock;
        clock.start();
        const QString text = rig.copy();
        rig.panel.present(false);
        bool done = false;
        deliver(&rig.delivery, text, DesktopDelivery::target(rig.panel.previousWindow(), false), &done);
        spin([&] { return rig.editor.text.endsWith(text); }, 5000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        times.push_back(ms);
        spin([&] { return done; }, 5000);
        rig.closeSession();
    }
    report(state, times);
}
BENCHMARK(TextInEditor)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
