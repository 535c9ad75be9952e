// The line actions that add the lines which are not products from the keyboard, and mark
// lines with a seat: seats, amount and percentage discounts, preset and typed messages,
// kitchen-printer category shifts, products by number and the scan button.
#include "orderscreen/menuActions.h"
#include "orderscreen/press.h"

#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "dlgs/dialogs.h"
#include "orderscreen/salewindow.h"
#include "sale/sale.h"

#include <functional>

namespace MA {

namespace {

constexpr const char* kTag = "MENUACTIONS ";

// True when a clerk is signed on. Otherwise the clerk is asked to sign on, with the
// follow-up (when there is one) run once the sign-on succeeds, or told that nobody is.
bool clerkSignedOn(std::function<void()> followUp)
{
    lib::ScopedTrace trace("clerkSignedOn", kTag);
    if (Globals.nCurrentClerk != 0)
        return true;
    if (Globals.promptToSignOn) {
        Globals.SignOnCallBack = std::move(followUp);
        signOnButtonAction();
    } else {
        alertText(281);
    }
    return false;
}

// A dialog's answer handed to the sale engine as a request of that kind.
void addAnswer(tLineKind kind, const lib::Value& answer)
{
    lib::ScopedTrace trace("addAnswer", kTag, lib::Value(lineKindWord(kind)));
    tAddToSaleArgs a;
    a.thingToAdd = answer;
    a.szType = kind;
    AddToSale(a);
}

returnDetails answersAs(tLineKind kind)
{
    returnDetails details;
    details.functionToCall = [kind](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
        addAnswer(kind, r);
    };
    return details;
}

void askSeat(bool forLine)
{
    lib::ScopedTrace trace("askSeat", kTag, lib::Value(forLine));
    dlgs::tGetNumberParams p;
    p.titleString = language::get(10);
    p.maxLength = 2;
    // ESC clears the seat, as an empty entry does.
    p.returnOnAbort = 0;
    p.returnDetails.Arg1 = forLine;
    p.returnDetails.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value&, const lib::Value&) {
        SetSeat(r.isNumber() ? r.asNumber() : 0, a1.truthy());
    };
    dlgs::GetNumber(p);
}

void askNumberFor(tLineKind kind, int title)
{
    lib::ScopedTrace trace("askNumberFor", kTag, lib::Value(lineKindWord(kind)));
    dlgs::tGetNumberParams p;
    p.titleString = language::get(title);
    p.returnDetails = answersAs(kind);
    dlgs::GetNumber(p);
}

void askFromList(tLineKind kind, int title, const std::vector<std::string>& texts)
{
    lib::ScopedTrace trace("askFromList", kTag, lib::Value(lineKindWord(kind)));
    dlgs::GetListOption(answersAs(kind), language::get(title), dlgs::optionsFromTexts(texts));
}

void askPresetMessage()
{
    if (g_tPresetMessages && !g_tPresetMessages->empty())
        askFromList(tLineKind::PresetMessage, 201, *g_tPresetMessages);
}

void askTextMessage()
{
    lib::ScopedTrace trace("askTextMessage", kTag);
    dlgs::tGetTextParams p;
    p.titleString = language::get(207);
    p.maxLength = 40;
    p.returnDetails = answersAs(tLineKind::Message);
    dlgs::GetText(p);
}

void askCategory()
{
    if (!g_tKPCategories || g_tKPCategories->empty())
        return;
    std::vector<std::string> texts;
    for (const tKPCategory& category : *g_tKPCategories)
        texts.push_back(category.text);
    askFromList(tLineKind::CategoryShift, 202, texts);
}

// A message placed as a condiment needs a line of the sale to follow; a typed message
// only a product line.
bool messageHasItsLine(bool productOnly)
{
    lib::ScopedTrace trace("messageHasItsLine", kTag);
    if (!Globals.treatMessagesAsCondiments)
        return true;
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened) {
        alertText(20);
        return false;
    }
    if (sel.kind == Selection::Kind::None
        || (productOnly && g_tCurrentSale.line(sel.position).file != tLineKind::PLU)) {
        alertText(285);
        return false;
    }
    return true;
}

} // namespace

// ---- seats ----

bool setSeatButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showSetSeatButton, { .sale = true }, "setSeatButtonTouch"))
        return true;
    lib::ScopedTrace trace("setSeatButtonTouch", kTag);
    const int position = saleLineToChange();
    if (position == 0)
        return true;
    const tLineKind kind = g_tCurrentSale.line(position).file;
    if (kind == tLineKind::Message || kind == tLineKind::DiscountAmount)
        return true;
    askSeat(true);
    return true;
}

