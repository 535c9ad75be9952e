#include "app/moduleresets.h"

#include "app/startup.h"
#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/keyslots.h"
#include "core/lib/lib.h"
#include "core/lib/libtrace.h"
#include "core/lib/memorydebug.h"
#include "core/lib/modulestate.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "eft/eftPlugin.h"
#include "eft/localEFT.h"
#include "floorplan/floorplan.h"
#include "orderscreen/editMenu.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"
#include "sale/salestate.h"

namespace app {

void bindModuleResets()
{
    modulestate::bind({
        // First what is open on screen: each dialog taken down hands back what it held (the
        // hardware keys, the on-screen keyboard), while the state it hands back to still stands.
        { "dlgs", dlgs::resetState },
        // The floors from the top down.
        { "shell", resetShellState },
        { "floorplan", floorplan::resetState },
        { "editMenu", editMenu::resetState },
        { "menubar", menubar::resetState },
        { "MA", MA::resetState },
        { "kb", kb::resetState },
        { "salewindow", salewindow::resetState },
        { "infoArea", infoArea::resetState },
        { "order screen objects", resetOrderScreenObjects },
        { "sale", resetSale },
        { "salestate", salestate::load },
        { "configMenus",
          [] {
              configMenus::unload();
              configMenus::mainButtons() = {};
          } },
        { "comms", comms::resetState },
        { "eft",
          [] {
              eft::load();
              eft::resetPluginModules();
          } },
        { "journal", journal::load },
        { "memorydebug", memorydebug::resetState },
        { "language", language::resetState },
        { "keycodes",
          [] {
              resetKeyListeners();
              g_keycodes = &keycodes::windows();
          } },
        { "programming", resetProgramming },
        { "appstate", resetAppState },
        // Late, as every module above may still read it while it is put back.
        { "globaldata", [] { NewGlobalData(); } },
        // Last the print state, so that the reset's own trace lines are not kept for the log.
        { "lib",
          [] {
              lib::resetPrinting();
              lib::resetDamagedFileAlerts();
          } },
    });
}

} // namespace app
