// The overlay panel on an X server (scripts/bench starts Xvfb and openbox):
// from a phase change to the panel's first frame, the frame times of the
// opening spring (llvmpipe when there is no GPU), and the CPU an idle
// application spends with the panel hidden.
#include "dictation/Phase.h"
#include "preferences/Shortcut.h"
#include "shell/OverlayPanel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Tessary;

namespace {

std::unique_ptr<OverlayPanel> makePanel()
{
    // Listening with the microphone live: the mascot pulses while shown.
    OverlayPanel::Content content{QStringLiteral("Tessary.Overlay"), QStringLiteral("OverlayView"),
                                  {{"phase", QVariant::fromValue(Phase::listening())},
                                   {"transcript", QStringLiteral("Mets-moi un proto à faire pour le client Dupont.")},
                                   {"micLive", true},
                                   {"shortcut", QVariant::fromValue(Shortcut::ctrlAltSpace())}}};
    return std::make_unique<OverlayPanel>([] {}, content);
}

// Runs the event loop until `done` or `timeoutMs`.
template <typename Done>
bool spin(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

void hide(OverlayPanel &panel)
{
    panel.dismiss();
    spin([&] { return !panel.isVisible(); }, 5000);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A phase change reaches the panel one event-loop turn later (the deferred
// phase-change block), which shows it; timed up to its first swapped frame.
void PhaseChangeToFirstFrame(benchmark::State &state)
{
    auto panel = makePanel();
    // The first showing compiles the shaders: not timed.
    panel->present();
    spin([&] { return panel->state().expanded(); }, 10000);
    hide(*panel);
    for (auto _ : state) {
        bool swapped = false;
        const auto connection =
            QObject::connect(panel->window(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(panel.get(), [&] { panel->present(); }, Qt::QueuedConnection);
        spin([&] { return swapped; }, 10000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        state.PauseTiming();
        spin([&] { return !panel->state().isAnimating() && panel->state().expanded(); }, 10000);
        hide(*panel);
        state.ResumeTiming();
    }
}
BENCHMARK(PhaseChangeToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The intervals between swapped frames while the island springs open.
void OpeningFrameTimes(benchmark::State &state)
{
    auto panel = makePanel();
    panel->present();
    spin([&] { return panel->state().expanded() && !panel->state().isAnimating(); }, 10000);
    hide(*panel);
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = -1;
        const auto connection = QObject::connect(panel->window(), &QQuickWindow::frameSwapped, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0 && panel->state().isAnimating())
                frames.push_back(double(now - last) / 1e6);
            last = now;
        });
        clock.start();
        panel->present();
        spin([&] { return panel->state().expanded() && !panel->state().isAnimating(); }, 10000);
        QObject::disconnect(connection);
        state.PauseTiming();
        hide(*panel);
        state.ResumeTiming();
    }
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        double sum = 0;
        for (double f : frames)
            sum += f;
        state.counters["frames"] = double(frames.size());
        state.counters["mean_ms"] = sum / double(frames.size());
        state.counters["p95_ms"] = frames[size_t(double(frames.size() - 1) * 0.95)];
        state.counters["max_ms"] = frames.back();
    }
}
BENCHMARK(OpeningFrameTimes)->Iterations(5)->Unit(benchmark::kMillisecond);

// 30 s of an idle event loop with the panel made and hidden after one session.
void IdleCpuWithPanelHidden(benchmark::State &state)
{
    auto panel = makePanel();
    panel->present();
    spin([&] { return panel->state().expanded() && !panel->state().isAnimating(); }, 10000);
    hide(*panel);
    for (auto _ : state) {
        const double before = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const double used = cpuSeconds() - before;
        state.counters["cpu_ms"] = used * 1000;
        state.counters["cpu_percent"] = used / 30.0 * 100;
    }
}
BENCHMARK(IdleCpuWithPanelHidden)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
