#include "sale/salestate.h"

#include "comms/communications.h"
#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/language.h"
#include "core/lib.h"
#include "core/salechanges.h"
#include "core/upcalls.h"
#include "device/platform.h"
#include "sale/cardlink.h"
#include "sale/cardresults.h"
#include "sale/sale.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace salestate {

namespace {

constexpr const char* kTag = "SALESTATE";
// How often a resume check held back by a running payment looks again.
constexpr int kDeferMs = 1000;

std::optional<std::time_t>& lastCleanUp()
{
    static std::optional<std::time_t> t;
    return t;
}

dev::TimerHandle& deferredCheck()
{
    static dev::TimerHandle h;
    return h;
}

std::time_t now()
{
    return dev::platform().clock().wallTime();
}

// ---- writing ----

template <typename T>
void putOptional(dev::Json& out, const char* key, const std::optional<T>& value)
{
    if (value)
        out[key] = *value;
}

dev::Json lineToJson(const tSaleItem& l)
{
    dev::Json j = dev::Json::object();
    j["name"] = l.name;
    j["number"] = l.number;
    j["unitPrice"] = l.unitPrice;
    putOptional(j, "netPrice", l.netPrice);
    j["qty"] = l.qty;
    putOptional(j, "priceShift", l.priceShift);
    j["file"] = lineKindWord(l.file);
    putOptional(j, "condiment", l.condiment);
    putOptional(j, "priceLevel", l.priceLevel);
    putOptional(j, "listnumber", l.listnumber);
    putOptional(j, "fromSetMenu", l.fromSetMenu);
    putOptional(j, "setMenuItemNumber", l.setMenuItemNumber);
    j["seat"] = l.seat;
    if (l.allergens)
        j["allergens"] = { { "hasAllergens", l.allergens->hasAllergens }, { "mask", l.allergens->mask } };
    j["discountPercent"] = l.discountPercent;
    return j;
}

dev::Json paymentToJson(const tFinaliseSaleData& p)
{
    dev::Json j = dev::Json::object();
    putOptional(j, "number", p.number);
    putOptional(j, "change", p.change);
    putOptional(j, "keyNumber", p.keyNumber);
    putOptional(j, "tableNumber", p.tableNumber);
    putOptional(j, "isCheck", p.isCheck);
    putOptional(j, "serialNumber", p.serialNumber);
    putOptional(j, "bDoNotShowChange", p.bDoNotShowChange);
    putOptional(j, "tableLocked", p.tableLocked);
    putOptional(j, "bDoingRecovery", p.bDoingRecovery);
    return j;
}

dev::Json saleToJson(const tCurrentSale& s)
{
    dev::Json j = dev::Json::object();
    j["nTableNumber"] = s.nTableNumber;
    j["bTableIsCheck"] = s.bTableIsCheck;
    j["nNumOfLines"] = s.nNumOfLines;
    j["nNumberOfItems"] = s.nNumberOfItems;
    j["nTotalPrice"] = s.nTotalPrice;
    j["nPriceLevel"] = s.nPriceLevel;
    dev::Json items = dev::Json::array();
    for (const auto& l : s.tItems)
        items.push_back(lineToJson(l));
    j["tItems"] = std::move(items);
    putOptional(j, "covers", s.covers);
    putOptional(j, "eita", s.eita);
    putOptional(j, "orderNumber", s.orderNumber);
    j["nCurrentAtShift"] = s.nCurrentAtShift;
    j["nCurrentSeat"] = s.nCurrentSeat;
    putOptional(j, "serialNumber", s.serialNumber);
    j["finaliseSaleData"] = paymentToJson(s.finaliseSaleData);
    return j;
}

dev::Json oldCheckToJson(const tOldCheckItems& c)
{
    dev::Json j = dev::Json::object();
    j["nNumOfLines"] = c.nNumOfLines;
    j["nNumberOfItems"] = c.nNumberOfItems;
    j["nTotalPrice"] = c.nTotalPrice;
    j["nTaxAmount"] = c.nTaxAmount;
    j["nServiceCharge"] = c.nServiceCharge;
    j["text"] = c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i)
        j[std::to_string(i + 1)] = lineToJson(c.lines[i]);
    return j;
}

