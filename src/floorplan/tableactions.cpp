// The table actions that the plan's buttons and the number prompt run: open a table, send
// the sale to a table, print a table's bill; the navigation dispatcher and the prompt.
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"
#include "floorplan/planview.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"

#include <algorithm>
#include <functional>

namespace {

constexpr const char* kTag = "FLOORPLAN";
// A busy link is waited for in 100 ms steps, at most 5 s, before the clerk is told.
constexpr dev::Ms kLinkWaitStep = 100;
constexpr int kLinkWaitTries = 50;
constexpr dev::Ms kStatusWaitStep = 100;

void alert(int text)
{
    lib::showAlert({ .title = std::nullopt, .msg = language::get(text), .buttons = std::nullopt, .handler = {} });
}

// The dialog's value as a table number; none when it names no table.
std::optional<std::string> tableNumberOf(const lib::Value& value)
{
    std::string text;
    if (value.isNumber())
        text = lib::numberText(value.asNumber());
    else if (value.isString())
        text = value.asString();
    else
        return std::nullopt;
    text = floorplan::normaliseTableNumber(text);
    if (text.empty() || text == "0" || text == "-1")
        return std::nullopt;
    return text;
}

bool clerkSignedOn()
{
    return Globals.nCurrentClerk != 0 && findClerk(Globals.nCurrentClerk) != nullptr;
}

bool isTrainee(const tClerk* clerk)
{
    return clerk && clerk->flags.operation && clerk->flags.operation->trainee;
}

// The check list says the table is another clerk's, and the signed-on clerk may not open it.
bool isAnotherClerksTable(const std::string& table)
{
    const lib::Value owner = floorplan::propertyLookup(table, "CLERK");
    if (!owner.isNumber() || owner.asNumber() <= 0 || owner.asNumber() == Globals.nCurrentClerk)
        return false;
    const tClerk* me = findClerk(Globals.nCurrentClerk);
    if (me && me->flags.operation && !me->flags.operation->allowedToOpenOtherClerksChecks)
        return true;
    return isTrainee(me) != isTrainee(findClerk(static_cast<long long>(owner.asNumber())));
}

// Runs `start` once no exchange holds the link, since they share one receive state. While a
// foreground exchange runs and `refuseWhileForeground` says so, or when the link stays busy
// for the whole wait, the clerk is told the till is busy and nothing starts.
void whenLinkFree(std::function<void()> start, bool refuseWhileForeground, int tries = 0)
{
    if (refuseWhileForeground && Globals.inComms) {
        lib::print("Table action refused: an exchange with the till runs");
        alert(382);
        return;
    }
    if (comms::isLinkBusy()) {
        if (tries >= kLinkWaitTries) {
            lib::print("Table action given up: the link stayed busy");
            alert(382);
            return;
        }
        dev::loop().setTimeout(kLinkWaitStep, [start = std::move(start), refuseWhileForeground, tries] {
            whenLinkFree(start, refuseWhileForeground, tries + 1);
        });
        return;
    }
    start();
}

void openTableNow(const std::string& table)
{
    SetCommState({ .inComms = true });
    comms::GetTableContentFromTill(table, {}, false);
}

void startTableOpen(const std::string& table)
{
    lib::ScopedTrace trace("startTableOpen", kTag);
    SetCommState({ .inComms = true });
    Globals.nFloorplanLevelTableWasFrom = Globals.floorPlanLevel;
    dev::loop().setTimeout(1, [table] {
        if (Globals.processMixMatchBeforeTableOpen && Globals.nProtocolInUse >= 2.7) {
            comms::tMixMatchRequest request;
            request.tableNumber = table;
            request.suppressErrors = true;
            comms::RequestMixMatchProcessing(request, [table] { whenLinkFree([table] { openTableNow(table); }, false); });
        } else {
            comms::GetTableContentFromTill(table, {}, false);
        }
    });
}

enum class TableAction { Open, Send };

void startTableSend(const std::string& table);

// The steps that open and send share; `listFetched` once the check list has been fetched
// for this action (or could not be).
void runTableAction(TableAction action, const std::string& table, bool mustExist, bool listFetched)
{
    lib::ScopedTrace trace("runTableAction", kTag);
    // Without the plan on screen no refresh keeps the check list current, so the list is
    // fetched before the table is tested against it.
    if (!listFetched && !floorplan::IsShowing() && !floorplan::bTableStatusCurrent) {
        whenLinkFree(
            [action, table, mustExist] {
                auto goOn = [action, table, mustExist](bool) { runTableAction(action, table, mustExist, true); };
                if (!floorplan::refreshCheckList(goOn))
                    goOn(false);
            },
            true);
        return;
    }
    if (Globals.waitForFloorplan && !floorplan::bTableStatusCurrent) {
        alert(296);
        return;
    }
    if (!clerkSignedOn())
        return;
    if (mustExist && !floorplan::DoesTableExist(table)) {
        alert(294);
        return;
    }
    if (floorplan::waitForStatusRefresh()) {
        dev::loop().setTimeout(kStatusWaitStep, [action, table] { runTableAction(action, table, false, true); });
        return;
    }
    if (isAnotherClerksTable(table)) {
        alert(295);
        return;
    }
    if (action == TableAction::Open && Globals.nProtocolInUse >= Globals.nLockingVersion && floorplan::IsBusy(table)) {
        alert(389);
        return;
    }
    floorplan::nStatusWaitRetries = 0;
    if (action == TableAction::Open)
        whenLinkFree([table] { startTableOpen(table); }, true);
    else
        whenLinkFree([table] { startTableSend(table); }, true);
    floorplan::HideFloorPlan();
}

void startTableSend(const std::string& table)
{
    lib::ScopedTrace trace("startTableSend", kTag);
    SetCommState({ .inComms = true });
    auto& sale = g_tCurrentSale;
    const std::string tableBefore = sale.nTableNumber;
    const int levelBefore = Globals.nFloorplanLevelTableWasFrom;
    sale.nTableNumber = table;
    Globals.nFloorplanLevelTableWasFrom = Globals.floorPlanLevel;
    salechanges::announce(tSaleChangeKind::Info);
    // A sale the till does not take stays on screen as it was, not on the table typed.
    comms::notTakenSlot = [tableBefore, levelBefore] {
        g_tCurrentSale.nTableNumber = tableBefore;
        Globals.nFloorplanLevelTableWasFrom = levelBefore;
        salechanges::announce(tSaleChangeKind::Info);
    };
    dev::loop().setTimeout(1, [] { comms::SendSaleToTill(); });
}

// ---- the bill ----

void startBillPrint(const std::string& table, bool isCheck, int clerk)
{
    lib::ScopedTrace trace("startBillPrint", kTag);
    SetCommState({ .inComms = true });
    dev::loop().setTimeout(1, [table, isCheck, clerk] {
        if (Globals.processMixMatchBeforeBillPrint && Globals.nProtocolInUse >= 2.7) {
            comms::tMixMatchRequest request;
            request.tableNumber = table;
            request.clerkNumber = clerk;
            request.isCheck = isCheck;
            request.suppressErrors = true;
            comms::RequestMixMatchProcessing(request, [table, isCheck] {
                whenLinkFree([table, isCheck] { comms::PrintBill(table, isCheck); }, false);
            });
        } else {
            comms::PrintBill(table, isCheck);
        }
    });
}

void billPrint(const std::string& table, bool mustExist, std::optional<bool> isCheck, int clerk);

// The send-and-reopen chain: the open table's new lines go to the till, the table is
// opened again and its bill printed from the till's own figures. The chain acts for the
// clerk who started it without signing that clerk on again, so a sign-off the send made
// stands.
void billPrintChain(bool isCheck)
{
    lib::ScopedTrace trace("billPrintChain", kTag);
    // The till's own spelling of the number opens the table again.
    const std::string table = g_tCurrentSale.nTableNumber;
    g_tReopen = lib::Value::record(
        { { "nTableNumber", table }, { "TableIsCheck", isCheck }, { "nCurrentClerk", Globals.nCurrentClerk } });
    Globals.bDoingPayChain = true;
    auto afterReopenTask = [table, isCheck] {
        Globals.bDoingPayChain = false;
        billPrint(floorplan::normaliseTableNumber(table), false, isCheck, static_cast<int>(g_tReopen.get("nCurrentClerk").asNumber()));
    };
    auto reopen = [table, isCheck, afterReopenTask] {
        if (g_tCurrentSale.nNumOfLines != 0) {
            // The till kept the lines on screen: nothing to print from.
            Globals.bDoingPayChain = false;
            SetCommState({ .inComms = false });
            return;
        }
        dev::loop().setTimeout(10, [table, isCheck, afterReopenTask] {
            whenLinkFree(
                [table, isCheck, afterReopenTask] {
                    SetCommState({ .inComms = true });
                    comms::GetTableContentFromTill(table, afterReopenTask, isCheck);
                },
                false);
        });
    };
    SetCommState({ .inComms = true });
    comms::SendTableToTill(std::nullopt, [reopen] { dev::loop().setTimeout(10, reopen); });
}

void billPrint(const std::string& table, bool mustExist, std::optional<bool> isCheck, int clerk)
{
    lib::ScopedTrace trace("billPrint", kTag);
    if (mustExist && isCheck != true && !floorplan::DoesTableExist(table)) {
        alert(294);
        return;
    }
    if (clerk == 0 || !findClerk(clerk))
        return;
    const auto& sale = g_tCurrentSale;
    if (isCheck && floorplan::normaliseTableNumber(sale.nTableNumber) == table && sale.bTableIsCheck == *isCheck
        && sale.nNumberOfItems > 0) {
        whenLinkFree([isCheck] { billPrintChain(*isCheck); }, false);
        return;
    }
    if (floorplan::waitForStatusRefresh()) {
        dev::loop().setTimeout(kStatusWaitStep, [table, isCheck, clerk] { billPrint(table, false, isCheck, clerk); });
        return;
    }
    floorplan::nStatusWaitRetries = 0;
    // A bill asked for while another exchange runs waits for it.
    whenLinkFree([table, isCheck, clerk] { startBillPrint(table, isCheck.value_or(false), clerk); }, false);
    floorplan::HideFloorPlan();
}

// ---- the number prompt ----

using TableCallback = std::function<void(const lib::Value& tableNumber, bool mustExist)>;

TableCallback actionForReason(const std::string& reason)
{
    if (reason == "Open")
        return [](const lib::Value& t, bool mustExist) { DoTableOpen(t, mustExist); };
    if (reason == "Transfer")
        return [](const lib::Value& t, bool mustExist) { DoTableSend(t, mustExist); };
    if (reason == "Print")
        return [](const lib::Value& t, bool mustExist) { DoBillPrint(t, mustExist); };
    return {};
}

void openNumberPrompt(const TableCallback& action)
{
    lib::ScopedTrace trace("openNumberPrompt", kTag);
    returnDetails details;
    details.functionToCall = [action](const lib::Value& r, const lib::Value& mustExist, const lib::Value&, const lib::Value&) {
        action(r, mustExist.truthy());
    };
    details.Arg1 = Globals.tableMustExist;
    // A typed table is tested against a list fetched for it.
    floorplan::bTableStatusCurrent = false;
    if (Globals.useAlphaCheckNumbers) {
        dlgs::tGetTextParams p;
        p.returnDetails = details;
        p.titleString = language::get(85);
        p.maxLength = tGlobals::MAXALPHATABLELENGTH;
        p.keyboardType = "colActivate";
        p.forceOverlay = true;
        dlgs::GetText(p);
    } else {
        dlgs::tGetNumberParams p;
        p.returnDetails = details;
        p.titleString = language::get(85);
        p.forceOverlay = true;
        dlgs::GetNumber(p);
    }
}

bool hasSelectedTable()
{
    const auto& t = Globals.nSelectedTable;
    return t && !t->empty() && *t != "0";
}

} // namespace

