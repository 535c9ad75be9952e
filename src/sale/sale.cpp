/*
 * Turns requests to add something into lines of the running sale, and corrects or recounts those
 * lines. AddToSale is the way in: after its checks and start-of-sale questions it picks a function
 * by line kind, which builds the line, inserts it, recounts the sale and ends in finishLine. Where
 * an answer is needed first, the request is kept with the question and goes through AddToSale
 * again from the top. Positions count from 1 within g_tCurrentSale, while Globals.nSelectedItem
 * counts the reopened check's lines ahead of them. resetSale also installs the hooks that the list
 * dialogs call when their chain ends.
 */
#include "sale/sale.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/money.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/xml/xmlSimple.h"
#include "dlgs/dialogs.h"
#include "dlgs/saledialogs.h"
#include "sale/clerks.h"
#include "sale/discounts.h"
#include "sale/setmenus.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTag = "SALE";

std::optional<double> optNumber(const lib::Value& v)
{
    if (v.isNumber())
        return v.asNumber();
    return std::nullopt;
}

// A fraction is cut towards zero, so 2.9 gives 2; a value of another type counts as absent.
std::optional<int> optInt(const lib::Value& v)
{
    if (v.isNumber())
        return static_cast<int>(v.asNumber());
    return std::nullopt;
}

std::optional<bool> optBool(const lib::Value& v)
{
    if (v.isBool())
        return v.asBool();
    return std::nullopt;
}

// An absent value writes no entry at all, so the reader can tell "not given" from a given 0 or
// false.
template <typename T>
void putOpt(lib::Value& r, const char* name, const std::optional<T>& v)
{
    if (v)
        r.set(name, *v);
}