dev::Json eftLastToJson(const eft::tEftLast& e)
{
    dev::Json j = dev::Json::object();
    j["nClerk"] = e.nClerk;
    j["szTableNumber"] = e.szTableNumber;
    j["amount"] = e.amount;
    j["bTableIsCheck"] = e.bTableIsCheck;
    j["szTransactionId"] = e.szTransactionId;
    putOptional(j, "serialNumber", e.serialNumber);
    putOptional(j, "szUniqueTransactionRef", e.szUniqueTransactionRef);
    putOptional(j, "TransactionId", e.TransactionId);
    putOptional(j, "PaymentRef", e.PaymentRef);
    putOptional(j, "RefundableAmount", e.RefundableAmount);
    return j;
}

// ---- reading: every field checked, the first fault kept ----

class Reader {
public:
    Reader(const dev::Json& object, std::string where, std::string& fault)
        : m_object(object), m_where(std::move(where)), m_fault(fault)
    {
    }

    bool ok() const { return m_fault.empty(); }

    void text(const char* key, std::string& out) { read(key, out); }
    void flag(const char* key, bool& out) { read(key, out); }
    void number(const char* key, double& out) { read(key, out); }
    void whole(const char* key, int& out) { read(key, out); }
    template <typename T>
    void optional(const char* key, std::optional<T>& out)
    {
        if (!present(key))
            return;
        T value {};
        if (convert(key, m_object[key], value))
            out = value;
    }

    void fail(const std::string& what)
    {
        if (m_fault.empty())
            m_fault = m_where + what;
    }

    // Absent and null both count as not given.
    bool present(const char* key) const
    {
        return m_object.is_object() && m_object.contains(key) && !m_object[key].is_null();
    }
    const dev::Json& at(const char* key) const { return m_object[key]; }

private:
    template <typename T>
    void read(const char* key, T& out)
    {
        if (!present(key))
            return;
        T value {};
        if (convert(key, m_object[key], value))
            out = value;
    }

    bool convert(const char* key, const dev::Json& v, std::string& out)
    {
        if (!v.is_string())
            return wrong(key, "a text");
        out = v.get<std::string>();
        return true;
    }
    bool convert(const char* key, const dev::Json& v, bool& out)
    {
        if (!v.is_boolean())
            return wrong(key, "true or false");
        out = v.get<bool>();
        return true;
    }
    bool convert(const char* key, const dev::Json& v, double& out)
    {
        if (!v.is_number() || !std::isfinite(v.get<double>()))
            return wrong(key, "a number");
        out = v.get<double>();
        return true;
    }
    template <typename Integer>
    bool convert(const char* key, const dev::Json& v, Integer& out)
    {
        static_assert(std::is_integral_v<Integer>);
        if (!v.is_number())
            return wrong(key, "a whole number");
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(std::numeric_limits<Integer>::min())
            || d > static_cast<double>(std::numeric_limits<Integer>::max()))
            return wrong(key, "a whole number");
        out = static_cast<Integer>(d);
        return true;
    }
    bool wrong(const char* key, const char* expected)
    {
        fail(std::string(key) + " is not " + expected);
        return false;
    }

    const dev::Json& m_object;
    std::string m_where;
    std::string& m_fault;
};

// An object, or an empty list (which a writer may have put for an empty record).
bool isRecord(const dev::Json& v)
{
    return v.is_object() || (v.is_array() && v.empty());
}

