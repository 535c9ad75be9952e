// The finalise keys, the final send, cancel, the table actions' entry points and the
// action lock.
#include "orderscreen/menuActions.h"
#include "orderscreen/press.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "sale/clerks.h"
#include "sale/discounts.h"
#include "sale/finalise.h"
#include "sale/sale.h"
#include "sale/setmenus.h"

#include <cstdlib>

namespace MA {

// True from an accepted press until unsetActionButtonLock runs, normally from the timer that
// setActionButtonLock starts.
bool bActionButtonLock = false;

namespace {

constexpr const char* kTag = "MENUACTIONS ";
std::optional<dev::TimerHandle> g_lockTimer;

// Clears the chain flag alone; endPayChain in paychain.cpp also takes the link out of its busy
// state.
void endChain()
{
    Globals.bDoingPayChain = false;
}

// Looks at the new lines only, not at those of a reopened check. A line marked as having allergens
// but with an empty mask does not count.
bool saleHasAllergens()
{
    for (const tSaleItem& line : g_tCurrentSale.tItems)
        if (line.allergens && line.allergens->hasAllergens && line.allergens->mask != 0)
            return true;
    return false;
}

// Joins the lines' masks bit by bit, so masks 1 and 4 give 5 and an allergen shared by two lines
// appears once.
tAllergens allergensOfSale()
{
    tAllergens all;
    for (const tSaleItem& line : g_tCurrentSale.tItems)
        if (line.allergens && line.allergens->hasAllergens)
            all.mask |= line.allergens->mask;
    all.hasAllergens = all.mask != 0;
    return all;
}

// The tender prompt; its answer (minor units, none for the exact amount, -1 escaped) pays.
void askTender(int key, bool isTablePayment)
{
    dlgs::tGetNumberParams p;
    p.titleString = language::get(7);
    p.allowedNil = true;
    // The callback captures nothing, so the table flag and the key travel through the prompt as
    // Arg1 and Arg2 and come back as a1 and a2.
    p.returnDetails.Arg1 = isTablePayment;
    p.returnDetails.Arg2 = key;
    p.returnDetails.functionToCall = [](const lib::Value& r, const lib::Value& a1, const lib::Value& a2, const lib::Value&) {
        finaliseSale(r, a1.truthy(), static_cast<int>(a2.asNumber()));
    };
    dlgs::GetNumber(p);
}

// Keys that need no tender skip the prompt and hand finaliseSale an empty value, the same as a
// prompt answered with no amount.
void pay(int key, bool isTablePayment)
{
    if (finaliseKeyPromptsForTender(key))
        askTender(key, isTablePayment);
    else
        finaliseSale(lib::Value(), isTablePayment, key, true);
}

bool anyLevelHoldsATable()
{
    if (!g_tTables)
        return false;
    for (const auto& level : g_tTables->levels)
        if (!level.empty())
            return true;
    return false;
}

// The table is chosen on the floor plan, or typed at the number prompt when there is no
// plan to show.
void chooseTable(const char* reason, bool havePlan)
{
    Globals.floorPlanReason = reason;
    if (havePlan && Globals.useFloorplan)
        up::ShowFloorPlan();
    else
        up::performNavButtonAction("number");
}

// Runs straight from the button or later as the sign-on callback, so it checks the tables and the
// open table itself. With a table already open it only shows text 18.
void DoOpenTable()
{
    if (!g_tTables)
        return;
    if (!g_tCurrentSale.hasTable()) {
        hideMenus();
        chooseTable("Open", g_tTables->numberOfTables > 0);
    } else {
        alertText(18);
    }
}

void DoBillPrintFromButton()
{
    // An alphanumeric check reads as no number at all, yet it is open.
    if (g_tCurrentSale.hasTable()) {
        AutoFullBill(g_tCurrentSale.nTableNumber, g_tCurrentSale.bTableIsCheck);
        return;
    }
    if (!g_tTables)
        return;
    chooseTable("Print", anyLevelHoldsATable());
}

// Marks the link busy at once but sends from a one-shot timer, so the touch or prompt handler that
// called it returns before the send starts.
void sendSaleSoon()
{
    SetCommState({ .inComms = true });
    dev::loop().setTimeout(1, [] { comms::SendSaleToTill(); });
}

} // namespace

// Drops the handle only: the lock flag keeps its value.
void resetActionButtonLockTimer()
{
    g_lockTimer.reset();
}

// ---- the action lock ----

bool setActionButtonLock(std::optional<dev::Ms> interval)
{
    // A second caller gets false and the running timer is left as it is, so repeated presses don't
    // lengthen the lock.
    if (bActionButtonLock) {
        lib::print("Buttons already locked");
        return false;
    }
    bActionButtonLock = true;
    // No interval, or one above 1000, gives 100 ms; 1000 itself is kept.
    const dev::Ms ms = (!interval || *interval > 1000) ? 100 : *interval;
    g_lockTimer = dev::loop().setTimeout(ms, [] { unsetActionButtonLock(); });
    return true;
}

void unsetActionButtonLock()
{
    if (g_lockTimer && dev::hasPlatform())
        dev::loop().cancel(*g_lockTimer);
    g_lockTimer.reset();
    bActionButtonLock = false;
}

// ---- finalise keys ----

bool cashButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks(kAllScopes, "cashButtonTouch"))
        return true;
    if (!releasedPress(event))
        return true;
    auto* button = buttonOf(event);
    // The ID is tested before the lock is taken, so a button without one leaves the lock free.
    // While the lock holds, a second lift pays nothing.
    if (button && button->ID && setActionButtonLock())
        doPaymentButton(*button->ID);
    return true;
}

