// dialogshots OUTPUT_FOLDER [SCALE]: draws each dialog in the modern and the classic look,
// portrait and landscape, and writes one PNG per picture.
#include "app/hardwarekeys.h"
#include "device/harness.h"
#include "device/widgets.h"
// After the widgets: the toolkit defines a macro named like a table view member.
#include "device/qt/scenepainter.h"
#include "dlgs/dialogs.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "dlgs/onScreenKeyboard.h"
#include "eft/eftPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The name becomes the start of the file name, and main also compares it with "list" to find the
// shot that needs a tap. The dialog's texts are looked up inside open, so they are fetched when
// main calls it, after the globals have been reset, and not when the list is built.
struct Shot {
    std::string name;
    std::function<void()> open;
};

// Gives a dialog a callback that can be called but does nothing, since no picture depends on the
// answer.
returnDetails ignore()
{
    returnDetails rd;
    rd.functionToCall = [](const lib::Value&, const lib::Value&, const lib::Value&, const lib::Value&) {};
    return rd;
}

// Main builds this list anew for each of its four passes. Names must differ from one another,
// because two shots with the same name would write to the same file.
std::vector<Shot> shots()
{
    return {
        { "numberpad",
          [] {
              dlgs::tGetNumberParams p;
              p.returnDetails = ignore();
              p.titleString = language::get(9);
              p.intialValue = 12;
              dlgs::GetNumber(p);
          } },
        { "numberpad_hidden",
          [] {
              dlgs::tGetNumberParams p;
              p.returnDetails = ignore();
              p.titleString = language::get(1);
              // The start value is a text here, while the plain number pad above gets the number
              // 12.
              p.intialValue = "4907";
              p.isPassword = true;
              dlgs::GetNumber(p);
          } },
        { "text_letters", [] { dlgs::GetText(ignore(), language::get(207), 40, "Table by the window"); } },
        { "text_numbers", [] { dlgs::GetText(ignore(), "Covers", 4, "12", false, "numbers"); } },
        { "text_signs",
          [] {
              // The keyboard is opened as usual first and then redrawn on its signs page, which
              // the GetText call does not ask for.
              dlgs::GetText(ignore(), language::get(207), 40, "A&B");
              dlgs::osKeyboard()->drawKeyBoard(tKeyBoardMode {}.signs);
          } },
        { "text_capitals",
          [] {
              dlgs::GetText(ignore(), language::get(207), 40, "");
              dlgs::osKeyboard()->drawKeyBoard(tKeyBoardMode {}.letters_large);
          } },
        { "text_table", [] { dlgs::GetText(ignore(), language::get(85), 4, "A12", false, "colActivate"); } },
        { "text_hidden", [] { dlgs::GetText(ignore(), "Password", 20, "secret", true); } },
        { "list",
          [] {
              dlgs::GetListOption(ignore(), "Choose a side",
                                  dlgs::optionsFromTexts({ "Chips", "Salad", "Rice", "Mashed potato", "Bread",
                                                           "Coleslaw", "Onion rings", "Sweet potato fries" }));
          } },
        { "alert_1", [] { dlgs::Alert(ignore(), language::get(65), "The till did not answer in time.", { "OK" }); } },
        { "alert_2",
          [] {
              dlgs::Alert(ignore(), language::get(416), "TABLE 12\nItems: 4\nTotal: £23.50\n\nUnlock it?",
                          { language::get(33), language::get(34) });
          } },
        { "alert_3",
          [] {
              dlgs::Alert(ignore(), "Receipt", "Print the customer copy?", { "Print", "Email", "Later" });
          } },
        { "alert_till_unreachable",
          [] { dlgs::Alert(ignore(), language::get(65), language::get(17) + "\n192.168.1.20:5559 (refused)", { "OK" }); } },
        { "alert_check_the_till",
          [] {
              dlgs::Alert(ignore(), language::get(450),
                          language::get(451) + "\n(" + language::get(66) + ", 14:02)\n\n" + language::get(452),
                          { language::get(453), language::get(454) });
          } },
        { "alert_card_booking_retry",
          [] {
              dlgs::Alert(ignore(), language::get(69), language::get(67) + "\n" + language::get(381), { language::get(71) });
          } },
        { "alert_card_booking_queue",
          [] {
              dlgs::Alert(ignore(), language::get(69), language::get(382) + "\nTable 12 is in use\n" + language::get(381),
                          { language::get(33), language::get(34) });
          } },
        { "alert_card_payment_interrupted",
          [] {
              dlgs::Alert(ignore(), "", language::get(431) + "\n" + language::get(433),
                          { language::get(33), language::get(34) });
          } },
        { "alert_card_outcome_unavailable",
          [] { dlgs::Alert(ignore(), language::get(65), language::get(431) + "\n" + language::get(432), { "OK" }); } },
        { "message", [] { dlgs::ShowMessage(language::get(16), "Products in groups", true); } },
        { "info",
          [] {
              // Fixed values keep the picture the same on whatever machine draws it. They last for
              // this picture only, as main assigns a new tGlobals before the next one.
              Globals.nProtocolInUse = 2.8;
              Globals.model = "A920";
              Globals.platformName = "Android";
              Globals.platformVersion = "11";
              Globals.architecture = "arm64";
              dlgs::ShowInfoWindow(lib::Value("Info"));
          } },
        { "card_simulator",
          [] {
              // The pretend terminal lives as long as the plug-in; the next picture's replaces it.
              static std::shared_ptr<eft::tEftPlugin> simulator;
              // Held in the static because this function returns before main renders the picture;
              // a local pointer would give up its hold on the plug-in by then.
              simulator = eft::createPluginModule("eftplugins.simulator");
              simulator->init([](const eft::tPluginEvent&) {});
              simulator->doEFTCommand("1|1250|0|7|0||||1703||GBR|0|");
          } },
    };
}

} // namespace

