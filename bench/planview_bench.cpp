// What one frame of a two-finger pan over the floor plan costs against the 33 ms a frame
// may take: both fingers report a move, each through the screen to its touch dot and on to
// the plan view, over a plan of 200 tables on 8 levels. It must stay within a tenth of the
// frame; the same frame painted as well is shown beside it.
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/display.h"
#include "device/harness.h"
#include "floorplan/planview.h"

#include "frame_budget.h"

#include <benchmark/benchmark.h>

// Qt last: its keyword macros would rewrite the names of the headers above.
#include "frame_paint.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace {

constexpr double kFrameShareLimit = 0.1;
constexpr int kLevels = 8;
constexpr int kTablesPerLevel = 25;

double g_panFrameMs = -1;
double g_panAndPaintMs = -1;

// The plan as the builder leaves it: one group per level of rounded tables with their
// numbers, level 1 showing, at the reset view.
struct Plan {
    dev::ScreenHarness h;
    std::shared_ptr<dev::Group> view;

    Plan()
    {
        lib::setConsole([](const std::string&) {});
        // Every function traces into the debug lines, as in the running terminal.
        lib::appDebug(true);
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

// Both fingers down on the plan between its tables, then each frame both moved, to and fro
// so that the plan stays on the screen however long the run; gives the mean milliseconds of
// a frame.
template <typename AfterMoves>
double panFrames(benchmark::State& state, Plan& plan, AfterMoves afterMoves)
{
    dev::Screen& screen = plan.h.screen();
    dev::Point a = plan.view->localToContent({ 104, 50 });
    dev::Point b = plan.view->localToContent({ 344, 150 });
    screen.touch(dev::TouchPhase::Began, 2, a);
    screen.touch(dev::TouchPhase::Began, 3, b);
    double step = 3;
    int frame = 0;
    const double ms = benchsupport::timeIt(state, [&] {
        if (++frame % 40 == 0)
            step = -step;
        a.x += step;
        b.x += step;
        screen.touch(dev::TouchPhase::Moved, 2, a);
        screen.touch(dev::TouchPhase::Moved, 3, b);
        afterMoves();
    });
    screen.touch(dev::TouchPhase::Ended, 2, a);
    screen.touch(dev::TouchPhase::Ended, 3, b);
    return ms;
}

void BM_TwoFingerPanFrame(benchmark::State& state)
{
    Plan plan;
    g_panFrameMs = panFrames(state, plan, [] {});
}
BENCHMARK(BM_TwoFingerPanFrame)->Unit(benchmark::kMicrosecond);

void BM_TwoFingerPanAndPaintTheFrame(benchmark::State& state)
{
    Plan plan;
    benchsupport::FramePainter painter;
    g_panAndPaintMs = panFrames(state, plan, [&] { painter.paint(plan.h.screen()); });
}
BENCHMARK(BM_TwoFingerPanAndPaintTheFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    dev::qt::installQtBackend();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    benchsupport::reportFrameShare("one frame of a two-finger pan, 200 tables / 33 ms frame:", g_panFrameMs, kFrameShareLimit, 58);
    benchsupport::reportFrameShare("the pan's frame painted as well / frame:", g_panAndPaintMs, 0, 58);
    return 0;
}
