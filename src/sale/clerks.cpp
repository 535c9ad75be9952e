#include "sale/clerks.h"

#include "core/programming.h"
#include "core/salefacts.h"
#include "floorplan/floorplan.h"
#include "core/globaldata.h"
#include "orderscreen/infoarea.h"
#include "core/journal.h"
#include "core/language.h"
#include "core/lib.h"
#include "orderscreen/menuActions.h"

namespace {
constexpr const char* kTag = "MAIN";
}

void SetCommState(const tCommState& flags)
{
    if (Globals.demoModeNoComms)
        return;
    if (flags.inComms)
        Globals.inComms = *flags.inComms;
    if (flags.inBackgroundComms)
        Globals.inBackgroundComms = *flags.inBackgroundComms;
    if (flags.inPrinterComms)
        Globals.inPrinterComms = *flags.inPrinterComms;
    if (flags.inEFTComms)
        Globals.inEFTComms = *flags.inEFTComms;
    if (!floorplan::IsShowing())
        infoArea::update();
}

bool AreWeInComms()
{
    if (Globals.demoModeNoComms)
        return false;
    return Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms || Globals.inEFTComms;
}

void SignOnClerk(double code)
{
    lib::ScopedTrace trace("SignOnClerk", kTag);
    if (code == -1) {
        Globals.SignOnCallBack = nullptr;
        return;
    }
    if (code != 0 && g_tClerks) {
        for (const auto& [number, clerk] : *g_tClerks) {
            if (!clerk.SignOn || *clerk.SignOn != code)
                continue;
            Globals.nCurrentClerk = static_cast<int>(number);
            if (clerk.PriceLevel)
                setSalePriceLevel(*clerk.PriceLevel);
            infoArea::update();
            journal::addEntry(clerk.Name, std::string("Signon"), 0, 0);
            Globals.idleTimer = 0;
            if (clerk.operation().defaultToFloorplan)
                Globals.SignOnCallBack = MA::openTableButtonAction;
            if (Globals.SignOnCallBack) {
                auto callback = std::move(Globals.SignOnCallBack);
                Globals.SignOnCallBack = nullptr;
                callback();
            } else {
                MA::setAllUnpressed();
                MA::hideMenus();
            }
            return;
        }
    }
    Globals.SignOnCallBack = nullptr;
    lib::showAlert({ .title = std::nullopt, .msg = language::get(14), .buttons = std::nullopt, .handler = {} });
}

void signOffClerk()
{
    lib::ScopedTrace trace("signOffClerk", kTag);
    Globals.timeOfLastTouch = 0;
    if (Globals.inComms) {
        return;
    }
    const bool held = !Globals.currentDialogs.empty() || saleLineCount() > 0 || saleHasOpenTable()
        || floorplan::IsShowing();
    if (held) {
        Globals.idleTimer = 0;
        return;
    }
    const tClerk* clerk = findClerk(Globals.nCurrentClerk);
    journal::addEntry(clerk ? clerk->Name : std::string(), std::string("Signoff"), 0, 0);
    Globals.nCurrentClerk = 0;
    setSalePriceLevel(Globals.nCurrentPriceLevel);
    infoArea::update();
}

void ChangePriceLevel(int level, bool force)
{
    lib::ScopedTrace trace("ChangePriceLevel", kTag);
    if (level <= 0 || level == Globals.nCurrentPriceLevel) {
        return;
    }
    Globals.nCurrentPriceLevel = level;
    if (force || saleLineCount() == 0) {
        setSalePriceLevel(level);
        journal::addEntry(language::get(217), std::string("priceLevel"), level, 0);
    }
    infoArea::update();
}

void AutoFullBill(const std::string& tableNumber, bool isCheck)
{
    lib::ScopedTrace trace("AutoFullBill", kTag);
    DoBillPrint(tableNumber, false, isCheck);
}
