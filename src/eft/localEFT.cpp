/*
 * Runs card payments between the till's sale code and one plug-in at a time. DoEFTSale stores the
 * request, has the plug-in initialised or the bill fetched when needed, and then hands over the
 * encoded text; after either wait it is started again from the top with the stored request.
 * Answers arrive as events in listener, which routes them to the receipt, result or message
 * callback. Jobs that fail to start are reported as made-up result events, so they take the same
 * route. load() must run before the callbacks are set, as it clears them along with all shared
 * state.
 */
#include "eft/localEFT.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/logging.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/salerecords.h"
#include "core/settings/globalsettings.h"
#include "core/text/receipttext.h"
#include "device/base64.h"
#include "device/json.h"
#include "device/platform.h"
#include "eft/scriptedPlugins.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>

namespace eft {

// The callbacks may be empty. The event handlers check them before a call, and load() clears them.
std::function<void(const tEftResult&)> resultCallback;
std::function<void(tEftReceipt&, const lib::Value& extra)> receiptCallback;
std::function<void()> resumeSaleCheck;
std::function<void(const tEftRecord&)> messageCallback;
// Facts about the latest card sale, copied when DoEFTSale starts. The transaction id alone is
// filled in later, from the result.
tEftLast last;

namespace {

constexpr const char* kTag = "LOCALEFT";
constexpr const char* kRejectAll = scripted::kRejectAllModule;
constexpr const char* kInitRequired = "INITREQUIRED";
constexpr const char* kForceInitAfterError = "FORCEINITAFTERERROR";
// The bridge's own follow-ups run this much later, so that no handler runs inside another.
constexpr int kFollowUpMs = 10;
// How long a plug-in that refused a reprint has to send its own error before the bridge
// sends one: the recovery waiting on it must always get an answer.
constexpr int kRefusedReprintGraceMs = 500;

// What the bridge remembers between calls; load() replaces it as a whole.
struct BridgeState {
    // Kept by module name, so changing back to an earlier plug-in reuses its instance and does not
    // attach the listener to it again.
    std::map<std::string, std::shared_ptr<tEftPlugin>> pluginInstances;
    std::shared_ptr<tEftPlugin> currentInstance;
    std::string current;
    // Holds the metadata of the last good init, or one of two marker words. Metadata is a JSON
    // object in base64, so it begins with "e", the code for "{"; the markers begin with "I" and
    // "F" and can never match it.
    std::string eftInitString = kInitRequired;
    // The request as the caller gave it, before defaults are filled in. It is kept until a result
    // arrives so that DoEFTSale can be repeated from it.
    std::optional<tEftRecord> currentRequest;
    std::optional<tEftReceipt> lastReceipt;
    // Whether the bill for the sale under way was fetched; an empty bill counts as fetched.
    bool billFetched = false;
    unsigned long events = 0;  // plug-in events seen
    unsigned long jobs = 0;    // jobs handed to a plug-in
};

BridgeState& bridge()
{
    static BridgeState s;
    return s;
}

// Bumped by every load, so a follow-up of an earlier bridge does nothing.
unsigned long& generation()
{
    static unsigned long g = 0;
    return g;
}

// Remembers the generation at the time of the call. If load() runs before the timer fires, the
// function is dropped and does not touch the new state.
void later(int ms, std::function<void()> fn)
{
    const unsigned long g = generation();
    dev::loop().setTimeout(ms, [g, fn = std::move(fn)] {
        if (g == generation())
            fn();
    });
}

std::string lower(std::string s)
{
    // tolower takes no negative values other than EOF, so the character is made unsigned first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A setting's current value by its field name, as the plug-in's metadata carries it.
std::optional<dev::Json> settingValue(const std::string& fieldName)
{
    // Each row holds a pointer to a member of one of several types, and the visit reads it with
    // its own type. An optional number without a value becomes JSON null, while a name found in no
    // row gives no value at all.
    for (const auto& row : settingsTable()) {
        if (fieldName != row.fieldName)
            continue;
        const GlobalSettings& settings = Globals;
        return std::visit(
            [&](auto member) -> dev::Json {
                const auto& value = settings.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::optional<double>>)
                    return value ? dev::Json(*value) : dev::Json(nullptr);
                else
                    return dev::Json(value);
            },
            row.field);
    }
    return std::nullopt;
}

// A code field as a whole number; one too large for that is no code the terminal knows.
int wholeNumber(double value)
{
    // Written as a negated range test so that a value that is not a number fails it too. 2.9 gives
    // 2, and 3000000000 gives -1.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int>(value);
}

std::string answerError(const tPluginAnswer& answer)
{
    return answer.error;
}

// Job is not set here, so the template's default of 5 goes out.
std::string initText()
{
    lib::ScopedTrace trace("initText", kTag);
    tEftRecord init;
    init.set("InitCode", Globals.tapOnPhoneInitCode);
    init.set("Gratuity", Globals.tapOnPhoneGratuity ? 1.0 : 0.0);
    init.set("Reserved", 0.0);
    init.set("VersionId", versionForEft());
    init.set("MetaData", getMetaDataString());
    return encodeEFTRequest(init, InitTemplate());
}

// Loads the plug-in from the settings on first need. One that is already loaded stays in use until
// loadPlugin is called again.
tEftPlugin& currentInstance()
{
    auto& b = bridge();
    if (!b.currentInstance)
        loadPlugin(Globals.eftPluginToUse);
    return *b.currentInstance;
}

// The bill of the last card sale's table or check, as the plug-in is handed it.
void fetchBill()
{
    lib::ScopedTrace trace("fetchBill", kTag);
    const unsigned long g = generation();
    // The answer may come after a load(), in which case the generation differs and it is ignored.
    up::getReceiptData(last.szTableNumber, last.bTableIsCheck, [g](const std::optional<std::string>& receiptData) {
        if (g != generation())
            return;
        auto& b = bridge();
        Globals.billData = receiptData ? lib::codepage::CP858().toUTF8(lib::hexDataToString(*receiptData))
                                       : std::string();
        // Set before the sale is started again, and also when no receipt data came; otherwise
        // DoEFTSale would ask for the bill again without end.
        b.billFetched = true;
        if (b.currentRequest)
            DoEFTSale(*b.currentRequest);
    });
}

void handleEftEvent(const std::string& message)
{
    // Only the type is traced: receipts stay out of the debug log.
    lib::ScopedTrace trace("handleEftEvent", kTag, lib::Value(message.substr(0, 1)));
    auto& b = bridge();
    // An empty message or one of an unknown type is dropped without any callback.
    const tTemplate* tmpl = message.empty() ? nullptr : replyTemplate(message.front());
    if (!tmpl)
        return;
    const tEftRecord record = decodeEFTReply(message, *tmpl);
    switch (message.front()) {
    case '1': {
        if (!receiptCallback)
            return;
        journal::addEntry("EFT RETURNED RECEIPT", "info", lib::Value(0), lib::Value(0));
        tEftReceipt receipt;
        receipt.PrinterData = record.text("PrinterData");
        // The callback gets the receipt by reference and may change it; it is stored afterwards,
        // so lastReceipt() shows those changes.
        receiptCallback(receipt, lib::Value());
        b.lastReceipt = receipt;
        return;
    }
    case '2': {
        const tEftResult result = resultFromRecord(record);
        // The marker makes requiresInit() true for a plug-in that needs init, so the next sale
        // initialises it again.
        if (result.Result == 2)
            b.eftInitString = kForceInitAfterError;
        if (resultCallback) {
            journal::addEntry("EFT RETURNED RESULT " + std::to_string(result.Result), "info", lib::Value(0),
                              lib::Value(0));
            // Runs before the clearing below, so the callback can still read currentRequest() and
            // the previous transaction id.
            resultCallback(result);
        }
        last.szTransactionId = result.TransactionId;
        // The sale is over. Without this a later init answer would start it again, and the next
        // sale would be sent with this sale's bill.
        b.currentRequest.reset();
        b.billFetched = false;
        Globals.billData.clear();
        return;
    }
    default:
        if (messageCallback) {
            journal::addEntry("EFT RETURNED MESSAGE", "info", lib::Value(0), lib::Value(0));
            messageCallback(record);
        }
        return;
    }
}

void handleInitEvent(const std::string& message)
{
    lib::ScopedTrace trace("handleInitEvent", kTag);
    auto& b = bridge();
    const tEftRecord record = decodeEFTReply(message, ResultMessageTemplate());
    // A failed init is passed on as a result event, so that the sale waiting for it gets an answer
    // through resultCallback. The second event has another name and does not come back here.
    if (record.number("Result") != 1) {
        doErrorEvent(record.text("DisplayMessage"), "eftEvent");
        return;
    }
    // From now on requiresInit() is false until one of the settings in the metadata changes or a
    // result brings the error code.
    b.eftInitString = getMetaDataString();
    later(kFollowUpMs, [] {
        // The request is looked up when the timer fires, as a result may have cleared it in the
        // meantime.
        if (auto& request = bridge().currentRequest)
            DoEFTSale(tEftRecord(*request));
    });
}

} // namespace

// Codes go through wholeNumber and amounts stay doubles. Fields missing from the record come out
// as 0 or empty.
tEftResult resultFromRecord(const tEftRecord& record)
{
    lib::ScopedTrace trace("resultFromRecord", kTag);
    tEftResult r;
    r.MessageType = wholeNumber(record.number("MessageType"));
    r.Result = wholeNumber(record.number("Result"));
    r.Total = record.number("Total");
    r.CashBack = record.number("CashBack");
    r.Gratuity = record.number("Gratuity");
    r.TransactionId = record.text("TransactionId");
    r.DisplayMessage = record.text("DisplayMessage");
    r.CharitableDonation = record.number("CharitableDonation");
    r.Surcharge = record.number("Surcharge");
    r.PaymentRef = record.text("PaymentRef");
    r.SolutionId = record.number("SolutionId");
    r.RefundableAmount = record.number("RefundableAmount");
    r._extended = record._extended;
    return r;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    resultCallback = nullptr;
    receiptCallback = nullptr;
    resumeSaleCheck = nullptr;
    messageCallback = nullptr;
    last = tEftLast {};
    bridge() = BridgeState {};
    // Follow-ups and bill requests still on their way carry the old number and do nothing when
    // they arrive.
    ++generation();
}

// The first entry has to stay the one that rejects all: currentPluginDef() falls back to it when
// the settings name a plug-in that is not listed.
const std::vector<tPluginDef>& pluginDefinitionList()
{
    static const std::vector<tPluginDef> list = {
        { "EFT Disabled", kRejectAll, { "ALL" }, { "ALL" }, false, false, 0, {}, false },
        { "Simulator", scripted::kSimulatorModule, { "_SIM_" }, { "ALL" }, true, true, 13, { "tapOnPhoneGratuity" },
          false },
        { "Orvane A920", "plugin.eft_A920", { "A920" }, { "android" }, false, false, 14, {}, false },
        { "Orvane Pocket (TapOnPhone)", "plugin.taponphone", { "MobiGo2", "MobiGo2PP", "RD895TE", "WM26", "WM18PPv2" },
          { "android" }, true, true, 14, {}, false },
    };
    return list;
}

const tPluginDef& currentPluginDef()
{
    lib::ScopedTrace trace("currentPluginDef", kTag);
    for (const auto& def : pluginDefinitionList()) {
        if (def.plugin == Globals.eftPluginToUse)
            return def;
    }
    return pluginDefinitionList().front();
}

// Lists the plug-ins that fit this device. Platforms are compared without regard to case, models
// exactly. An Android device in the simulator environment whose model is not listed gets the first
// two entries only.
std::vector<tEFTOption> pluginOptionList()
{
    lib::ScopedTrace trace("pluginOptionList", kTag);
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
    lib::ScopedTrace trace("useLastTransactionId", kTag);
    return currentPluginDef().uniqueId;
}

// An empty name means the plug-in that rejects all, and an unknown name falls back to it as well,
// so a wrong setting refuses payments and does not stop the program.
bool loadPlugin(const std::string& moduleName)
{
    lib::ScopedTrace trace("loadPlugin", kTag, lib::Value(moduleName));
    auto& b = bridge();
    std::string name = moduleName.empty() ? std::string(kRejectAll) : moduleName;
    auto found = b.pluginInstances.find(name);
    if (found == b.pluginInstances.end()) {
        std::shared_ptr<tEftPlugin> instance = createPluginModule(name);
        if (!instance) {
            // Only modules built into the program load; a name from the settings is a key.
            lib::print("card plug-in", name, "is not among the built-in plug-ins; using", kRejectAll);
            name = kRejectAll;
            // The fallback may have been loaded before, so the kept instance is looked for before
            // a new one is made.
            found = b.pluginInstances.find(name);
            if (found == b.pluginInstances.end())
                instance = createPluginModule(name);
        }
        if (instance) {
            // Done once for each instance, when it is created. Attaching the listener at each load
            // would deliver events twice from a plug-in that keeps a list of handlers.
            instance->init(listener);
            found = b.pluginInstances.emplace(name, std::move(instance)).first;
        }
    }
    // Relies on the fallback being one of the built-in modules, so that an entry has been found or
    // added by now.
    b.currentInstance = found->second;
    b.current = name;
    return true;
}

const std::string& currentPluginName()
{
    return bridge().current;
}

// The text serves two ends: it is sent with the init, and it is compared later to notice changed
// settings. A name without a setting is left out of the object.
std::string getMetaDataString()
{
    lib::ScopedTrace trace("getMetaDataString", kTag);
    dev::Json object = dev::Json::object();
    for (const auto& name : currentPluginDef().metaData) {
        if (auto value = settingValue(name))
            object[name] = *value;
    }
    return dev::base64::encode(object.dump());
}

// True at the first sale, after an error result, and whenever a setting listed in the plug-in's
// metadata has changed since the last good init.
bool requiresInit()
{
    lib::ScopedTrace trace("requiresInit", kTag);
    return currentPluginDef().requiresInit && getMetaDataString() != bridge().eftInitString;
}

bool includeBills()
{
    lib::ScopedTrace trace("includeBills", kTag);
    return currentPluginDef().includeBill;
}

// Joins the digits on both sides of the first point: "V 3 . 14b" gives "314" and "2.15.3" gives
// "215". At most one space on each side of the point is skipped.
std::string versionForEft()
{
    lib::ScopedTrace trace("versionForEft", kTag);
    const std::string& v = Globals.szVersionString;
    auto digitsBack = [&](std::size_t end) {
        std::size_t start = end;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(v[start - 1])))
            --start;
        return v.substr(start, end - start);
    };
    auto digitsOn = [&](std::size_t start) {
        std::size_t end = start;
        while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end])))
            ++end;
        return v.substr(start, end - start);
    };
    const std::size_t point = v.find('.');
    // Without a point the first run of digits is used, so "build 77" gives "77". With no digit
    // either, the start is the end of the text and the answer is empty.
    if (point == std::string::npos) {
        const std::size_t first = std::find_if(v.begin(), v.end(), [](char c) {
                                      return std::isdigit(static_cast<unsigned char>(c));
                                  }) - v.begin();
        return digitsOn(first);
    }
    const std::size_t before = point > 0 && v[point - 1] == ' ' ? point - 1 : point;
    const std::size_t after = point + 1 < v.size() && v[point + 1] == ' ' ? point + 2 : point + 1;
    return digitsBack(before) + digitsOn(after);
}