tSaleItem lineFromJson(const dev::Json& j, const std::string& where, std::string& fault)
{
    tSaleItem l;
    if (!j.is_object()) {
        if (fault.empty())
            fault = where + "is not a record";
        return l;
    }
    Reader r(j, where, fault);
    r.text("name", l.name);
    r.whole("number", l.number);
    r.number("unitPrice", l.unitPrice);
    r.optional("netPrice", l.netPrice);
    r.number("qty", l.qty);
    r.optional("priceShift", l.priceShift);
    std::string kind;
    r.text("file", kind);
    l.file = lineKindFromWord(kind);
    r.optional("condiment", l.condiment);
    r.optional("priceLevel", l.priceLevel);
    r.optional("listnumber", l.listnumber);
    r.optional("fromSetMenu", l.fromSetMenu);
    r.optional("setMenuItemNumber", l.setMenuItemNumber);
    r.whole("seat", l.seat);
    if (r.present("allergens")) {
        const dev::Json& a = r.at("allergens");
        if (!a.is_object()) {
            r.fail("allergens is not a record");
        } else {
            Reader ar(a, where + "allergens: ", fault);
            tAllergens allergens;
            ar.flag("hasAllergens", allergens.hasAllergens);
            std::optional<std::uint32_t> mask;
            ar.optional("mask", mask);
            allergens.mask = mask.value_or(0);
            l.allergens = allergens;
        }
    }
    r.number("discountPercent", l.discountPercent);
    return l;
}

tFinaliseSaleData paymentFromJson(const dev::Json& j, std::string& fault)
{
    tFinaliseSaleData p;
    Reader r(j, "finaliseSaleData: ", fault);
    r.optional("number", p.number);
    r.optional("change", p.change);
    r.optional("keyNumber", p.keyNumber);
    r.optional("tableNumber", p.tableNumber);
    r.optional("isCheck", p.isCheck);
    r.optional("serialNumber", p.serialNumber);
    r.optional("bDoNotShowChange", p.bDoNotShowChange);
    r.optional("tableLocked", p.tableLocked);
    r.optional("bDoingRecovery", p.bDoingRecovery);
    return p;
}

tCurrentSale saleFromJson(const dev::Json& j, std::string& fault)
{
    tCurrentSale s;
    Reader r(j, "g_tCurrentSale: ", fault);
    r.text("nTableNumber", s.nTableNumber);
    r.flag("bTableIsCheck", s.bTableIsCheck);
    r.whole("nPriceLevel", s.nPriceLevel);
    if (r.present("tItems")) {
        const dev::Json& items = r.at("tItems");
        if (!items.is_array() && !(items.is_object() && items.empty())) {
            r.fail("tItems is not a list");
        } else {
            std::size_t n = 0;
            for (const auto& item : items)
                s.tItems.push_back(lineFromJson(item, "g_tCurrentSale: line " + std::to_string(++n) + ": ", fault));
        }
    }
    r.optional("covers", s.covers);
    r.optional("eita", s.eita);
    r.optional("orderNumber", s.orderNumber);
    r.whole("nCurrentAtShift", s.nCurrentAtShift);
    r.whole("nCurrentSeat", s.nCurrentSeat);
    r.optional("serialNumber", s.serialNumber);
    if (r.present("finaliseSaleData")) {
        if (!isRecord(r.at("finaliseSaleData")))
            r.fail("finaliseSaleData is not a record");
        else
            s.finaliseSaleData = paymentFromJson(r.at("finaliseSaleData"), fault);
    }
    return s;
}

// A key that reads as a whole number other than 0 names a line.
std::optional<int> lineNumberOf(const std::string& key)
{
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc() || end != key.data() + key.size() || n == 0)
        return std::nullopt;
    return n;
}