// Text is read as far as its leading digits go: "12a" gives 12, while "abc" or a number too large
// for int throws and gives 0. The message and category functions refuse 0, because their indexes
// start at 1.
int thingAsInt(const lib::Value& thing)
{
    if (thing.isNumber())
        return static_cast<int>(thing.asNumber());
    if (thing.isString()) {
        try {
            return std::stoi(thing.asString());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// The sale line selected, counted among the sale's own lines; 0 for none, negative for a
// line of the reopened check.
int selectedSaleLine()
{
    if (Globals.nSelectedItem <= 0)
        return 0;
    const int pos = Globals.nSelectedItem - g_tOldCheckItems.nNumOfLines;
    return pos <= 0 ? -1 : pos;
}

int clampPosition(int position, int lineCountAfterInsert)
{
    // The count already includes the new line: with 3 lines it is 4, so position 9 becomes 4 and 0
    // becomes 1. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    return std::clamp(position, 1, std::max(1, lineCountAfterInsert));
}

// The position must already lie between 1 and the line count plus 1, the latter appending; callers
// clamp it first. Only the line count is brought up to date here, so recountSale has to follow
// before the totals are read.
void insertLine(int position, tSaleItem item)
{
    auto& items = g_tCurrentSale.tItems;
    items.insert(items.begin() + (position - 1), std::move(item));
    g_tCurrentSale.nNumOfLines = static_cast<int>(items.size());
}

// A request with its level, shift and quantity settled. The args inside keep what the caller sent,
// so an absent value is still absent there.
struct Normalised {
    tAddToSaleArgs args;
    int level = 1;
    int shift = 1;
    double qty = 1;
};

Normalised normalise(const tAddToSaleArgs& in)
{
    Normalised n { in };
    n.level = in.priceLevel.value_or(g_tCurrentSale.nPriceLevel);
    // A level of 0 means the same as none: the sale's current level applies. Shift 0 likewise
    // becomes 1 below.
    if (n.level == 0)
        n.level = g_tCurrentSale.nPriceLevel;
    n.shift = in.priceShift.value_or(1);
    if (n.shift == 0)
        n.shift = 1;
    n.qty = in.qty.value_or(1);
    return n;
}

// ---- the start-of-sale questions ----

void askNumberAtStart(const tAddToSaleArgs& request, int titleId, std::optional<double> tCurrentSale::*field)
{
    // The request is captured by value because the question is answered after this function has
    // returned.
    Globals.AddToSaleCallBack = [request, field](const lib::Value& answer) {
        // The slot is emptied before anything else, as the AddToSale below may ask the next
        // question and fill it again; emptying it afterwards would lose that question's callback.
        Globals.AddToSaleCallBack = nullptr;
        // A cancelled question puts nothing into the sale and adds no line; the question
        // comes again with the next line.
        if (answer.isNumber() && answer.asNumber() < 0)
            return;
        // An answer that is no number is stored as 0. That still fills the optional, so the same
        // question is not asked again for this sale.
        g_tCurrentSale.*field = answer.isNumber() ? answer.asNumber() : 0.0;
        AddToSale(request);
    };
    saledlg::NumberDialog dialog;
    dialog.title = language::get(titleId);
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
        // The callback is copied out before the call, because it clears the slot it came from
        // while it is still running.
        if (auto cb = Globals.AddToSaleCallBack)
            cb(r);
    };
    saledlg::showNumber(dialog);
}

void askEatInTakeOut(const tAddToSaleArgs& request)
{
    Globals.AddToSaleCallBack = [request](const lib::Value& answer) {
        Globals.AddToSaleCallBack = nullptr;
        const int key = answer.isNumber() ? static_cast<int>(answer.asNumber()) : 0;
        g_tCurrentSale.eita = key;
        if (key != 0) {
            auto it = Globals.StatusKeys.find(key);
            if (it != Globals.StatusKeys.end()) {
                const double level = it->second.value;
                // Only levels 1 to 9 switch the sale's price level. The switch comes before the
                // request is sent again, so the waiting line is already added after it.
                if (level >= 1 && level <= 9)
                    ChangePriceLevel(static_cast<int>(level), false);
            }
        }
        AddToSale(request);
    };
    returnDetails details;
    details.functionToCall = [](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
        if (auto cb = Globals.AddToSaleCallBack)
            cb(r);
    };
    saledlg::showEatInTakeOut(details, language::get(414));
}

// True when a question was asked (the request then waits for its answer).
bool askStartOfSaleQuestions(const tAddToSaleArgs& request)
{
    // Only an empty sale is questioned. One question is asked per pass: its answer sends the
    // request through AddToSale again, which then reaches the next open question.
    if (g_tCurrentSale.nNumOfLines != 0)
        return false;
    const int clerk = Globals.nCurrentClerk;
    if (!g_tCurrentSale.orderNumber && CheckGlobalClerkFlagCompulsion("nOrdernumberAtStart", clerk, "orderNumber")) {
        askNumberAtStart(request, 415, &tCurrentSale::orderNumber);
        return true;
    }
    // A reopened check can still be asked for an order number, but not for covers or eat-in.
    if (g_tOldCheckItems.nNumOfLines != 0)
        return false;
    if (!g_tCurrentSale.covers && CheckGlobalClerkFlagCompulsion("nCoverPromptAtStart", clerk, "covers")) {
        askNumberAtStart(request, 292, &tCurrentSale::covers);
        return true;
    }
    if (!g_tCurrentSale.eita && CheckGlobalClerkFlagCompulsion("nEatinTakeawayAtStart", clerk, "promptForEatInTakeOut")) {
        askEatInTakeOut(request);
        return true;
    }
    return false;
}

// ---- the finish after a line was added ----

void finishLine(std::optional<int> position, bool updateInfo, bool fromSetMenu)
{
    // addPLU passes false when the product brings lists along.
    if (updateInfo)
        salechanges::announce(tSaleChangeKind::Info);
    // No position means the line was appended. LineAdded is announced before the selection moves,
    // whereas for an inserted line the selection is set first and the lines are announced as a
    // whole.
    if (!position) {
        salechanges::announce(tSaleChangeKind::LineAdded);
        Globals.nSelectedItem = g_tCurrentSale.nNumOfLines + g_tOldCheckItems.nNumOfLines;
    } else {
        // With 4 reopened lines, an insert at position 2 selects item 6.
        Globals.nSelectedItem = *position + g_tOldCheckItems.nNumOfLines;
        salechanges::announce(tSaleChangeKind::Lines);
        dlgs::orderDialogs();
    }
    saledlg::showNextQueued();
    // A waiting set-menu walk goes on only when no dialog or list is open and the line did not
    // itself come from a set menu. The test follows showNextQueued, since that may have just
    // opened a dialog.
    if (!fromSetMenu && Globals.dialogStack.empty() && !Globals.bShowingGetList && setMenuWalkIsWaiting()) {
        resumeSetMenuWalk();
        dlgs::orderDialogs(true);
    }
}

// ---- kind "PLU" ----


std::optional<double> priceFromPLU(const tPLU& plu, int level, int shift, bool fromSetMenu)
{
    // Within a set menu a product costs nothing extra unless it is a premium item, which takes
    // Price3 of the level. A missing level gives no value, which addPLU reads as 0.
    if (fromSetMenu) {
        if (!plu.SMPremiumItem)
            return 0.0;
        auto it = plu.PriceLevels.find(level);
        return it == plu.PriceLevels.end() ? std::nullopt : it->second.Price3;
    }
    auto it = plu.PriceLevels.find(level);
    // A level that exists but has no price for the shift gives 0. The fallback to level 1 below is
    // only for a level that is missing altogether.
    if (it != plu.PriceLevels.end())
        return it->second.atShift(shift).value_or(0.0);
    if (Globals.usePrice1WhenNoPrice) {
        auto one = plu.PriceLevels.find(1);
        if (one != plu.PriceLevels.end())
            return one->second.atShift(shift);
    }
    return 0.0;
}

// The request travels as the dialog's Arg1 and comes back through SellPLUAtPrice, so the price
// answer runs every check of AddToSale again. It goes to the front of the queue, ahead of dialogs
// already waiting.
void queuePriceDialog(const tAddToSaleArgs& request)
{
    saledlg::NumberDialog dialog;
    dialog.title = language::get(2);
    tAddToSaleArgs copy = request;
    copy.szType = tLineKind::PLU;
    dialog.details.Arg1 = copy.toValue();
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value&, const lib::Value&) {
        SellPLUAtPrice(r, tAddToSaleArgs::fromValue(a1));
    };
    saledlg::queueFront(dialog);
    saledlg::showNextQueued();
}

// Each refusal and each question returns before insertLine, so a product that cannot be sold yet
// leaves the sale's lines as they were. Keep new checks above that call.
void addPLU(Normalised n)
{
    tAddToSaleArgs& a = n.args;
    const int pluNumber = thingAsInt(a.thingToAdd);
    const tPLU* found = findPLU(pluNumber);
    if (!found) {
        saledlg::discardQueue();
        lib::showAlert({ .title = std::nullopt, .msg = language::get(11), .buttons = std::nullopt, .handler = {} });
        return;
    }
    // The record is copied: a dialog opened below may outlive a sync that replaces the table.
    const tPLU plu = *found;

    // From protocol 2.8 on, a shift above 1 needs a quantity of its own; without one, or with 0,
    // the product is dropped without a message.
    if (n.shift > 1 && Globals.nProtocolInUse >= 2.8) {
        const auto q = qtyForShift(plu, n.shift);
        if (!q || *q == 0)
            return;
    }

    if (auto stock = g_tOutOfStockProducts.find(pluNumber); stock != g_tOutOfStockProducts.end()) {
        if (stock->second.error && !a.skipOutOfStockError) {
            // The mark makes the second pass skip this alert, which would otherwise come up again.
            // The inhibit test below still applies on that pass.
            tAddToSaleArgs marked = a;
            marked.skipOutOfStockError = true;
            lib::showAlert({ .title = std::nullopt,
                             .msg = language::get(322),
                             .buttons = std::nullopt,
                             .handler = [marked](const tAlertEvent&) { AddToSale(marked); } });
            return;
        }
        if (stock->second.inhibit && !Globals.ingoreInhibitOnSale) {
            saledlg::discardQueue();
            return;
        }
    }

    std::optional<int> position = a.insertPosition;
    // A condiment without a given position belongs to the selected line, so it needs a selection
    // among this sale's own lines. A line of the reopened check is refused, as nothing can be
    // inserted there.
    if (plu.Condiment && !a.insertPosition) {
        const int selected = selectedSaleLine();
        auto refuse = [](int textId) {
            lib::showAlert({ .title = std::nullopt, .msg = language::get(textId), .buttons = std::nullopt, .handler = {} });
        };
        if (selected == 0) {
            refuse(285);
            return;
        }
        if (selected < 0) {
            refuse(20);
            return;
        }
        int parent = selected;
        while (parent >= 1) {
            const tLineKind kind = g_tCurrentSale.line(parent).file;
            if (kind == tLineKind::PLU || kind == tLineKind::ListPlaceholder)
                break;
            --parent;
        }
        if (parent < 1) {
            refuse(285);
            return;
        }
        a.condiment = true;
        position = parent + 1;
    }

    const bool fromSetMenu = a.fromSetMenu.has_value();
    double price = priceFromPLU(plu, n.level, n.shift, fromSetMenu).value_or(0.0);
    if (a.priceOveride)
        price = *a.priceOveride;

    // Zero prices outside a set menu: a product that does not allow them asks for a price if it
    // may be overridden, and is refused otherwise. A zero override that comes with a list number
    // passes.
    if (!fromSetMenu && price == 0) {
        const bool zeroFromListOverride = a.priceOveride.has_value() && a.listnumber.has_value();
        if (!plu.AllowZero && !zeroFromListOverride) {
            if (plu.AllowOveride) {
                queuePriceDialog(a);
            } else {
                saledlg::discardQueue();
                lib::showAlert({ .title = std::nullopt, .msg = language::get(12), .buttons = std::nullopt, .handler = {} });
            }
            return;
        }
        // Zero is allowed here but a price may be typed, so it is asked for once. The answer
        // returns as priceOveride, which keeps this test from asking again, even for a typed 0.
        if (plu.AllowOveride && !a.priceOveride && !a.listnumber) {
            queuePriceDialog(a);
            return;
        }
    }

    std::optional<double> netPrice = a.netPrice;
    // The sign turns after the zero rules and the price dialog, which work with the positive
    // price: 2.50 becomes -2.50. The net price has to turn with it.
    if (plu.Negative) {
        price = -price;
        if (netPrice)
            netPrice = -*netPrice;
    }

    const int newCount = g_tCurrentSale.nNumOfLines + 1;
    const int at = position ? clampPosition(*position, newCount) : newCount;
    // The clamped value is written back so that the attached lists and the final selection follow
    // where the line really went.
    if (position)
        position = at;

    tSaleItem line;
    line.name = plu.Name;
    line.number = pluNumber;
    line.unitPrice = price;
    line.netPrice = netPrice.value_or(price);
    line.qty = n.qty;
    line.priceShift = n.shift;
    line.file = tLineKind::PLU;
    line.condiment = a.condiment;
    line.priceLevel = n.level;
    line.listnumber = a.listnumber;
    line.fromSetMenu = a.fromSetMenu;
    line.setMenuItemNumber = a.setMenuItemNumber;
    line.seat = g_tCurrentSale.nCurrentSeat;
    line.allergens = plu.allergens;
    // This must come before the lists below: they go through AddToSale too, and an empty sale
    // would put the start-of-sale questions to them.
    insertLine(at, line);

    const std::string journalText = PluNameAtPriceName(pluNumber, n.shift, n.level).value_or(plu.Name);
    journal::addEntry(journalText, lineKindWord(tLineKind::PLU), lib::Value(n.qty), lib::Value(price * n.qty));
    recountSale();

    // Attached lists go to the front of the queue, last first, so they show first to last
    // once this line is finished.
    for (std::size_t k = plu.ListPLUs.size(); k-- > 0;) {
        const auto& link = plu.ListPLUs[k];
        tAddToSaleArgs list;
        list.thingToAdd = static_cast<double>(link.number);
        list.szType = tLineKind::ListPLU;
        if (link.zeroPrice)
            list.priceOveride = 0.0;
        list.WindowsTillEscape = plu.WindowsTillEscape;
        list.condiment = true;
        // Lists take the places after the product in their own order: for a product at 2 the first
        // list gets 3 and the second 4.
        if (position)
            list.insertPosition = *position + static_cast<int>(k) + 1;
        AddToSale(list);
    }

    // The walk starts only if the set menu is known; otherwise the product is sold as a plain
    // line.
    if (plu.SetMenu && findSetMenu(*plu.SetMenu))
        startSetMenuWalk(static_cast<int>(*plu.SetMenu));

    if (Globals.promptWithAllergensAfterItem && plu.allergens.hasAllergens)
        showAllergenPrompt(plu.allergens, lib::Value(), "add");

    finishLine(position, plu.ListPLUs.empty(), fromSetMenu);
}

// ---- the other kinds ----

void addMessage(Normalised n)
{
    const tAddToSaleArgs& a = n.args;
    std::string text;
    if (a.szType == tLineKind::Message) {
        if (!a.thingToAdd.isString() || a.thingToAdd.asString().empty())
            return;
        // The text arrives as typed and stays so: the message to the till escapes it once,
        // so a typed "&amp;" is sent as the five characters the clerk saw.
        text = a.thingToAdd.asString();
    } else {
        // Preset messages count from 1. An index of 0, beyond the table or made of unreadable text
        // adds nothing.
        const int index = thingAsInt(a.thingToAdd);
        if (index <= 0 || !g_tPresetMessages || index > static_cast<int>(g_tPresetMessages->size()))
            return;
        text = (*g_tPresetMessages)[static_cast<std::size_t>(index - 1)];
    }
    const int newCount = g_tCurrentSale.nNumOfLines + 1;
    int at = newCount;
    if (a.insertPosition) {
        at = clampPosition(*a.insertPosition, newCount);
    } else if (Globals.treatMessagesAsCondiments) {
        // Without a position of its own, a message goes directly under the selected line. With
        // nothing selected, or a reopened line, it stays at the end.
        const int selected = selectedSaleLine();
        if (selected > 0)
            at = clampPosition(selected + 1, newCount);
    }
    tSaleItem line;
    line.name = text;
    line.number = 0;
    line.unitPrice = 0;
    line.qty = 0;
    line.priceShift = 1;
    line.file = a.szType;
    // The flag is stored even when it is false, because removeSaleLine tells a line marked as no
    // condiment from one with no mark at all.
    line.condiment = Globals.treatMessagesAsCondiments;
    insertLine(at, line);
    journal::addEntry(text, lineKindWord(a.szType), lib::Value(0), lib::Value(0));
    recountSale();
    // The position is passed even for a message at the end, so messages are announced as changed
    // lines and not as an added one.
    finishLine(at, true, a.fromSetMenu.has_value());
}

// Always appends: a given insert position is not used. Quantity and price are 0, so the line
// leaves the sale total alone.
void addCategoryShift(Normalised n)
{
    const int index = thingAsInt(n.args.thingToAdd);
    if (index <= 0 || !g_tKPCategories || index > static_cast<int>(g_tKPCategories->size()))
        return;
    tSaleItem line;
    line.name = language::get(27) + (*g_tKPCategories)[static_cast<std::size_t>(index - 1)].text;
    line.number = index;
    line.unitPrice = 0;
    line.netPrice = 0.0;
    line.qty = 0;
    line.priceShift = 1;
    line.file = tLineKind::CategoryShift;
    insertLine(g_tCurrentSale.nNumOfLines + 1, line);
    journal::addEntry(line.name, lineKindWord(tLineKind::CategoryShift), lib::Value(0), lib::Value(0));
    recountSale();
    finishLine(std::nullopt, true, false);
}

// Handles the lines that stand in for a set-menu choice. They differ in quantity and price: a
// deferral has 0 of both, a substitute counts 1 at the course's substitute price, and a
// placeholder counts 1 at no price.
void addSetMenuLine(Normalised n)
{
    const tAddToSaleArgs& a = n.args;
    tSaleItem line;
    line.number = 0;
    line.priceShift = 1;
    line.file = a.szType;
    line.condiment = a.condiment;
    line.priceLevel = n.level;
    line.listnumber = a.listnumber;
    line.fromSetMenu = a.fromSetMenu;
    line.setMenuItemNumber = a.setMenuItemNumber;
    if (a.szType == tLineKind::Defer) {
        line.name = language::get(29);
        line.unitPrice = 0;
        line.netPrice = 0.0;
        line.qty = 0;
    } else if (a.szType == tLineKind::Substitute) {
        double p = 0;
        // An unknown course, or one without a substitute price, makes the substitute free.
        if (const tSetMenuItem* course = findSetMenuCourse(a.fromSetMenu.value_or(0), a.setMenuItemNumber.value_or(0)))
            p = course->subsPrice.value_or(0.0);
        line.name = language::get(30);
        line.unitPrice = p;
        line.netPrice = p;
        line.qty = 1;
    } else {
        line.name = language::get(286);
        line.unitPrice = 0;
        line.netPrice = 0.0;
        line.qty = 1;
    }
    const int newCount = g_tCurrentSale.nNumOfLines + 1;
    std::optional<int> position;
    if (a.insertPosition)
        position = clampPosition(*a.insertPosition, newCount);
    insertLine(position.value_or(newCount), line);
    // A placeholder gets no journal entry, as the hook set in resetSale takes it out again.
    if (a.szType == tLineKind::Defer)
        journal::addEntry(line.name, lineKindWord(a.szType), lib::Value(0), lib::Value(0));
    else if (a.szType == tLineKind::Substitute)
        journal::addEntry(line.name, lineKindWord(a.szType), lib::Value(1), lib::Value(line.unitPrice));
    recountSale();
    finishLine(position, true, a.fromSetMenu.has_value());
}

// The number typed is matched against the products' RandomCode by SellPLUByNumber, not against the
// product number.
void askPLUNumber()
{
    saledlg::NumberDialog dialog;
    dialog.title = language::get(3);
    dialog.maxLength = 13;
    dialog.details.functionToCall = [](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
        SellPLUByNumber(r);
    };
    saledlg::showNumber(dialog);
}

} // namespace

