// Line actions on the selected sale line (quantity, price shift, correction), the at-shift,
// and the pending-messages banner's button.
#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "dlgs/saledialogs.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/press.h"
#include "sale/discounts.h"
#include "sale/sale.h"
#include "sale/setmenus.h"

#include <cmath>

namespace MA {

// Carries out the presses that change a sale line or the at-shift and start sending pending
// payments. One selected number covers two lists, the reopened check's lines first and the current
// sale's after them, and selection() splits it into a kind and a 1-based position that the
// handlers branch on. Handlers check that the press may act, change the line, have the sale
// recounted where amounts change, and refresh the screen. Choices made in dialogs come back
// through callbacks. Touch handlers return true on every path, even when nothing is done.
Selection selection()
{
    const int n = g_tOldCheckItems.nNumOfLines;
    const int sel = Globals.nSelectedItem;
    if (sel <= 0)
        return {};
    // The position must lie within both the stored count and the actual list, so that a later
    // lookup by position finds a line.
    if (sel <= n && sel <= static_cast<int>(g_tOldCheckItems.lines.size()))
        return { Selection::Kind::Reopened, sel };
    const int i = sel - n;
    if (sel > n && i <= static_cast<int>(g_tCurrentSale.tItems.size()))
        return { Selection::Kind::Sale, i };
    lib::print("selection", sel, "names no line");
    return {};
}

// Returns the 1-based position of the selected sale line, or 0 when there is none to change. A
// reopened line also raises an alert, while an empty selection stays silent.
int saleLineToChange()
{
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened)
        alertText(20);
    return sel.kind == Selection::Kind::Sale ? sel.position : 0;
}

// The checks run in this order so that releasedPress sees the event just for a button that is
// allowed and shown. A false result means the handler has nothing to do and can return.
bool releaseToActOn(const dev::TouchEvent& event, bool showFlag, const tScope& scope, const char* name)
{
    if (buttonChecks(scope, name))
        return false;
    if (!showFlag)
        return false;
    return releasedPress(event);
}