void DoTableOpen(const lib::Value& tableNumber, bool mustExist)
{
    lib::ScopedTrace trace("DoTableOpen", kTag);
    if (auto table = tableNumberOf(tableNumber))
        runTableAction(TableAction::Open, *table, mustExist, false);
}

void DoTableSend(const lib::Value& tableNumber, bool mustExist)
{
    lib::ScopedTrace trace("DoTableSend", kTag);
    auto table = tableNumberOf(tableNumber);
    if (table && *table != "NIL")
        runTableAction(TableAction::Send, *table, mustExist, false);
}

void DoBillPrint(const lib::Value& tableNumber, bool mustExist, std::optional<bool> isCheck)
{
    lib::ScopedTrace trace("DoBillPrint", kTag);
    if (auto table = tableNumberOf(tableNumber))
        billPrint(*table, mustExist, isCheck, Globals.nCurrentClerk);
}

void performNavButtonAction(std::string_view name)
{
    lib::ScopedTrace trace("performNavButtonAction", kTag);
    if (Globals.nDialogsOnScreen > 1)
        return;
    if (name == "number") {
        if (Globals.floorPlanLevel > 0 && Globals.useFloorplan && floorplan::floorPlan)
            floorplan::storeFloorPlanScale(Globals.floorPlanLevel);
        if (!clerkSignedOn())
            return;
        floorplan::HideFloorPlan();
        if (TableCallback action = actionForReason(Globals.floorPlanReason)) {
            // The plan's scale only: a failed write is printed and the scale holds this run.
            (void)Globals.WriteGlobalSettingsToDisk();
            openNumberPrompt(action);
        }
    } else if (name == "open") {
        if (!hasSelectedTable() || !clerkSignedOn())
            return;
        floorplan::UpdateTableStatus();
        floorplan::storeFloorPlanScale(Globals.floorPlanLevel);
        if (TableCallback action = actionForReason(Globals.floorPlanReason)) {
            // The plan's scale only: a failed write is printed and the scale holds this run.
            (void)Globals.WriteGlobalSettingsToDisk();
            action(lib::Value(*Globals.nSelectedTable), false);
        }
    } else if (name == "cancel") {
        floorplan::storeFloorPlanScale(Globals.floorPlanLevel);
        floorplan::HideFloorPlan();
        // The plan's scale only: a failed write is printed and the scale holds this run.
        (void)Globals.WriteGlobalSettingsToDisk();
    } else if (name == "sync") {
        if (!AreWeInComms())
            dev::loop().setTimeout(10, [] { floorplan::UpdateTableStatus(); });
    } else if (name == "reset") {
        floorplan::resetFloorPlanLevel();
    } else if (name == "level-up" || name == "level-down") {
        if (floorplan::levelFixed())
            return;
        floorplan::storeFloorPlanScale(Globals.floorPlanLevel);
        const int step = name == "level-up" ? 1 : -1;
        Globals.floorPlanLevel = std::max(1, std::min(Globals.floorPlanLevel + step, Globals.maxfloorPlanLevel));
        floorplan::showCurrentLevel();
        floorplan::recallFloorPlanScale();
    }
}