void resetSale()
{
    g_tCurrentSale = {};
    g_tOldCheckItems = {};
    g_SetMenuThread.reset();
    // The hooks capture nothing and read the globals when called, so they act on whatever sale is
    // running by then.
    dlgs::setListChainEnd({
        .removeListPlaceholders = [] {
            auto& items = g_tCurrentSale.tItems;
            // Counted before the erase, so the result is the number of placeholders removed: 5
            // lines shrinking to 3 give 2.
            const auto before = items.size();
            std::erase_if(items, [](const tSaleItem& line) { return line.file == tLineKind::ListPlaceholder; });
            recountSale();
            return static_cast<int>(before - items.size());
        },
        .resumeSetMenuThread = [] {
            if (!setMenuWalkIsWaiting())
                return false;
            resumeSetMenuWalk();
            return true;
        },
    });
}

// This is how a request passes through a dialog argument. fromValue reads the same names, so a new
// field must be added to both or it is lost when a price is asked for.
lib::Value tAddToSaleArgs::toValue() const
{
    lib::Value r = lib::Value::table();
    r.set("thingToAdd", thingToAdd);
    r.set("szType", lineKindWord(szType));
    putOpt(r, "priceOveride", priceOveride);
    putOpt(r, "netPrice", netPrice);
    putOpt(r, "WindowsTillEscape", WindowsTillEscape);
    putOpt(r, "condiment", condiment);
    putOpt(r, "listnumber", listnumber);
    putOpt(r, "fromSetMenu", fromSetMenu);
    putOpt(r, "setMenuItemNumber", setMenuItemNumber);
    putOpt(r, "insertPosition", insertPosition);
    putOpt(r, "qty", qty);
    putOpt(r, "priceLevel", priceLevel);
    putOpt(r, "priceShift", priceShift);
    if (skipOutOfStockError)
        r.set("skipOutOfStockError", true);
    return r;
}

