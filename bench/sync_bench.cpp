// The programming sync on a large generated set.
//
// Start-up: the terminal run as a real process on fresh folders, with an empty cache and
// with the cache a full sync of the large set left behind, both offscreen (headless) and
// windowed (a real window on a virtual X server when Xvfb is there, else a window on the
// offscreen platform). Measured from just before the process is started until it reports
// the first frame painted after its sync from the cache finished (the one showing the
// group keys), and the process's peak memory. The two starts alternate, so that both meet
// the same load; each pair gives a ratio, and the median of the pairs' ratios is held
// against the goals: the large cache at most 1.2 times the empty start's first frame, and
// at most 1.1 times its peak memory.
//
// Full sync: from the sample till on loopback, against the protocol's floor (one
// connection per request, each waiting one 20 ms receive tick), as the till's log sees it
// (from the first connect to the last close), both in this process on the bench's own loop
// and from a terminal process of its own on the window system's loop (the outside check).
#include "core/settings/appstate.h"
#include "app/sharedstate.h"
#include "app/startup.h"
#include "core/programming/programming.h"
#include "device/options.h"
#include "device/platform.h"
#include "generator.h"
#include "core/lib/appprint.h"
#include "comms/communications.h"
#include "core/settings/globaldata.h"
#include "core/lib/lib.h"
#include "programming.h"
#include "sampletill.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef VARNOY_BENCH_WITH_QT
#include "device/qt/qtrunner.h"
#endif

namespace {

constexpr int kRequestsPerSync = 16;  // fifteen steps, the product step with two requests
constexpr double kTickMs = 20;
constexpr int kStartPairs = 5;
constexpr int kSyncsInProcess = 6;
constexpr int kSyncsOutside = 12;
constexpr const char* kQuitAfterMs = "3000";
constexpr double kStartTimeGoal = 1.2;
constexpr double kStartMemoryGoal = 1.1;
constexpr double kSyncGoal = 1.2;
// A gap between two connections of one sync longer than this is told as a stall.
constexpr double kStallMs = 250;

using Clock = std::chrono::steady_clock;

struct StartFigures {
    std::vector<double> firstFrameMs;     // first frame that draws anything
    std::vector<double> keyboardFrameMs;  // first frame after the sync from the cache
    std::vector<double> peakRssKb;
    int objectsDrawn = 0;                 // in the frame after the sync, last start
};

// How the terminal shows its screen.
enum class Display { Offscreen, Windowed };

// One full sync as the till's log saw it.
struct TillView {
    double spanMs = 0;           // first connect to last close
    double longestGapMs = 0;     // the longest time from one close to the next connect
    std::string longestGapAfter; // the request answered before that gap
};

struct SyncFigures {
    std::vector<double> terminalMs;  // from the start of the sync until it has finished
    std::vector<TillView> till;
};

struct Figures {
    StartFigures empty;
    StartFigures fromCache;
    StartFigures emptyWindowed;
    StartFigures fromCacheWindowed;
    std::string windowedOn;
    SyncFigures inProcess;
    SyncFigures outside;
    std::string outsideError;
    std::size_t products = 0;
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

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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

// ---- the till's log ----

// A line of the sample till's log: "HH:MM:SS.mmm #id DIR text".
struct LogLine {
    double atMs = 0;
    int id = 0;
    std::string direction;
    std::string text;
};

std::optional<LogLine> parseLogLine(const std::string& line)
{
    int h = 0, m = 0, sec = 0, ms = 0, id = 0, used = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d #%d %n", &h, &m, &sec, &ms, &id, &used) != 5 || used <= 0)
        return std::nullopt;
    LogLine out;
    out.atMs = ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms;
    out.id = id;
    const std::string rest = line.substr(static_cast<std::size_t>(used));
    const std::size_t blank = rest.find(' ');
    out.direction = rest.substr(0, blank);
    out.text = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    return out;
}

// The syncs in the log read from `from` on, each kRequestsPerSync connections in a row.
std::vector<TillView> syncsInLog(const std::filesystem::path& log, std::streamoff from)
{
    struct Connection {
        double opened = -1, closed = -1;
        std::string request;
    };
    std::map<int, Connection> connections;
    std::ifstream in(log);
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
        auto l = parseLogLine(line);
        if (!l || l->id <= 0)
            continue;
        Connection& c = connections[l->id];
        if (l->direction == "--" && l->text.rfind("connection from", 0) == 0)
            c.opened = l->atMs;
        else if (l->direction == "--" && l->text == "connection closed")
            c.closed = l->atMs;
        else if (l->direction == ">>" && l->text.rfind("<DEVICEINFO>", 0) != 0 && l->text.rfind("<SETPASSWORD>", 0) != 0
                 && c.request.empty())
            c.request = l->text.substr(0, 40);
    }
    std::vector<Connection> list;
    for (auto& [id, c] : connections)
        if (c.opened >= 0 && c.closed >= 0)
            list.push_back(c);
    std::vector<TillView> syncs;
    for (std::size_t first = 0; first + kRequestsPerSync <= list.size(); first += kRequestsPerSync) {
        TillView v;
        v.spanMs = list[first + kRequestsPerSync - 1].closed - list[first].opened;
        for (std::size_t i = first + 1; i < first + kRequestsPerSync; ++i) {
            const double gap = list[i].opened - list[i - 1].closed;
            if (gap > v.longestGapMs) {
                v.longestGapMs = gap;
                v.longestGapAfter = list[i - 1].request;
            }
        }
        syncs.push_back(v);
    }
    return syncs;
}

std::streamoff sizeOf(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<std::streamoff>(size);
}

// The generated set, served by the sample till in this process, which logs every line.
struct LargeSet {
    std::filesystem::path programming;
    std::filesystem::path log;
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
        log = programming / "till.log";
        sampletill::TillOptions tillOptions;
        tillOptions.port = 0;
        tillOptions.dataFolder = programming;
        tillOptions.logToStderr = false;
        tillOptions.logFile = log;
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

// A child process with its standard output read line by line.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child spawn(std::vector<std::string> args, const std::string& xDisplay)
{
    Child child;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return child;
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
        return child;
    }
    child.pid = pid;
    child.out = ::fdopen(out[0], "r");
    return child;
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

