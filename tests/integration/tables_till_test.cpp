// Tables and checks by number against the sample till, with the floor plan switched off:
// the clerk presses Open Table, types the number, and the table's lines arrive; the
// refusals; the till's replies to an opening, good and bad; a link that is busy or fails.
//
// The terminal runs on virtual time; before each tick the test waits (in real time,
// bounded) for the till's next bytes on the connection the terminal is reading.
#include "screen_till.h"
#include "virtual_pump.h"

#include "core/lib/journal.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "dlgs/onScreenKeyboard.h"
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Drives table work by number from a tap on the Table menu to the lines the till received and the
// sale state left behind. The tests press buttons and type at the prompt, the pump runs the link
// until it is idle, and the checks then read the global sale, the old check lines, the comms flags
// and the till's own record. Later fixtures build on this one to add a table with an unprinted
// bill or scripted replies. Fault rules have to be given before the press they are meant to spoil.
class TablesOnTill : public tilltest::ScreenOnTill {
protected:
    void SetUp() override
    {
        ScreenOnTill::SetUp();
        useSampleTables(1);
    }

    // ---- what the clerk touches ----

    // The Table menu's button, which the sidebar closes behind.
    void tableButton(const std::string& name)
    {
        s.tapBar(3);
        s.tapButton(name);
        s.h.advance(5);
    }
    // Gives null when no dialog is open, so tests can compare the result directly; otherwise the
    // last entry is the dialog on top.
    dlgs::DialogRef top() const { return Globals.currentDialogs.empty() ? nullptr : Globals.currentDialogs.back(); }
    void typeOnPad(const std::string& keys) { s.typeOnPad(keys); }
    // Types one character per key, so keys with longer labels such as OK have to be found and
    // tapped by the test itself. The asserts leave only this helper: a test that calls it carries
    // on after a missing key.
    void typeOnKeyboard(const std::string& labels)
    {
        for (char c : labels) {
            auto kb = dlgs::osKeyboard();
            ASSERT_TRUE(kb) << "no keyboard";
            tKeyboardKey* key = kb->findKey(std::string(1, c));
            ASSERT_NE(key, nullptr) << "no key " << c;
            s.tap(*key);
        }
    }
    // Takes the whole path of a typed opening: menu button, digits, K to accept, then the link
    // until nothing is outstanding. The extra virtual time afterwards lets the screen catch up
    // before the caller looks for alerts. A failed wait ends only this helper, not the calling
    // test.
    void openByNumber(const std::string& number)
    {
        tableButton("Open Table");
        typeOnPad(number + "K");
        ASSERT_TRUE(pump.untilIdle());
        s.h.advance(50);
    }

    // ---- what the till saw ----

    std::vector<std::string> requests() const { return tilltest::requestsOf(*till); }
    // The root tags of the requests, in order.
    std::vector<std::string> requestTags() const
    {
        std::vector<std::string> out;
        // Cuts from after the opening bracket to the first blank, slash or closing bracket. In
        // <OPENCHECK><TABLE>7 the first such character is at index 10, so nine characters from
        // index 1 are taken: OPENCHECK.
        for (const std::string& r : requests())
            out.push_back(r.substr(1, r.find_first_of(" >/") - 1));
        return out;
    }

    // Everything a failed or refused opening must leave as it was.
    void expectNoTableOpen()
    {
        // Table number "0" stands for no table. New lines are not checked here, because a sale
        // begun before the failed opening has to keep them; tests with such lines count them
        // separately.
        EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
        EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 0);
        EXPECT_FALSE(Globals.inComms);
        EXPECT_FALSE(Globals.inBackgroundComms);
        EXPECT_FALSE(Globals.bDoingPayChain);
        EXPECT_FALSE(comms::followUpSlot);
    }

    // A rule that keeps the till silent on its next request of a kind: once that request
    // has reached the till, the pump stops waiting for a reply in real time.
    void noRealWaitOnceSilent(const std::string& rule)
    {
        const std::string silent = " silent";
        // The length is tested first, because the subtraction is unsigned and would wrap for a
        // shorter rule such as the empty string. A rule that does not end in silent removes an
        // earlier condition, so passing "" puts the pump back to normal waiting.
        if (rule.size() < silent.size() || rule.compare(rule.size() - silent.size(), silent.size(), silent) != 0) {
            pump.knownSilentWhen(nullptr);
            return;
        }
        // Skips the five characters of "next " and drops the seven of " silent". For "next
        // OPENCHECK silent" that is 21 - 5 - 7 = 9 characters, giving the tag <OPENCHECK.
        const std::string tag = "<" + rule.substr(5, rule.size() - 5 - silent.size());  // "next TAG silent"
        // Counted before the request goes out, so that earlier requests of the same kind do not
        // end the wait too soon. For this reason the helper must be called before the button is
        // pressed.
        const auto before = received(tag);
        pump.knownSilentWhen([this, tag, before] { return received(tag) > before; });
    }
    // Counts lines that hold the text anywhere, each line once. The tag comes without its closing
    // bracket, so it also matches elements with attributes.
    std::size_t received(const std::string& tag) const
    {
        std::size_t n = 0;
        for (const std::string& line : till->receivedLines())
            if (line.find(tag) != std::string::npos)
                ++n;
        return n;
    }

    tilltest::VirtualPump pump { s.h, 3.0 };
};

