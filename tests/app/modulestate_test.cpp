// The one reset of every module's state, which start-up and every test case begin with.
#include "app/hardwarekeys.h"
#include "comms/communications.h"
#include "core/lib/keyslots.h"
#include "core/lib/modulestate.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "device/harness.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "floorplan/floorplan.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/screenobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// A key release as the shell hands it on: digits and "enter".
void releaseKey(const std::string& key)
{
    dev::KeyEvent e;
    e.phase = dev::KeyPhase::Up;
    e.keyName = key;
    // Digits have their character code as key code, so "5" gives 53 and toupper leaves it alone.
    // The cast keeps a char with a negative value out of toupper and isupper-like calls, where it
    // is undefined.
    e.nativeKeyCode = key == "enter" ? 13 : std::toupper(static_cast<unsigned char>(key[0]));
    onKeyEvent(e);
}

TEST(ModuleState, EveryModuleTakesPartWithTheDialogsFirstAndThePrintStateLast)
{
    std::vector<std::string> names;
    for (const auto& entry : modulestate::modules()) {
        names.push_back(entry.module);
        EXPECT_TRUE(entry.reset) << entry.module << " has no reset";
    }
    // This must be a fatal check, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_FALSE(names.empty()) << "start-up binds the list";
    EXPECT_EQ(names.front(), "dlgs") << "what is open is taken down while the state it hands back to stands";
    EXPECT_EQ(names.back(), "lib");
    // The count has to be exactly 1. A 0 means a module whose state would leak from one test case
    // into the next, and a 2 means a module that was entered twice.
    for (const char* module : { "shell", "floorplan", "editMenu", "menubar", "MA", "kb", "salewindow", "infoArea",
                                "order screen objects", "sale", "salestate", "configMenus", "comms", "eft", "journal",
                                "memorydebug", "language", "keycodes", "programming", "appstate", "globaldata" })
        EXPECT_EQ(std::count(names.begin(), names.end(), module), 1) << module;
}

TEST(ModuleState, AnOpenNumberPadIsTakenDownWithoutAnAnswerAndGivesTheHardwareKeysBack)
{
    dev::ScreenHarness h;
    NewGlobalData();
    resetKeyListeners();
    chooseKeyTable("Win");
    dlgs::load();
    // The callback holds this counter by reference, so an answer given during the reset or by the
    // later key releases would show as a value above 0.
    int answers = 0;
    dlgs::tGetNumberParams params;
    params.titleString = "Covers";
    params.returnDetails.functionToCall = [&](const lib::Value&, const lib::Value&, const lib::Value&,
                                              const lib::Value&) { ++answers; };
    dlgs::GetNumber(params);
    // The second pad lies on top of the first, so a reset that closed just the front dialog and
    // handed the keys back to the one beneath would fail the checks below.
    dlgs::GetNumber(params);
    ASSERT_TRUE(dlgs::hardwareKeyOwner());
    ASSERT_EQ(Globals.nDialogsOnScreen, 2);

    modulestate::resetAll();
    EXPECT_FALSE(dlgs::hardwareKeyOwner());
    EXPECT_TRUE(Globals.currentDialogs.empty());
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_EQ(h.screen().stage().numChildren(), 0u) << "the pads are off the screen";
    // A digit and enter would complete an entry on a pad that still listened. The releases come
    // after the reset, to show that no stale listener is left.
    releaseKey("5");
    releaseKey("enter");
    EXPECT_EQ(answers, 0) << "the keys reach no pad, and no pad answered";
}

TEST(ModuleState, WhatARunLeftInEachFloorIsGoneAfterTheReset)
{
    // Something is left behind in several modules at once: plain values, list entries, a callback
    // and display groups. One resetAll must clear them together, so a module whose reset is
    // missing or incomplete shows up by its own expectation.
    dev::ScreenHarness h;
    Globals.nCurrentClerk = 4;
    g_tCurrentSale.nTableNumber = "12";
    g_tCurrentSale.tItems.emplace_back();
    comms::LastEFTPayment = "<PAY/>";
    // An empty lambda still makes the slot non-empty, so the check after the reset tells a cleared
    // slot from one that holds a harmless function.
    comms::followUpSlot = [] {};
    eft::last.amount = 3.5;
    menubar::customMenu.emplace_back();
    g_tOrderScreen.saleWindow = dev::Group::create();
    GroupsGroup = dev::Group::create();
    floorplan::floorPlan = dev::Group::create();

    modulestate::resetAll();
    EXPECT_EQ(Globals.nCurrentClerk, 0);
    // The table number goes back to the text "0", not to an empty string, so code that asks
    // whether a table is open has to compare with "0".
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_TRUE(g_tCurrentSale.tItems.empty());
    EXPECT_EQ(comms::LastEFTPayment, "");
    EXPECT_FALSE(comms::followUpSlot);
    EXPECT_EQ(eft::last.amount, 0);
    EXPECT_TRUE(menubar::customMenu.empty());
    EXPECT_FALSE(g_tOrderScreen.saleWindow);
    EXPECT_FALSE(GroupsGroup);
    EXPECT_FALSE(floorplan::floorPlan);
}

} // namespace
