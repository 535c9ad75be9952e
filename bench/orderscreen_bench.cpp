// What the order screen's two heaviest redraws cost against the 33 ms a frame may take:
// opening a keyboard level of 200 keys together with painting the frame that shows it, and
// drawing the sale window again with 100 lines. Each must stay within a tenth of the frame.
//
// How it measures: the order screen is built as start-up builds it, in a 480 x 720 window,
// with every printed line captured for the debug log as the app does. Each repetition calls
// kb::showKeyBoardLevel(1) on a group of 200 product keys and then paints the whole screen
// with the window's own painter into an image of the window's size (frame_paint.h); the
// painter lives across repetitions, as the window's does. The main figure is that opening
// and painting repeated: the level opened again with nothing changed, as when the clerk
// goes back and forth; beside it, three such levels opened in turn, as a clerk goes from
// group to group. The cold figure is the same after every product was renamed (what a
// sync that changes the names does), timed after the new programming is in place: every key
// is built anew and every key on screen is painted anew. Each figure is the mean of all
// repetitions by the wall clock and by the thread's own CPU time: on a loaded machine the
// wall clock also counts the time the thread waited for a core, so the CPU time is the one
// that tells what the work costs. The load average is printed at the start and the end.
#include "core/settings/appstate.h"
#include "app/sharedstate.h"
#include "core/programming/programming.h"
#include "sale/sale.h"
#include "app/screenshell.h"
#include "device/harness.h"
#include "comms/communications.h"
#include "dlgs/dialogs.h"
#include "core/settings/globaldata.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "core/lib/lib.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"

#include "frame_budget.h"

#include <benchmark/benchmark.h>

// Qt last: its keyword macros would rewrite the names of the headers above.
#include "frame_paint.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr double kFrameShareLimit = 0.1;

struct Timing {
    double wallMs = -1;
    double cpuMs = -1;
};

struct Results {
    Timing openLevel;
    Timing openLevelCold;
    Timing drawSaleWindow;
    Timing openLevelAndPaint;
    Timing openLevelAndPaintCold;
    Timing switchLevelsAndPaint;
} g_results;

double threadCpuMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The mean of each repetition of `work`, by the wall clock and by the thread's CPU time;
// `prepare` runs before each, outside both clocks.
template <typename Work, typename Prepare>
Timing timeBoth(benchmark::State& state, Work work, Prepare prepare)
{
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        work();
        cpu += threadCpuMs() - cpuStart;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The captured debug lines grow with every run; a real run flushes them every 30 s.
        Globals.VYDEBUGLOG.clear();
    }
    const double n = static_cast<double>(state.iterations());
    Timing t { wall / n, cpu / n };
    state.counters["frame_share"] = t.wallMs / benchsupport::kFrameBudgetMs;
    state.counters["cpu_frame_share"] = t.cpuMs / benchsupport::kFrameBudgetMs;
    return t;
}

template <typename Work>
Timing timeBoth(benchmark::State& state, Work work)
{
    return timeBoth(state, work, [] {});
}

