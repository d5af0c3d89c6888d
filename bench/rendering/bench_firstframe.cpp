// The application's first launch on an X server (scripts/bench starts Xvfb
// and openbox; llvmpipe when there is no GPU): from the process's start to
// the first frame of its onboarding window that draws anything, read from
// the scene graph's own frame timings. "Cold": every run in a new home, so
// no cache of shaders (Mesa's, Qt's) is there yet; "warm": the same home
// again after a first run. The frame's own time is given as a counter.
// TESSARY_APP names another build of the application to compare with.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

namespace {

struct FirstFrame {
    double atSeconds = 0; // since the process started
    double frameMs = 0;
};

// Launches the application with `home` as its home and every XDG folder in
// it, until its first frame that drew something; stops it.
std::optional<FirstFrame> launch(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{message}"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(qEnvironmentVariable("TESSARY_APP", QStringLiteral(TESSARY_EXECUTABLE)), {});
    // "0.906 … frame rendered in 276ms, sync=28, render=114, swap=132"
    static const QRegularExpression frame(QStringLiteral(R"(^\s*([0-9.]+) .*frame rendered in ([0-9]+)ms)"));
    std::optional<FirstFrame> first;
    QElapsedTimer waited;
    waited.start();
    while (!first && app.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
        app.waitForReadyRead(100);
        while (!first && app.canReadLine()) {
            const QRegularExpressionMatch match = frame.match(QString::fromUtf8(app.readLine()));
            if (match.hasMatch() && match.captured(2).toInt() > 0)
                first = FirstFrame{match.captured(1).toDouble(), match.captured(2).toDouble()};
        }
    }
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    return first;
}

void report(benchmark::State &state, const std::optional<FirstFrame> &first, double &frameMs)
{
    if (!first) {
        state.SkipWithError("no frame drawn");
        return;
    }
    state.SetIterationTime(first->atSeconds);
    frameMs += first->frameMs;
}

void FirstFrameColdCaches(benchmark::State &state)
{
    double frameMs = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        report(state, launch(home.path()), frameMs);
    }
    state.counters["frame_ms"] = benchmark::Counter(frameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(FirstFrameColdCaches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void FirstFrameWarmCaches(benchmark::State &state)
{
    QTemporaryDir home;
    launch(home.path()); // fills the caches
    double frameMs = 0;
    for (auto _ : state)
        report(state, launch(home.path()), frameMs);
    state.counters["frame_ms"] = benchmark::Counter(frameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(FirstFrameWarmCaches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("bench_firstframe: no display, skipped\n", stderr);
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
