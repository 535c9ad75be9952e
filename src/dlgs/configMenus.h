#pragma once
// `configMenus`: the tables of the settings screens, built from the current settings and
// UI texts when the module is loaded, and dropped and rebuilt after every sync and every
// settings OK. A screen that is open keeps the table it was opened with.
#include "core/lib/libvalue.h"
#include "core/settings/globaldata.h"
#include "dlgs/configScreen.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace configMenus {

// The main screen: buttons that open the other screens and start the till's settings
// export and import, the busy-table reset, the menu editor and the card plug-in's screen.
extern ConfigScreenRef mainConfig;
extern ConfigScreenRef screenConfig;
extern ConfigScreenRef printingConfig;
extern ConfigScreenRef systemConfig;
extern ConfigScreenRef finaliseConfig;
extern ConfigScreenRef floorplanConfig;
extern ConfigScreenRef stockConfig;
extern ConfigScreenRef allergenConfig;
extern ConfigScreenRef clerkConfig;
extern ConfigScreenRef debug;
// Opened from printingConfig: where each kitchen printer's orders go instead.
extern ConfigScreenRef kitchenPrinterConfig;

// Per card plug-in (by module name): the field descriptors of its settings screen, in the
// form a plug-in hands them over (tConfigScreen::fromValue).
extern std::map<std::string, lib::Value> EFTMetadata;
// Device models that also get the DEBUG button; the desktop simulator always does.
extern std::set<std::string> debugModels;

// The main screen's buttons whose work lies with other modules, each bound by its module
// when it loads. A button whose action is not bound is left out of the main screen.
struct tMainButtons {
    // Stores the named files of the documents folder on the till, then shows the text.
    std::function<void(const std::vector<std::string>& files, const std::string& completionText)> sendData;
    // Fetches the settings and the menu file back from the till and applies them.
    std::function<void()> getData;
    // Lists the tables and checks the till holds as busy, to unlock them one by one.
    std::function<void()> resetBusyTables;
};
tMainButtons& mainButtons();

void load();
// Drops the module's state, as if it had never been loaded.
void unload();
// The settings screen of the card plug-in in use, when it has one: what the settings
// screens show for it until the plug-in names its own.
void showPluginSettings();
bool isLoaded();

// The choices offered for the plug-in setting.
void updateEFTOptionList(const std::vector<tEFTOption>& options);
// Points Globals.CurrentMetaMenuHandler at the settings screen of that plug-in, or at an
// alert that it has none.
void updateMetaMenu(const std::string& pluginName);
// The plug-in settings button of the main settings screen.
void metadataHandler();

} // namespace configMenus
