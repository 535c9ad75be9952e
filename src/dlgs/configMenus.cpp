#include "dlgs/configMenus.h"

#include "core/language.h"
#include "core/lib.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"

namespace configMenus {

std::map<std::string, lib::Value> EFTMetadata;

namespace {

constexpr const char* kTag = "CONFIGMENUS";
bool g_loaded = false;

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    // The screens' field descriptors arrive with the settings screens; no plug-in has a
    // settings screen of its own until then.
    EFTMetadata.clear();
    g_loaded = true;
}

void unload()
{
    EFTMetadata.clear();
    g_loaded = false;
}

bool isLoaded()
{
    return g_loaded;
}

void updateEFTOptionList(const std::vector<tEFTOption>& options)
{
    lib::ScopedTrace trace("updateEFTOptionList", kTag);
    Globals.EFTList = options;
}

void updateMetaMenu(const std::string& pluginName)
{
    lib::ScopedTrace trace("updateMetaMenu", kTag, lib::Value(pluginName));
    auto it = EFTMetadata.find(pluginName);
    if (it == EFTMetadata.end()) {
        Globals.CurrentMetaMenuHandler = [] {
            lib::showAlert({ .title = std::nullopt, .msg = language::get(446), .buttons = std::nullopt, .handler = {} });
        };
    } else {
        lib::Value fields = it->second;
        std::string title;
        for (const auto& def : eft::pluginDefinitionList()) {
            if (def.plugin == pluginName)
                title = def.pluginName;
        }
        Globals.CurrentMetaMenuHandler = [fields, title] {
            lib::Value screen = lib::deepCopy(fields);
            if (screen.isTable() && !title.empty())
                screen.set("title", title);
            dlgs::ConfigScreen(screen);
        };
    }
}

void metadataHandler()
{
    if (Globals.CurrentMetaMenuHandler)
        Globals.CurrentMetaMenuHandler();
}

void showPluginSettings()
{
    const auto& menus = EFTMetadata;
    auto it = menus.find(Globals.eftPluginToUse);
    if (it == menus.end()) {
        lib::print("no settings screen for", Globals.eftPluginToUse);
        return;
    }
    lib::print("plug-in settings screen for", Globals.eftPluginToUse, it->second.length(), "fields");
    dlgs::ConfigScreen(it->second);
}

} // namespace configMenus
