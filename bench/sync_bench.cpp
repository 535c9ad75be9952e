// The programming sync on a large generated set: start-up from its cache against start-up
// from an empty cache, and the full sync from the sample till on loopback against the
// protocol's floor (one connection per request, each waiting at least one 20 ms receive
// tick). Prints both ratios.
#include "app/appstate.h"
#include "app/programming.h"
#include "device/platform.h"
#include "generator.h"
#include "modules/appprint.h"
#include "modules/communications.h"
#include "modules/globaldata.h"
#include "modules/lib.h"
#include "programming.h"
#include "sampletill.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kRequestsPerSync = 16;  // fifteen steps, the product step with two requests

struct Figures {
    double fromCacheMs = 0;
    double emptyCacheMs = 0;
    double fullSyncMs = 0;
    std::size_t products = 0;
};
Figures g_figures;

std::filesystem::path tempFolder(const char* what)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("varnoy-bench-") + what + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

// The large set once per run: generated programming and a cache made of its replies.
struct LargeSet {
    std::filesystem::path programming;
    std::filesystem::path cacheRoot;
    std::size_t products = 0;

    LargeSet()
    {
        programming = tempFolder("programming");
        sampletill::GeneratorOptions options;
        options.groups = 100;
        options.productsPerGroup = 50;
        options.tables = 300;
        options.clerks = 20;
        if (auto st = sampletill::generateProgramming(programming, options); !st) {
            std::fprintf(stderr, "generating the set failed: %s\n", st.error().c_str());
            std::exit(1);
        }
        auto loaded = sampletill::Programming::load(programming);
        if (!loaded) {
            std::fprintf(stderr, "loading the set failed: %s\n", loaded.error().c_str());
            std::exit(1);
        }
        products = loaded->productCount();
        cacheRoot = tempFolder("cache");
        std::filesystem::create_directories(cacheRoot / "caches");
        for (const auto& file : sampletill::kReplyFiles)
            if (auto reply = loaded->reply(file))
                (void)dev::writeFileAtomic(cacheRoot / "caches" / file, *reply);
    }
    ~LargeSet()
    {
        std::error_code ec;
        std::filesystem::remove_all(programming, ec);
        std::filesystem::remove_all(cacheRoot, ec);
    }
};

LargeSet& largeSet()
{
    static LargeSet set;
    return set;
}

void quiet()
{
    lib::setConsole([](const std::string&) {});
    setPrintSink([](std::string_view) {});
    lib::appDebug(true);
}

std::unique_ptr<dev::Platform> makePlatform(const std::filesystem::path& root, bool realClock)
{
    dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
    dev::SystemInfo info;
    info.environment = "simulator";
    std::unique_ptr<dev::Clock> clock;
    if (realClock)
        clock = std::make_unique<dev::RealClock>();
    else
        clock = std::make_unique<dev::VirtualClock>();
    auto p = std::make_unique<dev::Platform>(std::move(clock), roots, info);
    (void)p->files().ensureRoots();
    return p;
}

void freshApp()
{
    NewGlobalData();
    app::resetSharedState();
    comms::load();
}

// One start-up sync from the cache in virtual time; the clock only moves by its 1 ms timers.
void cacheSync(dev::Platform& platform)
{
    freshApp();
    SyncWithTill(true);
    platform.loop().runUntil([] { return syncThread && syncThread->isDead(); }, 60000);
    Globals.VYDEBUGLOG.clear();
}

void runStartup(benchmark::State& state, const std::filesystem::path& root, double& figure)
{
    quiet();
    auto platform = makePlatform(root, false);
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cacheSync(*platform);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(g_tPLUs);
    }
    figure = totalMs / static_cast<double>(state.iterations());
    state.counters["products"] = static_cast<double>(g_tPLUs ? g_tPLUs->size() : 0);
}

void BM_StartupFromCache_LargeSet(benchmark::State& state)
{
    runStartup(state, largeSet().cacheRoot, g_figures.fromCacheMs);
    g_figures.products = g_tPLUs ? g_tPLUs->size() : 0;
    if (g_figures.products != largeSet().products)
        state.SkipWithError("the cache did not give every product");
}
BENCHMARK(BM_StartupFromCache_LargeSet)->Unit(benchmark::kMillisecond);

void BM_StartupFromCache_Empty(benchmark::State& state)
{
    const auto root = tempFolder("empty");
    runStartup(state, root, g_figures.emptyCacheMs);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_StartupFromCache_Empty)->Unit(benchmark::kMillisecond);

void BM_FullSyncFromSampleTill_LargeSet(benchmark::State& state)
{
    quiet();
    sampletill::TillOptions options;
    options.port = 0;
    options.dataFolder = largeSet().programming;
    options.logToStderr = false;
    auto till = sampletill::SampleTill::start(options);
    if (!till) {
        state.SkipWithError(till.error().c_str());
        return;
    }
    const auto root = tempFolder("fullsync");
    auto platform = makePlatform(root, true);
    auto& loop = platform->loop();
    double totalMs = 0;
    for (auto _ : state) {
        freshApp();
        Globals.szTillHost = "127.0.0.1";
        Globals.port = (*till)->port();
        const auto start = std::chrono::steady_clock::now();
        SyncWithTill(false);
        while (!(syncThread && syncThread->isDead())) {
            loop.runDue();
            dev::Ms wait = 1;
            if (auto next = loop.nextDue())
                wait = std::clamp<dev::Ms>(*next - loop.now(), 0, 5);
            loop.waitForThreadPost(std::chrono::milliseconds(wait));
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Globals.VYDEBUGLOG.clear();
        if (!g_tPLUs || g_tPLUs->size() != largeSet().products) {
            state.SkipWithError("the sync did not bring every product");
            break;
        }
    }
    g_figures.fullSyncMs = totalMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["floor_ms"] = kRequestsPerSync * 20.0;
    (*till)->stop();
    platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_FullSyncFromSampleTill_LargeSet)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double floorMs = kRequestsPerSync * 20.0;
    std::printf("\nLarge set: %zu products\n", g_figures.products);
    if (g_figures.fromCacheMs > 0 && g_figures.emptyCacheMs > 0)
        std::printf("Start-up from the cache: %.2f ms; from an empty cache: %.3f ms; ratio %.1f\n", g_figures.fromCacheMs,
                    g_figures.emptyCacheMs, g_figures.fromCacheMs / g_figures.emptyCacheMs);
    if (g_figures.fullSyncMs > 0)
        std::printf("Full sync from the sample till: %.1f ms; protocol floor (%d connections x 20 ms): %.0f ms; ratio %.2f\n",
                    g_figures.fullSyncMs, kRequestsPerSync, floorMs, g_figures.fullSyncMs / floorMs);
    return 0;
}
