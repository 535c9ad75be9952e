// What a large reply line costs the terminal while it arrives: a peer on loopback sends one
// line of 8 to 60 MB (the reader takes up to 64 MB) or of 100 and 200 MB (refused at the
// limit as it arrives), and the link's receive loop reads it tick by tick as it does for
// the till. For each: the longest single tick (the event loop's stall), the time per MB
// from the first byte to the handler, and what the handler was given. The goals: no tick
// longer than a frame, and the cost per MB of the largest reply taken at most 1.5 times
// that of the smallest, so the cost stays in step with the size.
#include "app/sharedstate.h"
#include "comms/communications.h"
#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/net.h"
#include "device/platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

constexpr double kLongestTickGoalMs = 33;
constexpr double kPerMbRatioGoal = 1.5;

using Clock = std::chrono::steady_clock;

struct Figures {
    double longestTickMs = 0;
    double totalMs = 0;
    std::size_t delivered = 0;
    std::string error;
    int ticks = 0;
};
std::map<std::size_t, Figures> g_figures;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

Figures receiveOneLine(dev::Platform& platform, std::size_t megabytes)
{
    NewGlobalData();
    app::resetSharedState();
    comms::load();
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    auto app = std::make_shared<dev::net::TcpSocket>();
    (void)app->connect("127.0.0.1", listener->port(), 2);
    auto far = listener->accept(2);
    const std::size_t bytes = megabytes * 1024 * 1024;
    std::thread sender([&far, bytes] {
        far->setTimeout(10);
        std::string block(1024 * 1024, 'x');
        block.replace(0, 10, "<RESPONSE>");
        std::size_t sent = 0;
        while (sent < bytes) {
            auto r = far->send(block);
            sent += r.sent;
            if (!r.ok())
                return;
            block.assign(1024 * 1024, 'x');
        }
        (void)far->send("</RESPONSE>\r\n");
    });

    Figures f;
    bool done = false;
    comms::armReceiveLoop(app, 60, [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                       const std::any&) {
        f.delivered = reply.size();
        f.error = error.value_or("");
        done = true;
        comms::closeSocket(s);
    });
    app->waitReadable(10);
    const auto start = Clock::now();
    while (!done && f.ticks < 100000) {
        if (app->buffered() == 0)
            app->waitReadable(1);
        const auto before = Clock::now();
        platform.loop().advance(Globals.receiveTimerInterval);
        f.longestTickMs = std::max(f.longestTickMs, msBetween(before, Clock::now()));
        ++f.ticks;
    }
    f.totalMs = msBetween(start, Clock::now());
    comms::cancelReceive();
    app->close();
    sender.join();
    return f;
}

void BM_ReplyLine(benchmark::State& state)
{
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const auto root = std::filesystem::temp_directory_path() / ("varnoy-replybench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        dev::FileRoots roots { root / "documents", root / "caches", root / "resources" };
        dev::Platform platform(std::make_unique<dev::VirtualClock>(), roots, dev::SystemInfo {});
        (void)platform.files().ensureRoots();
        Figures f = receiveOneLine(platform, megabytes);
        state.counters["longest_tick_ms"] = f.longestTickMs;
        state.counters["ms_per_mb"] = f.totalMs / static_cast<double>(megabytes);
        g_figures[megabytes] = f;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ReplyLine)->Arg(8)->Arg(32)->Arg(60)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    lib::setConsole([](const std::string&) {});
    setPrintSink([](std::string_view) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_figures.empty())
        return 1;
    std::printf("\nOne reply line read by the receive loop (limit %zu MB):\n", comms::maxReplyLineBytes() / (1024 * 1024));
    for (const auto& [mb, f] : g_figures) {
        std::printf("  %4zu MB: %s, %d ticks, %.1f ms per MB, longest tick %.1f ms (goal at most %.0f)%s\n", mb,
                    f.error.empty() ? ("taken whole, " + std::to_string(f.delivered) + " bytes").c_str() : f.error.c_str(), f.ticks,
                    f.totalMs / static_cast<double>(mb), f.longestTickMs, kLongestTickGoalMs,
                    f.longestTickMs <= kLongestTickGoalMs ? "" : "  NOT MET");
    }
    if (g_figures.count(8) && g_figures.count(60)) {
        const double ratio = (g_figures[60].totalMs / 60) / (g_figures[8].totalMs / 8);
        std::printf("  cost per MB of 60 MB against 8 MB: %.2f (goal at most %.1f)%s\n", ratio, kPerMbRatioGoal,
                    ratio <= kPerMbRatioGoal ? "" : "  NOT MET");
    }
    double load[3];
    if (::getloadavg(load, 3) > 0)
        std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
