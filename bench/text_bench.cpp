// What a label of 30,000 characters costs against a short one, measured with the window's
// own fonts: the text wrapped in a menu button's width with no bound below (the wrap alone,
// which must grow only in step with the text), and the label as the menu bar builds it
// (laid out only as far as its button shows, so it costs about what a short one does).
#include "core/globaldata.h"
#include "core/lib.h"
#include "device/harness.h"
#include "orderscreen/newMenuBar.h"

#include <benchmark/benchmark.h>

// Qt last: its keyword macros would rewrite the names of the headers above.
#include "device/qt/qtfontmetrics.h"
#include "device/qt/scenepainter.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kLongLength = 30'000;
const std::string kShortLabel = "Cash";

std::shared_ptr<dev::qt::QtFontMetrics> g_metrics;
std::map<std::string, double> g_ms;  // by benchmark name
std::size_t g_cacheBytes = 0;       // the most any round's measure cache held

std::string label(benchmark::State& state)
{
    return state.range(0) ? std::string(kLongLength, 'W') : kShortLabel;
}

// Each round starts with fresh metrics, as a start does, where every label is measured for
// the first time; only the laying out is timed.
template <typename Work>
void timeIt(benchmark::State& state, const std::string& name, Work work)
{
    double total = 0;
    std::size_t cacheBytes = 0;
    for (auto _ : state) {
        auto metrics = std::make_shared<dev::qt::QtFontMetrics>();
        dev::setFontMetrics(metrics);
        const auto start = std::chrono::steady_clock::now();
        work(*metrics);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cacheBytes = std::max(cacheBytes, metrics->cachedBytes());
        Globals.VYDEBUGLOG.clear();
    }
    dev::setFontMetrics(g_metrics);
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["cache_bytes"] = static_cast<double>(cacheBytes);
    g_ms[name + (state.range(0) ? "/long" : "/short")] = ms;
    g_cacheBytes = std::max(g_cacheBytes, cacheBytes);
}

void BM_WrapInAMenuButton(benchmark::State& state)
{
    const std::string text = label(state);
    const dev::Font font { "system", 10, false };
    timeIt(state, "wrap", [&](dev::FontMetrics& metrics) {
        benchmark::DoNotOptimize(dev::layoutText(metrics, text, font, 57).lines.size());
    });
}
BENCHMARK(BM_WrapInAMenuButton)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MenuButtonLabel(benchmark::State& state)
{
    dev::ScreenHarness h { { .windowWidth = 480, .windowHeight = 720,
                             .resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources" } };
    lib::setConsole([](const std::string&) {});
    NewGlobalData();
    menubar::tButtonDef def;
    def.name = "Finalise 1";
    def.text = label(state);
    def.image = "CashButtonIcon";
    timeIt(state, "button", [&](dev::FontMetrics&) { benchmark::DoNotOptimize(menubar::createSideBarButton(def).get()); });
    lib::setConsole(nullptr);
}
BENCHMARK(BM_MenuButtonLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void report(const char* what, const std::string& name, double linear)
{
    const auto shortMs = g_ms.find(name + "/short");
    const auto longMs = g_ms.find(name + "/long");
    if (shortMs == g_ms.end() || longMs == g_ms.end() || shortMs->second <= 0)
        return;
    std::printf("%-58s %10.1f (in step with the length: %.0f)\n", what, longMs->second / shortMs->second, linear);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_metrics = dev::qt::installQtBackend();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double linear = static_cast<double>(kLongLength) / static_cast<double>(kShortLabel.size());
    std::printf("\n30,000-character label against \"%s\", cost ratio:\n", kShortLabel.c_str());
    report("wrapped in a menu button's width, every line laid out:", "wrap", linear);
    report("as the menu bar lays it out, as far as the button shows:", "button", 1);
    std::printf("most the measure cache held: %zu bytes (bound %zu)\n", g_cacheBytes,
                dev::qt::QtFontMetrics::kRunCacheBytes);
    return 0;
}