// Follows a successful opening from end to end: the check list is fetched first, then the check,
// and the clerk confirms the table's text before the sale is examined.
TEST_F(TablesOnTill, ATableHoldingLinesOpensWithItsHeaderTotalsAndText)
{
    openByNumber("7");
    ASSERT_NE(dlgs::topAlert(), nullptr) << "table 7 asks whether it is the right one";
    s.snapshot("tables-01-confirm-text");
    EXPECT_EQ(answerAlert(1), "Hendry party, 8 guests - is this the right table?");

    EXPECT_EQ(requests(), (std::vector<std::string> { "<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>",
                                                      "<OPENCHECK><TABLE>7</TABLE></OPENCHECK>" }));
    const auto& sale = g_tCurrentSale;
    EXPECT_EQ(sale.nTableNumber, "7");
    EXPECT_FALSE(sale.bTableIsCheck);
    EXPECT_EQ(sale.covers, 8.0) << "from the check list";
    EXPECT_EQ(sale.eita, 0);
    // The serial number is compared with what the till itself holds, so the test does not depend
    // on how the till numbers its checks.
    const auto held = till->service().openCheck("7", false);
    ASSERT_TRUE(held);
    EXPECT_EQ(sale.serialNumber, held->serial);

    const auto& old = g_tOldCheckItems;
    ASSERT_EQ(old.nNumOfLines, 2) << "the text message on the till is no line of the bill";
    EXPECT_EQ(old.lines[0].number, 201);
    EXPECT_EQ(old.lines[0].qty, 1);
    EXPECT_EQ(old.lines[1].number, 403);
    EXPECT_EQ(old.lines[1].qty, 2);
    // Quantities are 1 and 2, so the second unit price counts twice towards the total. The
    // tolerance allows for rounding in unit prices worked out by division.
    EXPECT_NEAR(old.lines[1].unitPrice * 2 + old.lines[0].unitPrice, old.nTotalPrice, 1e-9);
    // Items add up the quantities, 1 + 2 = 3, while the line count above stays at 2.
    EXPECT_EQ(old.nNumberOfItems, 3);
    EXPECT_EQ(old.text, "Hendry party, 8 guests - is this the right table?");
    EXPECT_EQ(Globals.nSelectedItem, 2) << "the last old line is selected";
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(salewindow::list()->rowCount(), 2u);
    s.snapshot("tables-02-table-open");

    // The journal is flushed before the day file is read, so that the entry for this opening can
    // be found in it.
    journal::flushJournal();
    const auto day = dev::files().read(dev::Folder::Documents, journal::dayFileName(journal::currentFileDate()));
    ASSERT_TRUE(day);
    EXPECT_NE(day->find("Open Table 7"), std::string::npos);
}

// The answer No comes after the till has already delivered the table, so everything the reply
// filled in has to be taken back, including the covers that came from the check list.
TEST_F(TablesOnTill, NoToTheTablesTextPutsTheSaleBack)
{
    openByNumber("7");
    EXPECT_NE(answerAlert(2), "<no alert>");
    expectNoTableOpen();
    EXPECT_FALSE(g_tCurrentSale.covers);
}

// An unknown number is no error by default: the table opens without old lines and without an
// alert. With tableMustExist set, an unknown number is refused instead, as the refusal cases show.
TEST_F(TablesOnTill, ATableTheTillDoesNotKnowOpensAsNew)
{
    openByNumber("12");
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 0);
    EXPECT_FALSE(Globals.inComms);
}

// The number goes in at the ordinary table prompt; the sale must still end up marked as a check,
// since later requests name a check and a table in different elements.
TEST_F(TablesOnTill, ACheckNumberTypedAsATableOpensTheCheck)
{
    s.signOn(5);
    openByNumber("1001");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "1001");
    EXPECT_TRUE(g_tCurrentSale.bTableIsCheck);
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 1);
}

// One refused opening: who is signed on, the number typed, and the id of the language text the
// clerk must see.
struct Refusal {
    const char* name;
    int clerk;
    const char* table;
    int text;
    // Runs after the sign-on and before the opening, so a case can change the globals that decide
    // the refusal; null leaves the fixture's settings as they are.
    std::function<void()> setting;
};
// Printed by its name, not as bytes.
inline void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class TableRefusals : public TablesOnTill, public ::testing::WithParamInterface<Refusal> {};

// The refusal is made by the terminal before the check is requested, so it has to leave both the
// sale and the till untouched.
TEST_P(TableRefusals, NothingIsOpenedAndTheClerkIsTold)
{
    const Refusal& r = GetParam();
    s.signOn(r.clerk);
    if (r.setting)
        r.setting();
    openByNumber(r.table);
    EXPECT_EQ(answerAlert(), language::get(r.text));
    expectNoTableOpen();
    // Only the opening itself is ruled out. The check list may already have been fetched, since a
    // refusal can depend on what it says.
    for (const auto& tag : requestTags())
        EXPECT_NE(tag, "OPENCHECK");
}