    const auto start = Clock::now();
    Child child = spawn(args, xDisplay);
    if (child.pid < 0 || !child.out) {
        run.error = "the terminal could not be started";
        removeQuietly(root);
        return run;
    }
    char* line = nullptr;
    std::size_t size = 0;
    while (::getline(&line, &size, child.out) >= 0) {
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
    std::fclose(child.out);
    int status = 0;
    rusage usage {};
    ::wait4(child.pid, &status, 0, &usage);
    run.peakRssKb = static_cast<double>(usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.error = "the terminal did not exit cleanly";
    else if (!run.keyboardFrameMs && run.error.empty())
        run.error = "no frame after the sync from the cache";
    removeQuietly(root);
    return run;
}

bool addStart(benchmark::State& state, const std::optional<std::filesystem::path>& cache, Display display,
              StartFigures& figures)
{
    StartRun run = startTerminal(cache, display);
    if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return false;
    }
    figures.firstFrameMs.push_back(run.firstFrameMs.value_or(*run.keyboardFrameMs));
    figures.keyboardFrameMs.push_back(*run.keyboardFrameMs);
    figures.peakRssKb.push_back(run.peakRssKb);
    figures.objectsDrawn = run.objectsDrawn;
    return true;
}

// Each iteration is one pair: an empty start, then a start from the large cache, so that a
// change of the machine's load meets both alike.
void runStartPairs(benchmark::State& state, Display display, StartFigures& empty, StartFigures& fromCache)
{
    if (display == Display::Windowed)
        g_figures.windowedOn = virtualDisplay().name.empty() ? "a window on the offscreen platform"
                                                             : "a window on the virtual X server " + virtualDisplay().name;
    const auto cache = syncedCache();
    for (auto _ : state) {
        if (!addStart(state, std::nullopt, display, empty) || !addStart(state, cache, display, fromCache))
            return;
        state.SetIterationTime((empty.keyboardFrameMs.back() + fromCache.keyboardFrameMs.back()) / 1000.0);
    }
    state.counters["objects_drawn"] = fromCache.objectsDrawn;
}

void BM_ProcessStartupPairs_Offscreen(benchmark::State& state)
{
    runStartPairs(state, Display::Offscreen, g_figures.empty, g_figures.fromCache);
}
BENCHMARK(BM_ProcessStartupPairs_Offscreen)->Unit(benchmark::kMillisecond)->Iterations(kStartPairs)->UseManualTime();

void BM_ProcessStartupPairs_Windowed(benchmark::State& state)
{
    runStartPairs(state, Display::Windowed, g_figures.emptyWindowed, g_figures.fromCacheWindowed);
}
BENCHMARK(BM_ProcessStartupPairs_Windowed)->Unit(benchmark::kMillisecond)->Iterations(kStartPairs)->UseManualTime();

void BM_FullSyncFromSampleTill_LargeSet(benchmark::State& state)
{
    quiet();
    (void)syncedCache();
    const auto root = tempFolder("fullsync");
    auto platform = makePlatform(root);
    const auto from = sizeOf(largeSet().log);
    for (auto _ : state) {
        auto ms = fullSync(*platform);
        if (!ms) {
            state.SkipWithError("the sync did not bring every product");
            break;
        }
        g_figures.inProcess.terminalMs.push_back(*ms);
    }
    g_figures.products = g_tPLUs ? g_tPLUs->size() : 0;
    platform.reset();
    removeQuietly(root);
    g_figures.inProcess.till = syncsInLog(largeSet().log, from);
    state.counters["floor_ms"] = kRequestsPerSync * kTickMs;
}
BENCHMARK(BM_FullSyncFromSampleTill_LargeSet)->Unit(benchmark::kMillisecond)->Iterations(kSyncsInProcess);

// The outside check: a terminal process of its own, on the window system's loop as the app
// runs, syncs with the till one sync after another; the till's log tells how long each took.
void BM_FullSyncFromTerminalProcess_LargeSet(benchmark::State& state)
{
#ifdef VARNOY_BENCH_WITH_QT
    (void)syncedCache();
    const auto root = tempFolder("outside");
    const auto from = sizeOf(largeSet().log);
    for (auto _ : state) {
        std::vector<std::string> args { "/proc/self/exe", "--sync-driver", std::to_string(largeSet().till->port()),
                                        root.string(), std::to_string(kSyncsOutside) };
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            args[0] = std::string(exe, static_cast<std::size_t>(n));
        Child child = spawn(args, "");
        if (child.pid < 0 || !child.out) {
            state.SkipWithError("the terminal process could not be started");
            return;
        }
        char* line = nullptr;
        std::size_t size = 0;
        while (::getline(&line, &size, child.out) >= 0) {
            double ms = 0;
            int good = 0;
            if (std::sscanf(line, "SYNC %lf %d", &ms, &good) == 2) {
                if (!good)
                    g_figures.outsideError = "a sync of the terminal process failed";
                g_figures.outside.terminalMs.push_back(ms);
            }
        }
        std::free(line);
        std::fclose(child.out);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            g_figures.outsideError = "the terminal process did not exit cleanly";
    }
    removeQuietly(root);
    g_figures.outside.till = syncsInLog(largeSet().log, from);
#else
    state.SkipWithError("built without the window system");
#endif
}
BENCHMARK(BM_FullSyncFromTerminalProcess_LargeSet)->Unit(benchmark::kMillisecond)->Iterations(1);

// The start-up figures of one way of showing the screen: the median of the pairs' ratios.
void printStarts(const char* how, const StartFigures& e, const StartFigures& c)
{
    const std::size_t pairs = std::min(e.keyboardFrameMs.size(), c.keyboardFrameMs.size());
    if (pairs == 0)
        return;
    std::vector<double> timeRatios, memoryRatios;
    for (std::size_t i = 0; i < pairs; ++i) {
        timeRatios.push_back(c.keyboardFrameMs[i] / e.firstFrameMs[i]);
        memoryRatios.push_back(c.peakRssKb[i] / e.peakRssKb[i]);
    }
    const double timeRatio = median(timeRatios), memoryRatio = median(memoryRatios);
    std::printf("Start-up %s, %zu alternating pairs (empty cache, then the large cache):\n", how, pairs);
    std::printf("  large cache's frame with the group keys / empty start's first frame: %.2f (goal at most %.1f)%s\n",
                timeRatio, kStartTimeGoal, timeRatio <= kStartTimeGoal ? "" : "  NOT MET");
    std::printf("  large cache's peak memory / empty start's: %.2f (goal at most %.1f)%s\n", memoryRatio,
                kStartMemoryGoal, memoryRatio <= kStartMemoryGoal ? "" : "  NOT MET");
    std::printf("  medians: empty first frame %.1f ms, large cache's keys %.1f ms (%d objects drawn); peak memory %.0f KB "
                "and %.0f KB\n",
                median(e.firstFrameMs), median(c.keyboardFrameMs), c.objectsDrawn, median(e.peakRssKb),
                median(c.peakRssKb));
}

void printSyncs(const char* how, const SyncFigures& f)
{
    const double floorMs = kRequestsPerSync * kTickMs;
    if (f.till.empty()) {
        if (!f.terminalMs.empty())
            std::printf("Full sync %s: no sync found in the till's log\n", how);
        return;
    }
    std::vector<double> ratios;
    std::size_t over = 0, stalls = 0;
    double worst = 0, longestGap = 0;
    std::string longestAfter;
    for (const TillView& v : f.till) {
        const double r = v.spanMs / floorMs;
        ratios.push_back(r);
        worst = std::max(worst, r);
        over += r > kSyncGoal;
        stalls += v.longestGapMs > kStallMs;
        if (v.longestGapMs > longestGap) {
            longestGap = v.longestGapMs;
            longestAfter = v.longestGapAfter;
        }
    }
    std::vector<double> terminal;
    for (double ms : f.terminalMs)
        terminal.push_back(ms / floorMs);
    const double ratio = median(ratios);
    std::printf("Full sync %s, %zu syncs, as the till's log sees it (first connect to last close) / the protocol's "
                "floor (%d connections x %.0f ms = %.0f ms):\n",
                how, f.till.size(), kRequestsPerSync, kTickMs, floorMs);
    std::printf("  median %.2f (goal at most %.1f)%s; worst %.2f; %zu over the goal\n", ratio, kSyncGoal,
                ratio <= kSyncGoal ? "" : "  NOT MET", worst, over);
    std::printf("  longest gap between two connections %.0f ms (after %s); syncs with a gap over %.0f ms: %zu\n",
                longestGap, longestAfter.empty() ? "?" : longestAfter.c_str(), kStallMs, stalls);
    if (!terminal.empty())
        std::printf("  as the terminal sees it (start of the sync to its end, closing work included) / floor: median %.2f\n",
                    median(terminal));
}

#ifdef VARNOY_BENCH_WITH_QT
// The terminal process of the outside check: the app started as it starts, then `count`
// syncs with the till on `port`, each started as the sync button starts one, 50 ms after
// the last ended. Prints "SYNC <ms> <1 when good>" for each.
int runSyncDriver(int argc, char** argv, int port, const std::filesystem::path& root, int count)
{
    const std::vector<std::string> args { "--documents", (root / "documents").string(), "--caches",
                                          (root / "caches").string(), "--resources", VARNOY_RESOURCES,
                                          "--environment", "simulator", "--headless" };
    auto options = dev::parseOptions(args);
    if (!options)
        return 2;
    dev::SystemInfo info = dev::SystemInfo::forThisMachine();
    info.environment = "simulator";
    dev::Platform platform(std::make_unique<dev::RealClock>(), options->roots, info);
    if (!platform.files().ensureRoots())
        return 1;
    lib::setConsole([](const std::string&) {});
    struct Run {
        int left = 0;
        bool asked = false;  // the button's 50 ms have not passed yet
        Clock::time_point started;
        dev::TimerHandle watch;
    };
    auto run = std::make_shared<Run>();
    run->left = count;
    const int rc = dev::qt::run(argc, argv, platform, *options, [&platform, port, run] {
        app::startUp(platform);
        Globals.szTillHost = "127.0.0.1";
        Globals.port = port;
        // Looked at every 10 ms, which a sync of many ticks does not notice.
        run->watch = platform.loop().setInterval(10, [&platform, run] {
            if (run->asked || comms::isSyncInProgress())
                return;
            if (run->started != Clock::time_point {}) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - run->started).count();
                // A failed sync leaves its alerts up: that ends the run.
                const bool good = g_tPLUs && !g_tPLUs->empty() && Globals.nDialogsOnScreen == 0;
                std::printf("SYNC %.1f %d\n", ms, good ? 1 : 0);
                std::fflush(stdout);
                run->started = {};
                Globals.VYDEBUGLOG.clear();
                if (--run->left <= 0 || !good) {
                    platform.loop().cancel(run->watch);
                    platform.requestExit();
                    return;
                }
            }
            run->asked = true;
            platform.loop().setTimeout(50, [run] {
                run->asked = false;
                run->started = Clock::now();
                SyncWithTill(false);
            });
        });
    });
    app::onExit();
    return rc;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef VARNOY_BENCH_WITH_QT
    if (argc >= 5 && std::strcmp(argv[1], "--sync-driver") == 0)
        return runSyncDriver(1, argv, std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string loadAtStart = loadAverage();
    std::printf("Load average at the start: %s\n", loadAtStart.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    virtualDisplay().stop();

    if (g_figures.products)
        std::printf("\nLarge set: %zu products\n", g_figures.products);
    printStarts("offscreen", g_figures.empty, g_figures.fromCache);
    printStarts(("windowed, " + g_figures.windowedOn).c_str(), g_figures.emptyWindowed, g_figures.fromCacheWindowed);
    printSyncs("in this process", g_figures.inProcess);
    printSyncs("from a terminal process", g_figures.outside);
    if (!g_figures.outsideError.empty())
        std::printf("  %s\n", g_figures.outsideError.c_str());
    std::printf("Load average at the start: %s; at the end: %s\n", loadAtStart.c_str(), loadAverage().c_str());
    return 0;
}
