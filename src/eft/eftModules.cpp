/*
 * Maps plug-in names to the functions that make them, and delivers plug-in events to lists of
 * handlers. Makers sit in two process-wide tables, one filled here with the scripted plug-ins and
 * one filled through registerPluginModule. createPluginModule asks the first table before the
 * second and calls the maker it finds, so keeping the instance is the caller's job.
 */
#include "eft/eftPlugin.h"

#include "core/lib/libtrace.h"
#include "device/platform.h"
#include "eft/scriptedPlugins.h"

#include <map>

namespace eft {

namespace {

constexpr const char* kTag = "LOCALEFT";

// A local static exists from its first use, so start-up order between source files does not
// matter.
std::map<std::string, tPluginFactory>& builtIn()
{
    static std::map<std::string, tPluginFactory> modules;
    return modules;
}

std::map<std::string, tPluginFactory>& added()
{
    static std::map<std::string, tPluginFactory> modules;
    return modules;
}

} // namespace

// An empty factory is ignored; a name added twice keeps the later factory.
void registerPluginModule(const std::string& moduleName, tPluginFactory factory)
{
    lib::ScopedTrace trace("registerPluginModule", kTag, lib::Value(moduleName));
    if (factory)
        added()[moduleName] = std::move(factory);
}

void resetPluginModules()
{
    lib::ScopedTrace trace("resetPluginModules", kTag);
    added().clear();
}

std::shared_ptr<tEftPlugin> createPluginModule(const std::string& moduleName)
{
    lib::ScopedTrace trace("createPluginModule", kTag, lib::Value(moduleName));
    if (builtIn().empty()) {
        builtIn()[scripted::kRejectAllModule] = scripted::makeRejectAll;
        builtIn()[scripted::kSimulatorModule] = scripted::makeSimulator;
    }
    // The scripted plug-ins cannot be replaced by a module added later under their names.
    if (auto it = builtIn().find(moduleName); it != builtIn().end())
        return it->second();
    if (auto it = added().find(moduleName); it != added().end())
        return it->second();
    return nullptr;
}

void tHandlerList::raise(const tPluginEvent& event) const
{
    // A handler may add handlers or raise further events; it works on what was held here.
    const auto handlers = m_handlers;
    for (const auto& handler : handlers)
        handler(event);
}

// The timer holds its own copy of the list, so the original may be changed or destroyed before the
// event is due.
void tHandlerList::raiseLater(int ms, tPluginEvent event) const
{
    dev::loop().setTimeout(ms, [handlers = *this, event = std::move(event)] { handlers.raise(event); });
}

} // namespace eft
