#pragma once
// `eft`: the card payment bridge between the sale engine and the card-payment plug-ins:
// the register of plug-ins, the choice of the current one, the list offered in the
// settings, loading and caching, card sales and reprints, and the routing of the plug-in's
// events to the sale engine's slots. Every failure to start a job reaches resultCallback
// as a result with Result 2, never as a separate error path.
#include "core/lib/libvalue.h"
#include "core/settings/globaldata.h"
#include "eft/eftPlugin.h"
#include "eft/eftTexts.h"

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

// A decoded result message of a plug-in; money in whole minor units.
struct tEftResult {
    int Result = 0;  // 1 authorised, 0 declined, 2 error
    double Total = 0;
    double CashBack = 0;
    double Gratuity = 0;
    std::string TransactionId;
    std::string DisplayMessage;
    std::string PaymentRef;
    double RefundableAmount = 0;
    int MessageType = 2;
    double CharitableDonation = 0;
    double Surcharge = 0;
    double SolutionId = 0;
    std::optional<std::string> _extended;  // what the message carried beyond its fields
};
tEftResult resultFromRecord(const tEftRecord& record);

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
// Display messages of a plug-in; nothing in the terminal binds it.
extern std::function<void(const tEftRecord&)> messageCallback;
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

// The current plug-in must be initialised before its next sale: it needs it, and it was
// last initialised with other settings (or never, or an error came since).
bool requiresInit();
// The settings named in the current definition's metaData as a JSON object, in Base64.
std::string getMetaDataString();
bool includeBills();
// The digits around the first point of the version: "1.703" gives "1703".
std::string versionForEft();
// The metadata string of the last successful init: "INITREQUIRED" before the first,
// "FORCEINITAFTERERROR" after an error result.
const std::string& eftInitString();

// A full DoSale record from a partial one.
tEftRecord newSaleRequest(const tEftRecord& partial);
// A card sale of `Amount` (whole minor units) on the current plug-in.
void DoEFTSale(const tEftRecord& partial);
// The partial request the sale engine passes: the amount alone.
tEftRecord saleRequest(double amountMinorUnits);
// Asks the plug-in for its last transaction again.
void DoQueryReceipt();
// The handler every loaded plug-in is given.
void listener(const tPluginEvent& event);
// An error result of the bridge's own, handed to listener 10 ms later.
void doErrorEvent(const std::string& errorText, const std::string& eventName = "eftEvent");

// The sale under way, kept for the retry after the init answer or the bill.
const std::optional<tEftRecord>& currentRequest();
const std::optional<tEftReceipt>& lastReceipt();

} // namespace eft