const std::string& eftInitString()
{
    return bridge().eftInitString;
}

tEftRecord saleRequest(double amountMinorUnits)
{
    lib::ScopedTrace trace("saleRequest", kTag, lib::Value(amountMinorUnits));
    tEftRecord r;
    r.set("Amount", amountMinorUnits);
    return r;
}

// Values of the caller win over the template's defaults, except for the four fields set at the
// end, which are replaced whatever the caller gave. Fields the sale template does not name are
// dropped.
tEftRecord newSaleRequest(const tEftRecord& partial)
{
    lib::ScopedTrace trace("newSaleRequest", kTag);
    tEftRecord request;
    for (const auto& row : DoSaleTemplate()) {
        if (auto it = partial.fields.find(row.fieldName); it != partial.fields.end())
            request.fields[row.fieldName] = it->second;
        else if (row.defaultValue)
            request.fields[row.fieldName] = row.fieldType == tFieldType::number
                ? tFieldValue(std::strtod(row.defaultValue->c_str(), nullptr))
                : tFieldValue(*row.defaultValue);
    }
    // A counter that is zero or negative is sent as "1".
    request.set("ConsecutiveNumber", std::to_string(Globals.nConsecutiveNumber > 0 ? Globals.nConsecutiveNumber : 1));
    request.set("Country", Globals.tillCountry);
    request.set("VersionId", versionForEft());
    request.set("Reserved", std::string());
    return request;
}

