/*
 * Shows the sale engine's dialogs at once or keeps them waiting in Globals.dialogStack. A dialog
 * shown at once is logged and handed to its present function. A waiting one is packed into a
 * tPendingDialog of generic values, and showNextQueued later unpacks it and shows it the same way.
 * Packing and unpacking come in pairs that must agree on field names and positions.
 */
#include "app/saledialogs.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

namespace saledlg {

// Hand-over to the dialogs module (saledialogs_present.cpp).
void presentNumber(const NumberDialog& dialog);
void presentList(const ListDialog& dialog);
void presentEatInTakeOut(const returnDetails& details, const std::string& title);
void presentText(const TextDialog& dialog);
void presentMessageReply(const MessageReplyDialog& dialog);

namespace {

constexpr const char* kTag = "SALEDIALOGS";

// Optional fields are written only when they are set, so that numberFrom can tell an unset
// maxLength from one of 0.
lib::Value numberRecord(const NumberDialog& d)
{
    lib::Value r = lib::Value::table();
    r.set("titleString", d.title);
    if (d.maxLength)
        r.set("maxLength", *d.maxLength);
    r.set("allowedNil", d.allowedNil);
    r.set("isPassword", d.isPassword);
    if (d.returnOnAbort)
        r.set("returnOnAbort", *d.returnOnAbort);
    return r;
}

// The reverse of numberRecord. A field that is missing or of the wrong type falls back: the title
// to an empty text, the optional numbers to unset.
NumberDialog numberFrom(const tPendingDialog& entry)
{
    NumberDialog d;
    d.details = entry.details;
    const lib::Value r = entry.params.empty() ? lib::Value() : entry.params[0];
    d.title = r.get("titleString").isString() ? r.get("titleString").asString() : std::string();
    if (r.get("maxLength").isNumber())
        d.maxLength = static_cast<int>(r.get("maxLength").asNumber());
    d.allowedNil = r.get("allowedNil").truthy();
    d.isPassword = r.get("isPassword").truthy();
    if (r.get("returnOnAbort").isNumber())
        d.returnOnAbort = r.get("returnOnAbort").asNumber();
    return d;
}

tPendingDialog listEntry(const ListDialog& d)
{
    tPendingDialog entry;
    entry.dialog = "list";
    entry.details = d.details;
    lib::Value options = lib::Value::table();
    for (const auto& o : d.options)
        options.append(o);
    // The position is the only key here: 0 title, 1 options, 2 stay, 3 rules, 4 default choice.
    // listFrom reads the same order, so a new parameter belongs at the end of both.
    entry.params = { lib::Value(d.title), options, lib::Value(d.stay), toValue(d.rules), d.defaultChoice };
    return entry;
}

ListDialog listFrom(const tPendingDialog& entry)
{
    ListDialog d;
    d.details = entry.details;
    // Positions past the end give a default value, so a shorter entry can be read without running
    // off the vector.
    auto param = [&](std::size_t i) { return i < entry.params.size() ? entry.params[i] : lib::Value(); };
    d.title = param(0).isString() ? param(0).asString() : std::string();
    const lib::Value options = param(1);
    // Appended options are numbered from 1: three of them sit at 1, 2 and 3, hence the loop
    // includes length().
    for (std::size_t i = 1; i <= options.length(); ++i)
        d.options.push_back(options.get(static_cast<double>(i)));
    d.stay = param(2).truthy();
    d.rules = repeatOptionsFrom(param(3));
    d.defaultChoice = param(4);
    return d;
}

} // namespace

// repeatOptionsFrom reads these fields back by the same names, so a rule added to one must be
// added to the other or it is lost while the dialog waits.
lib::Value toValue(const tRepeatOptions& r)
{
    return lib::Value::record({
        { "stayTilEsc", r.stayTilEsc },
        { "forceZeroPrice", r.forceZeroPrice },
        { "priceShift", r.priceShift },
        { "minRepeat", r.minRepeat },
        { "maxRepeat", r.maxRepeat },
        { "priceLevel", r.priceLevel },
        { "repeatsAtZero", r.repeatsAtZero },
        { "showSingleItem", r.showSingleItem },
    });
}

tRepeatOptions repeatOptionsFrom(const lib::Value& v)
{
    tRepeatOptions r;
    auto num = [&](const char* name) { return v.get(name).asNumber(); };
    r.stayTilEsc = v.get("stayTilEsc").truthy();
    r.forceZeroPrice = v.get("forceZeroPrice").truthy();
    r.priceShift = num("priceShift");
    r.minRepeat = num("minRepeat");
    r.maxRepeat = num("maxRepeat");
    r.priceLevel = num("priceLevel");
    r.repeatsAtZero = num("repeatsAtZero");
    r.showSingleItem = v.get("showSingleItem").truthy();
    return r;
}

void showNumber(const NumberDialog& dialog)
{
    lib::print("Number dialog:", dialog.title);
    presentNumber(dialog);
}

void showList(const ListDialog& dialog)
{
    lib::print("List dialog:", dialog.title, "with", dialog.options.size(), "options");
    presentList(dialog);
}

void showText(const TextDialog& dialog)
{
    lib::print("Text dialog:", dialog.title);
    presentText(dialog);
}

void showMessageReply(const MessageReplyDialog& dialog)
{
    lib::print("Message reply dialog:", dialog.kind);
    presentMessageReply(dialog);
}

void showEatInTakeOut(const returnDetails& details, const std::string& title)
{
    presentEatInTakeOut(details, title);
}

// The front entry is shown next. With A and B waiting, queueFront(C) gives C, A, B, and
// queueBack(D) then gives C, A, B, D.
void queueFront(const NumberDialog& dialog)
{
    tPendingDialog entry;
    entry.dialog = "number";
    entry.details = dialog.details;
    entry.params = { numberRecord(dialog) };
    Globals.dialogStack.push_front(std::move(entry));
}

void queueFront(const ListDialog& dialog)
{
    Globals.dialogStack.push_front(listEntry(dialog));
}

void queueBack(const ListDialog& dialog)
{
    Globals.dialogStack.push_back(listEntry(dialog));
}

bool showNextQueued()
{
    // While a list is on screen the queue is left as it is, and the caller learns that nothing was
    // shown.
    if (Globals.bShowingGetList || Globals.dialogStack.empty())
        return false;
    lib::enterFunction("showNextQueued", kTag);
    // The entry is taken off before its dialog is shown. Were it removed afterwards, a repeat that
    // the dialog puts at the front meanwhile would be popped in its place.
    tPendingDialog entry = std::move(Globals.dialogStack.front());
    Globals.dialogStack.pop_front();
    // Entries are queued here as "number" or "list", so whatever is not a number dialog is read as
    // a list.
    if (entry.dialog == "number")
        showNumber(numberFrom(entry));
    else
        showList(listFrom(entry));
    lib::exitFunction("showNextQueued", kTag);
    return true;
}

void discardQueue()
{
    // Drops the waiting dialogs without answering them; one already on screen is not touched.
    Globals.dialogStack.clear();
}

} // namespace saledlg