tOldCheckItems oldCheckFromJson(const dev::Json& j, std::string& fault)
{
    tOldCheckItems c;
    if (!j.is_object())
        return c;
    Reader r(j, "g_tOldCheckItems: ", fault);
    r.number("nNumberOfItems", c.nNumberOfItems);
    r.number("nTotalPrice", c.nTotalPrice);
    r.number("nTaxAmount", c.nTaxAmount);
    r.number("nServiceCharge", c.nServiceCharge);
    r.text("text", c.text);
    std::map<int, tSaleItem> byNumber;
    for (const auto& [key, value] : j.items()) {
        if (auto n = lineNumberOf(key))
            byNumber[*n] = lineFromJson(value, "g_tOldCheckItems: line " + key + ": ", fault);
    }
    int expected = 1;
    for (auto& [n, line] : byNumber) {
        if (n != expected) {
            r.fail("line " + std::to_string(expected) + " is missing");
            break;
        }
        c.lines.push_back(std::move(line));
        ++expected;
    }
    // The till's own totals stand; the count is what the lines are.
    c.nNumOfLines = static_cast<int>(c.lines.size());
    return c;
}

eft::tEftLast eftLastFromJson(const dev::Json& j, std::string& fault)
{
    eft::tEftLast e;
    Reader r(j, "eftlast: ", fault);
    r.whole("nClerk", e.nClerk);
    r.text("szTableNumber", e.szTableNumber);
    r.number("amount", e.amount);
    r.flag("bTableIsCheck", e.bTableIsCheck);
    r.text("szTransactionId", e.szTransactionId);
    r.optional("serialNumber", e.serialNumber);
    r.optional("szUniqueTransactionRef", e.szUniqueTransactionRef);
    r.optional("TransactionId", e.TransactionId);
    r.optional("PaymentRef", e.PaymentRef);
    r.optional("RefundableAmount", e.RefundableAmount);
    return e;
}

// The state a file holds; a file that decodes to anything else is kept aside.
std::optional<tSaleState> readStateFile(const std::string& fileName)
{
    if (!lib::doesFileExist(fileName))
        return std::nullopt;
    auto data = lib::readJsonFile(fileName);
    if (!data)
        return std::nullopt;
    auto state = fromJson(*data);
    if (!state) {
        lib::print("sale state", fileName, "not restored:", state.error());
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "card payment record", .fileName = fileName,
                               .suffix = ".damaged", .why = state.error(),
                               .goesOn = "the sale on screen is left as it was", .how = dev::KeepBy::Moving });
        return std::nullopt;
    }
    return state.value();
}

dev::Status writeState(const dev::Json& state, const std::string& fileName)
{
    if (lib::saveJsonFile(std::optional<dev::Json>(state), fileName))
        return dev::Status::success();
    lib::print("sale state not written to", fileName);
    return dev::Status::failure("the sale state could not be written to " + fileName);
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    lastCleanUp().reset();
    if (deferredCheck() && dev::hasPlatform())
        dev::loop().cancel(deferredCheck());
    deferredCheck() = {};
}

std::string numberedStateFile(int consecutiveNumber)
{
    lib::ScopedTrace trace("numberedStateFile", kTag);
    return "salestate_" + std::to_string(consecutiveNumber) + ".json";
}

bool isNumberedStateFile(const std::string& name)
{
    lib::ScopedTrace trace("isNumberedStateFile", kTag);
    constexpr std::string_view prefix = "salestate_";
    constexpr std::string_view suffix = ".json";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const auto digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
}

tSaleState currentState()
{
    lib::ScopedTrace trace("currentState", kTag);
    tSaleState s;
    s.nCurrentClerk = Globals.nCurrentClerk;
    s.sale = g_tCurrentSale;
    s.oldCheck = g_tOldCheckItems;
    s.nConsecutiveNumber = Globals.nConsecutiveNumber;
    s.eftlast = eft::last;
    return s;
}

dev::Json toJson(const tSaleState& state)
{
    lib::ScopedTrace trace("toJson", kTag);
    dev::Json j = dev::Json::object();
    // The clerk is kept by number alone: a sign-on code is a secret and stays with the till.
    j["nCurrentClerk"] = state.nCurrentClerk;
    j["g_tCurrentSale"] = saleToJson(state.sale);
    j["g_tOldCheckItems"] = oldCheckToJson(state.oldCheck);
    j["nConsecutiveNumber"] = state.nConsecutiveNumber;
    j["eftlast"] = eftLastToJson(state.eftlast);
    return j;
}

