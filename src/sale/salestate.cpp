/*
 * Keeps the sale in progress in JSON files and brings it back after a restart, so that a card
 * payment cut off halfway can be recovered. One list of fields per record drives both directions:
 * writing walks the list into an object, and reading walks it through a Reader that checks each
 * value. All nested readers share one fault text, and fromJson refuses the whole state once it is
 * set, so applyState gets complete records only. resumeSaleCheck drives the restoring: it waits
 * while a payment or sale is under way, sorts out the table lock, has a payment in flight settled,
 * and then restores the saved sale or releases the table.
 */
#include "sale/salestate.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/salechanges.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "sale/cardlink.h"
#include "sale/cardresults.h"
#include "sale/sale.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace salestate {

namespace {

constexpr const char* kTag = "SALESTATE";
// How often a resume check held back by a running payment looks again.
constexpr int kDeferMs = 1000;

// When the numbered files were last swept; empty means not since load(), so the next clean-up
// sweeps whatever the time.
std::optional<std::time_t>& lastCleanUp()
{
    static std::optional<std::time_t> t;
    return t;
}

// The timer of a postponed resumeSaleCheck. A set handle means that one look is already waiting,
// so it has to be emptied as soon as the timer fires.
dev::TimerHandle& deferredCheck()
{
    static dev::TimerHandle h;
    return h;
}

// Wall time, because it is compared with the modification times of files.
std::time_t now()
{
    return dev::platform().clock().wallTime();
}

// ---- reading: every field checked, the first fault kept ----

class Reader {
public:
    // Keeps references to the object and the fault text, so both must outlive the reader. The
    // fault is shared with the readers of the records around and inside this one.
    Reader(const dev::Json& object, std::string where, std::string& fault)
        : m_object(object), m_where(std::move(where)), m_fault(fault)
    {
    }

    bool ok() const { return m_fault.empty(); }

    template <typename T>
    void get(const char* key, T& out)
    {
        // A key that is not given is no fault: the field keeps the default its record was built
        // with.
        if (!present(key))
            return;
        // Converted into a value of its own first, so a faulty entry leaves the field untouched.
        T value {};
        if (convert(key, m_object[key], value))
            out = value;
    }
    template <typename T>
    void get(const char* key, std::optional<T>& out)
    {
        // This overload is the closer match for optional fields: the value inside is read as its
        // plain type, and a key that is absent or null leaves the optional as it was.
        if (!present(key))
            return;
        T value {};
        if (convert(key, m_object[key], value))
            out = value;
    }

    void fail(const std::string& what)
    {
        // Later faults often follow from the first one, so only the first is kept, with the path
        // to its record in front.
        if (m_fault.empty())
            m_fault = m_where + what;
    }

