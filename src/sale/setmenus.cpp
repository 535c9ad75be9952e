/*
 * Turns a list PLU or a set menu into questions for the clerk, and the answers into sale lines. A
 * set menu is walked by a coroutine that stops at each course it can offer; SellPLUFromSetMenu
 * adds the line and wakes the walk once no dialog is in the way. Choosers go through one dialog
 * queue and carry their context in the dialog's arguments, so the callbacks need no state of their
 * own. Row IDs are a contract between the code that builds a list and the code that sells from it:
 * change both together. The allergen prompt can hold back a sale step until it is confirmed.
 */
#include "sale/setmenus.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/salechanges.h"
#include "core/settings/globaldata.h"
#include "core/settings/globalsettings.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "dlgs/saledialogs.h"
#include "sale/finalise.h"

#include <variant>

// Keeps its reference after a walk has run out, so test setMenuWalkIsWaiting() rather than the
// pointer alone.
ThreadRef g_SetMenuThread;

namespace {

constexpr const char* kTag = "SETMENUS";

lib::Value option(const std::string& text, int id)
{
    return lib::Value::record({ { "text", text }, { "ID", id } });
}

// Moves the walk on only when no dialog is open, so the next course does not appear over a
// question the last product raised. The dialogs are ordered after the resume because the walk may
// have opened one.
void resumeWalkWhenIdle()
{
    if (Globals.dialogStack.empty() && !Globals.bShowingGetList && setMenuWalkIsWaiting()) {
        resumeSetMenuWalk();
        dlgs::orderDialogs(true);
    }
}

// The options of a list course: the two special rows unless barred, then the products.
std::vector<lib::Value> courseOptions(const tSetMenuItem& course, const tListPLU& list)
{
    // IDs count the special rows actually shown, then the products by their place in the list.
    // With both special rows, product 1 has ID 3; with one barred it has ID 2, with both barred ID
    // 1. A product without a name is left out but keeps its number, so later IDs still point at
    // the right product. SellPLUFromSetMenu undoes this numbering.
    std::vector<lib::Value> options;
    int special = 0;
    if (!course.noDefer.value_or(false)) {
        options.push_back(option(language::get(25), ++special));
    }
    if (!course.noSubst.value_or(false)) {
        options.push_back(option(language::get(26), ++special));
    }
    const int shift = static_cast<int>(list.repeatOptions.priceShift);
    for (std::size_t j = 1; j <= list.products.size(); ++j) {
        const long long plu = list.products[j - 1].number;
        if (auto name = PluNameAtPriceName(plu, shift))
            options.push_back(option(*name, static_cast<int>(j) + special));
    }
    return options;
}

// The first resume delivers the set menu's number; the values of later resumes are not read. A
// course of another type, or one whose product or list is not found, is passed over without
// waiting.
dev::CoBody walk(ThreadRef::element_type::Context& ctx)
{
    const int n = static_cast<int>(ctx.value().asNumber());
    const tSetMenu* found = findSetMenu(n);
    if (!found)
        co_return;
    // The walk outlives syncs that replace the tables, so it keeps its own copy.
    const tSetMenu menu = *found;
    for (std::size_t idx = 0; idx < menu.items.size(); ++idx) {
        const tSetMenuItem& course = menu.items[idx];
        const int i = static_cast<int>(idx) + 1;
        if (course.itemType == "PLU" && findPLU(course.number)) {
            // Sold from a timer, so that the walk has yielded by the time SellPLUFromSetMenu tries
            // to resume it; a direct call would find it still running and the walk would then wait
            // with nobody to wake it. The choice 3 lies past the defer and substitute values
            // whatever the course bars, so the product itself is sold.
            dev::loop().setTimeout(10, [n, i] { SellPLUFromSetMenu(3, n, i); });
            co_await ctx.yield();
        } else if (course.itemType == "LISTPLU" && findListPLU(course.number)) {
            const tListPLU list = *findListPLU(course.number);
            std::vector<lib::Value> options = courseOptions(course, list);
            // Yielding here would wait for an answer that no dialog can give.
            if (options.empty())
                continue;
            saledlg::ListDialog dialog;
            dialog.title = menu.name;
            dialog.options = std::move(options);
            // The list's own rules are kept except for repetition, because a course takes one
            // answer and the walk then moves on.
            dialog.rules = list.repeatOptions;
            dialog.rules.stayTilEsc = false;
            dialog.rules.minRepeat = 0;
            dialog.rules.maxRepeat = 0;
            dialog.details.Arg1 = n;
            dialog.details.Arg2 = i;
            dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value&) {
                SellPLUFromSetMenu(r, static_cast<int>(a1.asNumber()), static_cast<int>(a2.asNumber()));
            };
            saledlg::queueBack(dialog);
            // A list at course 1 is only queued here. At a later position the queue is also told
            // to show its next dialog, which is the front one and not necessarily this course.
            if (i > 1)
                saledlg::showNextQueued();
            co_await ctx.yield();
        }
    }
}

} // namespace

