// What the order screen's two heaviest redraws cost against the 33 ms a frame may take:
// opening a keyboard level of 200 keys, and drawing the sale window again with 100 lines.
// Each must stay within a tenth of the frame.
#include "core/appstate.h"
#include "app/sharedstate.h"
#include "core/programming.h"
#include "sale/sale.h"
#include "app/screenshell.h"
#include "device/harness.h"
#include "comms/communications.h"
#include "dlgs/dialogs.h"
#include "core/globaldata.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "core/lib.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"

#include "frame_budget.h"

#include <benchmark/benchmark.h>

// Qt last: its keyword macros would rewrite the names of the headers above.
#include "frame_paint.h"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr double kFrameShareLimit = 0.1;

struct Results {
    double openLevelMs = -1;
    double drawSaleWindowMs = -1;
    double openLevelAndPaintMs = -1;
} g_results;

// The order screen as start-up builds it, with a group of 200 products and a sale of 100 lines.
struct Screen {
    dev::ScreenHarness h { { .windowWidth = 480, .windowHeight = 720,
                             .resources = std::filesystem::path(VARNOY_SOURCE_DIR) / "resources" } };

    Screen()
    {
        lib::setConsole([](const std::string&) {});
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

        std::string groups = "<PRODUCTGROUPS><PRODUCTGROUP name=\"Everything\" number=\"1\">";
        std::string products = "<PRODUCTS>";
        for (int i = 1; i <= 200; ++i) {
            const std::string n = std::to_string(1000 + i);
            groups += "<PRODUCT number=\"" + n + "\" backcolour=\"" + (i % 2 ? "2E8B57" : "B23A1F") + "\" textcolour=\"FFFFFF\"/>";
            products += "<PRODUCT number=\"" + n + "\" name=\"Chargrilled Chicken Salad " + std::to_string(i)
                + "\" price1=\"9.50\" price2=\"5.00\"><QTY2>1</QTY2></PRODUCT>";
        }
        groups += "</PRODUCTGROUP><PRODUCTGROUP name=\"Other\" number=\"2\"/></PRODUCTGROUPS>";
        products += "</PRODUCTS>";
        g_tGroups = groupsFromReply(**comms::replyReader().ParseXmlText(groups));
        tPLUTable table;
        addProductsFromReply(**comms::replyReader().ParseXmlText(products), table);
        g_tPLUs = table;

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
};

using benchsupport::timeIt;

void BM_OpenLevelOf200Keys(benchmark::State& state)
{
    Screen s;
    g_results.openLevelMs = timeIt(state, [] { kb::showKeyBoardLevel(1); });
}
BENCHMARK(BM_OpenLevelOf200Keys)->Unit(benchmark::kMillisecond);

void BM_DrawSaleWindowOf100Lines(benchmark::State& state)
{
    Screen s;
    g_results.drawSaleWindowMs = timeIt(state, [] { salewindow::DrawSaleWindow(); });
}
BENCHMARK(BM_DrawSaleWindowOf100Lines)->Unit(benchmark::kMillisecond);

// The whole frame that follows the opening: the level built, then painted.
void BM_OpenLevelAndPaintTheFrame(benchmark::State& state)
{
    Screen s;
    benchsupport::FramePainter painter;
    g_results.openLevelAndPaintMs = timeIt(state, [&] {
        kb::showKeyBoardLevel(1);
        painter.paint(s.h.screen());
    });
}
BENCHMARK(BM_OpenLevelAndPaintTheFrame)->Unit(benchmark::kMillisecond);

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
    benchsupport::reportFrameShare("open a level of 200 keys / 33 ms frame:", g_results.openLevelMs, kFrameShareLimit);
    benchsupport::reportFrameShare("draw the sale window of 100 lines / frame:", g_results.drawSaleWindowMs, kFrameShareLimit);
    benchsupport::reportFrameShare("open the level and paint the frame / frame:", g_results.openLevelAndPaintMs, 0);
    return 0;
}