dev::Result<tSaleState> fromJson(const dev::Json& data)
{
    lib::ScopedTrace trace("fromJson", kTag);
    if (!data.is_object())
        return dev::Result<tSaleState>::failure("it holds no sale state");
    if (!data.contains("g_tCurrentSale") || !data["g_tCurrentSale"].is_object())
        return dev::Result<tSaleState>::failure("it holds no sale");
    std::string fault;
    tSaleState s;
    Reader r(data, "", fault);
    r.whole("nCurrentClerk", s.nCurrentClerk);
    r.whole("nConsecutiveNumber", s.nConsecutiveNumber);
    s.sale = saleFromJson(data["g_tCurrentSale"], fault);
    if (r.present("g_tOldCheckItems")) {
        if (!isRecord(r.at("g_tOldCheckItems")))
            r.fail("g_tOldCheckItems is not a record");
        else
            s.oldCheck = oldCheckFromJson(r.at("g_tOldCheckItems"), fault);
    }
    if (r.present("eftlast")) {
        if (!isRecord(r.at("eftlast")))
            r.fail("eftlast is not a record");
        else
            s.eftlast = eftLastFromJson(r.at("eftlast"), fault);
    }
    if (!fault.empty())
        return dev::Result<tSaleState>::failure(fault);
    return s;
}

dev::Status saveSaleState()
{
    lib::ScopedTrace trace("saveSaleState", kTag);
    const dev::Json state = toJson(currentState());
    dev::Status saved = writeState(state, kSaleStateFile);
    if (Globals.nConsecutiveNumber > 0) {
        dev::Status numbered = writeState(state, numberedStateFile(Globals.nConsecutiveNumber));
        if (saved)
            saved = std::move(numbered);
    }
    return saved;
}

void cleanUpOldStates()
{
    lib::ScopedTrace trace("cleanUpOldStates", kTag);
    if (lib::doesFileExist(kSaleStateFile) && !lib::saveJsonFile(std::nullopt, kSaleStateFile))
        lib::print("sale state neither removed nor emptied");
    const std::time_t t = now();
    if (lastCleanUp() && t - *lastCleanUp() < HOUR)
        return;
    lastCleanUp() = t;
    const auto& files = dev::files();
    auto listing = files.list(dev::Folder::Documents);
    if (!listing) {
        lib::print("sale state clean-up: documents not listed:", listing.error());
        return;
    }
    for (const auto& entry : *listing) {
        if (entry.isDirectory || !isNumberedStateFile(entry.name))
            continue;
        auto info = files.info(dev::Folder::Documents, entry.name);
        if (!info) {
            lib::print("sale state clean-up stopped: no time for", entry.name, info.error());
            return;
        }
        if (t - info->modified > CLEANUPTIME) {
            if (auto removed = files.remove(dev::Folder::Documents, entry.name); !removed)
                lib::print("old sale state", entry.name, "not removed:", removed.error());
        }
    }
}

void bringLockFileInStep()
{
    lib::ScopedTrace trace("bringLockFileInStep", kTag);
    const bool held = comms::lockTableForPaymentParam.lockedTable.has_value();
    if ((held || lib::doesFileExist(comms::kLockStateFileName)) && !comms::saveLockState())
        lib::print("lock state file not brought in step with the lock held");
}

void applyState(const tSaleState& state)
{
    lib::ScopedTrace trace("applyState", kTag);
    Globals.nCurrentClerk = state.nCurrentClerk;
    g_tCurrentSale = state.sale;
    // The counts and the total are what the lines say, not what the file says.
    recountSale();
    g_tOldCheckItems = state.oldCheck;
    Globals.nConsecutiveNumber = state.nConsecutiveNumber;
    eft::last = state.eftlast;
    salechanges::announce(tSaleChangeKind::Lines);
    salechanges::announce(tSaleChangeKind::Info);
}