namespace {

constexpr const char* kTag = "MENUACTIONS ";

// Null when the line is not a product or its product is gone from the programming, so callers must
// test the result.
const tPLU* pluOf(const tSaleItem& line)
{
    return line.file == tLineKind::PLU ? findPLU(line.number) : nullptr;
}

// True for a course of a set menu and for the set-menu product itself. A product gone from the
// programming reads as false here, so the callers look it up separately afterwards.
bool belongsToSetMenu(const tSaleItem& line)
{
    if (line.fromSetMenu)
        return true;
    const tPLU* plu = pluOf(line);
    return plu && plu->SetMenu;
}

// Shows the current page again, so that its keys are described with the new at-shift. Nothing
// happens when no page is open.
void reopenShownLevel()
{
    if (Globals.nCurrentScreen && *Globals.nCurrentScreen > 0)
        kb::showKeyBoardLevel(*Globals.nCurrentScreen);
}

// Shift k of 2 to 4 is available when the line's price level has a price for it, or the
// product has a quantity for it and may be sold at zero.
bool shiftAvailable(const tPLU& plu, int level, int shift)
{
    if (shift == 1)
        return true;
    // What counts is that a price exists, so a price of zero makes the shift available too.
    if (plu.price(level, shift))
        return true;
    const std::optional<double> qty = shift == 2 ? plu.Qty2 : shift == 3 ? plu.Qty3 : plu.Qty4;
    return qty.has_value() && plu.AllowZero;
}

// Steps through the shifts in a circle, passing over those that are not available. A product with
// prices at shifts 1 and 3 goes 1, 3, 1 forwards, and backwards from 1 also reaches 3, because 4
// is missing.
int nextShift(const tPLU& plu, int level, int current, bool backwards)
{
    auto first = [&](std::initializer_list<int> shifts) {
        for (int s : shifts)
            if (shiftAvailable(plu, level, s))
                return s;
        // Shift 1 counts as available for every product, so it is the way out when none of the
        // candidates is.
        return 1;
    };
    if (!backwards) {
        switch (current) {
        case 1: return first({ 2, 3, 4 });
        case 2: return first({ 3, 4 });
        case 3: return first({ 4 });
        default: return 1;
        }
    }
    switch (current) {
    case 1: return first({ 4, 3, 2 });
    case 2: return 1;
    case 3: return first({ 2 });
    case 4: return first({ 3, 2 });
    default: return 1;
    }
}

// The ID is what identifies the row in the answer; the text is just what is shown.
lib::Value option(const std::string& text, int id)
{
    return lib::Value::record({ { "text", text }, { "ID", id } });
}

// How the deferral and substitution rows of a course offered again are labelled: the
// reopened check's course uses fixed words, a course of the sale the UI texts.
enum class CourseRows { Fixed, UiTexts };

// Sells the course of a set-menu line again at `position` (a product course) or offers
// its list again; the rows answer as the set-menu walk numbers them, so the choice means
// the same to SellPLUFromSetMenu. A course, list or product gone from the programming
// offers nothing.
void offerCourseAgain(const tSaleItem& line, int position, CourseRows rows)
{
    lib::ScopedTrace trace("offerCourseAgain", kTag, lib::Value(position));
    // Both numbers are needed: they are dereferenced below to find the course and again to pass it
    // on to the dialog.
    if (!line.fromSetMenu || !line.setMenuItemNumber)
        return;
    const tSetMenu* menu = findSetMenu(*line.fromSetMenu);
    const tSetMenuItem* course = findSetMenuCourse(*line.fromSetMenu, *line.setMenuItemNumber);
    if (!menu || !course)
        return;
    // A product course leaves nothing to choose, so it goes straight back into the sale as a
    // condiment at the given position, without a dialog.
    if (course->itemType == "PLU") {
        if (!findPLU(course->number))
            return;
        tAddToSaleArgs a;
        a.thingToAdd = static_cast<double>(course->number);
        a.szType = tLineKind::PLU;
        a.condiment = true;
        a.fromSetMenu = line.fromSetMenu;
        a.setMenuItemNumber = line.setMenuItemNumber;
        a.insertPosition = position;
        AddToSale(a);
        return;
    }
    const tListPLU* list = course->itemType == "LISTPLU" ? findListPLU(course->number) : nullptr;
    if (!list)
        return;
    saledlg::ListDialog dialog;
    dialog.title = menu->name;
    // Counts the special rows so that products are numbered after them. With both rows offered,
    // deferral is 1, substitution 2 and the first product 3; without deferral, substitution is 1
    // and the first product 2.
    int special = 0;
    if (!course->noDefer.value_or(false))
        dialog.options.push_back(option(rows == CourseRows::Fixed ? "*DEFER" : language::get(25), ++special));
    if (!course->noSubst.value_or(false))
        dialog.options.push_back(option(rows == CourseRows::Fixed ? "*SUBSTITUTE" : language::get(26), ++special));
    // The ID follows the place in the list, not the place on screen. With two special rows and the
    // second of three products missing, the others keep 3 and 5, so a gap does not shift the later
    // choices.
    for (std::size_t j = 1; j <= list->products.size(); ++j)
        if (const tPLU* plu = findPLU(list->products[j - 1].number))
            dialog.options.push_back(option(plu->Name, static_cast<int>(j) + special));
    dialog.details.Arg1 = *line.fromSetMenu;
    dialog.details.Arg2 = *line.setMenuItemNumber;
    dialog.details.Arg3 = position;
    // The menu, course and position travel as dialog arguments, and the callback converts them
    // back to whole numbers.
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value& a3) {
        SellPLUFromSetMenu(r, static_cast<int>(a1.asNumber()), static_cast<int>(a2.asNumber()),
                           static_cast<int>(a3.asNumber()));
    };
    saledlg::showList(dialog);
}

// A product's label in a list offered again at a price shift: its own alternative text or
// the shift's fixed character in front of its name.
std::string labelAtShift(const tPLU& plu, int shift)
{
    auto prefixed = [&](const std::optional<std::string>& prefix) {
        return prefix ? *prefix + " " + plu.Name : plu.Name.str();
    };
    // Shift 1 and anything below it shows the plain name.
    if (shift <= 1)
        return plu.Name;
    // The product's own alternative text wins over the fixed character; with neither, the name
    // stands alone.
    if (shift == 2)
        return prefixed(plu.AltText2.empty() ? fixedCharacter(1) : plu.AltText2.str());
    if (shift == 3)
        return prefixed(plu.AltText3.empty() ? fixedCharacter(2) : plu.AltText3.str());
    // Shift 4 has no alternative text to look at and falls back to "4th" when the fixed character
    // is not set.
    return prefixed(fixedCharacter(80).value_or("4th"));
}