// Goes through the refusals in order and then picks one of three ways: the send-and-reopen chain,
// a payment on the open table, or a plain sale. The chain's afterReopen calls it again with the
// same key once the lines are stored, and every check is made afresh.
void doPaymentButton(int key)
{
    lib::ScopedTrace trace("doPaymentButton", kTag, lib::Value(key));
    if (Globals.nCurrentClerk == 0) {
        alertText(281);
        return;
    }
    const bool card = finaliseKeyIsEFT(key);
    if (card) {
        const tClerk* clerk = findClerk(Globals.nCurrentClerk);
        if (clerk && clerk->operation().trainee) {
            endChain();
            alertText(408);
            return;
        }
        if (lib::comparePrice(static_cast<double>(fullSaleTotal()), 0)) {
            endChain();
            alertText(391);
            return;
        }
    }
    // The quantities cover both the reopened and the new lines, but the price is that of the new
    // lines alone. A count of 0 with a price other than 0 still goes on.
    if (g_tCurrentSale.nNumberOfItems + g_tOldCheckItems.nNumberOfItems == 0 && g_tCurrentSale.nTotalPrice == 0) {
        endChain();
        alertText(391);
        return;
    }
    const bool tableOpen = g_tCurrentSale.hasTable();
    if (tableOpen && !Globals.autoNewCheckEnabled && !Globals.allowCheckPayments) {
        endChain();
        alertText(449);
        return;
    }
    // Messages still waiting for the till go first. This press then ends without paying, so the
    // clerk has to press the key again.
    if (Globals.PendingCommsQueue.Length() > 0) {
        if (AreWeInComms())
            alertText(16);
        else
            sendPendingPayments();
        return;
    }
    if (tableOpen || Globals.autoNewCheckEnabled) {
        // With new lines the chain stores them and comes back here with nNumOfLines at 0, which
        // leads to the table payment below instead of a second chain.
        if (g_tCurrentSale.nNumOfLines > 0) {
            startPayChain(key);
        } else if (Globals.nProtocolInUse >= 2 && Globals.allowCheckPayments) {
            pay(key, true);
        } else {
            alertText(52);
        }
        return;
    }
    if (Globals.compTable) {
        alertText(255);
        return;
    }
    if (g_tCurrentSale.nNumOfLines == 0)
        return;
    // Reached only with no table open and automatic checks off, so a card key is refused for a
    // plain sale.
    if (card) {
        alertText(385);
        endChain();
        return;
    }
    // Nothing is paid on this path yet: the key goes to the prompt together with the word
    // "finalise", which tells it apart from the "send" prompt in tablesendButtonTouch.
    if (Globals.promptWithAllergensBeforeSend && saleHasAllergens()) {
        showAllergenPrompt(allergensOfSale(), lib::Value(key), "finalise");
        return;
    }
    pay(key, false);
}