// Three cases share text 295 because each is a matter of the clerk's right to the table. Clerk 1
// may open table 7 but not 21, while clerk 3 may open 21 but not 7, so trainee and normal tables
// are kept apart in both directions.
INSTANTIATE_TEST_SUITE_P(
    ByNumber, TableRefusals,
    ::testing::Values(Refusal { "BusyFromProtocol28", 1, "4", 389, nullptr },
                      Refusal { "AnotherClerksTableWithoutTheRight", 4, "7", 295, nullptr },
                      Refusal { "TraineesTableToANormalClerk", 1, "21", 295, nullptr },
                      Refusal { "NormalTableToATrainee", 3, "7", 295, nullptr },
                      Refusal { "NotInTheLayoutWhenItMustExist", 1, "99", 294, [] { Globals.tableMustExist = true; } },
                      Refusal { "ProtocolWithoutTableStatus", 1, "3", 296,
                                [] {
                                    // This refusal needs both settings: waiting for the floor
                                    // plan, and a protocol as low as 2.1.
                                    Globals.waitForFloorplan = true;
                                    Globals.nProtocolInUse = 2.1;
                                } }),
    [](const auto& info) { return std::string(info.param.name); });

// Table 4 is the one refused with text 389 in the cases above. At 2.7, just under the limit, the
// same table opens with its two lines, so the busy check must depend on the protocol in use.
TEST_F(TablesOnTill, ABusyTableOpensBelowProtocol28)
{
    Globals.nProtocolInUse = 2.7;
    openByNumber("4");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "4");
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 2);
}

// The counterpart of table 99 in the refusals: the setting must stop only numbers missing from the
// layout.
TEST_F(TablesOnTill, ATableInTheLayoutOpensWhenItMustExist)
{
    Globals.tableMustExist = true;
    openByNumber("3");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "3");
}

// The plan and the number pad must not be up together: the plan's number button closes it before
// the pad takes the number, and from there the opening runs as it does without a plan.
TEST_F(TablesOnTill, WithThePlanOnOpenTableShowsItAndItsNumberButtonAsksForTheNumber)
{
    Globals.useFloorplan = true;
    tableButton("Open Table");
    ASSERT_TRUE(floorplan::IsShowing());
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);
    ASSERT_TRUE(floorplan::plan().floorPlanNavBar);
    dev::DisplayObject* number = floorplan::plan().floorPlanNavBar->findByName("number");
    ASSERT_NE(number, nullptr);
    s.tap(*number);
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->ID, dlgs::kNumberPadDialogId);
    EXPECT_FALSE(floorplan::IsShowing());
    typeOnPad("3K");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "3");
}

// K accepts an empty entry and E cancels. Both must close the prompt, which also lets the second
// round begin from a clear screen.
TEST_F(TablesOnTill, AnEmptyOrCancelledPromptSendsNothing)
{
    for (const char* keys : { "K", "E" }) {
        tableButton("Open Table");
        typeOnPad(keys);
        EXPECT_TRUE(pump.untilIdle());
        EXPECT_EQ(top(), nullptr) << keys;
    }
    // Looks at the raw lines instead of the filtered requests, so that any traffic at all would
    // fail the test.
    EXPECT_TRUE(till->receivedLines().empty());
    expectNoTableOpen();
}

// Five characters are typed and the limit is four, so the 5 is dropped and 12AB goes to the till.
TEST_F(TablesOnTill, AlphanumericChecksTakeFourDigitsAndCapitals)
{
    Globals.useAlphaCheckNumbers = true;
    tableButton("Open Table");
    ASSERT_TRUE(top() && top()->ID == dlgs::kEnterTextDialogId);
    auto kb = dlgs::osKeyboard();
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->findKey("q"), nullptr) << "no small letters";
    typeOnKeyboard("12AB5");
    s.h.advance(500);
    s.snapshot("tables-03-alpha-prompt");
    s.tap(*kb->findKey("OK"));
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requests().back(), "<OPENCHECK><TABLE>12AB</TABLE></OPENCHECK>");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12AB");
}

TEST_F(TablesOnTill, ACancelledTextPromptSendsNothing)
{
    Globals.useAlphaCheckNumbers = true;
    tableButton("Open Table");
    auto kb = dlgs::osKeyboard();
    ASSERT_TRUE(kb);
    typeOnKeyboard("12");
    // The frame's Cancel, at its end beside the keyboard.
    dev::DisplayObject* cancel = top()->findByName("button:" + language::get(72));
    ASSERT_NE(cancel, nullptr);
    const dev::Rect r = cancel->contentBounds();
    // Aims four units inside the button's right edge at half its height. A tap on the object as a
    // whole could land where the keyboard lies.
    s.tap(dev::Point { r.right() - 4, r.y + r.height / 2 });
    EXPECT_TRUE(pump.untilIdle());
    EXPECT_TRUE(till->receivedLines().empty());
    expectNoTableOpen();
}

// The order matters: the till has to work out its offers before the check is fetched, or the deal
// line would be missing from the reply.
TEST_F(TablesOnTill, MixAndMatchIsAskedForBeforeTheOpeningFromProtocol27)
{
    Globals.processMixMatchBeforeTableOpen = true;
    s.signOn(3);
    openByNumber("21");
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETCHECKLIST", "PROCESSMIXMATCH", "OPENCHECK" }));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "21");
    bool deal = false;
    // The comparison binds tighter than the assignment, so each line is judged on both conditions
    // together. All lines are searched because the place of the deal among them is not what is
    // tested.
    for (const auto& line : g_tOldCheckItems.lines)
        deal |= line.file == tLineKind::MixMatch && line.priceShift == 1;
    EXPECT_TRUE(deal) << "the till's offer arrives with the table";
}