bool CheckGlobalClerkFlagCompulsion(const std::string& settingName, int clerkNumber, const std::string& compulsion)
{
    const tSettingRow* row = nullptr;
    for (const auto& r : settingsTable()) {
        if (settingName == r.fieldName) {
            row = &r;
            break;
        }
    }
    if (!row)
        return false;
    const SettingValue value = Globals.settingValue(*row);
    double v = 0;
    // A setting may be held as a number or as text; text that is no number reads as 0 and so
    // compels nothing.
    if (const double* d = std::get_if<double>(&value))
        v = *d;
    else if (const std::string* s = std::get_if<std::string>(&value))
        v = std::atof(s->c_str());
    // Tested before the clerk is looked up, so it holds with clerk number 0 too.
    if (v == 2)
        return true;
    if (v != 1 || clerkNumber == 0)
        return false;
    const tClerk* clerk = findClerk(clerkNumber);
    if (!clerk)
        return false;
    // The name must match one of the flags below exactly; an unknown name counts as not
    // compulsory.
    const tClerkCompulsionFlags flags = clerk->compulsions();
    if (compulsion == "orderNumber")
        return flags.orderNumber;
    if (compulsion == "covers")
        return flags.covers;
    if (compulsion == "checkNumber")
        return flags.checkNumber;
    if (compulsion == "promptForCustomer")
        return flags.promptForCustomer;
    if (compulsion == "promptForEatInTakeOut")
        return flags.promptForEatInTakeOut;
    if (compulsion == "customer")
        return flags.customer;
    return false;
}

void requestListPLU(const tAddToSaleArgs& request, int shift)
{
    lib::ScopedTrace trace("requestListPLU", kTag);
    const int number = request.thingToAdd.isNumber() ? static_cast<int>(request.thingToAdd.asNumber()) : 0;
    const tListPLU* list = findListPLU(number);
    if (!list) {
        salechanges::announce(tSaleChangeKind::Info);
        return;
    }
    // The list's own price shift wins when it is above 1; otherwise the caller's applies. The same
    // value names the rows and goes into the context, so the line is sold at the shift the clerk
    // saw.
    const int listShift = list->repeatOptions.priceShift > 1 ? static_cast<int>(list->repeatOptions.priceShift) : shift;
    std::vector<lib::Value> options;
    // The ID is the product's place in the list, not its row on screen. If the second of three
    // products is missing, the rows carry IDs 1 and 3, and SellPLUFromList can index the list
    // directly.
    for (std::size_t j = 1; j <= list->products.size(); ++j) {
        const long long plu = list->products[j - 1].number;
        if (!findPLU(plu))
            continue;
        if (auto name = PluNameAtPriceName(plu, listShift))
            options.push_back(option(*name, static_cast<int>(j)));
    }
    if (options.empty()) {
        return;
    }
    tRepeatOptions rules = list->repeatOptions;
    if (request.WindowsTillEscape.value_or(false))
        rules.stayTilEsc = true;

    // Everything the sale needs after the answer travels in this record; thingToAdd holds the
    // list's number until a product is picked. A forced zero price replaces the price the request
    // brought.
    tAddToSaleArgs context;
    context.thingToAdd = number;
    context.condiment = request.condiment;
    context.priceOveride = list->repeatOptions.forceZeroPrice ? std::optional<double>(0.0) : request.priceOveride;
    context.insertPosition = request.insertPosition;
    context.priceLevel = static_cast<int>(list->repeatOptions.priceLevel);
    context.priceShift = listShift;
    context.qty = request.qty;

    saledlg::ListDialog dialog;
    dialog.title = list->name;
    dialog.options = std::move(options);
    dialog.rules = rules;
    dialog.details.Arg1 = context.toValue();
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value&, const lib::Value&) {
        SellPLUFromList(r, a1);
    };
    // Goes ahead of choosers already waiting, such as later courses of a set menu. Only a request
    // that leaves condiment unset shows it now; one that sets it, even to false, leaves it in the
    // queue.
    saledlg::queueFront(dialog);
    if (!request.condiment.has_value())
        saledlg::showNextQueued();
}