// Returns 2 for a missing folder argument, 1 if at least one picture could not be written and 0
// otherwise. A failed picture is reported and counted, and the run goes on with the next.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: dialogshots OUTPUT_FOLDER [SCALE]\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const double scale = argc > 2 ? std::stod(argv[2]) : 1;
    std::filesystem::create_directories(out);
    dev::qt::installOffscreenBackend();
    int failures = 0;
    // Four passes: modern portrait, modern landscape, classic portrait, classic landscape. Each
    // picture gets a harness of its own, so the window size can change between passes.
    for (bool modern : { true, false }) {
        for (bool landscape : { false, true }) {
            for (const Shot& shot : shots()) {
                dev::HarnessOptions options;
                options.windowWidth = landscape ? 480 : 320;
                options.windowHeight = landscape ? 320 : 480;
                options.resources = VARNOY_RESOURCES;
                dev::ScreenHarness h(options);
                // Clears what the previous picture left behind. The look has to be set after this,
                // as the assignment would overwrite it.
                Globals = tGlobals();
                Globals.bEnableModernUI = modern;
                resetKeyListeners();
                dlgs::load();
                shot.open();
                if (shot.name == "list") {
                    // The second row selected, as after a touch.
                    auto* view = dynamic_cast<dev::TableView*>(Globals.currentDialogs.back()->findByName("list"));
                    // Rows count from zero, so 1 is the second. If the view is not a table or the
                    // row has not been rendered, the tap is left out and the list is drawn without
                    // a selection.
                    if (view && view->renderedRow(1))
                        h.tap(dev::ScreenHarness::centreOf(*view->renderedRow(1)));
                }
                h.advance(50);
                // Portrait adds no suffix, so the list gives list_modern.png,
                // list_modern_landscape.png, list_classic.png and list_classic_landscape.png.
                const std::string file = shot.name + (modern ? "_modern" : "_classic") + (landscape ? "_landscape" : "")
                    + ".png";
                const dev::Status st = h.renderPng(out / file, scale);
                if (!st) {
                    std::cerr << file << ": " << st.error() << "\n";
                    ++failures;
                }
                // The dialog and the message are taken down while the harness still exists; it is
                // destroyed at the end of this round of the loop.
                dlgs::killDialogs();
                dlgs::UnShowMessage();
            }
        }
    }
    // The backend's fonts outlive the toolkit's thread storage at exit; leave without
    // running the static destructors.
    std::fflush(stdout);
    // _Exit need not flush the C streams as a normal exit does, so both are flushed by hand first.
    std::fflush(stderr);
    std::_Exit(failures == 0 ? 0 : 1);
}