// For a plug-in that needs both init and bill this can run three times for one sale: the first
// pass starts the init, the second asks for the bill and the third sends the command. Each pass
// begins with the caller's unfilled request.
void DoEFTSale(const tEftRecord& partial)
{
    lib::ScopedTrace trace("DoEFTSale", kTag, lib::Value(partial.number("Amount")));
    auto& b = bridge();
    b.currentRequest = partial;
    ++b.jobs;
    // Taken before the plug-in gets control; fetchBill needs the table from here.
    last.nClerk = Globals.nCurrentClerk;
    last.szTableNumber = g_tCurrentSale.nTableNumber;
    last.bTableIsCheck = g_tCurrentSale.bTableIsCheck;
    last.amount = g_tOldCheckItems.nTotalPrice;
    last.serialNumber = g_tCurrentSale.serialNumber;

    tEftPlugin& plugin = currentInstance();
    if (requiresInit()) {
        const std::string text = initText();
        journal::addEntry("EFT INIT", "info", lib::Value(0), lib::Value(Globals.eftPluginToUse));
        const tPluginAnswer answer = plugin.doEFTInit(text);
        // Only a clear false is a failure here; an absent ok counts as started and the sale waits
        // for the init event. The command further down is stricter and needs a clear true.
        if (answer.ok == false) {
            const std::string error = answerError(answer);
            journal::addEntry("EFT INIT COULD NOT START", "info", lib::Value(0),
                              lib::Value(error.empty() ? std::string("nil") : error));
            // Comes back through handleInitEvent, which turns it into a result event, so the
            // caller hears of it like any other failed sale.
            doErrorEvent(error.empty() ? "EFT INIT COULD NOT START?" : error, "eftInitEvent");
        }
        // The sale goes on when the init answer arrives.
        return;
    }

    tEftRecord request = newSaleRequest(partial);
    if (includeBills()) {
        // Returns without starting the job; the answer to fetchBill calls this method again.
        if (!b.billFetched) {
            fetchBill();
            return;
        }
        // Base64 contains neither "|" nor a backslash nor line breaks, so the bill passes through
        // the field format unchanged. An empty bill leaves the field at its empty default.
        if (!Globals.billData.empty())
            request.set("BillData", dev::base64::encode(Globals.billData));
    }
    const std::string text = encodeEFTRequest(request, DoSaleTemplate());
    // Has to come before the command: if the plug-in sends an event during the call, listener
    // clears the flag, and setting it afterwards would leave it on with nothing under way.
    SetCommState({ .inEFTComms = true });
    const tPluginAnswer answer = plugin.doEFTCommand(text);
    if (answer.ok == true) {
        journal::addEntry("EFT PROCESS STARTED", "info", lib::Value(0), lib::Value(request.number("Amount")));
        journal::flushJournal();
        // The terminal now has control and the app may not come back: keep the log.
        logging::saveLog();
        return;
    }
    const std::string error = answerError(answer);
    journal::addEntry("EFT TRANSACTION COULD NOT START", "info", lib::Value(0),
                      lib::Value(error.empty() ? std::string("nil") : error));
    journal::flushJournal();
    doErrorEvent(error.empty() ? "EFT TRANSACTION COULD NOT START?" : error, "eftInitEvent");
}