// One step below the limit only the mix and match request falls away; the check list and the
// opening still go out in the same order.
TEST_F(TablesOnTill, NoMixAndMatchBeforeProtocol27)
{
    Globals.processMixMatchBeforeTableOpen = true;
    Globals.nProtocolInUse = 2.6;
    s.signOn(3);
    openByNumber("21");
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETCHECKLIST", "OPENCHECK" }));
}

// Keep-alives arrive ahead of the real answer. They must be neither taken for the answer nor
// treated as a failure.
TEST_F(TablesOnTill, KeepAlivesAreWaitedThrough)
{
    command("next OPENCHECK keepalive 2 0.2");
    openByNumber("12");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
}

// One way for the opening to go wrong: the rule given to the till, and whether the clerk is told
// by an alert. Cases marked false must end without one.
struct LinkFault {
    const char* name;
    const char* rule;
    bool alert;
};
// Printed by its name, not as bytes.
inline void PrintTo(const LinkFault& c, std::ostream* os) { *os << c.name; }

class OpeningFaults : public TablesOnTill, public ::testing::WithParamInterface<LinkFault> {};

// Presses twice, first with the fault and then without it. The second press shows that the failure
// left no flag or pending follow-up to block the next opening, and the line rung up beforehand has
// to survive both.
TEST_P(OpeningFaults, LeaveTheSaleAsItWasAndTheNextPressWorks)
{
    s.signOn(3);
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    command(GetParam().rule);
    noRealWaitOnceSilent(GetParam().rule);
    openByNumber("21");
    if (GetParam().alert) {
        EXPECT_NE(answerAlert(), "<no alert>");
    }
    // Reached with or without an answered alert, so it catches an unexpected alert in the quiet
    // cases and a second one in the others.
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1) << "the new line stays";
    expectNoTableOpen();

    // Needed above all for a rule that begins with always, which would go on spoiling the second
    // press.
    command("clear");
    noRealWaitOnceSilent("");
    openByNumber("21");
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "21");
    // Table 21 brings two lines of its own; they are kept apart from the new line, whose count
    // stays at one.
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 2);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpeningFaults,
    ::testing::Values(LinkFault { "Dropped", "next OPENCHECK drop", true },
                      LinkFault { "HalfALine", "next OPENCHECK half", true },
                      LinkFault { "Silent", "next OPENCHECK silent", true },
                      LinkFault { "Malformed", "next OPENCHECK malformed", false },
                      LinkFault { "Refused", "next OPENCHECK failederror \"Till busy\" EBUSY", true },
                      LinkFault { "Question", "next OPENCHECK reply \"<GETTEXT>Why?</GETTEXT>\"", false },
                      LinkFault { "HandshakeDropped", "always SETPASSWORD drop", true }),
    [](const auto& info) { return std::string(info.param.name); });

// The stock poll starts while the clerk types at the prompt.
TEST_F(TablesOnTill, ABusyLinkIsWaitedForAndNoTwoExchangesOverlap)
{
    // The prompt is opened first and the poll started behind it, so the clerk's answer meets a
    // link already in use. The delay keeps the poll's reply outstanding until the number has been
    // accepted.
    s.signOn(3);
    tableButton("Open Table");
    command("next GETOUTOFSTOCKITEMS delay 0.3");
    comms::GetOutOfStockFromTill();
    // Makes sure the poll really is running; without it the order of requests checked below would
    // prove nothing.
    ASSERT_TRUE(Globals.inBackgroundComms);
    typeOnPad("21K");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETOUTOFSTOCKITEMS", "GETCHECKLIST", "OPENCHECK" }));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "21");
}

// The poll gets no reply at all, so the opening has to stop waiting by itself, report text 382 and
// send nothing of its own.
TEST_F(TablesOnTill, ALinkBusyForTooLongIsReportedAndNothingChanges)
{
    Globals.nGetDataTimeout = 20;
    tableButton("Open Table");
    command("next GETOUTOFSTOCKITEMS silent");
    comms::GetOutOfStockFromTill();
    typeOnPad("21K");
    // Waits for the alert instead of an idle link, because the alert is the event under test.
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(answerAlert(), language::get(382));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    // The till takes the unanswered poll in its own time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The till handles its input independently of virtual time, so the request may show up late.
    // Polling stops at the first request and gives up after five seconds, leaving the check below
    // to fail.
    while (requestTags().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(requestTags(), std::vector<std::string> { "GETOUTOFSTOCKITEMS" });
}

// Covers a number chosen after an exchange has begun. It must be turned away with the busy text,
// and the sale being sent must keep table 12.
TEST_F(TablesOnTill, ChoosingATableWhileAnExchangeRunsIsRefusedAndKeepsTheNumber)
{
    openByNumber("12");
    ASSERT_EQ(g_tCurrentSale.nTableNumber, "12");
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    // The prompt is open when the send starts.
    Globals.floorPlanReason = "Open";
    performNavButtonAction("number");
    command("next SENDSALE silent");
    // Marks the link as in use before the send starts, which is the state that the chosen number
    // then runs into.
    SetCommState({ .inComms = true });
    comms::SendSaleToTill();
    // The veil over a waiting screen takes taps, so the prompt's answer is handed over as the
    // pad would hand it.
    EXPECT_TRUE(s.h.screen().activityIndicatorShown());
    DoTableOpen(lib::Value("21"));
    EXPECT_EQ(answerAlert(), language::get(382));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "12");
    // The silent send would get no reply, so it is ended here and no receive is left running when
    // the test finishes.
    comms::cancelReceive();
}

