// The programming sync on a large generated set.
//
// Start-up: the terminal run as a real process on fresh folders, once with an empty cache
// and once with the cache a full sync of the large set left behind, both offscreen
// (headless) and windowed (a real window on a virtual X server when Xvfb is there, else a
// window on the offscreen platform). Measured from just before the process is started
// until it reports the first frame painted after its sync from the cache finished (the
// one showing the group keys), and the process's peak memory. Each start is repeated and
// the medians are compared with the goals: the large cache at most 1.2 times the empty
// start's first frame, and at most 1.1 times its peak memory.
//
// Full sync: from the sample till on loopback, against the protocol's floor (one
// connection per request, each waiting at least one 20 ms receive tick).
#include "core/appstate.h"
#include "app/sharedstate.h"
#include "core/programming.h"
#include "device/platform.h"
#include "generator.h"
#include "core/appprint.h"
#include "comms/communications.h"
#include "core/globaldata.h"
#include "core/lib.h"
#include "programming.h"
#include "sampletill.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRequestsPerSync = 16;  // fifteen steps, the product step with two requests
constexpr int kStartsEach = 5;
constexpr const char* kQuitAfterMs = "3000";
constexpr double kStartTimeGoal = 1.2;
constexpr double kStartMemoryGoal = 1.1;

using Clock = std::chrono::steady_clock;

struct StartFigures {
    std::vector<double> firstFrameMs;     // first frame that draws anything
    std::vector<double> keyboardFrameMs;  // first frame after the sync from the cache
    std::vector<double> peakRssKb;
    int objectsDrawn = 0;                 // in the frame after the sync, last start
};

// How the terminal shows its screen.
enum class Display { Offscreen, Windowed };

struct Figures {
    StartFigures empty;
    StartFigures fromCache;
    StartFigures emptyWindowed;
    StartFigures fromCacheWindowed;
    std::string windowedOn;
    double fullSyncMs = 0;
    std::size_t products = 0;
    std::size_t cachedProducts = 0;
};
Figures g_figures;

std::filesystem::path tempFolder(const char* what)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("varnoy-bench-") + what + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

void removeQuietly(const std::filesystem::path& p)
{
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
}

void quiet()
{
    lib::setConsole([](const std::string&) {});
    setPrintSink([](std::string_view) {});
    lib::appDebug(true);
}

std::unique_ptr<dev::Platform> makePlatform(const std::filesystem::path& root)
{
    dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
    dev::SystemInfo info;
    info.environment = "simulator";
    auto p = std::make_unique<dev::Platform>(std::make_unique<dev::RealClock>(), roots, info);
    (void)p->files().ensureRoots();
    return p;
}

void freshApp()
{
    NewGlobalData();
    app::resetSharedState();
    comms::load();
}

// The generated set, served by the sample till in this process.
struct LargeSet {
    std::filesystem::path programming;
    std::size_t products = 0;
    std::unique_ptr<sampletill::SampleTill> till;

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
        sampletill::TillOptions tillOptions;
        tillOptions.port = 0;
        tillOptions.dataFolder = programming;
        tillOptions.logToStderr = false;
        auto started = sampletill::SampleTill::start(tillOptions);
        if (!started) {
            std::fprintf(stderr, "starting the sample till failed: %s\n", started.error().c_str());
            std::exit(1);
        }
        till = std::move(*started);
    }
    ~LargeSet()
    {
        till->stop();
        removeQuietly(programming);
    }
};

LargeSet& largeSet()
{
    static LargeSet set;
    return set;
}

// One full sync with the till into root's caches; the time it took, or nothing when it
// did not bring every product.
std::optional<double> fullSync(dev::Platform& platform)
{
    auto& loop = platform.loop();
    freshApp();
    Globals.szTillHost = "127.0.0.1";
    Globals.port = largeSet().till->port();
    const auto start = Clock::now();
    SyncWithTill(false);
    while (!(syncThread && syncThread->isDead())) {
        loop.runDue();
        dev::Ms wait = 1;
        if (auto next = loop.nextDue())
            wait = std::clamp<dev::Ms>(*next - loop.now(), 0, 5);
        loop.waitForThreadPost(std::chrono::milliseconds(wait));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Globals.VYDEBUGLOG.clear();
    if (!g_tPLUs || g_tPLUs->size() != largeSet().products)
        return std::nullopt;
    return ms;
}

// The caches folder a real sync of the large set wrote, made once.
struct SyncedCache {
    std::filesystem::path root;
    SyncedCache() : root(tempFolder("synced"))
    {
        quiet();
        auto platform = makePlatform(root);
        if (!fullSync(*platform)) {
            std::fprintf(stderr, "the sync for the cache did not bring every product\n");
            std::exit(1);
        }
    }
    ~SyncedCache() { removeQuietly(root); }
};

std::filesystem::path syncedCache()
{
    static SyncedCache cache;
    return cache.root / "caches";
}

// A virtual X server for the windowed starts, when Xvfb is installed; it is stopped when
// the benchmark ends.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;

    VirtualDisplay()
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        for (int number = 90 + ::getpid() % 100; number < 400; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (::access(socket.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0)
                continue;
            const std::string display = ":" + std::to_string(number);
            pid = ::fork();
            if (pid == 0) {
                const int devNull = ::open("/dev/null", O_WRONLY);
                ::dup2(devNull, STDOUT_FILENO);
                ::dup2(devNull, STDERR_FILENO);
                ::execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0)
                return;
            // Ready once its socket is there; a generous bound for a loaded machine.
            for (int waited = 0; waited < 1000; ++waited) {
                if (::access(socket.c_str(), F_OK) == 0) {
                    name = display;
                    return;
                }
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid)
                    break;
                ::usleep(10000);
            }
            stop();
            return;
        }
    }
    ~VirtualDisplay() { stop(); }

    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