tAddToSaleArgs tAddToSaleArgs::fromValue(const lib::Value& v)
{
    tAddToSaleArgs a;
    a.thingToAdd = v.get("thingToAdd");
    // A kind that is no text becomes Unknown, which AddToSale only prints.
    a.szType = v.get("szType").isString() ? lineKindFromWord(v.get("szType").asString()) : tLineKind::Unknown;
    a.priceOveride = optNumber(v.get("priceOveride"));
    a.netPrice = optNumber(v.get("netPrice"));
    a.WindowsTillEscape = optBool(v.get("WindowsTillEscape"));
    a.condiment = optBool(v.get("condiment"));
    a.listnumber = optInt(v.get("listnumber"));
    a.fromSetMenu = optInt(v.get("fromSetMenu"));
    a.setMenuItemNumber = optInt(v.get("setMenuItemNumber"));
    a.insertPosition = optInt(v.get("insertPosition"));
    a.qty = optNumber(v.get("qty"));
    a.priceLevel = optInt(v.get("priceLevel"));
    a.priceShift = optInt(v.get("priceShift"));
    a.skipOutOfStockError = v.get("skipOutOfStockError").truthy();
    return a;
}

// The same request from loosely typed values: one of the wrong type counts as not given. Quantity,
// level and shift cannot be passed here and take their defaults in normalise.
void AddToSale(const lib::Value& thingToAdd, const lib::Value& szType, const lib::Value& priceOveride,
               const lib::Value& WindowsTillEscape, const lib::Value& condiment, const lib::Value& listnumber,
               const lib::Value& fromSetMenu, const lib::Value& setMenuItemNumber, const lib::Value& insertPosition)
{
    tAddToSaleArgs a;
    a.thingToAdd = thingToAdd;
    a.szType = szType.isString() ? lineKindFromWord(szType.asString()) : tLineKind::Unknown;
    a.priceOveride = optNumber(priceOveride);
    a.WindowsTillEscape = optBool(WindowsTillEscape);
    a.condiment = optBool(condiment);
    a.listnumber = optInt(listnumber);
    a.fromSetMenu = optInt(fromSetMenu);
    a.setMenuItemNumber = optInt(setMenuItemNumber);
    a.insertPosition = optInt(insertPosition);
    AddToSale(a);
}

