/*
 * Turns the dialog descriptions of saledlg into dlgs calls. The show functions open a dialog
 * directly, while the queue functions build pending entries and put them at either end of
 * Globals.dialogStack, which showNextQueued and discardQueue then serve. Both routes share the
 * same converters, so a number dialog gets equal parameters either way.
 */
#include "dlgs/saledialogs.h"

#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "dlgs/dialogs.h"

namespace saledlg {

namespace {

dlgs::tGetNumberParams numberParams(const NumberDialog& d)
{
    dlgs::tGetNumberParams p;
    p.returnDetails = d.details;
    p.titleString = d.title;
    // An absent limit keeps the default of the parameter struct; the same holds for returnOnAbort.
    if (d.maxLength)
        p.maxLength = *d.maxLength;
    p.allowedNil = d.allowedNil;
    p.isPassword = d.isPassword;
    if (d.returnOnAbort)
        p.returnOnAbort = *d.returnOnAbort;
    return p;
}

// Builds a fresh table with the options in their given order.
lib::Value optionList(const std::vector<lib::Value>& options)
{
    lib::Value list = lib::Value::table();
    for (const auto& o : options)
        list.append(o);
    return list;
}

} // namespace

lib::Value toValue(const tRepeatOptions& r)
{
    // These field names must stay in step with repeatOptionsFrom, which reads the record back by
    // the same keys.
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
    // Flags are read by truthiness, so a value other than a plain boolean can also switch one on.
    r.stayTilEsc = v.get("stayTilEsc").truthy();
    r.forceZeroPrice = v.get("forceZeroPrice").truthy();
    r.priceShift = v.get("priceShift").asNumber();
    r.minRepeat = v.get("minRepeat").asNumber();
    r.maxRepeat = v.get("maxRepeat").asNumber();
    r.priceLevel = v.get("priceLevel").asNumber();
    r.repeatsAtZero = v.get("repeatsAtZero").asNumber();
    r.showSingleItem = v.get("showSingleItem").truthy();
    return r;
}

void showNumber(const NumberDialog& dialog)
{
    dlgs::GetNumber(numberParams(dialog));
}

void showList(const ListDialog& dialog)
{
    dlgs::GetListOption(dialog.details, dialog.title, optionList(dialog.options), dialog.stay, toValue(dialog.rules),
                        dialog.defaultChoice);
}

void showText(const TextDialog& dialog)
{
    dlgs::tGetTextParams p;
    p.returnDetails = dialog.details;
    p.titleString = dialog.title;
    if (dialog.maxLength)
        p.maxLength = *dialog.maxLength;
    p.initialValue = dialog.initialText;
    // Set for each text dialog opened here; TextDialog is not consulted for it.
    p.escapeAnswer = true;
    dlgs::GetText(p);
}

void showMessageReply(const MessageReplyDialog& dialog)
{
    dlgs::GetMessageReply(dialog.details, dialog.message, dialog.kind);
}

void showEatInTakeOut(const returnDetails& details, const std::string& title)
{
    dlgs::EITAOption(details, title);
}

void queueFront(const NumberDialog& dialog)
{
    Globals.dialogStack.push_front(dlgs::pendingNumber(numberParams(dialog)));
}

void queueFront(const ListDialog& dialog)
{
    // The rules are converted now, so later changes to the description do not alter the queued
    // record. Unlike showList, this call passes no default choice.
    Globals.dialogStack.push_front(dlgs::pendingList(dialog.details, dialog.title, optionList(dialog.options),
                                                     dialog.stay, toValue(dialog.rules)));
}

void queueBack(const ListDialog& dialog)
{
    Globals.dialogStack.push_back(dlgs::pendingList(dialog.details, dialog.title, optionList(dialog.options),
                                                    dialog.stay, toValue(dialog.rules)));
}

bool showNextQueued()
{
    return dlgs::openNextQueuedDialog();
}

void discardQueue()
{
    // Drops the waiting entries without opening them.
    Globals.dialogStack.clear();
}

} // namespace saledlg