VirtualDisplay& virtualDisplay()
{
    static VirtualDisplay display;
    return display;
}

struct StartRun {
    std::optional<double> firstFrameMs;
    std::optional<double> keyboardFrameMs;
    int objectsDrawn = 0;
    bool syncFinished = false;
    double peakRssKb = 0;
    std::string error;
};

// Starts the terminal on fresh folders, the caches copied from `cache` when given, and
// follows its standard output until it quits.
StartRun startTerminal(const std::optional<std::filesystem::path>& cache, Display display)
{
    StartRun run;
    const auto root = tempFolder("start");
    std::filesystem::create_directories(root / "documents");
    std::filesystem::create_directories(root / "caches");
    if (cache)
        std::filesystem::copy(*cache, root / "caches", std::filesystem::copy_options::recursive);
    const std::string documents = (root / "documents").string(), caches = (root / "caches").string();
    std::vector<std::string> args { VARNOY_EXE, "--documents", documents, "--caches", caches, "--resources", VARNOY_RESOURCES,
                                    "--environment", "simulator", "--quit-after", kQuitAfterMs, "--report-frames", "10000" };
    if (display == Display::Offscreen)
        args.push_back("--headless");
    const std::string xDisplay = display == Display::Windowed ? virtualDisplay().name : std::string();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) {
        run.error = "pipe failed";
        return run;
    }
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (xDisplay.empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", xDisplay.c_str(), 1);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        run.error = "fork failed";
        return run;
    }
    FILE* in = ::fdopen(out[0], "r");
    char* line = nullptr;
    std::size_t size = 0;
    while (::getline(&line, &size, in) >= 0) {
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        int drawn = 0;
        double reported = 0;
        if (std::sscanf(line, "FRAME %lf %d", &reported, &drawn) == 2) {
            if (drawn > 0 && !run.firstFrameMs)
                run.firstFrameMs = at;
            if (run.syncFinished && !run.keyboardFrameMs) {
                run.keyboardFrameMs = at;
                run.objectsDrawn = drawn;
            }
        } else if (std::strstr(line, "(from the cache)") && std::strncmp(line, "Sync ", 5) == 0) {
            run.syncFinished = std::strncmp(line, "Sync finished", 13) == 0;
            if (!run.syncFinished)
                run.error = "the sync from the cache failed";
        }
    }
    std::free(line);
    std::fclose(in);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.peakRssKb = static_cast<double>(usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.error = "the terminal did not exit cleanly";
    else if (!run.keyboardFrameMs && run.error.empty())
        run.error = "no frame after the sync from the cache";
    removeQuietly(root);
    return run;
}

