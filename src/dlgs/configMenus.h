#pragma once
// `configMenus`: the descriptions of the configuration screens, built from the current
// settings and UI texts when the module is loaded, and dropped and rebuilt after every
// sync and every settings OK.
#include "core/globaldata.h"
#include "core/libvalue.h"

#include <map>
#include <string>
#include <vector>

namespace configMenus {

// Per card plug-in (by module name): the field descriptors of its settings screen.
extern std::map<std::string, lib::Value> EFTMetadata;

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
