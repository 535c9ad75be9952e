// What the floor plan costs against the 33 ms a frame may take, with 200 tables on 8
// levels, in both looks: building the whole plan, and one colouring pass over every table with half of
// them open on the till. Each must stay within a tenth of the frame.
#include "frame_budget.h"
#include "app/sharedstate.h"
#include "app/screenshell.h"
#include "comms/communications.h"
#include "core/settings/globaldata.h"
#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "device/harness.h"
#include "dlgs/dialogs.h"
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "sale/sale.h"

#include <benchmark/benchmark.h>

// Qt last: its keyword macros would rewrite the names of the headers above.
#include "device/qt/scenepainter.h"

#include <QGuiApplication>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using benchsupport::kFrameBudgetMs;
constexpr double kFrameShareLimit = 0.1;
constexpr int kLevels = 8;
constexpr int kTablesPerLevel = 25;

// The last run of each look; the report takes the slower look.
struct Results {
    double buildMs[2] = { -1, -1 };
    double colourMs[2] = { -1, -1 };
} g_results;

// The order screen's shell with a layout of 200 tables, half of them open on the till.
struct Plan {
    dev::ScreenHarness h { { .windowWidth = 480, .windowHeight = 720,
                             .resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources" } };

    Plan()
    {
        lib::setConsole([](const std::string&) {});
        NewGlobalData();
        app::resetSharedState();
        resetSale();
        dlgs::load();
        MA::load();
        menubar::load();
        Globals.autoSyncFloorplan = false;
        std::string tables = "<TABLES>";
        std::string open = "<RESPONSE>";
        int number = 1;
        for (int level = 1; level <= kLevels; ++level) {
            for (int i = 0; i < kTablesPerLevel; ++i, ++number) {
                const std::string n = std::to_string(number);
                tables += "<TABLE number=\"" + n + "\" tablenumber=\"" + n + "\" level=\"" + std::to_string(level)
                    + "\" shape=\"" + (i % 3 ? "square" : "circle") + "\" left=\"" + std::to_string(20 + (i % 5) * 90)
                    + "\" top=\"" + std::to_string(20 + (i / 5) * 90) + "\" width=\"70\" height=\"70\" text=\"Window\" seats=\"4\"/>";
                if (number % 2)
                    open += "<TABLE><NUMBER>" + n + "</NUMBER><ITEMS>3</ITEMS><TOTAL>12.50</TOTAL><CLERK>1</CLERK>"
                        "<COVERS>2</COVERS>" + (number % 4 == 1 ? "<BILLPRINTED/>" : "") + "</TABLE>";
            }
        }
        tables += "</TABLES>";
        open += "</RESPONSE>";
        g_tTables = tablesFromReply(**comms::replyReader().ParseXmlText(tables));
        floorplan::load();
        floorplan::setCheckList(*floorplan::checkListFromText(open, "12:00:00 27/12/26"));
    }
    ~Plan()
    {
        floorplan::destroyAll();
        lib::setConsole(nullptr);
    }
};

// The processor time this thread has used, in milliseconds: the work's own cost, whatever
// else the machine runs meanwhile.
double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Mean processor time of `work` in milliseconds; `prepare` runs before each repetition,
// untimed.
template <typename Prepare, typename Work>
double timeIt(benchmark::State& state, Prepare prepare, Work work)
{
    double total = 0;
    for (auto _ : state) {
        prepare();
        const double start = threadMs();
        work();
        total += threadMs() - start;
        // The captured debug lines grow with every run; a real run flushes them every 30 s.
        Globals.VYDEBUGLOG.clear();
    }
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["frame_share"] = ms / kFrameBudgetMs;
    return ms;
}

void BM_BuildPlanOf200TablesOn8Levels(benchmark::State& state)
{
    Plan p;
    Globals.bEnableModernUI = state.range(0) != 0;
    floorplan::plan().style = state.range(0) != 0 ? floorplan::PlanStyle::Modern : floorplan::PlanStyle::Classic;
    g_results.buildMs[state.range(0)] = timeIt(state, [] { floorplan::destroyAll(); }, [] { floorplan::createFloorPlan(); });
}
BENCHMARK(BM_BuildPlanOf200TablesOn8Levels)->Arg(1)->Arg(0)->ArgName("modern")->Unit(benchmark::kMillisecond);

void BM_ColourEveryTableOnce(benchmark::State& state)
{
    Plan p;
    Globals.bEnableModernUI = state.range(0) != 0;
    floorplan::floorPlan = floorplan::NewFloorPlan();
    Globals.nSelectedTable = "101";
    // Each pass finds the states as the last left them; the work is the same every time.
    g_results.colourMs[state.range(0)] = timeIt(state, [] {}, [] { floorplan::colorAllTables(false); });
}
BENCHMARK(BM_ColourEveryTableOnce)->Arg(1)->Arg(0)->ArgName("modern")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text is measured with the window's own fonts, as on screen.
    dev::qt::installQtBackend();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    benchsupport::reportFrameShare("build the plan of 200 tables on 8 levels / frame:", std::max(g_results.buildMs[0], g_results.buildMs[1]),
           kFrameShareLimit, 52);
    benchsupport::reportFrameShare("one colouring pass over 200 tables / frame:", std::max(g_results.colourMs[0], g_results.colourMs[1]),
           kFrameShareLimit, 52);
    return 0;
}
