#pragma once
// The two card-payment plug-ins that are part of the app and need no card hardware: the
// declining plug-in, which refuses every sale, and the simulator, which covers the screen
// with a pretend terminal whose green bar accepts and red bar declines.
#include "eft/eftPlugin.h"

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace eft::scripted {

inline constexpr const char* kRejectAllModule = "eftplugins.reject_all";
inline constexpr const char* kSimulatorModule = "eftplugins.simulator";
// The answer to a report, a reprint or a job the plug-ins do not know.
inline constexpr const char* kNotSupported = "2|2|0|0|0|0|command not supported";
inline constexpr int kRefusalDelayMs = 1;

// Display names of the simulator's cover, for the screen and its tests.
inline constexpr const char* kCoverName = "eftsim-cover";
inline constexpr const char* kAcceptBarName = "eftsim-accept";
inline constexpr const char* kDeclineBarName = "eftsim-decline";
inline constexpr const char* kTitleName = "eftsim-title";
inline constexpr const char* kAmountName = "eftsim-amount";

enum class tJob { sale, report, reprint, unsupported };
// The first run of digits in the request: 1 sale, 2 report, 3 reprint, anything else not.
tJob jobOf(std::string_view request);

// The fields of a sale request the scripted plug-ins read, 0 where the text says nothing.
struct tSaleRequest {
    double Amount = 0;
    double CashBack = 0;
    double Gratuity = 0;
};
tSaleRequest readSaleRequest(std::string_view request);

// The part both plug-ins share: the handler list and the refusal of every job but a sale.
class tScriptedPlugin : public tEftPlugin {
public:
    void init(tPluginHandler handler) override { m_handlers.add(std::move(handler)); }
    tPluginAnswer doEFTCommand(const std::string& request) override;
    tPluginAnswer doEFTInit(const std::string&) override { return { true, {} }; }

protected:
    virtual void startSale(const tSaleRequest& sale) = 0;
    const tHandlerList& handlers() const { return m_handlers; }

private:
    tHandlerList m_handlers;
};

std::shared_ptr<tEftPlugin> makeRejectAll();
std::shared_ptr<tEftPlugin> makeSimulator();

// The simulator's reference for the next sale: "EFTSIM", six letters and digits that name
// this terminal, and a number that only grows, kept in the file below, so that two
// terminals (or one terminal before and after a restart) never send the till the same
// payment reference. Letters and digits only, at most 22 characters.
inline constexpr const char* kSimulatorReferenceFile = "eftSimulator.json";
std::string nextSimulatorReference();

// The simulator's result and receipt texts for a sale, as it sends them.
std::string simulatorAcceptResult(const tSaleRequest& sale, const std::string& paymentRef);
std::string simulatorDeclineResult(const tSaleRequest& sale, const std::string& paymentRef);
std::string simulatorReceipt(const tSaleRequest& sale, const std::string& paymentRef, std::time_t when);

} // namespace eft::scripted