// The order of the checks matters: communication, clerk, questions, then the one-time shift.
// Whatever has to wait keeps the original request rather than the normalised copy, so defaults
// such as the price level are worked out afresh when it returns.
void AddToSale(const tAddToSaleArgs& request)
{
    lib::ScopedTrace trace("AddToSale", kTag, lib::Value(lineKindWord(request.szType)));
    Normalised n = normalise(request);

    // While communication runs, the request is dropped, not queued.
    if (Globals.inComms) {
        return;
    }
    if (Globals.nCurrentClerk == 0) {
        if (Globals.promptToSignOn) {
            Globals.SignOnCallBack = [request] { AddToSale(request); };
            up::signOnButtonAction();
        } else {
            lib::showAlert({ .title = std::nullopt, .msg = language::get(281), .buttons = std::nullopt, .handler = {} });
        }
        return;
    }
    if (askStartOfSaleQuestions(request)) {
        return;
    }
    // A shift above 1 set on the sale wins over the request's own and is then reset. This comes
    // after the questions, because a request that still waits for an answer would otherwise use
    // the shift up.
    if (g_tCurrentSale.nCurrentAtShift > 1) {
        n.shift = g_tCurrentSale.nCurrentAtShift;
        up::resetAtShift();
    }

    const tLineKind kind = n.args.szType;
    if (kind == tLineKind::PLU)
        addPLU(n);
    else if (kind == tLineKind::Message || kind == tLineKind::PresetMessage)
        addMessage(n);
    else if (kind == tLineKind::CategoryShift)
        addCategoryShift(n);
    else if (kind == tLineKind::DiscountAmount)
        addAmountDiscount(n.args.thingToAdd);
    else if (kind == tLineKind::DiscountPercent)
        addPercentDiscount(n.args.thingToAdd);
    else if (kind == tLineKind::Defer || kind == tLineKind::Substitute || kind == tLineKind::ListPlaceholder)
        addSetMenuLine(n);
    else if (kind == tLineKind::ListPLU)
        requestListPLU(n.args, n.shift);
    else if (kind == tLineKind::PLUNumber)
        askPLUNumber();
    else
        lib::print("AddToSale: unknown kind", lineKindWord(kind));
}