void currentSeatButtonAction()
{
    lib::ScopedTrace trace("currentSeatButtonAction", kTag);
    if (clerkSignedOn([] { askSeat(false); }))
        askSeat(false);
}

void SetSeat(double seat, bool forLine)
{
    lib::ScopedTrace trace("SetSeat", kTag, lib::Value(seat));
    const int value = seat > 0 ? static_cast<int>(seat) : 0;
    if (!forLine) {
        g_tCurrentSale.nCurrentSeat = value;
        return;
    }
    const Selection sel = selection();
    if (sel.kind != Selection::Kind::Sale)
        return;
    g_tCurrentSale.line(sel.position).seat = value;
    salewindow::ContentChanged();
}

// ---- discounts ----

void discountAmountAction()
{
    lib::ScopedTrace trace("discountAmountAction", kTag);
    if (clerkSignedOn([] { askNumberFor(tLineKind::DiscountAmount, 204); }))
        askNumberFor(tLineKind::DiscountAmount, 204);
}

bool discountPercentButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showDiscountPercentButton, { .sale = true }, "discountPercentButtonTouch"))
        return true;
    lib::ScopedTrace trace("discountPercentButtonTouch", kTag);
    if (!clerkSignedOn(nullptr))
        return true;
    if (Globals.nSelectedItem <= 0 || Globals.nProtocolInUse < 2.7)
        return true;
    const int selected = saleLineToChange();
    if (selected == 0)
        return true;
    const tLineKind kind = g_tCurrentSale.line(selected).file;
    if (kind == tLineKind::Defer || kind == tLineKind::Substitute || kind == tLineKind::UsedDefer
        || kind == tLineKind::CategoryShift || kind == tLineKind::DiscountAmount)
        return true;
    if (kind == tLineKind::DiscountPercent && !Globals.allowMultipleDiscounts) {
        alertText(315);
        return true;
    }
    // A message, a discount or a course leads to the product above it.
    int product = selected;
    while (product >= 1) {
        const tSaleItem& line = g_tCurrentSale.line(product);
        if (line.file == tLineKind::PLU && !line.fromSetMenu)
            break;
        --product;
    }
    if (product < 1)
        return true;
    if (const tPLU* plu = findPLU(g_tCurrentSale.line(product).number); plu && plu->SetMenu)
        return true;
    Globals.nSelectedItem = product + g_tOldCheckItems.nNumOfLines;
    salewindow::ContentChanged();
    askNumberFor(tLineKind::DiscountPercent, 205);
    return true;
}

// ---- messages and category shifts ----

bool presetMessageButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showPresetMessageButton, { .sale = true }, "presetMessageButtonTouch"))
        return true;
    lib::ScopedTrace trace("presetMessageButtonTouch", kTag);
    // As a condiment the message needs a line chosen after the sign-on, so the clerk
    // presses again.
    const std::function<void()> followUp = Globals.treatMessagesAsCondiments ? nullptr : askPresetMessage;
    if (clerkSignedOn(followUp) && messageHasItsLine(false))
        askPresetMessage();
    return true;
}

void textMessageButtonAction()
{
    lib::ScopedTrace trace("textMessageButtonAction", kTag);
    const std::function<void()> followUp = Globals.treatMessagesAsCondiments ? nullptr : askTextMessage;
    if (clerkSignedOn(followUp) && messageHasItsLine(true))
        askTextMessage();
}

bool categoryShiftButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showCategoryShiftButton, { .sale = true }, "categoryShiftButtonTouch"))
        return true;
    lib::ScopedTrace trace("categoryShiftButtonTouch", kTag);
    if (clerkSignedOn(askCategory))
        askCategory();
    return true;
}

// ---- products by number and by scan ----

void PLUNumberButtonAction()
{
    lib::ScopedTrace trace("PLUNumberButtonAction", kTag);
    tAddToSaleArgs a;
    a.szType = tLineKind::PLUNumber;
    AddToSale(a);
}

bool scanBarcodeButtonAction(const dev::TouchEvent& event)
{
    // The button only shows its press: codes arrive through processScannedCode from
    // whatever reads them.
    if (buttonChecks({ .sale = true }, "scanBarcodeButtonAction"))
        return true;
    lib::ScopedTrace trace("scanBarcodeButtonAction", kTag);
    releasedPress(event);
    return true;
}

} // namespace MA
