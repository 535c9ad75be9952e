#include "eft/localEFT.h"

#include "core/lib.h"
#include "device/platform.h"

#include <algorithm>
#include <cctype>

namespace eft {

std::function<void(const tEftResult&)> resultCallback;
std::function<void(tEftReceipt&, const lib::Value& extra)> receiptCallback;
std::function<void()> resumeSaleCheck;
tEftLast last;

namespace {

constexpr const char* kTag = "EFT";
constexpr const char* kRejectAll = "eftplugins.reject_all";

struct BridgeState {
    std::vector<std::string> loaded;  // module names, in the order they were loaded
    std::string current;
};

BridgeState& bridge()
{
    static BridgeState s;
    return s;
}

// The plug-in modules this build can load.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isLoadable(const std::string& name)
{
    return name == kRejectAll || name == "eftplugins.simulator";
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    resultCallback = nullptr;
    receiptCallback = nullptr;
    resumeSaleCheck = nullptr;
    last = tEftLast {};
    bridge() = BridgeState {};
}

const std::vector<tPluginDef>& pluginDefinitionList()
{
    static const std::vector<tPluginDef> list = {
        { "EFT Disabled", kRejectAll, { "ALL" }, { "ALL" }, false, false, 0, {}, false },
        { "Simulator", "eftplugins.simulator", { "_SIM_" }, { "ALL" }, true, true, 13, { "tapOnPhoneGratuity" }, false },
        { "Orvane A920", "plugin.eft_A920", { "A920" }, { "android" }, false, false, 14, {}, false },
        { "Orvane Pocket (TapOnPhone)", "plugin.taponphone", { "MobiGo2", "MobiGo2PP", "RD895TE", "WM26", "WM18PPv2" },
          { "android" }, true, true, 14, {}, false },
    };
    return list;
}

const tPluginDef& currentPluginDef()
{
    for (const auto& def : pluginDefinitionList()) {
        if (def.plugin == Globals.eftPluginToUse)
            return def;
    }
    return pluginDefinitionList().front();
}

std::vector<tEFTOption> pluginOptionList()
{
    const std::string platform = lower(Globals.platformName);
    const std::string& model = Globals.model;
    const bool simulator = Globals.environment == "simulator";
    std::vector<tEFTOption> out;
    for (const auto& def : pluginDefinitionList()) {
        for (const auto& p : def.supportPlatforms) {
            if (p != "ALL" && lower(p) != platform)
                continue;
            for (const auto& m : def.supportModels) {
                if (m == "ALL" || m == model || (m == "_SIM_" && simulator))
                    out.push_back({ def.plugin, def.pluginName });
            }
        }
    }
    return out;
}

bool useLastTransactionId()
{
    return currentPluginDef().uniqueId;
}

bool loadPlugin(const std::string& moduleName)
{
    lib::ScopedTrace trace("loadPlugin", kTag, lib::Value(moduleName));
    auto& b = bridge();
    std::string name = moduleName.empty() ? std::string(kRejectAll) : moduleName;
    if (!isLoadable(name)) {
        lib::print("cannot load card plug-in", name, "- using", kRejectAll);
        name = kRejectAll;
    }
    if (std::find(b.loaded.begin(), b.loaded.end(), name) == b.loaded.end())
        b.loaded.push_back(name);
    b.current = name;
    return true;
}

const std::string& currentPluginName()
{
    return bridge().current;
}

} // namespace eft