bool restoreSaleState()
{
    lib::ScopedTrace trace("restoreSaleState", kTag);
    auto state = readStateFile(kSaleStateFile);
    if (!state)
        return false;
    applyState(*state);
    const auto& payment = g_tCurrentSale.finaliseSaleData;
    if (payment.tableLocked.value_or(false) && payment.tableNumber) {
        auto& lock = comms::lockTableForPaymentParam;
        lock.lockedTable = payment.tableNumber;
        lock.lockedTableType = payment.isCheck.value_or(false) ? "CHECK" : "TABLE";
        if (payment.serialNumber)
            lock.serialNumber = payment.serialNumber;
    }
    return true;
}

void restoreMostRecentState()
{
    lib::ScopedTrace trace("restoreMostRecentState", kTag);
    const auto& files = dev::files();
    auto listing = files.list(dev::Folder::Documents);
    if (!listing)
        return;
    std::optional<std::string> newest;
    std::time_t newestTime = 0;
    for (const auto& entry : *listing) {
        if (entry.isDirectory || !isNumberedStateFile(entry.name))
            continue;
        auto info = files.info(dev::Folder::Documents, entry.name);
        if (!info)
            continue;
        if (!newest || info->modified > newestTime) {
            newest = entry.name;
            newestTime = info->modified;
        }
    }
    if (!newest)
        return;
    if (auto state = readStateFile(*newest))
        applyState(*state);
}

} // namespace salestate

namespace {

// A payment of this terminal is still under way: its own result, not the files, decides it.
// A sale being entered waits too, since restoring the file would replace it.
bool mustWait()
{
    return Globals.bDoingPayChain || Globals.inEFTComms || AreWeInComms()
           || g_tCurrentSale.finaliseSaleData.bDoingRecovery.value_or(false) || g_tCurrentSale.nNumOfLines > 0;
}

void releaseLock()
{
    cardlink::link().unlockTableAfterPayment(nullptr);
}

void offerRecovery()
{
    std::string message = language::get(431) + "\n";
    if (eft::useLastTransactionId()) {
        message += language::get(433);
        lib::showAlert({ .title = std::string(), .msg = message,
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [](const tAlertEvent& event) {
                             // A recovery keeps the file until its result is handled: a kill
                             // before then finds the payment again.
                             if (event.index == 1) {
                                 cardresults::startRecovery();
                             } else {
                                 salestate::cleanUpOldStates();
                                 releaseLock();
                             }
                         } });
        return;
    }
    message += language::get(432);
    lib::showAlert({ .title = language::get(65), .msg = message, .buttons = std::nullopt,
                     .handler = [](const tAlertEvent&) {
                         releaseLock();
                         salestate::cleanUpOldStates();
                     } });
}

} // namespace

void resumeSaleCheck()
{
    lib::ScopedTrace trace("resumeSaleCheck", "SALESTATE");
    auto& deferred = salestate::deferredCheck();
    if (mustWait()) {
        // Looked at again once the payment has ended; one look is ever waiting.
        if (!deferred)
            deferred = dev::loop().setTimeout(salestate::kDeferMs, [] {
                salestate::deferredCheck() = {};
                resumeSaleCheck();
            });
        return;
    }
    auto& lock = comms::lockTableForPaymentParam;
    if (auto fromFile = comms::loadLockState()) {
        // The lock this terminal holds now is the true one; the file only stands in for a
        // lock that a restart took out of memory.
        if (!lock.lockedTable)
            lock = *fromFile;
        else if (fromFile->lockedTable != lock.lockedTable)
            lib::print("lock state file names", fromFile->lockedTable.value_or("none"), "while",
                       *lock.lockedTable, "is held: the file is not used");
    }
    salestate::bringLockFileInStep();

    if (salestate::restoreSaleState()) {
        up::refresh(true);
        offerRecovery();
    } else if (lock.lockedTable) {
        releaseLock();
    } else {
        // Nothing was restored or released: the screen shows what it showed, and rebuilding
        // it would build the whole keyboard again for nothing.
        return;
    }
    up::refresh(false);
}