// ---- sale actions ----

bool finalsendButtonTouch(const dev::TouchEvent& event)
{
    // Asks the gate under its own name first; tablesendButtonTouch then asks again under its name
    // and does the rest, including the show flag and the press.
    if (buttonChecks(kAllScopes, "finalsendButtonTouch"))
        return true;
    return tablesendButtonTouch(event);
}

void cancelButtonAction()
{
    if (buttonChecks(kAllScopes, "cancelButtonAction"))
        return;
    lib::ScopedTrace trace("cancelButtonAction", kTag);
    // Either answer goes to cancelSale, which gets the event and has to tell the two buttons
    // apart; nothing is cancelled here.
    lib::showAlert({ .title = language::get(195),
                     .msg = std::string(),
                     .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                     .handler = [](const tAlertEvent& e) { cancelSale(e); } });
}

void openTableButtonAction()
{
    lib::ScopedTrace trace("openTableButtonAction", kTag);
    if (Globals.nCurrentClerk == 0) {
        if (Globals.promptToSignOn) {
            // The callback is stored before sign-on starts, so the action can go on once a clerk
            // is there.
            Globals.SignOnCallBack = DoOpenTable;
            signOnButtonAction();
        } else {
            alertText(281);
        }
    } else {
        DoOpenTable();
    }
}

bool tablesendButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks(kAllScopes, "tablesendButtonTouch"))
        return true;
    if (!Globals.showTableSendButton)
        return true;
    // Comes before the clerk check, so the alert shows on the completed lift and not on each phase
    // of the touch.
    if (!releasedPress(event))
        return true;
    if (Globals.nCurrentClerk == 0) {
        alertText(281);
        return true;
    }
    if (Globals.promptWithAllergensBeforeSend && saleHasAllergens()) {
        showAllergenPrompt(allergensOfSale(), lib::Value(), "send");
        return true;
    }
    DoTableSendFromButton();
    return true;
}

bool printButtonTouch(const dev::TouchEvent& event)
{
    if (buttonChecks(kAllScopes, "printButtonTouch"))
        return true;
    if (!Globals.showPrintBillButton)
        return true;
    if (!releasedPress(event))
        return true;
    hideMenus();
    if (Globals.nCurrentClerk == 0) {
        if (Globals.promptToSignOn) {
            Globals.SignOnCallBack = DoBillPrintFromButton;
            signOnButtonAction();
        } else {
            alertText(281);
        }
        return true;
    }
    DoBillPrintFromButton();
    return true;
}

} // namespace MA

// Table number "0" means no table. With automatic checks on, such a sale is sent without choosing
// a table, and an empty one gets text 391; with them off, the table is chosen first under the
// reason "Transfer". A sale with a table is sent directly, provided the till's tables are loaded.
void DoTableSendFromButton()
{
    lib::ScopedTrace trace("DoTableSendFromButton", "MENUACTIONS ");
    if (Globals.autoNewCheckEnabled && g_tCurrentSale.nTableNumber == "0") {
        if (g_tCurrentSale.nNumOfLines == 0)
            lib::showAlert({ .title = std::nullopt, .msg = language::get(391), .buttons = std::nullopt, .handler = {} });
        else
            MA::sendSaleSoonForTable();
    } else if (!g_tTables) {
        lib::print("DoTableSendFromButton: no tables from the till");
    } else if (g_tCurrentSale.nTableNumber == "0") {
        MA::hideMenus();
        MA::chooseTable("Transfer", MA::anyLevelHoldsATable());
    } else {
        MA::sendSaleSoonForTable();
    }
}

namespace MA {
void sendSaleSoonForTable()
{
    sendSaleSoon();
}
} // namespace MA
