// What a label of 30,000 characters costs against a short one, measured with the window's
// own fonts: the text wrapped in a menu button's width with no bound below (the wrap alone,
// which must grow only in step with the text), and the label as the menu bar builds it
// (laid out only as far as its button shows, so it costs about what a short one does).
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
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
#include <vector>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr std::size_t kLongLength = 30'000;
const std::string kShortLabel = "Cash";

std::shared_ptr<dev::qt::QtFontMetrics> g_metrics;
std::map<std::string, std::vector<double>> g_ratios;  // by benchmark name: long / short, one a pair
std::size_t g_cacheBytes = 0;                       // the most any round's measure cache held

const std::string& label(bool longOne)
{
    static const std::string longLabel(kLongLength, 'W');
    return longOne ? longLabel : kShortLabel;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration is a pair: the short label and the long one, in turns first, so that both
// meet the same load. Each round starts with fresh metrics, as a start does, where every
// label is measured for the first time; only the laying out is timed.
template <typename Work>
void timePairs(benchmark::State& state, const std::string& name, Work work)
{
    std::size_t cacheBytes = 0;
    int pair = 0;
    for (auto _ : state) {
        double ms[2] = { 0, 0 };
        for (int turn = 0; turn < 2; ++turn) {
            const bool longOne = (turn == 0) == (pair % 2 == 0);
            auto metrics = std::make_shared<dev::qt::QtFontMetrics>();
            dev::setFontMetrics(metrics);
            const auto start = std::chrono::steady_clock::now();
            work(*metrics, label(longOne));
            ms[longOne] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            cacheBytes = std::max(cacheBytes, metrics->cachedBytes());
            Globals.VYDEBUGLOG.clear();
        }
        if (ms[0] > 0)
            g_ratios[name].push_back(ms[1] / ms[0]);
        ++pair;
    }
    dev::setFontMetrics(g_metrics);
    state.counters["ratio"] = median(g_ratios[name]);
    state.counters["cache_bytes"] = static_cast<double>(cacheBytes);
    g_cacheBytes = std::max(g_cacheBytes, cacheBytes);
}

void BM_WrapInAMenuButton_ShortAndLongPairs(benchmark::State& state)
{
    const dev::Font font { "system", 10, false };
    timePairs(state, "wrap", [&](dev::FontMetrics& metrics, const std::string& text) {
        benchmark::DoNotOptimize(dev::layoutText(metrics, text, font, 57).lines.size());
    });
}
BENCHMARK(BM_WrapInAMenuButton_ShortAndLongPairs)->Unit(benchmark::kMillisecond);

void BM_MenuButtonLabel_ShortAndLongPairs(benchmark::State& state)
{
    dev::ScreenHarness h { { .windowWidth = 480, .windowHeight = 720,
                             .resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources" } };
    lib::setConsole([](const std::string&) {});
    NewGlobalData();
    timePairs(state, "button", [&](dev::FontMetrics&, const std::string& text) {
        menubar::tButtonDef def;
        def.name = "Finalise 1";
        def.text = text;
        def.image = "CashButtonIcon";
        benchmark::DoNotOptimize(menubar::createSideBarButton(def).get());
    });
    lib::setConsole(nullptr);
}
BENCHMARK(BM_MenuButtonLabel_ShortAndLongPairs)->Unit(benchmark::kMillisecond);

void report(const char* what, const std::string& name, double linear)
{
    const auto ratios = g_ratios.find(name);
    if (ratios == g_ratios.end() || ratios->second.empty())
        return;
    std::printf("%-58s %10.1f (in step with the length: %.0f; median of %zu pairs)\n", what, median(ratios->second), linear,
                ratios->second.size());
}

std::string loadAverage()
{
    double load[3] = { 0, 0, 0 };
    char text[96] = "unknown";
    if (::getloadavg(load, 3) > 0)
        std::snprintf(text, sizeof text, "%.2f %.2f %.2f on %ld cores", load[0], load[1], load[2],
                      ::sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_metrics = dev::qt::installQtBackend();
    benchmark::Initialize(&argc, argv);
    const std::string loadAtStart = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double linear = static_cast<double>(kLongLength) / static_cast<double>(kShortLabel.size());
    std::printf("\n30,000-character label against \"%s\", cost ratio:\n", kShortLabel.c_str());
    report("wrapped in a menu button's width, every line laid out:", "wrap", linear);
    report("as the menu bar lays it out, as far as the button shows:", "button", 1);
    std::printf("most the measure cache held: %zu bytes (bound %zu)\n", g_cacheBytes,
                dev::qt::QtFontMetrics::kRunCacheBytes);
    std::printf("Load average at the start: %s; at the end: %s\n", loadAtStart.c_str(), loadAverage().c_str());
    return 0;
}