// ---- sending to a table ----

TEST_F(TablesOnTill, NewLinesSentToANewTableComeBackWhenItIsReopened)
{
    openByNumber("12");
    ASSERT_EQ(g_tCurrentSale.nTableNumber, "12");
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    s.tapKey("Harrow Stout");
    tableButton("Send To Table");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_NE(requests().back().find("<SENDTOTABLE>12</SENDTOTABLE>"), std::string::npos) << requests().back();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");

    openByNumber("12");
    ASSERT_EQ(g_tOldCheckItems.nNumOfLines, 2);
    EXPECT_EQ(g_tOldCheckItems.lines[0].number, 101);
    EXPECT_EQ(g_tOldCheckItems.lines[1].number, 102);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);

    // Leaving the table without new lines needs no exchange.
    const auto asked = requests().size();
    tableButton("Send To Table");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requests().size(), asked);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 0);
}

// The number is checked against the check list, but the table is not opened first: the sale goes
// straight to the till, which adds its one line to the two already on table 21, making three.
TEST_F(TablesOnTill, TheSaleGoesToATableTypedAtThePrompt)
{
    s.signOn(3);
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    tableButton("Send To Table");
    typeOnPad("21K");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETCHECKLIST", "SENDSALE" }));
    EXPECT_NE(requests().back().find("<SENDTOTABLE>21</SENDTOTABLE>"), std::string::npos);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_EQ(till->service().openCheck("21", false)->lines.size(), 3u);
}

// One way for a send to fail. An empty rule means the link works and the table itself is the
// cause, as with table 4, which is in use.
struct SendFault {
    const char* name;
    const char* rule;
    const char* table;
    // Decides what the second press must do. With "Dropped" the sale left the terminal and only
    // its reply was lost, so the clerk is asked before it goes again. With "NoConnection" the
    // handshake failed before the sale could be sent, so no question is due.
    bool outcomeUnknown = false;  // the request went out and its answer was lost
};
// Printed by its name, not as bytes.
inline void PrintTo(const SendFault& c, std::ostream* os) { *os << c.name; }

class SendFaults : public TablesOnTill, public ::testing::WithParamInterface<SendFault> {};

// Sends twice, first with the fault and then to table 21 without it. In between, the sale must
// still hold its line and must not be tied to the number typed, or the second press would go to
// that table without a prompt.
TEST_P(SendFaults, ASaleTheTillDoesNotTakeStaysAsItWasAndGoesOnTheNextPress)
{
    s.signOn(3);
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    if (*GetParam().rule)
        command(GetParam().rule);
    noRealWaitOnceSilent(GetParam().rule);
    tableButton("Send To Table");
    typeOnPad(std::string(GetParam().table) + "K");
    // Stops at an alert or at a free link, whichever comes first, since a question from the till
    // is put while the exchange is still open.
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() || !comms::isLinkBusy(); }));
    // The till's question is answered No; anything else is the failure's alert.
    const bool question = dlgs::topAlert() && dlgs::topAlert()->message == "Really?";
    // Button 2 is No to the till's question, which cancels the sale there; a failure's alert is
    // dismissed with button 1.
    EXPECT_NE(answerAlert(question ? 2 : 1), "<no alert>");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0") << "the sale is not left on the table typed";
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(comms::notTakenSlot);

    command("clear");
    noRealWaitOnceSilent("");
    tableButton("Send To Table");
    typeOnPad("21K");
    // A sale whose reply was lost may already be on the till: the clerk is asked before it
    // goes again, and sends it.
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() || !comms::isLinkBusy(); }));
    // Only the cases with a lost reply require the question. Answering with button 1 sends the
    // sale again.
    if (GetParam().outcomeUnknown) {
        ASSERT_NE(dlgs::topAlert(), nullptr);
        EXPECT_EQ(dlgs::topAlert()->title, language::get(450));
        answerAlert(1);
    }
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Send, SendFaults,
    ::testing::Values(SendFault { "TableInUseAtTheTill", "", "4" },
                      SendFault { "Dropped", "next SENDSALE drop", "21", true },
                      SendFault { "Silent", "next SENDSALE silent", "21", true },
                      SendFault { "CancelledAtTheTill", "next SENDSALE messagedialog \"Really?\" yesno", "21" },
                      SendFault { "NoConnection", "always SETPASSWORD drop", "21" }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the bill ----

class BillOnTill : public TablesOnTill {
protected:
    // The table is given to the till's service directly and not over the link, so it does not
    // appear among the requests and tests can compare the whole list.
    void SetUp() override
    {
        TablesOnTill::SetUp();
        // Clerk 1's table 30, whose bill has not been printed.
        const std::string reply = till->service().handle(tilltest::saleTo("<SENDTOTABLE>30</SENDTOTABLE>", tilltest::product(101, "2.00", "9.20")));
        ASSERT_EQ(reply, "<RESPONSE>OK</RESPONSE>");
    }
    void printBill()
    {
        tableButton("Print Bill");
        ASSERT_TRUE(pump.untilIdle());
    }
    // Reads the till's own record, so a bill counts as printed only if the till acted on the
    // request. The result is also false when the till holds no such table.
    bool billPrintedAtTill(const std::string& table)
    {
        auto held = till->service().openCheck(table, false);
        return held && held->billPrinted;
    }
    // Table 30 open, with one new line.
    void tableWithNewLine()
    {
        openByNumber("30");
        ASSERT_EQ(g_tOldCheckItems.nNumOfLines, 1);
        // Not the product on the table, whose name the sale window shows.
        s.tapKey("Draught");
        s.tapKey("Harrow Stout");
        ASSERT_EQ(g_tCurrentSale.nNumberOfItems, 1);
    }
};

// With no new lines to send, printing costs exactly one request, and the table is neither closed
// nor fetched again.
TEST_F(BillOnTill, TheOpenTablesBillIsPrintedAtTheTill)
{
    openByNumber("30");
    const auto before = requests().size();
    printBill();
    ASSERT_EQ(requests().size(), before + 1);
    EXPECT_EQ(requests().back(), "<PRINTBILL><TABLE>30</TABLE></PRINTBILL>");
    EXPECT_TRUE(billPrintedAtTill("30"));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30") << "the table stays open";
    EXPECT_FALSE(Globals.inComms);
}

// Sending empties the sale and lets go of the table, so the chain has to open it again before the
// bill can be printed with the new line on it.
TEST_F(BillOnTill, NewLinesAreSentAndTheTableReopenedBeforeItsBill)
{
    tableWithNewLine();
    const auto before = requests().size();
    printBill();
    const auto all = requestTags();
    // Leaves out the requests made while opening the table: if that took two, the comparison
    // starts at index 2.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string> { "SENDSALE", "OPENCHECK", "PRINTBILL" }));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30");
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 2) << "the new line is on the till";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    EXPECT_TRUE(billPrintedAtTill("30"));
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(Globals.nCurrentClerk, 1);
}