// Answer 0, or one that is no number, adds a placeholder line that remembers the list. A number
// beyond the list adds nothing, which matters because the list is looked up again here and may
// have changed since it was shown.
void SellPLUFromList(const lib::Value& choice, const lib::Value& pickContext)
{
    lib::ScopedTrace trace("SellPLUFromList", kTag, choice);
    const tAddToSaleArgs context = tAddToSaleArgs::fromValue(pickContext);
    const int listNumber = context.thingToAdd.isNumber() ? static_cast<int>(context.thingToAdd.asNumber()) : 0;
    const int pick = choice.isNumber() ? static_cast<int>(choice.asNumber()) : 0;
    if (pick == 0) {
        tAddToSaleArgs placeholder;
        placeholder.szType = tLineKind::ListPlaceholder;
        placeholder.listnumber = listNumber;
        placeholder.priceOveride = context.priceOveride;
        placeholder.condiment = context.condiment;
        placeholder.insertPosition = context.insertPosition;
        AddToSale(placeholder);
    } else if (const tListPLU* list = findListPLU(listNumber); list && pick >= 1 && pick <= static_cast<int>(list->products.size())) {
        // Starts from the whole context, so price, level, shift, quantity and insert position
        // carry over; only the list's number gives way to the product's.
        tAddToSaleArgs sell = context;
        sell.thingToAdd = static_cast<double>(list->products[static_cast<std::size_t>(pick - 1)].number);
        sell.szType = tLineKind::PLU;
        sell.listnumber = listNumber;
        AddToSale(sell);
    }
}

// The pointer leads into the set-menu table, which a sync can replace, so do not keep it; callers
// that go on working take a copy.
const tSetMenuItem* findSetMenuCourse(int setMenu, int course)
{
    const tSetMenu* menu = findSetMenu(setMenu);
    if (!menu || course < 1 || course > static_cast<int>(menu->items.size()))
        return nullptr;
    return &menu->items[static_cast<std::size_t>(course - 1)];
}

// Brings the answer back to a fixed numbering, in which 1 is defer, 2 substitute and 3 the first
// product, by adding one for each barred special row. With defer barred, the first product arrives
// as 2 and becomes 3; with both barred it arrives as 1 and becomes 3. An answer of 0 means defer,
// or no line at all where deferring is barred.
void SellPLUFromSetMenu(const lib::Value& choiceValue, int setMenu, int courseNumber, std::optional<int> position)
{
    lib::ScopedTrace trace("SellPLUFromSetMenu", kTag, choiceValue);
    const tSetMenuItem* found = findSetMenuCourse(setMenu, courseNumber);
    if (!found) {
        lib::print("SellPLUFromSetMenu: set menu", setMenu, "has no course", courseNumber);
        return;
    }
    const tSetMenuItem course = *found;
    int choice = choiceValue.isNumber() ? static_cast<int>(choiceValue.asNumber()) : 0;
    const bool noDefer = course.noDefer.value_or(false);
    const bool noSubst = course.noSubst.value_or(false);

    tAddToSaleArgs line;
    line.fromSetMenu = setMenu;
    line.insertPosition = position;
    bool sell = true;
    if (choice == 0 && noDefer) {
        sell = false;
    } else {
        if (choice == 0)
            choice = 1;
        if (noDefer)
            ++choice;
        if (choice == 1) {
            line.szType = tLineKind::Defer;
            line.setMenuItemNumber = courseNumber;
            line.condiment = false;
        } else {
            // Must follow the defer test: where only substitution is barred, answer 1 is still
            // defer and must not be shifted.
            if (noSubst)
                ++choice;
            if (choice == 2) {
                line.szType = tLineKind::Substitute;
                line.setMenuItemNumber = courseNumber;
                line.condiment = false;
            } else {
                line.szType = tLineKind::PLU;
                if (course.itemType == "PLU") {
                    line.thingToAdd = static_cast<double>(course.number);
                    const tPLU* plu = findPLU(course.number);
                    line.condiment = plu ? plu->Condiment : false;
                } else {
                    const tListPLU* list = findListPLU(course.number);
                    // Takes off the two special numbers, so 3 gives product 1, the place
                    // courseOptions numbered it by.
                    const int j = choice - 2;
                    if (!list || j < 1 || j > static_cast<int>(list->products.size())) {
                        sell = false;
                    } else {
                        const long long plu = list->products[static_cast<std::size_t>(j - 1)].number;
                        line.thingToAdd = static_cast<double>(plu);
                        const tPLU* p = findPLU(plu);
                        line.condiment = p ? p->Condiment : false;
                        line.listnumber = static_cast<int>(course.number);
                        line.priceShift = static_cast<int>(list->repeatOptions.priceShift);
                        line.priceLevel = static_cast<int>(list->repeatOptions.priceLevel);
                    }
                }
            }
        }
    }
    if (sell)
        AddToSale(line);
    // Runs even when no line was added, so a dismissed course does not stop the walk.
    resumeWalkWhenIdle();
}