// Offers the list a corrected choice came from, so the replacement takes its place, its
// quantity, shift and level. A list of one product has nothing else to offer; a cancel
// adds nothing.
void offerListChoiceAgain(const tSaleItem& line, int position)
{
    lib::ScopedTrace trace("offerListChoiceAgain", kTag, lib::Value(position));
    // The caller must have made sure that the line has a list number.
    const tListPLU* list = findListPLU(*line.listnumber);
    if (!list || list->products.size() == 1)
        return;
    const int shift = line.priceShift.value_or(1);
    saledlg::ListDialog dialog;
    dialog.title = list->name;
    // As with courses, the ID is the place in the list, so products gone from the programming
    // leave gaps in the numbering.
    for (std::size_t j = 1; j <= list->products.size(); ++j)
        if (const tPLU* plu = findPLU(list->products[j - 1].number))
            dialog.options.push_back(option(labelAtShift(*plu, shift), static_cast<int>(j)));
    if (dialog.options.empty())
        return;
    // Describes the line being replaced, so that whatever is picked is sold on the same terms.
    tAddToSaleArgs context;
    context.thingToAdd = *line.listnumber;
    context.condiment = line.condiment;
    context.insertPosition = position;
    context.qty = line.qty;
    // A shift or level that is zero is left unset rather than handed on.
    if (shift > 0)
        context.priceShift = shift;
    if (line.priceLevel.value_or(0) > 0)
        context.priceLevel = line.priceLevel;
    if (list->repeatOptions.forceZeroPrice)
        context.priceOveride = 0.0;
    // The dialog carries values, so the arguments are packed into one and given to SellPLUFromList
    // together with the choice.
    dialog.details.Arg1 = context.toValue();
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value&, const lib::Value&) {
        // An answer that is not a number, or is 0, adds nothing, so the corrected line stays
        // removed.
        if (r.isNumber() && r.asNumber() != 0)
            SellPLUFromList(r, a1);
    };
    saledlg::showList(dialog);
}

} // namespace

// Asks for a new quantity for the selected sale line. Reopened lines, lines that are not products,
// set menus with their courses, and choices from a list are refused with an alert before the
// dialog opens.
bool multiplyButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showMultiplyButton, { .sale = true }, "multiplyButtonTouch"))
        return true;
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened) {
        alertText(20);
    } else if (sel.kind == Selection::Kind::Sale) {
        const tSaleItem& line = g_tCurrentSale.line(sel.position);
        if (line.file != tLineKind::PLU || belongsToSetMenu(line) || line.listnumber) {
            alertText(21);
        } else if (!pluOf(line)) {
            // The product left the programming since the line was sold.
            alertText(11);
        } else {
            dlgs::tGetNumberParams p;
            // The callback keeps no reference to the line: SetQty looks up the selection again
            // when the answer comes. An answer that is not a number changes nothing.
            p.returnDetails.functionToCall = [](const lib::Value& qty, const lib::Value&, const lib::Value&, const lib::Value&) {
                if (qty.isNumber())
                    SetQty(qty.asNumber());
            };
            p.titleString = language::get(9);
            p.maxLength = 6;
            dlgs::GetNumber(p);
        }
    }
    return true;
}

// Gives the selected line and its condiments a new quantity, replacing the old one rather than
// multiplying it. Quantities of 0 and -1 are ignored, as is a selection outside the current sale.
void SetQty(double qty)
{
    lib::ScopedTrace trace("SetQty", kTag, lib::Value(qty));
    const Selection sel = selection();
    if (qty == 0 || qty == -1 || sel.kind != Selection::Kind::Sale) {
        return;
    }
    // The selected line and the condiment lines that follow it take the quantity.
    auto& items = g_tCurrentSale.tItems;
    // With Burger, Cheese, Bacon and Cola where the middle two are condiments, selecting Burger
    // changes the first three and stops at Cola.
    for (std::size_t i = static_cast<std::size_t>(sel.position) - 1; i < items.size(); ++i) {
        tSaleItem& line = items[i];
        // The selected line itself is exempt from this test, since it need not be a condiment.
        if (i + 1 > static_cast<std::size_t>(sel.position) && !line.isCondiment())
            break;
        // A line at quantity zero keeps it, so that it does not start to count.
        if (line.qty != 0)
            line.qty = qty;
        journal::addEntry(line.name, "SetQuantity", lib::Value(qty), lib::Value(0));
    }
    // The totals are worked out once after all the lines have changed, and before the screen shows
    // them.
    recountSale();
    up::refresh(true);
}

bool addItemButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showAddItemButton, { .sale = true }, "addItemButtonTouch"))
        return true;
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened) {
        const tSaleItem& line = g_tOldCheckItems.line(sel.position);
        // A reopened line is not altered. The same product is sold anew in the current sale
        // instead, unless the line is a set-menu course.
        if (line.file == tLineKind::PLU && !line.fromSetMenu) {
            tAddToSaleArgs a;
            a.thingToAdd = line.number;
            a.szType = tLineKind::PLU;
            AddToSale(a);
        }
    } else if (sel.kind == Selection::Kind::Sale) {
        const tSaleItem& line = g_tCurrentSale.line(sel.position);
        // A condiment takes its quantity from the line it follows, so it cannot be raised by
        // itself.
        if (line.file == tLineKind::PLU && !belongsToSetMenu(line) && !line.isCondiment())
            SetQty(line.qty + 1);
    }
    return true;
}

