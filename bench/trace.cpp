// The cost of the print that every function makes twice: console, secret masking and
// capture into the debug-line buffer.
#include "device/platform.h"
#include "core/settings/globaldata.h"
#include "core/lib/libtrace.h"

#include <benchmark/benchmark.h>

namespace {

void setUpCapture()
{
    // Discards the console text, so the figure leaves out the speed of a real terminal.
    lib::setConsole([](const std::string&) {});
    lib::appDebug(true);
}

void BM_EnterAndExitCaptured(benchmark::State& state)
{
    dev::Platform platform(std::make_unique<dev::VirtualClock>(), {}, {});
    NewGlobalData();
    setUpCapture();
    for (auto _ : state) {
        {
            // The inner block ends the trace's life here, so its exit print falls before the size
            // check.
            lib::ScopedTrace trace("SendSaleToTill", "COMMS");
        }
        // Bounds the buffer in a long run; the clearing is timed, spread over many iterations.
        if (Globals.VYDEBUGLOG.size() > 100000)
            Globals.VYDEBUGLOG.clear();
    }
    // Entry and exit count as two items, so 1,000 iterations report 2,000 prints.
    state.SetItemsProcessed(state.iterations() * 2);
    Globals.VYDEBUGLOG.clear();
}
BENCHMARK(BM_EnterAndExitCaptured);

void BM_PrintSeveralValuesCaptured(benchmark::State& state)
{
    dev::Platform platform(std::make_unique<dev::VirtualClock>(), {}, {});
    NewGlobalData();
    setUpCapture();
    for (auto _ : state) {
        lib::print("Setting", "nButtonWidth", "to", 64.5, true);
        if (Globals.VYDEBUGLOG.size() > 100000)
            Globals.VYDEBUGLOG.clear();
    }
    // One print an iteration, so no doubling here.
    state.SetItemsProcessed(state.iterations());
    Globals.VYDEBUGLOG.clear();
}
BENCHMARK(BM_PrintSeveralValuesCaptured);

} // namespace

BENCHMARK_MAIN();