void startSetMenuWalk(int setMenu)
{
    lib::ScopedTrace trace("startSetMenuWalk", kTag, lib::Value(setMenu));
    // An earlier walk that still waits is abandoned; its queued course lists stay and
    // still sell into their own set menu.
    g_SetMenuThread = ThreadRef::element_type::create(walk);
    // Runs the walk up to its first waiting course before returning.
    g_SetMenuThread->resume(lib::Value(setMenu));
}

bool setMenuWalkIsWaiting()
{
    return g_SetMenuThread && g_SetMenuThread->status() == dev::CoStatus::Suspended;
}

void resumeSetMenuWalk()
{
    if (!setMenuWalkIsWaiting())
        return;
    // Held here: a course it reaches may start a new walk that replaces the global.
    ThreadRef walker = g_SetMenuThread;
    walker->resume(lib::Value());
}

void showAllergenPrompt(const tAllergens& allergens, const lib::Value& argument, const std::string& mode)
{
    saledlg::ListDialog dialog;
    for (int n = 1; n <= 32; ++n) {
        if (!allergens.contains(n))
            continue;
        // Allergen names are consecutive texts: allergen 1 uses text 330 and allergen 32 text 361.
        // The image list may be shorter, in which case the row goes without an image.
        lib::Value o = option(language::get(329 + n), n);
        if (n <= static_cast<int>(Globals.allergenImage.size()))
            o.set("image", Globals.allergenImage[static_cast<std::size_t>(n - 1)]);
        dialog.options.push_back(o);
    }
    dialog.title = language::get(365);
    // Shown even for a single allergen, before a send or a payment too: the clerk confirms
    // what the customer was told, and a list of one answered unseen would skip that.
    dialog.rules.showSingleItem = true;
    dialog.defaultChoice = 1;
    dialog.details.Arg1 = argument;
    dialog.details.Arg2 = mode;
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value&) {
        HandleAllergenPrompt(r, a1, a2.isString() ? a2.asString() : std::string());
    };
    saledlg::showList(dialog);
}

// Any number but 0 confirms; which allergen was picked makes no difference. Cancelling a send or a
// payment simply leaves it undone, while cancelling an added product takes it back.
void HandleAllergenPrompt(const lib::Value& choice, const lib::Value& argument, const std::string& mode)
{
    lib::ScopedTrace trace("HandleAllergenPrompt", kTag, lib::Value(mode));
    const bool cancelled = !choice.isNumber() || choice.asNumber() == 0;
    if (cancelled) {
        if (mode == "add") {
            // Questions still queued belong to the product being taken back, so they go before its
            // line does.
            saledlg::discardQueue();
            dlgs::killDialogs();
            // The line just added is the one selected: a condiment product goes alone and
            // leaves the product it was added to.
            const int selected = Globals.nSelectedItem - g_tOldCheckItems.nNumOfLines;
            if (selected >= 1 && selected <= g_tCurrentSale.nNumOfLines) {
                removeSaleLine(selected);
                up::refresh();
            }
        }
        return;
    }
    if (mode == "send") {
        up::DoTableSendFromButton();
    } else if (mode == "finalise") {
        // In this mode the argument is the finalise key's number. A key that needs a tendered
        // amount asks for it first and finalises from the answer.
        const int key = static_cast<int>(argument.asNumber());
        if (finaliseKeyPromptsForTender(key)) {
            saledlg::NumberDialog dialog;
            dialog.title = language::get(7);
            dialog.allowedNil = true;
            dialog.details.Arg1 = false;
            dialog.details.Arg2 = key;
            dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value&) {
                finaliseSale(r, a1.truthy(), static_cast<int>(a2.asNumber()));
            };
            saledlg::showNumber(dialog);
        } else {
            finaliseSale(lib::Value(), false, key, true);
        }
    } else if (!saledlg::showNextQueued() && setMenuWalkIsWaiting()) {
        // The waiting questions come first; the walk moves on only when the queue had none to
        // show.
        resumeSetMenuWalk();
        dlgs::orderDialogs(true);
    }
}