    // Absent and null both count as not given.
    bool present(const char* key) const
    {
        // The object test comes first because an empty list may stand in for an empty record;
        // every key then counts as not given.
        return m_object.is_object() && m_object.contains(key) && !m_object[key].is_null();
    }
    const dev::Json& object() const { return m_object; }
    // To be called only for a key known to be there: the callers ask present() first, and for
    // g_tCurrentSale fromJson has already checked.
    const dev::Json& at(const char* key) const { return m_object[key]; }
    const std::string& where() const { return m_where; }
    std::string& fault() { return m_fault; }

private:
    // The overloads for text, bool and double win over the template below when the type matches
    // exactly, so the template is left with the other integer types.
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
        // A field of a type with no conversion of its own, an enum for example, stops the build
        // here instead of being read wrongly.
        static_assert(std::is_integral_v<Integer>);
        if (!v.is_number())
            return wrong(key, "a whole number");
        // Judged as a double, so 3.0 is taken as 3 while 3.5 is refused. For an int field
        // 2147483648 is refused too. The tests have to come before the cast, which is undefined
        // for a value the type cannot hold.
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

// ---- one list of fields per record, used both to write it and to read it ----
// A record's keys stand in the file in the order of its list.

template <typename T>
struct tField {
    // Only the pointer is kept, here and in the functions of the field, so the text must live as
    // long as the list: a string literal does.
    const char* key;
    // Gets the whole record and the whole object, not one value, so that a single entry can write
    // several keys, as the numbered lines of the reopened check do.
    std::function<void(dev::Json& out, const T& record)> write;
    // None for a field that is written for other readers and worked out again on reading.
    std::function<void(Reader& in, T& record)> read;
};

template <typename T>
using tFields = std::vector<tField<T>>;

template <typename V>
void put(dev::Json& out, const char* key, const V& value)
{
    // Zero, false and empty texts are written like any other value; only an optional without a
    // value is left out, by the overload below.
    out[key] = value;
}

// An absent value is left out of the file.
template <typename V>
void put(dev::Json& out, const char* key, const std::optional<V>& value)
{
    if (value)
        out[key] = *value;
}

// Ties a key to a member of the record. The member's type picks the overloads of put and
// Reader::get, so plain and optional fields are listed the same way.
template <typename T, typename V>
tField<T> member(const char* key, V T::*m)
{
    return { key, [key, m](dev::Json& out, const T& r) { put(out, key, r.*m); },
             [key, m](Reader& in, T& r) { in.get(key, r.*m); } };
}

// Has no read function, so readFields passes over it; the value has to be worked out again after
// reading, or it stays at its default.
template <typename T, typename V>
tField<T> derived(const char* key, V T::*m)
{
    return { key, [key, m](dev::Json& out, const T& r) { put(out, key, r.*m); }, {} };
}

template <typename T>
dev::Json writeRecord(const tFields<T>& fields, const T& record)
{
    // Begins as an object, so a record whose fields are all absent is written as {} and not as
    // null.
    dev::Json j = dev::Json::object();
    for (const auto& f : fields)
        f.write(j, record);
    return j;
}

template <typename T>
void readFields(const tFields<T>& fields, Reader& in, T& record)
{
    // Goes on after a fault, so the record may come out partly filled. The test of read is needed
    // because calling an empty std::function throws.
    for (const auto& f : fields)
        if (f.read)
            f.read(in, record);
}

// The record returned is good only while the fault text is empty; looking at it is left to the
// caller, in the end fromJson.
template <typename T>
T readRecord(const tFields<T>& fields, const dev::Json& j, std::string where, std::string& fault)
{
    T record;
    Reader in(j, std::move(where), fault);
    readFields(fields, in, record);
    return record;
}

// An object, or an empty list (which a writer may have put for an empty record).
bool isRecord(const dev::Json& v)
{
    return v.is_object() || (v.is_array() && v.empty());
}

const tFields<tAllergens>& allergenFields()
{
    // Built on the first call and kept for the life of the program, as are the other lists of
    // fields.
    static const tFields<tAllergens> fields = {
        member("hasAllergens", &tAllergens::hasAllergens),
        member("mask", &tAllergens::mask),
    };
    return fields;
}

const tFields<tSaleItem>& lineFields()
{
    static const tFields<tSaleItem> fields = {
        member("name", &tSaleItem::name),
        member("number", &tSaleItem::number),
        member("unitPrice", &tSaleItem::unitPrice),
        member("netPrice", &tSaleItem::netPrice),
        member("qty", &tSaleItem::qty),
        member("priceShift", &tSaleItem::priceShift),
        { "file", [](dev::Json& out, const tSaleItem& l) { out["file"] = lineKindWord(l.file); },
          [](Reader& in, tSaleItem& l) {
              // The kind is stored as its word. If the key is missing or faulty the word stays
              // empty, and lineKindFromWord decides what that becomes.
              std::string kind;
              in.get("file", kind);
              l.file = lineKindFromWord(kind);
          } },
        member("condiment", &tSaleItem::condiment),
        member("priceLevel", &tSaleItem::priceLevel),
        member("listnumber", &tSaleItem::listnumber),
        member("fromSetMenu", &tSaleItem::fromSetMenu),
        member("setMenuItemNumber", &tSaleItem::setMenuItemNumber),
        member("seat", &tSaleItem::seat),
        { "allergens",
          [](dev::Json& out, const tSaleItem& l) {
              if (l.allergens)
                  out["allergens"] = writeRecord(allergenFields(), *l.allergens);
          },
          [](Reader& in, tSaleItem& l) {
              if (!in.present("allergens"))
                  return;
              // Stricter than isRecord: an empty list is refused here. A line without allergens
              // has no such key at all, since the writer leaves it out.
              if (!in.at("allergens").is_object()) {
                  in.fail("allergens is not a record");
                  return;
              }
              // Hands on the path so far and the shared fault, so a fault inside names the line as
              // well as the allergens record.
              l.allergens = readRecord(allergenFields(), in.at("allergens"), in.where() + "allergens: ", in.fault());
          } },
        member("discountPercent", &tSaleItem::discountPercent),
    };
    return fields;
}

dev::Json lineToJson(const tSaleItem& l)
{
    return writeRecord(lineFields(), l);
}

tSaleItem lineFromJson(const dev::Json& j, const std::string& where, std::string& fault)
{
    if (!j.is_object()) {
        if (fault.empty())
            fault = where + "is not a record";
        // An empty line holds the place so that the caller's loop can go on. It is never sold or
        // shown, because the fault set above makes fromJson refuse the state.
        return tSaleItem {};
    }
    return readRecord(lineFields(), j, where, fault);
}

// tableLocked, tableNumber, isCheck and serialNumber are also what restoreSaleState rebuilds the
// table lock from, so dropping one from this list would lose part of the lock after a restart.
const tFields<tFinaliseSaleData>& paymentFields()
{
    using P = tFinaliseSaleData;
    static const tFields<P> fields = {
        member("number", &P::number),
        member("change", &P::change),
        member("keyNumber", &P::keyNumber),
        member("tableNumber", &P::tableNumber),
        member("isCheck", &P::isCheck),
        member("serialNumber", &P::serialNumber),
        member("bDoNotShowChange", &P::bDoNotShowChange),
        member("tableLocked", &P::tableLocked),
        member("bDoingRecovery", &P::bDoingRecovery),
    };
    return fields;
}

const tFields<tCurrentSale>& saleFields()
{
    using S = tCurrentSale;
    static const tFields<S> fields = {
        member("nTableNumber", &S::nTableNumber),
        member("bTableIsCheck", &S::bTableIsCheck),
        // The counts and the total are what the lines say (applyState counts them again).
        derived("nNumOfLines", &S::nNumOfLines),
        derived("nNumberOfItems", &S::nNumberOfItems),
        derived("nTotalPrice", &S::nTotalPrice),
        member("nPriceLevel", &S::nPriceLevel),
        { "tItems",
          [](dev::Json& out, const S& s) {
              // Begins as an array, so a sale without lines is written as [].
              dev::Json items = dev::Json::array();
              for (const auto& l : s.tItems)
                  items.push_back(lineToJson(l));
              out["tItems"] = std::move(items);
          },
          [](Reader& in, S& s) {
              if (!in.present("tItems"))
                  return;
              const dev::Json& items = in.at("tItems");
              // An empty object passes as an empty list, for writers that cannot tell the two
              // apart. An object with anything in it is a fault.
              if (!items.is_array() && !(items.is_object() && items.empty())) {
                  in.fail("tItems is not a list");
                  return;
              }
              // Counts from 1 for the messages, as line positions are counted elsewhere in the
              // sale.
              std::size_t n = 0;
              for (const auto& item : items)
                  s.tItems.push_back(lineFromJson(item, in.where() + "line " + std::to_string(++n) + ": ", in.fault()));
          } },
        member("covers", &S::covers),
        member("eita", &S::eita),
        member("orderNumber", &S::orderNumber),
        member("nCurrentAtShift", &S::nCurrentAtShift),
        member("nCurrentSeat", &S::nCurrentSeat),
        member("serialNumber", &S::serialNumber),
        { "finaliseSaleData",
          [](dev::Json& out, const S& s) { out["finaliseSaleData"] = writeRecord(paymentFields(), s.finaliseSaleData); },
          [](Reader& in, S& s) {
              if (!in.present("finaliseSaleData"))
                  return;
              if (!isRecord(in.at("finaliseSaleData")))
                  in.fail("finaliseSaleData is not a record");
              else
                  s.finaliseSaleData = readRecord(paymentFields(), in.at("finaliseSaleData"), "finaliseSaleData: ", in.fault());
          } },
    };
    return fields;
}

// A key that reads as a whole number other than 0 names a line.
std::optional<int> lineNumberOf(const std::string& key)
{
    // Lets digits only through, which keeps out named keys such as "text" and also "-1", which
    // from_chars would accept. The unsigned char matters: isdigit is undefined for negative
    // values.
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    // A number too large for an int names no line either, so the key is passed over without a
    // fault. Leading zeros are accepted: "07" gives 7.
    if (ec != std::errc() || end != key.data() + key.size() || n == 0)
        return std::nullopt;
    return n;
}

const tFields<tOldCheckItems>& oldCheckFields()
{
    using C = tOldCheckItems;
    static const tFields<C> fields = {
        // The till's own totals stand; the count is what the lines are.
        derived("nNumOfLines", &C::nNumOfLines),
        member("nNumberOfItems", &C::nNumberOfItems),
        member("nTotalPrice", &C::nTotalPrice),
        member("nTaxAmount", &C::nTaxAmount),
        member("nServiceCharge", &C::nServiceCharge),
        member("text", &C::text),
        // The lines stand under their numbers, from "1".
        { "1, 2, ...",
          [](dev::Json& out, const C& c) {
              for (std::size_t i = 0; i < c.lines.size(); ++i)
                  out[std::to_string(i + 1)] = lineToJson(c.lines[i]);
          },
          [](Reader& in, C& c) {
              // Sorted by number, because the keys may come in text order, where "10" stands
              // before "2".
              std::map<int, tSaleItem> byNumber;
              for (const auto& [key, value] : in.object().items()) {
                  if (auto n = lineNumberOf(key))
                      byNumber[*n] = lineFromJson(value, in.where() + "line " + key + ": ", in.fault());
              }
              int expected = 1;
              for (auto& [n, line] : byNumber) {
                  if (n != expected) {
                      in.fail("line " + std::to_string(expected) + " is missing");
                      break;
                  }
                  c.lines.push_back(std::move(line));
                  ++expected;
              }
              // Set from the lines here because the count is listed as derived and is not read
              // from the file.
              c.nNumOfLines = static_cast<int>(c.lines.size());
          } },
    };
    return fields;
}

tOldCheckItems oldCheckFromJson(const dev::Json& j, std::string& fault)
{
    // subRecord lets an empty list through as well as an object; an empty list gives an empty
    // check here.
    if (!j.is_object())
        return tOldCheckItems {};
    return readRecord(oldCheckFields(), j, "g_tOldCheckItems: ", fault);
}

const tFields<eft::tEftLast>& eftLastFields()
{
    using E = eft::tEftLast;
    static const tFields<E> fields = {
        member("nClerk", &E::nClerk),
        member("szTableNumber", &E::szTableNumber),
        member("amount", &E::amount),
        member("bTableIsCheck", &E::bTableIsCheck),
        member("szTransactionId", &E::szTransactionId),
        member("serialNumber", &E::serialNumber),
        member("szUniqueTransactionRef", &E::szUniqueTransactionRef),
        member("TransactionId", &E::TransactionId),
        member("PaymentRef", &E::PaymentRef),
        member("RefundableAmount", &E::RefundableAmount),
    };
    return fields;
}

// A record under the key, written as its own fields say; on reading, one that is given must
// be a record.
template <typename T, typename S>
tField<T> subRecord(const char* key, S T::*m, const tFields<S>& (*fields)(), S (*read)(const dev::Json&, std::string&))
{
    // The key is written even when the record is empty. On reading, an absent or null key leaves
    // the record at its default.
    return { key, [key, m, fields](dev::Json& out, const T& r) { out[key] = writeRecord(fields(), r.*m); },
             [key, m, read](Reader& in, T& r) {
                 if (!in.present(key))
                     return;
                 if (!isRecord(in.at(key)))
                     in.fail(std::string(key) + " is not a record");
                 else
                     r.*m = read(in.at(key), in.fault());
             } };
}

eft::tEftLast eftLastFromJson(const dev::Json& j, std::string& fault)
{
    // Needs no test for an empty list: the reader then finds none of the keys and the record keeps
    // its defaults.
    return readRecord(eftLastFields(), j, "eftlast: ", fault);
}

tCurrentSale saleFromJson(const dev::Json& j, std::string& fault)
{
    return readRecord(saleFields(), j, "g_tCurrentSale: ", fault);
}

const tFields<tSaleState>& stateFields()
{
    using T = tSaleState;
    static const tFields<T> fields = {
        // The clerk is kept by number alone: a sign-on code is a secret and stays with the till.
        member("nCurrentClerk", &T::nCurrentClerk),
        // fromJson has made sure that the file holds a sale.
        { "g_tCurrentSale", [](dev::Json& out, const T& s) { out["g_tCurrentSale"] = writeRecord(saleFields(), s.sale); },
          [](Reader& in, T& s) { s.sale = saleFromJson(in.at("g_tCurrentSale"), in.fault()); } },
        subRecord("g_tOldCheckItems", &T::oldCheck, oldCheckFields, oldCheckFromJson),
        member("nConsecutiveNumber", &T::nConsecutiveNumber),
        subRecord("eftlast", &T::eftlast, eftLastFields, eftLastFromJson),
    };
    return fields;
}

// The state a file holds; a file that decodes to anything else is kept aside.
std::optional<tSaleState> readStateFile(const std::string& fileName)
{
    // A missing file is the normal case when nothing was under way, so it is not reported.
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
    // Wrapped in an optional because saveJsonFile called with none is how cleanUpOldStates gets
    // rid of a file.
    if (lib::saveJsonFile(std::optional<dev::Json>(state), fileName))
        return dev::Status::success();
    lib::print("sale state not written to", fileName);
    return dev::Status::failure("the sale state could not be written to " + fileName);
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    // Forgets what the last run left behind: the next clean-up sweeps at once, and no postponed
    // check from before fires into the new start.
    lastCleanUp().reset();
    // The handle may be left from a time when there was a platform, so the loop is asked to cancel
    // only if there is one now. The handle is emptied either way.
    if (deferredCheck() && dev::hasPlatform())
        dev::loop().cancel(deferredCheck());
    deferredCheck() = {};
}

std::string numberedStateFile(int consecutiveNumber)
{
    lib::ScopedTrace trace("numberedStateFile", kTag);
    // The number 42 gives "salestate_42.json". isNumberedStateFile has to accept the same pattern,
    // or the files would be neither swept nor found again.
    return "salestate_" + std::to_string(consecutiveNumber) + ".json";
}

bool isNumberedStateFile(const std::string& name)
{
    lib::ScopedTrace trace("isNumberedStateFile", kTag);
    constexpr std::string_view prefix = "salestate_";
    constexpr std::string_view suffix = ".json";
    // The length test demands at least one character between the 10 of the prefix and the 5 of the
    // suffix. Without it "salestate_.json" would pass, since all_of is true for an empty range.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const auto digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
}

tSaleState currentState()
{
    lib::ScopedTrace trace("currentState", kTag);
    // The counterpart of applyState: a value added to the state has to be taken here, put back
    // there and listed in stateFields, or it is lost on the way.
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
    return writeRecord(stateFields(), state);
}

dev::Result<tSaleState> fromJson(const dev::Json& data)
{
    lib::ScopedTrace trace("fromJson", kTag);
    if (!data.is_object())
        return dev::Result<tSaleState>::failure("it holds no sale state");
    // Checked ahead of the reading because the field's read function takes the key without asking
    // whether it is there. Unlike the smaller records, the sale may not be an empty list.
    if (!data.contains("g_tCurrentSale") || !data["g_tCurrentSale"].is_object())
        return dev::Result<tSaleState>::failure("it holds no sale");
    std::string fault;
    tSaleState s = readRecord(stateFields(), data, "", fault);
    if (!fault.empty())
        return dev::Result<tSaleState>::failure(fault);
    return s;
}

dev::Status saveSaleState()
{
    lib::ScopedTrace trace("saveSaleState", kTag);
    const dev::Json state = toJson(currentState());
    dev::Status saved = writeState(state, kSaleStateFile);
    // Without a consecutive number above 0 only the main file is written.
    if (Globals.nConsecutiveNumber > 0) {
        dev::Status numbered = writeState(state, numberedStateFile(Globals.nConsecutiveNumber));
        // The numbered file is tried even when the main one failed, and the first failure is the
        // one returned.
        if (saved)
            saved = std::move(numbered);
    }
    return saved;
}

void cleanUpOldStates()
{
    lib::ScopedTrace trace("cleanUpOldStates", kTag);
    // Done on every call, ahead of the hourly limit below: a main file left behind would be
    // offered for recovery at the next check.
    if (lib::doesFileExist(kSaleStateFile) && !lib::saveJsonFile(std::nullopt, kSaleStateFile))
        lib::print("sale state neither removed nor emptied");
    const std::time_t t = now();
    if (lastCleanUp() && t - *lastCleanUp() < HOUR)
        return;
    // Noted before the work, so a sweep that fails is not tried again until HOUR has passed
    // either.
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
            // Without a time the age of the file is unknown, so nothing more is deleted in this
            // sweep.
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
    // Written when a lock is held, or when a file exists that may still name an old one. With
    // neither there is nothing to correct and no file is made.
    if ((held || lib::doesFileExist(comms::kLockStateFileName)) && !comms::saveLockState())
        lib::print("lock state file not brought in step with the lock held");
}

void applyState(const tSaleState& state)
{
    lib::ScopedTrace trace("applyState", kTag);
    Globals.nCurrentClerk = state.nCurrentClerk;
    // The sale must be in place before recountSale, which works on the current sale and also works
    // the percentage discounts out again.
    g_tCurrentSale = state.sale;
    // The counts and the total are what the lines say, not what the file says.
    recountSale();
    g_tOldCheckItems = state.oldCheck;
    Globals.nConsecutiveNumber = state.nConsecutiveNumber;
    eft::last = state.eftlast;
    // Announced last, so that whoever listens finds the whole state in place and not half of the
    // old one.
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
    // The lock is rebuilt only when the saved payment had locked its table and the number is
    // known. It then takes the place of the lock in memory, except for the serial number, which
    // stays if the payment has none.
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
        // Newest goes by modification time, not by the number in the name. Of two files with the
        // same time the one listed first stays.
        if (!newest || info->modified > newestTime) {
            newest = entry.name;
            newestTime = info->modified;
        }
    }
    if (!newest)
        return;
    // If the newest file cannot be read, nothing is applied and no older one is tried. Unlike
    // restoreSaleState, this leaves the table lock alone.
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

// True when the pending queue holds a payment for this table or check (and not yet its unlock).
bool queuesBookingOf(const std::string& number)
{
    // The order in the queue decides. A LOCKCHECK ahead of the payment does not count, so
    // LOCKCHECK, CHECKPAYMENT for one table gives true; a further LOCKCHECK behind them is taken
    // as the unlock and gives false.
    bool booking = false;
    // The list is held under a name so that what GetList returned lives as long as the loop walks
    // it.
    for (const auto list = Globals.PendingCommsQueue.GetList(); const auto& [position, entry] : *list) {
        // Matched together with its tags, so that table 12 is not found in an entry for table 112.
        const bool names = entry.find("<TABLE>" + number + "</TABLE>") != std::string::npos
                           || entry.find("<CHECK>" + number + "</CHECK>") != std::string::npos;
        if (!names)
            continue;
        if (entry.rfind("<CHECKPAYMENT>", 0) == 0)
            booking = true;
        else if (entry.rfind("<LOCKCHECK>", 0) == 0 && booking)
            return false;  // its unlock is queued behind it already
    }
    return booking;
}

void offerRecovery()
{
    std::string message = language::get(431) + "\n";
    // Decides which alert appears. With a transaction to ask about, the clerk chooses between
    // recovering and letting it go; without one, the second alert only informs, and its handler
    // clears up.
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
                         // The restored payment is over: its lines do not stay on screen.
                         g_tCurrentSale.finaliseSaleData = {};
                         cardlink::link().CleanUpSentSale();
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
                // Emptied before the new look. Otherwise the handle would still seem to be
                // waiting, and a check that has to wait again would set no further timer.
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
    // Comes after the merge above, so that the file is written from the lock that counts and a
    // file naming another table is corrected.
    salestate::bringLockFileInStep();

    if (const auto& open = comms::paymentInFlight()) {
        // A payment sent before the restart is settled from the till's figures first. A card
        // payment's sale state belongs to it (its result was handled), so it goes too: the
        // card terminal is not asked again for a payment already booked or being settled.
        const bool card = open->card;
        // Runs the whole check again once the payment is settled. For a card payment the main
        // state file is gone by then, so the second pass restores nothing and turns to the lock;
        // otherwise a saved sale is still restored. The flag is copied beforehand, as the payment
        // it comes from may be cleared by then.
        comms::settleLeftOverPayment([card] {
            if (card)
                salestate::cleanUpOldStates();
            resumeSaleCheck();
        });
        return;
    }
    if (salestate::restoreSaleState()) {
        up::refresh(true);
        offerRecovery();
    } else if (lock.lockedTable && queuesBookingOf(*lock.lockedTable)) {
        // A booking for the table still waits to be sent: the table is released only behind
        // it, so no other terminal can charge it again meanwhile.
        comms::queuePendingMessage(comms::unlockTableXML(*lock.lockedTable, lock.lockedTableType.value_or("TABLE")));
        // Only after the message is built, because the table's number and type are read from this
        // same lock.
        comms::ClearTableLockParam();
    } else if (lock.lockedTable) {
        // No payment for the table waits to be sent, or its unlock is queued already, so there is
        // no booking left to wait for.
        releaseLock();
    } else {
        // Nothing was restored or released: the screen shows what it showed, and rebuilding
        // it would build the whole keyboard again for nothing.
        return;
    }
    // Reached only when a sale was restored or a lock let go, so that the screen shows the change.
    up::refresh(false);
}