// Asks the plug-in to repeat its last answer, using a sale request with amount 0 as the base. The
// stored request is not touched.
void DoQueryReceipt()
{
    lib::ScopedTrace trace("DoQueryReceipt", kTag);
    auto& b = bridge();
    tEftRecord request = newSaleRequest(saleRequest(0));
    // newSaleRequest has already filled in job 1 from the sale template, so the reprint template's
    // default would not be used.
    request.set("Job", 3.0);
    const std::string text = encodeEFTRequest(request, ReprintTemplate());
    SetCommState({ .inEFTComms = true });
    const unsigned long job = ++b.jobs;
    const tPluginAnswer answer = currentInstance().doEFTCommand(text);
    if (answer.ok == true) {
        journal::flushJournal();
        logging::saveLog();
        return;
    }
    // Cleared here because a refusal may bring no event that would do it.
    SetCommState({ .inEFTComms = false });
    // The recovery that asked waits for a result: a plug-in that refuses without sending
    // one gets one sent for it, unless it answered by then or another job has started.
    const unsigned long seen = b.events;
    const std::string error = answerError(answer);
    later(kRefusedReprintGraceMs, [seen, job, error] {
        const auto& now = bridge();
        // Either counter having moved means that the plug-in answered in time or that a new job
        // began, whose own result must not be mixed up with this error.
        if (now.events == seen && now.jobs == job)
            doErrorEvent(error.empty() ? "EFT REPRINT COULD NOT START?" : error, "eftEvent");
    });
}

