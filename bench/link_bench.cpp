// How long the screen goes without a frame while a sale waits on a till that never answers
// its connect (a till switched off on a real network): the sample till's connects hang, a
// table sale is sent, and the loop runs in real time until the exchange has ended with its
// alert, the whole connect time-out later. The longest gap between two frames, from the
// press to the end, is taken as a share of that time-out.
#include "app/sharedstate.h"
#include "app/upcalls.h"
#include "comms/communications.h"
#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "device/platform.h"
#include "device/screen.h"
#include "dlgs/dialogs.h"
#include "sampletill.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// If the time-out were 10 s, the longest gap could be 500 ms.
constexpr double kGapShareGoal = 0.05;

using Clock = std::chrono::steady_clock;

// Filled by sendToHangingTill, then read by the benchmark for its counters and by main for the
// report. A longestGapMs still at -1 means that no exchange was timed.
struct Figures {
    double longestGapMs = -1;
    double timeoutMs = 0;
    std::size_t frames = 0;
    bool busyShown = false;
    std::string alert;
} g_figures;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One sale to the hanging till, timed frame by frame.
void sendToHangingTill(dev::Platform& platform, int tillPort)
{
    NewGlobalData();
    app::resetSharedState();
    dlgs::load();
    comms::load();
    Globals.szTillHost = "127.0.0.1";
    Globals.szTillIPAddress = "127.0.0.1";
    Globals.port = tillPort;
    Globals.nCurrentClerk = 1;
    tSaleItem line;
    line.name = "Pint of bitter";
    line.number = 101;
    line.unitPrice = 4.2;
    line.qty = 1;
    line.file = tLineKind::PLU;
    // The counts and the total are set by hand and must agree with the one line: 1 at 4.20.
    g_tCurrentSale.tItems.push_back(line);
    g_tCurrentSale.nNumOfLines = 1;
    g_tCurrentSale.nNumberOfItems = 1;
    g_tCurrentSale.nTotalPrice = 4.2;
    g_tCurrentSale.nTableNumber = "12";

    std::vector<Clock::time_point> frames;
    // The listener holds a reference to the local vector, so it has to be removed before this
    // function returns.
    auto listener = platform.screen().addFrameListener([&frames](const dev::FrameEvent&) { frames.push_back(Clock::now()); });
    auto& loop = platform.loop();
    // Taken before the send, so that time spent inside the call itself counts towards the first
    // gap.
    const auto start = Clock::now();
    comms::SendTableToTill();
    // nShortTimeout is in seconds. The extra 10 s bound the loop if the exchange never ends: a
    // time-out of 10 s gives up after 20 s.
    const auto giveUp = start + std::chrono::milliseconds(static_cast<long>(Globals.nShortTimeout * 1000) + 10000);
    while (Globals.inComms && Clock::now() < giveUp) {
        loop.runDue();
        // Looks only once half the time-out has passed (seconds times 500 is half in
        // milliseconds), and one sighting is enough.
        if (msBetween(start, Clock::now()) > Globals.nShortTimeout * 500)
            g_figures.busyShown = g_figures.busyShown || platform.screen().activityIndicatorShown();
        dev::Ms wait = 5;
        // Sleeps until the next timer, but for 5 ms at most: one due in 2 ms waits 2, one due in
        // 40 ms waits 5, an overdue one 0.
        if (auto next = loop.nextDue())
            wait = std::clamp<dev::Ms>(*next - loop.now(), 0, 5);
        loop.waitForThreadPost(std::chrono::milliseconds(wait));
    }
    const auto end = Clock::now();
    platform.screen().removeListener(listener);

    double longest = 0;
    // The start and the end count as edges too. With frames at 16 and 40 ms and the end at 50, the
    // gaps are 16, 24 and 10, so the longest is 24; with no frame at all it is the whole run.
    auto previous = start;
    for (const auto& at : frames) {
        longest = std::max(longest, msBetween(previous, at));
        previous = at;
    }
    longest = std::max(longest, msBetween(previous, end));
    g_figures.longestGapMs = longest;
    g_figures.timeoutMs = Globals.nShortTimeout * 1000;
    g_figures.frames = frames.size();
    // Read before killDialogs below. Without an alert, the text tells an exchange that ran past
    // giveUp from one that ended silently.
    auto alert = dlgs::topAlert();
    g_figures.alert = alert ? alert->message : (Globals.inComms ? "(the exchange did not end)" : "(no alert)");
    dlgs::killDialogs();
}

void BM_FramesWhileTheConnectHangs(benchmark::State& state)
{
    // The process id keeps two runs at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("varnoy-linkbench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        dev::SystemInfo info;
        info.environment = "simulator";
        dev::Platform platform(std::make_unique<dev::RealClock>(), roots, info);
        (void)platform.files().ensureRoots();

        sampletill::TillOptions options;
        // No fixed port is asked for; the one in use is read back with port() and handed to the
        // sale.
        options.port = 0;
        options.dataFolder = VARNOY_SAMPLETILL_DATA;
        options.logToStderr = false;
        options.hangConnects = true;
        auto till = sampletill::SampleTill::start(options);
        if (!till) {
            // The figures stay at -1 here, so main returns 1; the break still reaches the removal
            // of the folder.
            state.SkipWithError(("the sample till did not start: " + till.error()).c_str());
            break;
        }
        sendToHangingTill(platform, (*till)->port());
        (*till)->stop();
        state.counters["longest_gap_ms"] = g_figures.longestGapMs;
        state.counters["gap_share"] = g_figures.longestGapMs / g_figures.timeoutMs;
        state.counters["frames"] = static_cast<double>(g_figures.frames);
    }
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
// One repetition already lasts the whole time-out, and g_figures keeps only the last.
BENCHMARK(BM_FramesWhileTheConnectHangs)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The terminal's trace would drown the figures.
    lib::setConsole([](const std::string&) {});
    setPrintSink([](std::string_view) {});
    app::bindUpcalls();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Also the case when a filter leaves the benchmark out. Returning here keeps the division
    // below from a time-out of 0.
    if (g_figures.longestGapMs < 0)
        return 1;
    const double share = g_figures.longestGapMs / g_figures.timeoutMs;
    std::printf("\nA sale's connect to a till that never answers, %.1f s time-out:\n", g_figures.timeoutMs / 1000);
    std::printf("  %zu frames, busy indicator %s, ended with \"%s\"\n", g_figures.frames,
                g_figures.busyShown ? "shown" : "NOT SHOWN", g_figures.alert.c_str());
    std::printf("  longest gap between frames %.1f ms = %.4f of the time-out (goal at most %.2f)%s\n", g_figures.longestGapMs,
                share, kGapShareGoal, share <= kGapShareGoal ? "" : "  NOT MET");
    // Missing the goal changes the printed line only, not the exit code.
    return 0;
}