// A refused send must stop the chain before the reopening and the print. The unsent line stays in
// the sale, and that is what lets the second press run the whole chain.
TEST_F(BillOnTill, ARefusedSendStopsTheChainAndALaterPrintWorks)
{
    tableWithNewLine();
    command("next SENDSALE failederror \"Printer jammed\"");
    const auto before = requests().size();
    printBill();
    EXPECT_EQ(answerAlert(), "Printer jammed");
    auto all = requestTags();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), std::vector<std::string> { "SENDSALE" });
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_FALSE(billPrintedAtTill("30"));

    printBill();
    all = requestTags();
    // The starting point has not moved, so the refused SENDSALE from the first press is still at
    // the front of the list.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string> { "SENDSALE", "SENDSALE", "OPENCHECK", "PRINTBILL" }));
    EXPECT_TRUE(billPrintedAtTill("30"));
}

// Fails in the middle of the chain, after the till has taken the new line. The print must not
// follow, and the two lines on the till are the one from the setup and the one just sent.
TEST_F(BillOnTill, AFailedReopenPrintsNothingAndEndsTheChain)
{
    tableWithNewLine();
    command("next OPENCHECK drop");
    printBill();
    EXPECT_NE(answerAlert(), "<no alert>");
    EXPECT_NE(requestTags().back(), "PRINTBILL");
    EXPECT_FALSE(billPrintedAtTill("30"));
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(till->service().openCheck("30", false)->lines.size(), 2u) << "the sent line is safe on the till";
}

// The send signs the clerk off halfway through the chain. The later steps must still go out under
// clerk 1, yet must not sign that clerk on again.
TEST_F(BillOnTill, TheChainLeavesAClerkSignedOffWhomTheSendSignedOff)
{
    Globals.newEnableAutoLogoff = 2;
    Globals.processMixMatchBeforeBillPrint = true;
    tableWithNewLine();
    printBill();
    EXPECT_EQ(Globals.nCurrentClerk, 0) << "every clerk signs off after a sale";
    EXPECT_TRUE(billPrintedAtTill("30")) << "the bill is printed for the clerk who asked";
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30");
    // The print is the last request, so the mix and match request that carries the clerk's number
    // is the one before it.
    const auto mixMatch = requests()[requests().size() - 2];
    EXPECT_NE(mixMatch.find("<CASHIER number=\"1\">"), std::string::npos) << mixMatch;
}

// Printing by number sends only the print request and does not open the table, so the sale stays
// without one. In the second half, number 99 is refused before anything is sent, and the count
// stays at one.
TEST_F(BillOnTill, WithoutAnOpenTableTheNumberIsAskedFor)
{
    tableButton("Print Bill");
    typeOnPad("30K");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requests(), std::vector<std::string> { "<PRINTBILL><TABLE>30</TABLE></PRINTBILL>" });
    EXPECT_TRUE(billPrintedAtTill("30"));
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");

    Globals.tableMustExist = true;
    tableButton("Print Bill");
    typeOnPad("99K");
    EXPECT_EQ(answerAlert(), language::get(294));
    EXPECT_EQ(requests().size(), 1u);
}