bool subItemButtonTouch(const dev::TouchEvent& event)
{
    if (!releaseToActOn(event, Globals.showSubItemButton, { .sale = true }, "subItemButtonTouch"))
        return true;
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened) {
        // A deferred course can be taken up from here even when the line-correct button is hidden,
        // which is why force is true.
        if (g_tOldCheckItems.line(sel.position).file == tLineKind::Defer)
            lineCorrectButtonTouch(releasedTouch(), true);
        else
            alertText(20);
    } else if (sel.kind == Selection::Kind::Sale) {
        const tSaleItem& line = g_tCurrentSale.line(sel.position);
        // Above 1 the quantity goes down by one, though a condiment is left as it is. At 1 or
        // less, and for lines that are not products, the press becomes a line correction, which
        // with force false still needs the line-correct button to be shown.
        if (line.file == tLineKind::PLU && line.qty > 1) {
            if (!line.isCondiment())
                SetQty(line.qty - 1);
        } else {
            lineCorrectButtonTouch(releasedTouch(), false);
        }
    }
    return true;
}

// Moves the selected product line to its next or previous price shift and reprices it. Set menus
// and products gone from the programming are refused with an alert.
bool toggleButtonTouch(const dev::TouchEvent& event, bool backwards)
{
    if (!releaseToActOn(event, Globals.showToggleButton, { .sale = true }, "toggleButtonTouch"))
        return true;
    // An at-shift in force ends first, even if no line is selected or the line turns out not to be
    // changeable.
    if (g_tCurrentSale.nCurrentAtShift > 1) {
        g_tCurrentSale.nCurrentAtShift = 1;
        reopenShownLevel();
    }
    const int position = saleLineToChange();
    if (position == 0)
        return true;
    tSaleItem& line = g_tCurrentSale.line(position);
    if (line.file != tLineKind::PLU)
        return true;
    if (belongsToSetMenu(line)) {
        alertText(21);
        return true;
    }
    const tPLU* plu = pluOf(line);
    if (!plu) {
        alertText(11);
        return true;
    }
    // The line's own price level comes before the sale's, so a line sold at another level keeps to
    // it.
    const int level = line.priceLevel.value_or(g_tCurrentSale.nPriceLevel);
    const int shift = nextShift(*plu, level, line.priceShift.value_or(1), backwards);
    // A shift can be available without a price, through its quantity and zero-price permission;
    // the price is then 0. For a negative product, 2.50 becomes -2.50.
    double price = plu->price(level, shift).value_or(0);
    if (plu->Negative)
        price = -price;
    line.priceShift = shift;
    line.unitPrice = price;
    line.netPrice = price;
    // Percentage discounts are worked out again from the new price.
    recountSale();
    // Looked up again by position, so the journal entry does not rest on the reference taken
    // before the recount. A net price of 2.50 at quantity 3 is entered as 7.50.
    const tSaleItem& now = g_tCurrentSale.line(position);
    journal::addEntry(now.name, "TOGGLE", lib::Value(now.qty), lib::Value(now.netPrice.value_or(0) * now.qty));
    up::refresh(true);
    return true;
}

// Corrects the selected line: a deferred course of the reopened check is marked as used and
// offered again, while a line of the current sale is removed and, if it was a choice, offered
// again. Passing force skips the test that the button is shown, but not the other checks.
bool lineCorrectButtonTouch(const dev::TouchEvent& event, bool force)
{
    if (buttonChecks({ .sale = true }, "lineCorrectButtonTouch"))
        return true;
    if (!force && !Globals.showLineCorrectButton)
        return true;
    if (!releasedPress(event))
        return true;
    lib::ScopedTrace trace("lineCorrectButtonTouch", kTag, lib::Value(force));
    const Selection sel = selection();
    if (sel.kind == Selection::Kind::Reopened) {
        tSaleItem& line = g_tOldCheckItems.line(sel.position);
        if (line.file != tLineKind::Defer) {
            alertText(20);
            return true;
        }
        // The changed kind stops a second press from taking up the same course: it would meet the
        // alert above.
        line.file = tLineKind::UsedDefer;
        line.name += language::get(31);
        journal::addEntry(line.name, lineKindWord(tLineKind::UsedDefer), lib::Value(0), lib::Value(0));
        // A copy, so that the course can still be offered after the refresh without relying on the
        // stored line.
        const tSaleItem used = line;
        up::refresh(true);
        // The till now counts the course as served, so it is sold at the end of the sale.
        offerCourseAgain(used, g_tCurrentSale.nNumOfLines + 1, CourseRows::Fixed);
        dlgs::orderDialogs();
        return true;
    }
    if (sel.kind == Selection::Kind::Sale) {
        // Copied before the removal, because the details of the removed line decide what is
        // offered and on what terms.
        const tSaleItem removed = g_tCurrentSale.line(sel.position);
        removeSaleLine(sel.position);
        // The set-menu test comes first, so a course is offered by its menu even if it also
        // carries a list number. Both offers reuse the old position, so the replacement lands
        // where the removed line stood.
        if (removed.fromSetMenu)
            offerCourseAgain(removed, sel.position, CourseRows::UiTexts);
        else if (removed.listnumber && removed.isCondiment())
            offerListChoiceAgain(removed, sel.position);
        up::refresh(true);
        dlgs::orderDialogs();
    }
    return true;
}

