// What one frame of a two-finger pan over the floor plan costs against the 33 ms a frame
// may take: both fingers report a move, each through the screen to its touch dot and on to
// the plan view, over a plan of 200 tables on 8 levels. It must stay within a tenth of the
// frame.
#include "core/globaldata.h"
#include "core/lib.h"
#include "device/display.h"
#include "device/harness.h"
#include "floorplan/planview.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr double kFrameBudgetMs = 1000.0 / dev::Screen::kFrameRate;
constexpr double kFrameShareLimit = 0.1;
constexpr int kLevels = 8;
constexpr int kTablesPerLevel = 25;

double g_panFrameMs = -1;

// The plan as the builder leaves it: one group per level of rounded tables with their
// numbers, level 1 showing, at the reset view.
struct Plan {
    dev::ScreenHarness h;
    std::shared_ptr<dev::Group> view;

    Plan()
    {
        lib::setConsole([](const std::string&) {});
        NewGlobalData();
        view = floorplan::makeFloorPlanView(5 * 120, 5 * 100);
        h.stage().insert(view);
        int number = 1;
        for (int level = 1; level <= kLevels; ++level) {
            auto group = dev::Group::create();
            view->insert(group);
            group->setVisible(level == 1);
            for (int i = 0; i < kTablesPerLevel; ++i, ++number) {
                const double x = 8 + (i % 5) * 120, y = 8 + (i / 5) * 100;
                auto table = dev::newRoundedRect(group.get(), x, y, 90, 70, 8);
                table->addTouchListener([](const dev::TouchEvent& e) { return e.phase == dev::TouchPhase::Began; });
                dev::newText(group.get(), { .text = std::to_string(number), .x = x + 30, .y = y + 25 });
            }
        }
        view->addTouchListener([v = view.get()](const dev::TouchEvent& e) { return floorplan::touch(*v, e); });
        floorplan::recallFloorPlanScale();
        h.screen().setMultitouch(true);
    }
    ~Plan()
    {
        floorplan::destroyFloorPlanView();
        lib::setConsole(nullptr);
    }
};

void BM_TwoFingerPanFrame(benchmark::State& state)
{
    Plan plan;
    dev::Screen& screen = plan.h.screen();
    // Between the tables, so both fingers land on the plan itself.
    dev::Point a = plan.view->localToContent({ 104, 50 });
    dev::Point b = plan.view->localToContent({ 344, 150 });
    screen.touch(dev::TouchPhase::Began, 2, a);
    screen.touch(dev::TouchPhase::Began, 3, b);
    double total = 0;
    double step = 3;
    int frame = 0;
    for (auto _ : state) {
        // To and fro, so the plan stays on the screen however long the run.
        if (++frame % 40 == 0)
            step = -step;
        a.x += step;
        b.x += step;
        const auto start = std::chrono::steady_clock::now();
        screen.touch(dev::TouchPhase::Moved, 2, a);
        screen.touch(dev::TouchPhase::Moved, 3, b);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Globals.VYDEBUGLOG.clear();
    }
    screen.touch(dev::TouchPhase::Ended, 2, a);
    screen.touch(dev::TouchPhase::Ended, 3, b);
    g_panFrameMs = total / static_cast<double>(state.iterations());
    state.counters["ms"] = g_panFrameMs;
    state.counters["frame_share"] = g_panFrameMs / kFrameBudgetMs;
}
BENCHMARK(BM_TwoFingerPanFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_panFrameMs >= 0) {
        const double share = g_panFrameMs / kFrameBudgetMs;
        std::printf("\n%-52s %.4f (limit %.3f) %s\n", "one frame of a two-finger pan, 200 tables / 33 ms frame:", share,
                    kFrameShareLimit, share <= kFrameShareLimit ? "ok" : "OVER");
    }
    return 0;
}
