// What a frame of a busy order screen costs to paint, against the 33 ms a frame may take,
// and how much CPU the real window uses while nothing happens.
#include "device/display.h"
#include "device/harness.h"
#include "device/widgets.h"
#include "device/qt/loopdriver.h"
#include "device/qt/scenepainter.h"
#include "device/qt/window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The budget follows the screen's frame rate, while the "33 ms" in the printed labels is fixed
// text and has to be changed by hand if the rate changes.
constexpr double kFrameBudgetMs = 1000.0 / dev::Screen::kFrameRate;
// A share of the frame budget: of 33 ms, a busy frame may use about 3.3 ms.
constexpr double kFrameShareLimit = 0.1;
// A share of one core: over ten idle seconds this allows 50 ms of CPU time.
constexpr double kIdleCpuLimit = 0.005;

// A figure stays at -1 when its benchmark did not run, for instance when a filter left it out, and
// report() then prints nothing for it. If the library calls a benchmark several times to settle
// its iteration count, the last call's figure stays.
struct Results {
    double busyFrameMs = -1;
    double allVisibleFrameMs = -1;
    double idleCpuShare = -1;
} g_results;

// An order screen: info strip, a sale list of 100 lines, a keyboard page of 200 keys, a menu bar.
void buildBusyScreen(dev::Group& stage, bool everyKeyInView)
{
    using namespace dev;
    // The layout fills 320 by 480 units; the background reaches 80 units past it on each side.
    newRect(&stage, -80, -80, 480, 640)->setFill(Color { 0.11, 0.125, 0.176, 1 });
    auto strip = newRect(&stage, 0, 0, 320, 18);
    strip->setFill(Color::rgb255(45, 53, 72));
    newText(&stage, { .text = "Clerk 1  Table 12  Covers 4", .x = 5, .y = 2, .font = { "system", 10 } });

    // The strip, list, keys and bar are stacked without gaps, at 0, 18, 158 and 440, so changing
    // one height means moving what lies below. At 18 units a row, about eight of the 100 rows fit
    // into the 140.
    auto sale = stage.insert(TableView::create({ .width = 320, .height = 140 }));
    sale->setPosition(0, 18);
    sale->setRowRenderer([](const RowRenderEvent& e) {
        newText(&e.row, { .text = std::to_string(e.index % 9 + 1), .x = 5, .y = 0, .font = { "system", 13 } });
        newText(&e.row, { .text = "Sirloin steak, medium rare " + std::to_string(e.index), .x = 32, .y = 0,
                          .font = { "system", 13 } });
        auto price = newText(&e.row, { .text = "£" + std::to_string(10 + e.index) + ".50", .x = 315, .y = 0,
                                       .font = { "system", 13 } });
        price->setAnchor(1, 0);
    });
    for (int i = 0; i < 100; ++i)
        sale->insertRow({ .height = 18, .colors = { Color::rgb255(45, 53, 72), Color::rgb255(0, 132, 212) } });

    // Ten across gives 20 rows of 14, 280 units in all, which fit the 282 of the view. Five across
    // gives 40 rows of 40, 1600 units, so only about seven rows show and the rest are scrolled
    // out.
    const int across = everyKeyInView ? 10 : 5;
    const double keyW = 320.0 / across, keyH = everyKeyInView ? 14.0 : 40.0;
    auto keys = stage.insert(ScrollView::create({ .width = 320, .height = 282 }));
    keys->setPosition(0, 158);
    for (int i = 0; i < 200; ++i) {
        auto key = newGroup(&keys->content());
        // Keys run left to right, then down: with five across, key 7 is in column 2 of row 1, at
        // 128, 40.
        key->setPosition((i % across) * keyW, (i / across) * keyH);
        auto body = newRoundedRect(key.get(), 1, 1, keyW - 2, keyH - 2, 5);
        body->setFill(Gradient { Color { 0.3, 0.5, 0.8, 1 }, Color { 0.18, 0.3, 0.48, 1 } });
        body->setStroke(Color { 0.15, 0.25, 0.4, 1 }, 1);
        newText(key.get(), { .text = "Product " + std::to_string(i + 1), .x = 3, .y = 3, .width = keyW - 6,
                             .font = { "system", everyKeyInView ? 6.0 : 10.0 }, .align = TextAlign::Center });
        key->addTouchListener([](const TouchEvent&) { return true; });
    }
    auto bar = newRect(&stage, 0, 440, 320, 40);
    bar->setFill(Color::rgb255(28, 33, 46));
    for (int i = 0; i < 5; ++i) {
        auto b = stage.insert(Button::create({ .label = "Menu " + std::to_string(i + 1), .width = 62, .height = 36,
                                               .cornerRadius = 5, .font = { "system", 11 },
                                               .labelColor = { Color::grey(1), Color::grey(0) } }));
        // The fifth button starts at 258 and ends at 320, flush with the layout's right edge.
        b->setPosition(2 + i * 64, 442);
    }
}

