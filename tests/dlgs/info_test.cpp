// The info window: its rows, its buttons in both looks and orientations, and the sends
// behind the e-mail code.
#include "core/lib/lib.h"
#include "dlgs/dialogs_support.h"

#include <string>
#include <vector>

using namespace dlgtest;

namespace {

// Each test starts from the same fixed device facts, so the rows can be compared as exact text.
// Console lines are collected in the fixture, which is how a send is noticed without any till
// answering.
class InfoWindow : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        Globals.szVersionString = "1.703";
        Globals.nProtocolInUse = 2.8;
        Globals.model = "A920";
        Globals.platformName = "Android";
        Globals.platformVersion = "11";
        Globals.architecture = "arm64";
        lib::setConsole([this](const std::string& line) { console.push_back(line); });
    }
    void TearDown() override
    {
        // The console function set above holds a pointer to this fixture, so it has to be replaced
        // before the fixture is destroyed. Otherwise the next logged line would write into a dead
        // vector.
        lib::setConsole(lib::writeToStdout);
        DialogTest::TearDown();
    }
    bool infoOpen() const
    {
        // Walks the whole register and not just the top dialog, because an alert or a code pad may
        // stand over the window while it is still open.
        for (const auto& d : Globals.currentDialogs)
            if (d && d->ID == dlgs::kInfoDialogId)
                return true;
        return false;
    }

    // The sends the window started, as the debug log records them.
    std::vector<std::string> sends() const
    {
        // Entries keep log order and a line adds at most one, so comparing the whole vector also
        // catches a doubled send or one of the wrong kind.
        std::vector<std::string> out;
        for (const auto& line : console) {
            if (line.find("LG.sendlog") != std::string::npos)
                out.push_back("log to till");
            else if (line.find("sending journals to till") != std::string::npos)
                out.push_back("journals to till");
        }
        return out;
    }

    std::vector<std::string> console;
};

TEST_P(InfoWindow, ShowsTheVersionProtocolAndDeviceRows)
{
    dlgs::ShowInfoWindow(lib::Value("Info"));
    EXPECT_TRUE(infoOpen());
    EXPECT_EQ(count(), 1);
    const std::vector<std::string> rows = dlgs::infoWindowRows();
    // An ASSERT, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "Version: 1.703");
    EXPECT_EQ(rows[1], "Protocol: 2.8");
    EXPECT_EQ(rows[3], " ");
    EXPECT_EQ(rows[4], "Model: A920");
    EXPECT_EQ(rows[5], "Platform: Android (11)");
    EXPECT_EQ(rows[6], "Architecture: arm64");
    for (const auto& row : rows) {
        // The single space is a spacer row with no text of its own to look for.
        if (row != " ") {
            EXPECT_NE(text(row), nullptr) << row << " is not on screen";
        }
    }
    EXPECT_NE(text("Information"), nullptr);
}

TEST_P(InfoWindow, OkClosesIt)
{
    dlgs::ShowInfoWindow();
    tapText("OK");
    EXPECT_FALSE(infoOpen());
    EXPECT_EQ(count(), 0);
}

TEST_P(InfoWindow, ButtonsStandInOneRowWhenTheDialogIsWiderThanHigh)
{
    dlgs::ShowInfoWindow();
    dev::Text* ok = text("OK");
    dev::Text* journal = text("Send Journal");
    dev::Text* logs = text("Email Logs");
    ASSERT_TRUE(ok && journal && logs);
    // Centres are compared because the captions differ in length, so their left edges would not
    // line up even on buttons that do.
    const auto okAt = dev::ScreenHarness::centreOf(*ok);
    const auto journalAt = dev::ScreenHarness::centreOf(*journal);
    const auto logsAt = dev::ScreenHarness::centreOf(*logs);
    // The dialog's own size picks the expected layout, so the same test holds for both
    // orientations.
    if (*Globals.dialogWidth > *Globals.dialogHeight) {
        EXPECT_NEAR(okAt.y, logsAt.y, 0.5);
        EXPECT_NEAR(journalAt.y, logsAt.y, 0.5);
        EXPECT_LT(okAt.x, journalAt.x);
        EXPECT_LT(journalAt.x, logsAt.x);
    } else {
        EXPECT_NEAR(okAt.y, logsAt.y, 0.5) << "OK and Email Logs share the bottom row";
        EXPECT_LT(okAt.x, logsAt.x);
        EXPECT_NEAR(journalAt.x, logsAt.x, 0.5) << "Send Journal stands above Email Logs";
        // The margin of 10 makes sure the buttons are really stacked and not just a little uneven.
        EXPECT_LT(journalAt.y, logsAt.y - 10);
    }
}

TEST_P(InfoWindow, WithoutACodeTheLogGoesToTheTillAtOnce)
{
    Globals.bSendLogsGoesToTill = true;
    // With no code set no pad comes up: a single tap both closes the window and starts the send.
    Globals.emailPassword.reset();
    dlgs::ShowInfoWindow();
    tapText("Email Logs");
    EXPECT_FALSE(infoOpen());
    EXPECT_EQ(sends(), std::vector<std::string> { "log to till" });
}

TEST_P(InfoWindow, AWrongOrCancelledCodeAlertsAndKeepsTheWindowOpen)
{
    Globals.emailPassword = 4321;
    dlgs::ShowInfoWindow();
    tapText("Email Logs");
    typeOnPad("1234");
    tapNamed("key:OK");
    EXPECT_TRUE(infoOpen());
    EXPECT_NE(text("Incorrect password"), nullptr);
    // The alert has to go first, so that the one found after the cancelled pad is a new one. The
    // info window has an OK as well, and the check that it is still open shows the tap did not
    // land there.
    tapText("OK");  // the alert
    tapText("Send Journal");
    tapNamed("key:ESC");
    EXPECT_TRUE(infoOpen()) << "a cancelled pad counts as a wrong code";
    EXPECT_NE(text("Incorrect password"), nullptr);
    EXPECT_TRUE(sends().empty());
}

TEST_P(InfoWindow, TheRightCodeSendsTheJournalsToo)
{
    Globals.emailPassword = 4321;
    Globals.bSendJournalGoesToTill = true;
    dlgs::ShowInfoWindow();
    tapText("Send Journal");
    typeOnPad("4321");
    tapNamed("key:OK");
    EXPECT_FALSE(infoOpen());
    EXPECT_EQ(sends(), std::vector<std::string> { "journals to till" });
}

TEST_P(InfoWindow, ABusyLinkSendsNothingButACardExchangeKeepsItsFlag)
{
    Globals.emailPassword.reset();
    Globals.bSendLogsGoesToTill = true;
    Globals.inBackgroundComms = true;
    dlgs::ShowInfoWindow();
    tapText("Email Logs");
    // The console is not cleared between the two halves, so the single entry expected at the end
    // also proves that this first attempt added nothing later.
    EXPECT_TRUE(sends().empty()) << "a busy link sends nothing";

    Globals.inBackgroundComms = false;
    Globals.inEFTComms = true;
    dlgs::ShowInfoWindow();
    tapText("Email Logs");
    EXPECT_EQ(sends(), std::vector<std::string> { "log to till" }) << "the log goes while a card exchange runs";
    EXPECT_TRUE(Globals.inEFTComms) << "the card exchange keeps its flag";
}

// Bool() runs every test above twice, once with each look.
INSTANTIATE_TEST_SUITE_P(Looks, InfoWindow, ::testing::Bool(), lookName);

} // namespace
