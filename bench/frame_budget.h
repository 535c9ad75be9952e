#pragma once
// The frame budget the screen benchmarks measure against, the timing of one piece of work
// as its share of a frame, and the line each prints for a result with the goal beside it.
#include "core/settings/globaldata.h"
#include "device/screen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace benchsupport {

inline constexpr double kFrameBudgetMs = 1000.0 / dev::Screen::kFrameRate;

// Wall time of each repetition of `work`, in milliseconds, as the mean over the run; also
// the run's counters.
template <typename Work>
double timeIt(benchmark::State& state, Work work)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The captured debug lines grow with every run; a real run flushes them every 30 s.
        Globals.VYDEBUGLOG.clear();
    }
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["frame_share"] = ms / kFrameBudgetMs;
    return ms;
}

// Prints the share of the frame that ms takes, against limit when there is one (limit 0:
// shown for information). Nothing when the benchmark did not run (ms below 0).
inline void reportFrameShare(const char* what, double ms, double limit, int width = 44)
{
    if (ms < 0)
        return;
    const double share = ms / kFrameBudgetMs;
    if (limit > 0)
        std::printf("%-*s %.4f (limit %.3f) %s\n", width, what, share, limit, share <= limit ? "ok" : "OVER");
    else
        std::printf("%-*s %.4f\n", width, what, share);
}

} // namespace benchsupport