// The single entry for events, from plug-ins and from doErrorEvent alike. Each event is counted
// and clears the communication flag before its name is looked at, so an unknown name does that
// much and no more.
void listener(const tPluginEvent& event)
{
    lib::ScopedTrace trace("listener", kTag, lib::Value(event.name));
    ++bridge().events;
    SetCommState({ .inEFTComms = false });
    if (event.name == "eftEvent")
        handleEftEvent(event.message);
    else if (event.name == "eftInitEvent")
        handleInitEvent(event.message);
}

// Reports a failure as if the plug-in had sent it. The delay lets the calling method return before
// the callbacks run.
void doErrorEvent(const std::string& errorText, const std::string& eventName)
{
    lib::ScopedTrace trace("doErrorEvent", kTag, lib::Value(errorText));
    journal::addEntry("EFT", "generating self error", lib::Value(0), lib::Value(errorText));
    // Read by the result template: type 2, result 2, three zero amounts, transaction id "0", the
    // error as the display message, then two more zeros. The remaining rows take their defaults.
    // Escaping keeps a "|" in the error from shifting the fields behind it.
    const std::string message = "2|2|0|0|0|0|" + escapeField(errorText) + "|0|0";
    later(kFollowUpMs, [event = tPluginEvent { eventName, message }] { listener(event); });
}

// Empty once a result has been handled, and after load().
const std::optional<tEftRecord>& currentRequest()
{
    return bridge().currentRequest;
}

// Outlasts the sale it belongs to: only a newer receipt or load() replaces it.
const std::optional<tEftReceipt>& lastReceipt()
{
    return bridge().lastReceipt;
}

} // namespace eft