// For lines inserted elsewhere. The line must already be in the sale and counted, since an append
// selects the line numbered nNumOfLines.
void finishAddedLine(std::optional<int> position)
{
    finishLine(position, true, false);
}

void SellPLUAtPrice(const lib::Value& value, const tAddToSaleArgs& request)
{
    // -1 is the cancelled dialog; nothing is added then.
    if (!value.isNumber() || value.asNumber() == -1)
        return;
    tAddToSaleArgs a = request;
    // The dialog gives whole minor units: 250 becomes 2.50. Both prices are set, so the line's net
    // price follows the typed one.
    a.netPrice = value.asNumber() / 100.0;
    a.priceOveride = value.asNumber() / 100.0;
    // A typed 0 for a product that allows no zero price meets the zero-price rule again,
    // which asks again.
    AddToSale(a);
}

void SellPLUByNumber(const lib::Value& code)
{
    if (code.isNumber() && code.asNumber() == -1)
        return;
    // No value at all is looked up as the code "0".
    const std::string text = code.isNil() ? std::string("0") : lib::toText(code);
    // The whole table is searched because it is keyed by product number, not by code. Without a
    // table the alert below is shown, as for an unknown code.
    if (g_tPLUs) {
        // The lowest product number wins when several carry the same code.
        std::optional<long long> match;
        // A product without a code is never sold by code, not even for an empty one.
        for (const auto& [number, plu] : *g_tPLUs) {
            if (!plu.RandomCode.empty() && plu.RandomCode == text && (!match || number < *match))
                match = number;
        }
        if (match) {
            tAddToSaleArgs a;
            a.thingToAdd = static_cast<double>(*match);
            a.szType = tLineKind::PLU;
            AddToSale(a);
            return;
        }
    }
    lib::showAlert({ .title = std::nullopt, .msg = language::get(11) + "\n PLU " + text, .buttons = std::nullopt, .handler = {} });
}

