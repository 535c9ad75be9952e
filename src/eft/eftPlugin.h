#pragma once
// The contract of a card-payment plug-in and the fixed register of plug-in modules built
// into the program. A module is found by its name in that register only: no file or library
// named in the settings is ever opened.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eft {

// An event a plug-in delivers: "eftEvent" (printer, result and display messages) or
// "eftInitEvent" (the answer to doEFTInit), with its text.
struct tPluginEvent {
    std::string name;
    std::string message;
};
using tPluginHandler = std::function<void(const tPluginEvent&)>;

// What doEFTCommand and doEFTInit answer: ok may be absent, and the error text says why a
// job did not start.
struct tPluginAnswer {
    std::optional<bool> ok;
    std::string error;
};

class tEftPlugin {
public:
    virtual ~tEftPlugin() = default;
    // Remembers the handler for all later events; an empty handler is ignored.
    virtual void init(tPluginHandler handler) = 0;
    virtual tPluginAnswer doEFTCommand(const std::string& request) = 0;
    virtual tPluginAnswer doEFTInit(const std::string& initText) = 0;
};

using tPluginFactory = std::function<std::shared_ptr<tEftPlugin>()>;

// The modules this build carries: the two scripted plug-ins, and whatever a platform's own
// start adds before the bridge loads one.
void registerPluginModule(const std::string& moduleName, tPluginFactory factory);
// Drops every module a platform or a test added, leaving the scripted ones.
void resetPluginModules();
// A new instance of the named module, or none when the build carries no such module.
std::shared_ptr<tEftPlugin> createPluginModule(const std::string& moduleName);

// The list of handlers the scripted plug-ins keep: every event to each handler, in order.
class tHandlerList {
public:
    void add(tPluginHandler handler)
    {
        if (handler)
            m_handlers.push_back(std::move(handler));
    }
    void raise(const tPluginEvent& event) const;
    // The same event after `ms` milliseconds, to the handlers held now.
    void raiseLater(int ms, tPluginEvent event) const;

private:
    std::vector<tPluginHandler> m_handlers;
};

} // namespace eft