// The open check is set up by hand. Because it is marked as a check, the request must name it in a
// CHECK element instead of TABLE.
TEST_F(BillOnTill, AnOpenAlphanumericCheckPrintsWithoutAPrompt)
{
    Globals.useAlphaCheckNumbers = true;
    g_tCurrentSale.nTableNumber = "AB12";
    g_tCurrentSale.bTableIsCheck = true;
    printBill();
    EXPECT_EQ(requests(), std::vector<std::string> { "<PRINTBILL><CHECK>AB12</CHECK></PRINTBILL>" });
}

// Prints the same open table twice: at 2.7 two requests go out, at 2.6 only the print, which makes
// three in all.
TEST_F(BillOnTill, MixAndMatchComesFirstFromProtocol27)
{
    Globals.processMixMatchBeforeBillPrint = true;
    openByNumber("30");
    const auto before = requests().size();
    for (double protocol : { 2.7, 2.6 }) {
        Globals.nProtocolInUse = protocol;
        printBill();
    }
    const auto all = requestTags();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string> { "PROCESSMIXMATCH", "PRINTBILL", "PRINTBILL" }));
}

// The poll starts while the prompt is open, so the print has to queue behind it and then go out
// without a second press.
TEST_F(BillOnTill, ABillAskedForWhileAnExchangeRunsWaitsForIt)
{
    tableButton("Print Bill");
    command("next GETOUTOFSTOCKITEMS delay 0.3");
    comms::GetOutOfStockFromTill();
    typeOnPad("30K");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_EQ(requestTags(), (std::vector<std::string> { "GETOUTOFSTOCKITEMS", "PRINTBILL" }));
    EXPECT_TRUE(billPrintedAtTill("30"));
}

