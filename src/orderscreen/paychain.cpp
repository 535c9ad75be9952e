// The send-and-reopen chain of the finalise keys: an open table or check whose sale still
// has new lines first stores them on the till, is opened again and only then paid, so the
// payment is always of what the till holds. Every step runs from a one-shot timer one
// frame after the one before, so the screen keeps drawing.
#include "orderscreen/menuActions.h"
#include "orderscreen/press.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "sale/sale.h"

namespace MA {

namespace {

constexpr const char* kTag = "MENUACTIONS ";
// One frame at the app's 30 frames a second.
constexpr dev::Ms kChainDelay = 1000 / 30;

std::string reopenText(const char* field)
{
    lib::ScopedTrace trace("reopenText", kTag);
    const lib::Value v = g_tReopen.get(field);
    return v.isString() ? v.asString() : std::string();
}

double reopenNumber(const char* field)
{
    lib::ScopedTrace trace("reopenNumber", kTag);
    const lib::Value v = g_tReopen.get(field);
    return v.isNumber() ? v.asNumber() : 0;
}

void afterStep(std::function<void()> step)
{
    lib::ScopedTrace trace("afterStep", kTag);
    dev::loop().setTimeout(kChainDelay, std::move(step));
}

// Every ending of the chain, good or bad, comes through here: the payment keys and menu
// buttons work again.
void endPayChain()
{
    lib::ScopedTrace trace("endPayChain", kTag);
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
}

void signChainClerkOnAgain()
{
    lib::ScopedTrace trace("signChainClerkOnAgain", kTag);
    Globals.nCurrentClerk = static_cast<int>(reopenNumber("Clerk"));
}

void afterReopen()
{
    lib::ScopedTrace trace("afterReopen", kTag);
    comms::LastAutoCheck.reset();
    SetCommState({ .inComms = false });
    // Lines that appeared meanwhile are not on the till: paying now would leave them out.
    if (g_tCurrentSale.nNumOfLines > 0) {
        endPayChain();
        return;
    }
    const std::int64_t due = fullSaleTotal();
    if (due == 0) {
        // The table did not open again, or was paid on the till meanwhile.
        endPayChain();
        return;
    }
    signChainClerkOnAgain();
    const auto before = static_cast<std::int64_t>(reopenNumber("AmountBeforeSend"));
    const int key = static_cast<int>(reopenNumber("PayButtonId"));
    endPayChain();
    if (due == before) {
        doPaymentButton(key);
        return;
    }
    lib::showAlert({ .title = language::get(394), .msg = language::get(393), .buttons = std::nullopt, .handler = {} });
    if (Globals.updateStockAfterSend)
        comms::GetOutOfStockFromTill();
}

void reopenTable()
{
    lib::ScopedTrace trace("reopenTable", kTag);
    SetCommState({ .inComms = true });
    const bool isCheck = g_tReopen.get("TableIsCheck").truthy();
    if (!comms::GetTableContentFromTill(reopenText("Table"), afterReopen, isCheck)) {
        // It ended at once (no number to open, no connection): nothing runs after it.
        endPayChain();
    }
}

void afterSend()
{
    lib::ScopedTrace trace("afterSend", kTag);
    if (g_tCurrentSale.nNumOfLines > 0) {
        endPayChain();
        return;
    }
    const std::string table = reopenText("Table");
    if ((table.empty() || table == "0") && Globals.autoNewCheckEnabled) {
        if (!comms::LastAutoCheck || comms::LastAutoCheck->empty() || *comms::LastAutoCheck == "0") {
            // The till took the lines for a new check but named none: nothing to reopen.
            endPayChain();
            return;
        }
        g_tReopen.set("TableIsCheck", true);
        g_tReopen.set("Table", *comms::LastAutoCheck);
        g_tCurrentSale.bTableIsCheck = true;
        g_tCurrentSale.nTableNumber = *comms::LastAutoCheck;
    }
    signChainClerkOnAgain();
    afterStep(reopenTable);
}

void sendNewLines()
{
    lib::ScopedTrace trace("sendNewLines", kTag);
    SetCommState({ .inComms = true });
    // A failed or cancelled send ends inside the till link, which clears the pay chain and
    // drops the follow-up; the lines stay on the sale.
    comms::SendTableToTill(std::nullopt, [] { afterStep(afterSend); });
}

} // namespace

void startPayChain(int key)
{
    lib::ScopedTrace trace("startPayChain", kTag, lib::Value(key));
    g_tReopen = lib::Value::record({ { "Table", g_tCurrentSale.nTableNumber },
                                     { "AmountBeforeSend", static_cast<double>(fullSaleTotal()) },
                                     { "PayButtonId", key },
                                     { "Clerk", Globals.nCurrentClerk },
                                     { "Delay", static_cast<double>(kChainDelay) },
                                     { "TableIsCheck", g_tCurrentSale.bTableIsCheck } });
    Globals.bDoingPayChain = true;
    SetCommState({ .inComms = true });
    afterStep(sendNewLines);
}

} // namespace MA
