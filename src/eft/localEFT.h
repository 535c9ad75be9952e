#pragma once
// `eft`: the card payment bridge between the sale engine and the card-payment plug-ins.
// What stands here is the register of plug-ins, the choice of the current one, the list
// offered in the settings, the record of the last card sale and the three callback slots.
// The plug-ins' own jobs (sale, reprint, init) come with the card bridge proper.
#include "core/globaldata.h"
#include "core/libvalue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace eft {

struct tPluginDef {
    std::string pluginName;  // shown in the choice list and as its settings screen's title
    std::string plugin;      // module name: the value of eftPluginToUse
    std::vector<std::string> supportModels;     // "ALL", "_SIM_" or model names
    std::vector<std::string> supportPlatforms;  // "ALL" or platform names
    bool requiresInit = false;
    bool uniqueId = false;
    int solutionId = 0;
    std::vector<std::string> metaData;  // Globals settings handed to the plug-in at init
    bool includeBill = false;
};

// A decoded result message of a plug-in.
struct tEftResult {
    int Result = 0;  // 1 authorised, 0 declined, 2 error
    double Total = 0;
    double CashBack = 0;
    double Gratuity = 0;
    std::string TransactionId;
    std::string DisplayMessage;
    std::string PaymentRef;
    double RefundableAmount = 0;
};

// The last card sale.
struct tEftLast {
    int nClerk = 0;
    std::string szTableNumber = "0";
    double amount = 0;
    bool bTableIsCheck = false;
    std::optional<std::string> serialNumber;
    std::string szTransactionId;
    std::optional<std::string> szUniqueTransactionRef;
    std::optional<std::string> TransactionId;
    std::optional<std::string> PaymentRef;
    std::optional<double> RefundableAmount;
};

// The callback slots; start-up fills them.
extern std::function<void(const tEftResult&)> resultCallback;
extern std::function<void(tEftReceipt&, const lib::Value& extra)> receiptCallback;
extern std::function<void()> resumeSaleCheck;
extern tEftLast last;

void load();

const std::vector<tPluginDef>& pluginDefinitionList();
// The entry for Globals.eftPluginToUse, else the first of the register.
const tPluginDef& currentPluginDef();
// Every plug-in offered on this platform and device model.
std::vector<tEFTOption> pluginOptionList();
bool useLastTransactionId();
// Makes the named plug-in current, loading it the first time; always true.
bool loadPlugin(const std::string& moduleName);
// The module name of the plug-in in use.
const std::string& currentPluginName();

} // namespace eft