// Runs the faults one after another on the same open table, so each round also shows that the one
// before left the link usable.
TEST_F(BillOnTill, ALinkFaultIsReportedAndTheNextPrintWorks)
{
    openByNumber("30");
    for (const char* rule : { "next PRINTBILL drop", "next PRINTBILL failederror \"Paper out\"", "next PRINTBILL silent" }) {
        command(rule);
        printBill();
        EXPECT_NE(answerAlert(), "<no alert>") << rule;
        EXPECT_FALSE(Globals.inComms) << rule;
        EXPECT_FALSE(billPrintedAtTill("30")) << rule;
    }
    command("next PRINTBILL retryerror \"Printer busy, retry?\"");
    // Tapped here and not through printBill(), which waits for an idle link, because the till's
    // retry question has to be answered before the print can finish. The rule covers one request,
    // so the second attempt goes through.
    tableButton("Print Bill");
    ASSERT_TRUE(pump.until([] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(answerAlert(1), "Printer busy, retry?");
    ASSERT_TRUE(pump.untilIdle());
    EXPECT_TRUE(billPrintedAtTill("30"));
}

// ---- the till's answer to an opening, as the link reads it ----

class OpeningReplies : public TablesOnTill {
protected:
    // The till answers the next opening with this line.
    void answer(const std::string& line)
    {
        std::string quoted;
        for (char c : line) {
            // The reply travels inside a quoted argument of the rule, so quotes and backslashes in
            // it need a backslash; otherwise the first attribute would end the argument.
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        command("next OPENCHECK reply \"" + quoted + "\"");
    }
    // Turns a line into one text, so that a mismatch shows the whole line at once. Menu and shift
    // parts appear only when set, and a missing net price reads none.
    static std::string describe(const tSaleItem& l)
    {
        std::string d = lineKindWord(l.file) + " " + std::to_string(l.number) + " '" + l.name + "' qty " + lib::numberText(l.qty) + " unit "
                        + lib::numberText(l.unitPrice) + " net " + (l.netPrice ? lib::numberText(*l.netPrice) : "none");
        if (l.fromSetMenu)
            d += " menu " + std::to_string(*l.fromSetMenu) + " item " + std::to_string(l.setMenuItemNumber.value_or(0));
        if (l.priceShift)
            d += " shift " + std::to_string(*l.priceShift);
        return d;
    }
    // Sets the comms flag itself before asking for the table, as this route skips the steps of a
    // typed opening. The follow-up is handed over and is empty unless the test gives one.
    void open(const std::string& table, std::function<void()> followUp = {})
    {
        SetCommState({ .inComms = true });
        ASSERT_TRUE(comms::GetTableContentFromTill(table, std::move(followUp), false));
        ASSERT_TRUE(pump.untilIdle());
    }
};

// Nine elements give seven lines: the text message and the used deferred course are dropped.
// Values are for the whole line, so 9 for 3 becomes a unit price of 3, and 3 for 1.5 becomes 2
// with net 2.7 / 1.5 = 1.8. Without a net value the unit price is used. Menu items count from 0 in
// the reply and from 1 here. Quantity 0 must not cause a division.
TEST_F(OpeningReplies, EveryKindOfOldLineIsReadAndOthersAreLeftOut)
{
    answer("<TABLE><HEADER><NUMBER>30</NUMBER><TOTAL>20.00</TOTAL><ITEMS>5</ITEMS></HEADER><CONTENT>"
           "<PRODUCT number=\"101\" quantity=\"3\" value=\"9\" text=\"Pale\"/>"
           "<TEXTMESSAGE>no ice</TEXTMESSAGE>"
           "<PRODUCT number=\"102\" quantity=\"1.5\" value=\"3\" netvalue=\"2.7\"/>"
           "<SETMENU type=\"DEFER\" number=\"4\" item=\"0\" text=\"Dessert\"/>"
           "<SETMENU type=\"USEDDEFER\" number=\"4\" item=\"1\" text=\"Main\"/>"
           "<SETMENU type=\"SUBST\" number=\"4\" item=\"2\" value=\"-1.50\" text=\"Swap\"/>"
           "<DISCOUNT value=\"-2.00\" netvalue=\"-1.80\" text=\"Staff\"/>"
           "<MIXMATCH value=\"-0.50\" text=\"Pair\"/>"
           "<PRODUCT number=\"103\" quantity=\"0\" value=\"0\"/>"
           "</CONTENT></TABLE>");
    open("30");
    std::vector<std::string> seen;
    for (const tSaleItem& l : g_tOldCheckItems.lines)
        seen.push_back(describe(l));
    EXPECT_EQ(seen, (std::vector<std::string> {
                        "PLU 101 'Pale' qty 3 unit 3 net 3",
                        "PLU 102 '' qty 1.5 unit 2 net 1.8",
                        "DEFER 0 'Dessert' qty 0 unit 0 net 0 menu 4 item 1",
                        "SUBSTITUTE 0 'Swap' qty 1 unit -1.5 net -1.5 menu 4 item 3",
                        "DiscountAmount 0 'Staff' qty 1 unit -2 net -1.8 shift 1",
                        "MixMatch 0 'Pair' qty 1 unit -0.5 net -0.5 shift 1",
                        "PLU 103 '' qty 0 unit 0 net 0",
                    }));
    EXPECT_EQ(g_tOldCheckItems.nNumOfLines, 7);
    // The total is the header's 20 and not a sum of the lines, whose values come to only 8.
    EXPECT_EQ(g_tOldCheckItems.nTotalPrice, 20);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "30");
    EXPECT_FALSE(g_tCurrentSale.serialNumber);
}

// Values are planted beforehand, so a field missing from the header can be told from one that was
// reset: service charge and covers must survive, while tax and serial number are taken from the
// reply.
TEST_F(OpeningReplies, AbsentHeaderFieldsKeepTheirValuesAndNoContentLooksNothingUp)
{
    g_tOldCheckItems.nServiceCharge = 1.25;
    g_tCurrentSale.covers = 3;
    answer("<CHECK><HEADER><NUMBER>31</NUMBER><TOTAL>4</TOTAL><ITEMS>1</ITEMS><ADDONTAX>0.40</ADDONTAX>"
           "<SERIALNUMBER>77</SERIALNUMBER></HEADER></CHECK>");
    open("31");
    EXPECT_TRUE(g_tCurrentSale.bTableIsCheck) << "a CHECK answer makes the sale a check";
    EXPECT_EQ(g_tOldCheckItems.nServiceCharge, 1.25);
    EXPECT_EQ(g_tOldCheckItems.nTaxAmount, 0.4);
    EXPECT_EQ(g_tCurrentSale.serialNumber, "77");
    EXPECT_EQ(g_tCurrentSale.covers, 3.0);
    EXPECT_FALSE(g_tCurrentSale.eita);
}

// The selection counts through the old lines, so four of them with no new line put it at 4.
TEST_F(OpeningReplies, OldLinesComeBeforeTheSelection)
{
    std::string lines;
    for (int i = 0; i < 4; ++i)
        lines += "<PRODUCT number=\"101\" quantity=\"1\" value=\"1\"/>";
    answer("<TABLE><HEADER><NUMBER>32</NUMBER><TOTAL>4</TOTAL><ITEMS>4</ITEMS></HEADER><CONTENT>" + lines + "</CONTENT></TABLE>");
    open("32");
    EXPECT_EQ(Globals.nSelectedItem, 4);
}

// While a pay chain runs, the table's text would hold up the next step, so no alert may appear and
// the follow-up runs straight after the opening.
TEST_F(OpeningReplies, TheTextIsNotAskedAboutDuringAPayChain)
{
    Globals.bDoingPayChain = true;
    int ran = 0;
    open("7", [&ran] { ++ran; });
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "7");
}

// The follow-up is what carries a chain onwards, so it must wait for the clerk's Yes and must not
// run after a failure. It runs once for table 7, and the count has to stay at 1 through both
// faults.
TEST_F(OpeningReplies, TheFollowUpRunsOnlyAfterAGoodOpening)
{
    int ran = 0;
    open("7", [&ran] { ++ran; });
    EXPECT_EQ(ran, 0) << "waits for the clerk's Yes";
    answerAlert(1);
    EXPECT_EQ(ran, 1);

    for (const char* rule : { "next OPENCHECK drop", "next OPENCHECK failederror \"x\" EDOESNOTEXIST" }) {
        // Set again in each round, because the failed opening is expected to clear it.
        Globals.bDoingPayChain = true;
        command(rule);
        open("21", [&ran] { ++ran; });
        // Dismisses however many alerts the fault raises, so that the next round starts with none
        // open.
        while (dlgs::topAlert())
            answerAlert();
        EXPECT_EQ(ran, 1) << rule;
        EXPECT_FALSE(Globals.bDoingPayChain) << "a failed step ends the chain";
    }
}

} // namespace
