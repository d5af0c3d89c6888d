// Drawing through the rendering harness (OpenGL): the application icon at
// scale 1, and a view of identity items at scale 2. Each picture is drawn
// once before timing, so the first shader compilation is left out. Also the
// mascot's picture alone, painted on the CPU as its item does at each new
// size, colour or pixel density.
// Needs an X server (scripts/bench starts one when there is none).
#include "IconSnapshot.h"
#include "RenderHarness.h"
#include "SparkPicture.h"
#include "Zarvik.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Tessary;

namespace {

RenderHarness *harness = nullptr;

const QByteArray view = R"(import QtQuick
import Tessary.Identity
Rectangle {
    width: 560; height: 440; color: Zarvik.grisClair
    Column {
        x: 32; y: 32; spacing: 24
        Row {
            spacing: 16
            Spark { size: 88 }
            Text { text: "Bienvenue"; font.family: Zarvik.displayFamily; font.pixelSize: 30; font.weight: Font.Bold
                   color: Zarvik.encre; anchors.verticalCenter: parent.verticalCenter }
        }
        DotMatrixText { text: "Écoute en cours"; dot: 2.6; color: Zarvik.bleu }
        ShortcutKeycaps { keycaps: ["Alt", "espace"]; title: "Alt+Espace" }
        Row { spacing: 8
            ZarvikButton { text: "Continuer"; prominent: true }
            ZarvikButton { text: "Plus tard" } }
    }
})";

void RenderAppIconAtScale1(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage image = harness->render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1.0);
        if (image.isNull())
            state.SkipWithError("nothing drawn");
    }
}
BENCHMARK(RenderAppIconAtScale1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void RenderWindowViewAtScale2(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage image = harness->renderQml(view, {}, 2.0);
        if (image.isNull())
            state.SkipWithError("nothing drawn");
    }
}
BENCHMARK(RenderWindowViewAtScale2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PaintMascot(benchmark::State &state)
{
    const qreal size = qreal(state.range(0));
    const qreal ratio = qreal(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(SparkPicture::draw(size, Zarvik::bleu(), ratio));
}
// The overlay's 34 and the onboarding's 120 at scale 2; the icon's 600 at 1.
BENCHMARK(PaintMascot)->Args({34, 2})->Args({120, 2})->Args({600, 1})->Unit(benchmark::kMillisecond);

void WriteIconPng(benchmark::State &state)
{
    const QImage image = harness->render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.save(QStringLiteral("/dev/null"), "PNG"));
    }
}
BENCHMARK(WriteIconPng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("bench_rendering: no display, skipped\n", stderr);
        return 0;
    }
    QGuiApplication app(argc, argv);
    Zarvik::registerFonts();
    RenderHarness renderer;
    harness = &renderer;
    if (!renderer.isValid()) {
        std::fputs("bench_rendering: no OpenGL\n", stderr);
        return 1;
    }
    std::fprintf(stderr, "renderer: %s\n", qPrintable(renderer.rendererName()));
    // Warm-up: shader compilation and caches.
    renderer.render(QStringLiteral("Tessary.Identity"), QStringLiteral("AppIcon"), {}, 1.0);
    renderer.renderQml(view, {}, 2.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