// With a limit, the share against it; `held` says whether the goal applies to this figure.
void report(const char* what, const Timing& t, double limit, bool held = true)
{
    if (t.wallMs < 0)
        return;
    const double wall = t.wallMs / benchsupport::kFrameBudgetMs, cpu = t.cpuMs / benchsupport::kFrameBudgetMs;
    if (limit > 0)
        std::printf("%-52s %.3f ms: CPU %.4f, wall %.4f of the frame; %.2f and %.2f of the goal %.2f, %s\n", what,
                    t.cpuMs, cpu, wall, cpu / limit, wall / limit, limit,
                    !held                ? "for comparison"
                        : cpu <= limit ? (wall <= limit ? "ok" : "ok by CPU time, OVER by the wall clock")
                                       : "OVER");
    else
        std::printf("%-52s %.3f ms: CPU %.4f, wall %.4f of the frame\n", what, t.cpuMs, cpu, wall);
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

// The order screen as start-up builds it, with a group of 200 products and a sale of 100 lines.
struct Screen {
    dev::ScreenHarness h { { .windowWidth = 480, .windowHeight = 720,
                             .resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources" } };

    // `levels` groups of 200 products each (numbered from 1001, 2001 and on), and an empty one.
    explicit Screen(int levels = 1) : m_levels(levels)
    {
        lib::setConsole([](const std::string&) {});
        // Every line is captured for the debug log, as the app does from its start.
        lib::appDebug(true);
        NewGlobalData();
        app::resetSharedState();
        resetSale();
        dlgs::load();
        salewindow::load();
        kb::load();
        Keyboard = kb::NewKeyboardBuilder();
        MA::load();
        menubar::load();
        infoArea::load();

        std::string groups = "<PRODUCTGROUPS>";
        for (int g = 1; g <= levels; ++g) {
            groups += "<PRODUCTGROUP name=\"Everything " + std::to_string(g) + "\" number=\"" + std::to_string(g) + "\">";
            for (int i = 1; i <= 200; ++i) {
                const std::string n = std::to_string(1000 * g + i);
                groups += "<PRODUCT number=\"" + n + "\" backcolour=\"" + (i % 2 ? "2E8B57" : "B23A1F") + "\" textcolour=\"FFFFFF\"/>";
            }
            groups += "</PRODUCTGROUP>";
        }
        groups += "<PRODUCTGROUP name=\"Other\" number=\"" + std::to_string(levels + 1) + "\"/></PRODUCTGROUPS>";
        g_tGroups = groupsFromReply(**comms::replyReader().ParseXmlText(groups));
        nameProducts("Chargrilled Chicken Salad");

        setOrientationStuff();
        createMainScrollView();
        g_backButton = doBackButton();
        g_tOrderScreen.menuBarGroup = menubar::createMenuBar();
        for (int i = 0; i < 100; ++i) {
            tSaleItem line;
            line.name = "Chargrilled Chicken Salad";
            line.number = 1001 + i;
            line.file = tLineKind::PLU;
            line.qty = 1 + i % 3;
            line.unitPrice = 9.5;
            line.netPrice = 9.5;
            line.priceShift = 1 + i % 2;
            g_tCurrentSale.tItems.push_back(line);
        }
        recountSale();
        refresh();
        h.advance(5);
    }
    ~Screen() { lib::setConsole(nullptr); }

    int m_levels;

    // The products replaced as a sync replaces them, each named `name` and its number.
    void nameProducts(const std::string& name) const
    {
        std::string products = "<PRODUCTS>";
        for (int g = 1; g <= m_levels; ++g)
            for (int i = 1; i <= 200; ++i)
                products += "<PRODUCT number=\"" + std::to_string(1000 * g + i) + "\" name=\"" + name + " "
                    + std::to_string(1000 * g + i) + "\" price1=\"9.50\" price2=\"5.00\"><QTY2>1</QTY2></PRODUCT>";
        products += "</PRODUCTS>";
        tPLUTable table;
        addProductsFromReply(**comms::replyReader().ParseXmlText(products), table);
        g_tPLUs = table;
    }
};

// The whole frame that follows a touch on a group key: the level built, then painted.
void BM_OpenLevelOf200KeysAndPaintTheFrame(benchmark::State& state)
{
    Screen s;
    benchsupport::FramePainter painter;
    g_results.openLevelAndPaint = timeBoth(state, [&] {
        kb::showKeyBoardLevel(1);
        painter.paint(s.h.screen());
    });
}
BENCHMARK(BM_OpenLevelOf200KeysAndPaintTheFrame)->Unit(benchmark::kMillisecond);

// The same after every product was renamed: nothing built or painted before can serve.
void BM_OpenLevelOf200KeysAndPaintTheFrameCold(benchmark::State& state)
{
    Screen s;
    benchsupport::FramePainter painter;
    int generation = 0;
    g_results.openLevelAndPaintCold = timeBoth(
        state,
        [&] {
            kb::showKeyBoardLevel(1);
            painter.paint(s.h.screen());
        },
        [&] { s.nameProducts("Grilled Salad " + std::to_string(++generation)); });
}
BENCHMARK(BM_OpenLevelOf200KeysAndPaintTheFrameCold)->Unit(benchmark::kMillisecond);

// A clerk going from group to group: three levels of 200 keys opened in turn, so that the
// level opened is never the one just closed; the keys' texts and pictures have been met.
void BM_SwitchAmongThreeLevelsAndPaintTheFrame(benchmark::State& state)
{
    Screen s(3);
    benchsupport::FramePainter painter;
    int next = 0;
    g_results.switchLevelsAndPaint = timeBoth(state, [&] {
        kb::showKeyBoardLevel(1 + next);
        next = (next + 1) % 3;
        painter.paint(s.h.screen());
    });
}
BENCHMARK(BM_SwitchAmongThreeLevelsAndPaintTheFrame)->Unit(benchmark::kMillisecond);

void BM_OpenLevelOf200Keys(benchmark::State& state)
{
    Screen s;
    g_results.openLevel = timeBoth(state, [] { kb::showKeyBoardLevel(1); });
}
BENCHMARK(BM_OpenLevelOf200Keys)->Unit(benchmark::kMillisecond);

void BM_OpenLevelOf200KeysCold(benchmark::State& state)
{
    Screen s;
    int generation = 0;
    g_results.openLevelCold = timeBoth(
        state, [] { kb::showKeyBoardLevel(1); },
        [&] { s.nameProducts("Grilled Salad " + std::to_string(++generation)); });
}
BENCHMARK(BM_OpenLevelOf200KeysCold)->Unit(benchmark::kMillisecond);

void BM_DrawSaleWindowOf100Lines(benchmark::State& state)
{
    Screen s;
    g_results.drawSaleWindow = timeBoth(state, [] { salewindow::DrawSaleWindow(); });
}
BENCHMARK(BM_DrawSaleWindowOf100Lines)->Unit(benchmark::kMillisecond);

// Writes the frame after opening the level, in each look, as PNG files into a folder, for a
// person to compare before and after a change to how keys are built or painted.
int writeFrames(const std::filesystem::path& folder)
{
    struct Look {
        const char* name;
        bool modern, rounded, gradient;
    };
    constexpr Look looks[] = { { "modern", true, false, false },
                               { "classic", false, false, false },
                               { "classic-rounded-gradient", false, true, true } };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const Look& look : looks) {
        Screen s;
        Globals.bEnableModernUI = look.modern;
        Globals.pluButtonsRoundedCorners = look.rounded;
        Globals.pluButtonsGradient = look.gradient;
        kb::RebuildKeyboard();
        kb::showKeyBoardLevel(1);
        s.h.advance(5);
        // One painter, as the window has: the first frames draw the keys, the next makes
        // their pictures, and after the level opens again the frame is drawn from them.
        dev::qt::ScenePainter painter(dev::qt::installQtBackend());
        auto frame = [&] {
            QImage image(480, 720, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            painter.paintScreen(p, s.h.screen(), s.h.screen().scale());
            p.end();
            return image;
        };
        const QImage first = frame();
        for (int drawn = 1; drawn <= dev::qt::ScenePainter::kDrawsBeforePicture; ++drawn)
            frame();
        kb::showKeyBoardLevel(1);
        const QImage again = frame();
        for (const auto& [pass, image] : { std::pair { "first", &first }, std::pair { "again", &again } }) {
            const auto path = folder / (std::string("level200-") + look.name + "-" + pass + ".png");
            if (!image->save(QString::fromStdString(path.string()), "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
                return 1;
            }
            std::printf("wrote %s (%llu keys drawn from pictures so far)\n", path.string().c_str(),
                        static_cast<unsigned long long>(painter.pictureHits()));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text is measured with the window's own fonts, as on screen.
    dev::qt::installQtBackend();
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--frame-png="))
            return writeFrames(std::string_view(argv[i]).substr(12));
    benchmark::Initialize(&argc, argv);
    const std::string loadAtStart = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMeans per repetition, and shares of the %.1f ms frame:\n", benchsupport::kFrameBudgetMs);
    report("open a level of 200 keys and paint the frame:", g_results.openLevelAndPaint, kFrameShareLimit);
    report("the same, cold (every product renamed before):", g_results.openLevelAndPaintCold, kFrameShareLimit, false);
    report("going from level to level of three, and painting:", g_results.switchLevelsAndPaint, kFrameShareLimit);
    report("draw the sale window of 100 lines:", g_results.drawSaleWindow, kFrameShareLimit);
    report("open the level alone:", g_results.openLevel, 0);
    report("open the level alone, cold:", g_results.openLevelCold, 0);
    std::printf("Load average at the start: %s; at the end: %s\n", loadAtStart.c_str(), loadAverage().c_str());
    return 0;
}