void runStarts(benchmark::State& state, const std::optional<std::filesystem::path>& cache, StartFigures& figures,
               Display display = Display::Offscreen)
{
    if (display == Display::Windowed)
        g_figures.windowedOn = virtualDisplay().name.empty() ? "a window on the offscreen platform"
                                                             : "a window on the virtual X server " + virtualDisplay().name;
    for (auto _ : state) {
        StartRun run = startTerminal(cache, display);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime(*run.keyboardFrameMs / 1000.0);
        figures.firstFrameMs.push_back(run.firstFrameMs.value_or(*run.keyboardFrameMs));
        figures.keyboardFrameMs.push_back(*run.keyboardFrameMs);
        figures.peakRssKb.push_back(run.peakRssKb);
        figures.objectsDrawn = run.objectsDrawn;
    }
    state.counters["objects_drawn"] = figures.objectsDrawn;
    state.counters["peak_rss_kb"] = figures.peakRssKb.empty() ? 0 : figures.peakRssKb.back();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FullSyncFromSampleTill_LargeSet(benchmark::State& state)
{
    quiet();
    const auto root = tempFolder("fullsync");
    auto platform = makePlatform(root);
    double totalMs = 0;
    for (auto _ : state) {
        auto ms = fullSync(*platform);
        if (!ms) {
            state.SkipWithError("the sync did not bring every product");
            break;
        }
        totalMs += *ms;
    }
    g_figures.fullSyncMs = totalMs / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    g_figures.products = g_tPLUs ? g_tPLUs->size() : 0;
    state.counters["floor_ms"] = kRequestsPerSync * 20.0;
    platform.reset();
    removeQuietly(root);
}
BENCHMARK(BM_FullSyncFromSampleTill_LargeSet)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessStartup_EmptyCache(benchmark::State& state)
{
    runStarts(state, std::nullopt, g_figures.empty);
}
BENCHMARK(BM_ProcessStartup_EmptyCache)->Unit(benchmark::kMillisecond)->Iterations(kStartsEach)->UseManualTime();

void BM_ProcessStartup_FromCache_LargeSet(benchmark::State& state)
{
    runStarts(state, syncedCache(), g_figures.fromCache);
}
BENCHMARK(BM_ProcessStartup_FromCache_LargeSet)->Unit(benchmark::kMillisecond)->Iterations(kStartsEach)->UseManualTime();

void BM_ProcessStartup_Windowed_EmptyCache(benchmark::State& state)
{
    runStarts(state, std::nullopt, g_figures.emptyWindowed, Display::Windowed);
}
BENCHMARK(BM_ProcessStartup_Windowed_EmptyCache)->Unit(benchmark::kMillisecond)->Iterations(kStartsEach)->UseManualTime();

void BM_ProcessStartup_Windowed_FromCache_LargeSet(benchmark::State& state)
{
    runStarts(state, syncedCache(), g_figures.fromCacheWindowed, Display::Windowed);
}
BENCHMARK(BM_ProcessStartup_Windowed_FromCache_LargeSet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kStartsEach)
    ->UseManualTime();

// The start-up figures of one way of showing the screen against the goals.
void printStarts(const char* how, const StartFigures& e, const StartFigures& c)
{
    if (e.keyboardFrameMs.empty() || c.keyboardFrameMs.empty())
        return;
    const double emptyFirst = median(e.firstFrameMs), emptyAfterSync = median(e.keyboardFrameMs);
    const double cacheKeys = median(c.keyboardFrameMs);
    const double emptyRss = median(e.peakRssKb), cacheRss = median(c.peakRssKb);
    const double timeRatio = cacheKeys / emptyFirst, memoryRatio = cacheRss / emptyRss;
    std::printf("Start-up %s, medians of %zu and %zu process starts:\n", how, e.keyboardFrameMs.size(),
                c.keyboardFrameMs.size());
    std::printf("  empty cache: first frame %.1f ms (after its sync from the cache %.1f ms, %d objects drawn)\n", emptyFirst,
                emptyAfterSync, e.objectsDrawn);
    std::printf("  large cache: frame with the group keys %.1f ms (%d objects drawn)\n", cacheKeys, c.objectsDrawn);
    std::printf("  time ratio %.2f (goal at most %.1f)%s\n", timeRatio, kStartTimeGoal,
                timeRatio <= kStartTimeGoal ? "" : "  NOT MET");
    std::printf("  peak memory: empty %.0f KB, large cache %.0f KB, ratio %.2f (goal at most %.1f)%s\n", emptyRss, cacheRss,
                memoryRatio, kStartMemoryGoal, memoryRatio <= kStartMemoryGoal ? "" : "  NOT MET");
}

void printLoad(const char* when)
{
    double load[3] = { 0, 0, 0 };
    if (::getloadavg(load, 3) > 0)
        std::printf("Load average %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printLoad("at the start");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    virtualDisplay().stop();

    if (g_figures.products)
        std::printf("\nLarge set: %zu products\n", g_figures.products);
    printStarts("offscreen", g_figures.empty, g_figures.fromCache);
    printStarts(("windowed, " + g_figures.windowedOn).c_str(), g_figures.emptyWindowed, g_figures.fromCacheWindowed);
    if (g_figures.fullSyncMs > 0) {
        const double floorMs = kRequestsPerSync * 20.0;
        const double ratio = g_figures.fullSyncMs / floorMs;
        std::printf("Full sync from the sample till: %.1f ms; protocol floor (%d connections x 20 ms): %.0f ms; ratio %.2f "
                    "(target at most 2)%s\n",
                    g_figures.fullSyncMs, kRequestsPerSync, floorMs, ratio, ratio <= 2.0 ? "" : "  NOT MET");
    }
    printLoad("at the end");
    return 0;
}