// Builds the screen once, outside the timing, then paints it again and again into one image and
// returns the mean wall time per frame. One-off work in the first frame is part of that mean.
double paintFrames(benchmark::State& state, bool everyKeyInView)
{
    dev::ScreenHarness h({ .windowWidth = 480, .windowHeight = 720 });
    buildBusyScreen(h.stage(), everyKeyInView);
    dev::qt::ScenePainter painter(dev::qt::installQtBackend());
    // The same size as the harness window, 1.5 times the 320 by 480 layout both ways.
    // Premultiplied ARGB is a format Qt's raster painter handles fast.
    QImage image(480, 720, QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter p(&image);
        painter.paintScreen(p, h.screen(), h.screen().scale());
        // Ending the painter inside the loop keeps all of a frame's drawing within its own
        // iteration.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
        / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = ms;
    state.counters["budget_share"] = ms / kFrameBudgetMs;
    return ms;
}

void BM_BusyScreenFrame(benchmark::State& state) { g_results.busyFrameMs = paintFrames(state, false); }
BENCHMARK(BM_BusyScreenFrame)->Unit(benchmark::kMillisecond);

// A stress figure beside the real layout: every key on screen at once, tiny, so nothing is
// left out for being scrolled away.
void BM_AllKeysVisibleFrame(benchmark::State& state) { g_results.allVisibleFrameMs = paintFrames(state, true); }
BENCHMARK(BM_AllKeysVisibleFrame)->Unit(benchmark::kMillisecond);

// User plus system time of the whole process, all threads together, so a share worked out from it
// can exceed 1.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real loop and window, shown with the busy screen, left alone for 10 s.
void BM_IdleWindowCpu(benchmark::State& state)
{
    for (auto _ : state) {
        const auto root = std::filesystem::temp_directory_path() / ("varnoy-bench-" + std::to_string(::getpid()));
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        dev::Platform platform(std::make_unique<dev::RealClock>(), roots, dev::SystemInfo {});
        buildBusyScreen(platform.screen().stage(), false);
        // Declared after the platform they refer to, the window and the driver are destroyed
        // before it.
        dev::qt::ScreenWindow window(platform, dev::qt::installQtBackend());
        window.show();
        dev::qt::LoopDriver driver(platform);
        driver.arm();
        double cpuAtStart = 0;
        QElapsedTimer wall;
        // Half a second for the first paint to settle, then ten seconds of nothing.
        QTimer::singleShot(500, [&] {
            // Both starting points are taken together, so start-up and the first paint stay out of
            // the share. The event loop must run past this timer, or the wall clock read below was
            // never started.
            cpuAtStart = cpuSeconds();
            wall.start();
        });
        QTimer::singleShot(10500, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        // Divided by the time really elapsed, not by a fixed ten seconds, so a late quit does not
        // distort it: 30 ms of CPU in 10 s gives 0.003.
        const double share = (cpuSeconds() - cpuAtStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        g_results.idleCpuShare = share;
        state.counters["cpu_share"] = share;
        // This is the window's whole count, with the paints of the first half second included.
        state.counters["paints"] = window.paintCount();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
}
// A fixed single iteration keeps the library from repeating the ten-second wait to find a count of
// its own.
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->Unit(benchmark::kSecond);

// A limit of 0 means the value is shown without a verdict. "OVER" is only printed; the exit code
// stays 0.
void report(const char* what, double value, double limit)
{
    if (value < 0)
        return;
    if (limit > 0)
        std::printf("%-36s %.6f (limit %.3f) %s\n", what, value, limit, value <= limit ? "ok" : "OVER");
    else
        std::printf("%-36s %.6f\n", what, value);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this must come first. It
    // replaces any value set by the caller, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    // A benchmark that did not run is still negative after the division, so its line is left out.
    report("busy frame / 33 ms budget:", g_results.busyFrameMs / kFrameBudgetMs, kFrameShareLimit);
    report("stress, all keys in view / budget:", g_results.allVisibleFrameMs / kFrameBudgetMs, 0);
    report("idle window CPU / one core:", g_results.idleCpuShare, kIdleCpuLimit);
    return 0;
}
