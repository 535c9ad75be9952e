/*
 * Keeps the current clerk and the sale's price level in step. Signing on moves the sale to the
 * clerk's own level if there is one; signing off returns it to the terminal's level, which
 * ChangePriceLevel maintains. The action that was waiting for a clerk sits in
 * Globals.SignOnCallBack, and every outcome of SignOnClerk either runs it or drops it. Changes are
 * announced so that displays can follow, and sign-ons and sign-offs go to the journal.
 */
#include "sale/clerks.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"

namespace {
constexpr const char* kTag = "MAIN";
}

void SignOnClerk(double code)
{
    lib::ScopedTrace trace("SignOnClerk", kTag);
    if (code == -1) {
        Globals.SignOnCallBack = nullptr;
        return;
    }
    // Code 0 goes straight to the alert, so a clerk record whose SignOn is 0 can't be signed on
    // with it.
    if (code != 0 && g_tClerks) {
        for (const auto& [number, clerk] : *g_tClerks) {
            if (!clerk.SignOn || *clerk.SignOn != code)
                continue;
            Globals.nCurrentClerk = static_cast<int>(number);
            if (clerk.PriceLevel)
                g_tCurrentSale.nPriceLevel = *clerk.PriceLevel;
            salechanges::announce(tSaleChangeKind::Info);
            journal::addEntry(clerk.Name, std::string("Signon"), 0, 0);
            Globals.idleTimer = 0;
            // The floorplan takes the place of whatever action was waiting, which is then not run.
            if (clerk.operation().defaultToFloorplan)
                Globals.SignOnCallBack = up::openTableButtonAction;
            if (Globals.SignOnCallBack) {
                // Taken out and cleared before the call, so a callback that sets a new
                // SignOnCallBack doesn't have it wiped afterwards.
                auto callback = std::move(Globals.SignOnCallBack);
                Globals.SignOnCallBack = nullptr;
                callback();
            } else {
                up::setAllUnpressed();
                up::hideMenus();
            }
            return;
        }
    }
    Globals.SignOnCallBack = nullptr;
    // Before the first sync no code can be right: say where the clerks come from.
    const bool noClerks = !g_tClerks || g_tClerks->empty();
    lib::showAlert({ .title = std::nullopt, .msg = language::get(noClerks ? 660 : 14), .buttons = std::nullopt, .handler = {} });
}

void signOffClerk()
{
    lib::ScopedTrace trace("signOffClerk", kTag);
    Globals.timeOfLastTouch = 0;
    if (Globals.inComms) {
        return;
    }
    // An open dialog, lines in the sale or the old check, an open table or a visible floorplan
    // keep the clerk signed on, and the idle count starts again.
    const bool held = !Globals.currentDialogs.empty() || (g_tCurrentSale.nNumOfLines + g_tOldCheckItems.nNumOfLines) > 0 || g_tCurrentSale.hasTable()
        || up::floorplanIsShowing();
    if (held) {
        Globals.idleTimer = 0;
        return;
    }
    const tClerk* clerk = findClerk(Globals.nCurrentClerk);
    journal::addEntry(clerk ? clerk->Name : std::string(), std::string("Signoff"), 0, 0);
    Globals.nCurrentClerk = 0;
    g_tCurrentSale.nPriceLevel = Globals.nCurrentPriceLevel;
    salechanges::announce(tSaleChangeKind::Info);
}

void ChangePriceLevel(int level, bool force)
{
    lib::ScopedTrace trace("ChangePriceLevel", kTag);
    if (level <= 0)
        return;
    // A level chosen by hand is the sale's level, also when it is the terminal's level and
    // only the sale (at a clerk's own level) differs; the schedule and the eat-in choice
    // change nothing while the terminal already stands at their level.
    if (level == Globals.nCurrentPriceLevel && (!force || level == g_tCurrentSale.nPriceLevel))
        return;
    Globals.nCurrentPriceLevel = level;
    // Unforced, a sale with lines keeps its prices: with the terminal going from 1 to 2 in
    // mid-sale, the sale stays at 1 and nothing is journalled.
    if (force || (g_tCurrentSale.nNumOfLines + g_tOldCheckItems.nNumOfLines) == 0) {
        g_tCurrentSale.nPriceLevel = level;
        journal::addEntry(language::get(217), std::string("priceLevel"), level, 0);
    }
    salechanges::announce(tSaleChangeKind::Info);
}

void AutoFullBill(const std::string& tableNumber, bool isCheck)
{
    lib::ScopedTrace trace("AutoFullBill", kTag);
    up::DoBillPrint(tableNumber, false, isCheck);
}