bool atShiftButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks(kAllScopes, "atShiftButtonTouch"))
        return true;
    if (!releasedPress(event))
        return true;
    // The shift to set is carried by the button as its tag, so one handler can serve several
    // buttons.
    auto* button = buttonOf(event);
    const std::optional<int> tag = button ? button->tag : std::nullopt;
    if (!tag) {
        lib::print("atShiftButtonTouch: the button carries no shift");
        return true;
    }
    doSetAtShift(*tag);
    return true;
}

// Returns early when shift 1 is already in force, which spares showing the page again.
void resetAtShift()
{
    if (g_tCurrentSale.nCurrentAtShift == 1)
        return;
    g_tCurrentSale.nCurrentAtShift = 1;
    reopenShownLevel();
}

void doSetAtShift(std::optional<int> shift)
{
    if (buttonChecks(kAllScopes, "doSetAtShift"))
        return;
    lib::ScopedTrace trace("doSetAtShift", kTag, lib::Value(shift.value_or(0)));
    auto& sale = g_tCurrentSale;
    bool noFourth = false;
    int s = shift.value_or(0);
    // Choosing the shift already in force switches back to 1, as an absent or zero shift does.
    if (s != 0 && s != sale.nCurrentAtShift) {
        // Above price level 3, and without the setting that falls back to price 1, shift 4 cannot
        // be used. Level 4 with shift 4 therefore ends at shift 1, with an alert.
        if (sale.nPriceLevel > 3 && !Globals.usePrice1WhenNoPrice && s == 4) {
            s = 1;
            noFourth = true;
        }
        sale.nCurrentAtShift = s;
    } else {
        sale.nCurrentAtShift = 1;
    }
    reopenShownLevel();
    // Raised last, after the page has been shown again with the shift that took effect.
    if (noFourth)
        alertText(426);
}

void sendPendingPayments()
{
    lib::ScopedTrace trace("sendPendingPayments", kTag);
    // The exchange is marked as running before the delay starts, so the 20 milliseconds until
    // sending are covered as well.
    SetCommState({ .inComms = true });
    dlgs::ShowMessage(language::get(16), language::get(386), true);
    // The progress message is drawn before the first message leaves.
    dev::loop().setTimeout(20, [] {
        comms::sendPendingEftPayments([] {
            // The running state is cleared first, then the banner's button is brought up to date
            // with what is still pending.
            SetCommState({ .inComms = false });
            up::addPendingSalesButton();
        });
    });
}

bool activatePendingButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks(kAllScopes, "activatePendingButtonTouch"))
        return true;
    // The banner's button shows no press; a cancelled touch lets it go without sending.
    if (event.phase == dev::TouchPhase::Began) {
        focusTouch(event, true);
        return true;
    }
    // Phases in between, such as a movement, leave the focus where it is.
    if (event.phase != dev::TouchPhase::Ended && event.phase != dev::TouchPhase::Cancelled)
        return true;
    // The focus is given back for a cancelled touch as well as an ended one, before anything can
    // return early; otherwise later touches would keep going to this button.
    focusTouch(event, false);
    if (event.phase == dev::TouchPhase::Cancelled)
        return true;
    lib::ScopedTrace trace("activatePendingButtonTouch", kTag);
    // A second exchange is not started on top of a running one. The press is used up and the clerk
    // can press again later.
    if (AreWeInComms()) {
        lib::print("activatePendingButtonTouch: an exchange runs");
        return true;
    }
    sendPendingPayments();
    return true;
}

} // namespace MA
