// The README's card walk-through, taken as a new user takes it on ./run against the sample
// till: the first start writes the menus with the default settings, Sync Till fetches the
// programming, then the settings lines that the README gives are added to the settings file
// and the terminal starts again. The Finish menu must then hold the card key; the table is
// opened from the floor plan by its number, and the simulator's green bar pays it.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "eft/localEFT.h"
#include "eft/scriptedPlugins.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"
#include "sale/eftreceipts.h"
#include "sale/finalise.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// The settings lines of the README's card section: the indented lines between its "To try
// it on `./run`" and the first line after them that is not indented.
std::vector<std::string> readmeCardSettings()
{
    auto readme = dev::readWholeFile(std::filesystem::path(VARNOY_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    if (!readme)
        return lines;
    const auto from = readme->find("To try it on `./run`");
    if (from == std::string::npos)
        return lines;
    std::istringstream in(readme->substr(from));
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("    <", 0) == 0) {
            inBlock = true;
            lines.push_back(line.substr(4));
        } else if (inBlock && !line.empty()) {
            break;
        }
    }
    return lines;
}

class ReadmeCard : public tilltest::ScreenOnTill {
protected:
    void SetUp() override
    {
        ScreenOnTill::SetUp();
        if (!till->command("bookings"))
            GTEST_SKIP() << "this sample till keeps no bookings to count";
        floorplan::load();
        // What ./run writes on a first start.
        ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "GlobalSettings.xml",
                                       "<TILLHOST>127.0.0.1</TILLHOST>\n<PORT>" + std::to_string(till->port()) + "</PORT>\n"));
        Globals.GetSettingsFromDisk();
        commstest::useTill(till->port());
        eft::resetPluginModules();
        eft::load();
        eft::last = {};
        eft::resultCallback = processEFTResult;
        eft::receiptCallback = sendEftReceipt;
        Globals.eftReceiptStore.reset();
        Globals.PendingCommsQueue = Queue<std::string>::New();
    }
    void TearDown() override
    {
        eft::resultCallback = nullptr;
        eft::receiptCallback = nullptr;
        floorplan::destroyAll();
        ScreenOnTill::TearDown();
    }

    // The terminal started again on the same documents: the settings file read afresh, the
    // card plug-in it names loaded and the bar built from the menu file.
    void restart()
    {
        Globals.nCurrentClerk = 0;
        Globals.GetSettingsFromDisk();
        eft::loadPlugin(Globals.eftPluginToUse);
        menubar::load();
        refresh();
        s.h.advance(5);
    }
    void tapNav(const std::string& name)
    {
        auto& bar = floorplan::plan().floorPlanNavBar;
        ASSERT_TRUE(bar);
        dev::DisplayObject* button = bar->findByName(name);
        ASSERT_NE(button, nullptr) << name;
        s.tap(*button);
    }
    menubar::tSideBarButton* visibleButton(const std::string& name)
    {
        for (auto* b : MA::findButtons(name))
            if (b->isVisible() && b->parent() && b->parent()->isVisible())
                return dynamic_cast<menubar::tSideBarButton*>(b);
        return nullptr;
    }
    // Every BOOKED and REPEAT line of the till for the table ("BOOKED TABLE 7 3690 REF x").
    std::vector<std::pair<long long, std::string>> bookingsOf(const std::string& table) const
    {
        std::vector<std::pair<long long, std::string>> out;
        auto listed = till->command("bookings");
        std::istringstream lines(listed ? *listed : std::string());
        std::string what, kind, n, ref, refWord;
        long long amount = 0;
        while (lines >> what >> kind >> n >> amount >> refWord >> ref)
            if (n == table)
                out.emplace_back(amount, ref);
        return out;
    }

    tilltest::VirtualPump pump { s.h, 3.0 };
};

TEST_F(ReadmeCard, TheCardStepsWorkFromAFreshFolderAsWritten)
{
    ASSERT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 7 })) << "the first start's Final menu";

    // Config, Sync Till.
    s.tapBar(1);
    s.tapButton("Sync Till");
    ASSERT_TRUE(pump.until([] { return syncThread && syncThread->isDead() && !Globals.inComms; })) << "the sync did not end";
    s.h.advance(200);
    ASSERT_EQ(dlgs::topAlert(), nullptr) << dlgs::topAlert()->message;
    ASSERT_TRUE(g_tTables) << "the till's tables arrived";

    // Stop, add the README's lines to the settings file, start again.
    const std::vector<std::string> settings = readmeCardSettings();
    ASSERT_GE(settings.size(), 4u) << "the README's card section gives its settings lines";
    std::string file = s.readDoc("GlobalSettings.xml");
    for (const std::string& line : settings)
        file += line + "\n";
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "GlobalSettings.xml", file));
    restart();
    ASSERT_TRUE(Globals.finaliseKey3IsEFT);
    ASSERT_TRUE(Globals.allowCheckPayments);
    EXPECT_EQ(Globals.eftPluginToUse, eft::scripted::kSimulatorModule);

    // Sign On with 1111.
    s.tapBar(1);
    s.tapButton("Sign On");
    s.typeOnPad("1111K");
    ASSERT_EQ(Globals.nCurrentClerk, 1);

    // Open Table shows the floor plan with the default settings: Number, 7, and the text confirmed.
    s.tapBar(3);
    s.tapButton("Open Table");
    ASSERT_TRUE(floorplan::IsShowing());
    s.h.advance(100);
    tapNav("number");
    s.typeOnPad("7K");
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr; })) << "the table's text to confirm";
    answerAlert(1);
    ASSERT_TRUE(pump.untilIdle());
    s.h.advance(50);
    ASSERT_EQ(g_tCurrentSale.nTableNumber, "7");
    EXPECT_FALSE(floorplan::IsShowing());

    // Card in the Finish menu, no amount typed (all that is due), then the green bar.
    s.tapBar(2);
    menubar::tSideBarButton* card = visibleButton("Finalise 3");
    ASSERT_NE(card, nullptr) << "the Finish menu holds the card key";
    ASSERT_TRUE(card->txtObj);
    EXPECT_EQ(card->txtObj->text(), "Card");
    s.snapshot("readme-card-01-finish-menu");
    s.tap(*card);
    ASSERT_FALSE(Globals.currentDialogs.empty()) << "the key asks for the amount tendered";
    s.typeOnPad("K");
    ASSERT_TRUE(pump.until([this] { return s.h.stage().findByName(eft::scripted::kCoverName) != nullptr; }))
        << "the simulator's card terminal shows";
    s.h.advance(100);
    dev::DisplayObject* accept = s.h.stage().findByName(eft::scripted::kAcceptBarName);
    ASSERT_NE(accept, nullptr);
    s.h.tap(dev::ScreenHarness::centreOf(*accept));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(500);
    }

    const auto booked = bookingsOf("7");
    ASSERT_EQ(booked.size(), 1u) << "the payment is booked once";
    EXPECT_EQ(booked[0].first, 3690) << "all that table 7 owes";
    EXPECT_EQ(booked[0].second.rfind("EFTSIM", 0), 0u) << booked[0].second;
    EXPECT_FALSE(till->service().openCheck("7", false)) << "paid in full, the table is closed";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
}

} // namespace