bool CheckCheckDigitEAN(const std::string& code)
{
    lib::ScopedTrace trace("CheckCheckDigitEAN", kTag);
    // The GTIN rule of EAN-13, EAN-8 and UPC-A, over ASCII digits only: anything else
    // would weigh in as a digit it is not.
    if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    int sum = 0;
    int weight = 3;
    // Weights run 3, 1, 3 from the digit left of the check digit, so the code's length does not
    // matter. For 96385074 the sum is 21+0+15+8+9+6+27 = 86, and the check digit 4 makes it 90,
    // which passes. The length itself is not tested here.
    for (std::size_t i = code.size() - 1; i-- > 0;) {
        sum += (code[i] - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    return (sum + (code.back() - '0')) % 10 == 0;
}

void processScannedCode(const lib::Value& scan)
{
    lib::ScopedTrace trace("processScannedCode", kTag);
    // A scan comes either as a table with the code under "message" or as the bare code.
    const lib::Value code = scan.isTable() ? scan.get("message") : scan;
    // Anything but text or a number becomes an empty code, which matches no product and ends in
    // the alert.
    std::string text = code.isString() ? code.asString() : code.isNumber() ? lib::toText(code) : std::string();
    // A UPC-A code is the EAN-13 code with a leading zero, as the till holds it.
    if (Globals.convertUPCA2EAN && text.size() == 12 && CheckCheckDigitEAN(text))
        text = "0" + text;
    SellPLUByNumber(lib::Value(text));
}

std::string numberToPrice(const std::optional<double>& value)
{
    return lib::moneyText(value.value_or(0.0));
}

std::int64_t fullSaleTotal()
{
    // With a table, the reopened check's price, tax and service charge count as well. The parts
    // are added first and converted once, so they are not rounded one by one.
    if (g_tCurrentSale.hasTable()) {
        return lib::toMinorUnits(g_tCurrentSale.nTotalPrice + g_tOldCheckItems.nTotalPrice + g_tOldCheckItems.nTaxAmount
                                 + g_tOldCheckItems.nServiceCharge);
    }
    return lib::toMinorUnits(g_tCurrentSale.nTotalPrice);
}




// ---- editing ----

int parentLineOf(int position)
{
    // Climbs from a condiment to the line it hangs under: with a product on 1 and condiments on 2
    // and 3, position 3 gives 1. The range test in the loop comes before line(p) is read. The
    // result is 0 for a position outside the sale or when only condiments stand above.
    int p = position;
    while (p >= 1 && p <= g_tCurrentSale.nNumOfLines && g_tCurrentSale.line(p).isCondiment())
        --p;
    if (p < 1 || p > g_tCurrentSale.nNumOfLines)
        return 0;
    return p;
}

// Must follow each change to the lines, as the line count, item count and total are all derived
// here.
void recountSale()
{
    auto& sale = g_tCurrentSale;
    sale.nNumOfLines = static_cast<int>(sale.tItems.size());
    // Runs before the loop, which reads the line prices only after the percent discounts have been
    // worked out again.
    recalcPercentDiscounts();
    double items = 0;
    double total = 0;
    for (const auto& line : sale.tItems) {
        // Only products count as items, but each line adds to the total: 2 products at 3.00 and a
        // substitute at 1.50 give 2 items and 7.50.
        if (line.file == tLineKind::PLU)
            items += line.qty;
        total += line.unitPrice * line.qty;
    }
    sale.nNumberOfItems = items;
    sale.nTotalPrice = total;
}

// Returns how many lines went, the followers included, or 0 for a position outside the sale.
int removeSaleLine(int position)
{
    lib::ScopedTrace trace("removeSaleLine", kTag, lib::Value(position));
    auto& sale = g_tCurrentSale;
    if (position < 1 || position > sale.nNumOfLines)
        return 0;
    // A copy, because the line is erased below while its values are still needed to decide what
    // goes with it.
    const tSaleItem removed = sale.line(position);
    std::optional<long long> setMenu;
    if (removed.file == tLineKind::PLU)
        if (const tPLU* plu = findPLU(removed.number); plu && plu->SetMenu)
            setMenu = *plu->SetMenu;
    // The correction is journalled with the sign reversed: 2 at 3.00 becomes -2 and -6.00.
    journal::addEntry(removed.name, "LineCorrect", lib::Value(-removed.qty), lib::Value(-(removed.qty * removed.unitPrice)));
    sale.tItems.erase(sale.tItems.begin() + (position - 1));

    // A set-menu product takes its courses and condiments along; any other line that is
    // no condiment itself takes the condiments under it. A condiment, and a line marked as
    // none (a course, a message while messages are no condiments), goes alone, so that
    // correcting one condiment leaves its siblings.
    auto belongs = [&](const tSaleItem& next) {
        if (setMenu)
            return (next.fromSetMenu && *next.fromSetMenu == *setMenu) || next.isCondiment();
        return !removed.condiment.has_value() && next.isCondiment();
    };
    int count = 1;
    // The position stays put, as each erase moves the next line up into it. The vector's own size
    // is tested because nNumOfLines is stale until the recount. The first line that does not
    // belong ends the run, so matching lines further down remain.
    while (position <= static_cast<int>(sale.tItems.size()) && belongs(sale.line(position))) {
        const tSaleItem& line = sale.line(position);
        // Followers that are no products are journalled with quantity 0, though their amount is
        // still reversed.
        const double items = line.file == tLineKind::PLU ? -line.qty : 0;
        journal::addEntry(line.name, "LineCorrect", lib::Value(items), lib::Value(-(line.qty * line.unitPrice)));
        sale.tItems.erase(sale.tItems.begin() + (position - 1));
        ++count;
    }
    recountSale();
    // The last line stays selected, a reopened one when the sale has none left.
    Globals.nSelectedItem = sale.nNumOfLines + g_tOldCheckItems.nNumOfLines;
    return count;
}

// A position outside the sale changes nothing. The quantity is stored as given, 0 included, and no
// journal entry is written here.
void setLineQuantity(int position, double qty)
{
    if (position < 1 || position > g_tCurrentSale.nNumOfLines)
        return;
    g_tCurrentSale.line(position).qty = qty;
    recountSale();
}
