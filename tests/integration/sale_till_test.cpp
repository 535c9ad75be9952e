// Sales sent to the sample till over loopback: direct cash sales, table sends, the till's
// questions answered on the same connection, keep-alives, cancels and refusals, automatic
// checks, and a link that fails at any point of a send.
//
// The terminal runs on virtual time. Before each tick of the receive loop the test waits
// (in real time, bounded) until the exchange's connection has something to read, so the
// till's own speed never decides an outcome.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "comms/communications.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/xml/xmlSimple.h"
#include "dlgs/onScreenKeyboard.h"
#include "sale/finalise.h"
#include "sale/sale.h"
#include "sale/sale_support.h"
#include "sampletill.h"
#include "till_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace {

// Real seconds that a single tick may wait for the till's bytes. It is kept apart from the virtual
// time-outs, so a slow machine lengthens the run without using up the terminal's own time.
constexpr double kRealWait = 3.0;

// Gives each test its own sample till and a terminal pointed at it. A test usually arms a fault or
// a question with command(), starts a send, pumps the receive loop, then compares what the till
// received with what the terminal still holds. The terminal's side lives in globals, so SetUp has
// to put back whatever an earlier test may have left.
class SaleTillTest : public saletest::SaleTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so TearDown
    // has to cope with a till that was never started.
    void SetUp() override
    {
        SaleTest::SetUp();
        auto started = tilltest::startTill(VARNOY_SAMPLETILL_DATA, 10);
        ASSERT_TRUE(started) << started.error();
        till = std::move(*started);

        Globals.szTillHost = "127.0.0.1";
        Globals.port = till->port();
        Globals.bIPWasLookedUpByUs = false;
        // The products and clerks come from the same folder the till was started on, so both sides
        // know the same numbers and prices. Products are added to the existing table, while the
        // clerks replace theirs.
        load("ProductsInGroups.xml", [](const XmlNode& tree) { addProductsFromReply(tree, *g_tPLUs); });
        load("Clerks.xml", [](const XmlNode& tree) { g_tClerks = clerksFromReply(tree); });
        Globals.nCurrentClerk = 1;
        // Both are globals that outlive a test. A follow-up or check number left by an earlier
        // test would otherwise be taken for this one's.
        comms::followUpSlot = nullptr;
        comms::LastAutoCheck.reset();
    }
    void TearDown() override
    {
        // The exchange is dropped first, while the till and the test's harness still exist, so
        // that no receive is pending when they go.
        comms::cancelReceive();
        if (till)
            till->stop();
        SaleTest::TearDown();
    }

    // The parsed tree is handed to a callback instead of being returned, because the ASSERT macros
    // need a function that returns void. The tree lives only until the callback returns.
    static void load(const std::string& file, const std::function<void(const XmlNode&)>& use)
    {
        auto text = dev::readWholeFile(std::string(VARNOY_SAMPLETILL_DATA) + "/" + file);
        ASSERT_TRUE(text) << file;
        auto tree = xmlSimple::newParser().ParseXmlText(*text);
        ASSERT_TRUE(tree && *tree) << file;
        use(**tree);
    }
    // Sends one control line to the till. A rule starting with "next" applies to one coming
    // message of the named kind, so it must be given before the send it is meant for. A failed
    // ASSERT leaves this helper only, and the calling test runs on.
    void command(const std::string& line)
    {
        auto r = till->command(line);
        ASSERT_TRUE(r) << line << ": " << r.error();
    }

    // The condition may act as well as look: some tests answer dialogs inside it. The result has
    // to be checked, since running out of ticks does not fail the test by itself.
    bool pumpUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        return tilltest::pumpUntil(h, done, maxTicks, kRealWait);
    }
    // Idle means that the exchange has ended, well or badly. Callers therefore go on to check the
    // lines, the alert or the till's checks to learn which it was.
    bool pumpUntilIdle()
    {
        return pumpUntil([] { return !Globals.inComms; });
    }
    // The connection id and text of every line the till received, in order.
    std::vector<std::pair<std::string, std::string>> received() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& line : till->receivedLines()) {
            const auto blank = line.find(' ');
            // Cuts at the first blank only, so blanks in the message survive: "4 <TEXT>a b</TEXT>"
            // gives "4" and "<TEXT>a b</TEXT>". A line without a blank becomes an id with empty
            // text.
            out.emplace_back(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
        }
        return out;
    }
    // The SENDSALE messages the till received, parsed.
    std::vector<XmlNodePtr> sales() const
    {
        std::vector<XmlNodePtr> out;
        for (const auto& [id, text] : received()) {
            if (text.rfind("<SENDSALE>", 0) != 0)
                continue;
            auto doc = xmlSimple::newParser().ParseXmlText(text);
            // EXPECT is used because ASSERT cannot return from a function with a result. A message
            // that does not parse is reported and left out, so the caller's count falls short as
            // well.
            EXPECT_TRUE(doc && *doc) << text;
            if (doc && *doc)
                out.push_back(*doc);
        }
        return out;
    }
    static std::string at(const XmlNodePtr& doc, const std::string& path)
    {
        const XmlNode* node = doc.get();
        std::size_t start = 0;
        while (node && start < path.size()) {
            const auto slash = path.find('/', start);
            node = node->child(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            start = slash == std::string::npos ? path.size() : slash + 1;
        }
        return node ? std::string(node->text()) : "<none>";
    }
    static std::string attr(const XmlNodePtr& doc, const std::string& path, const std::string& name)
    {
        const XmlNode* node = doc.get();
        std::size_t start = 0;
        while (node && start < path.size()) {
            const auto slash = path.find('/', start);
            node = node->child(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            start = slash == std::string::npos ? path.size() : slash + 1;
        }
        auto a = node ? node->attr(name) : std::nullopt;
        return a ? std::string(*a) : "<none>";
    }

    // A snapshot of what must survive a failed send.
    struct SaleShape {
        std::vector<std::string> names;
        double items = 0;
        double total = 0;
        std::string table;
        int consec = 0;
        // The amounts are compared exactly, without a tolerance: a failed send must leave the sale
        // untouched, not merely close to what it was.
        bool operator==(const SaleShape&) const = default;
    };
    // The consecutive number belongs to the shape because a failed send must not use one up. The
    // direct cash sale shows it rising by one on success.
    static SaleShape shape()
    {
        return { names(), g_tCurrentSale.nNumberOfItems, g_tCurrentSale.nTotalPrice, g_tCurrentSale.nTableNumber,
                 Globals.nConsecutiveNumber };
    }
    // Adds to the sale in hand without clearing it. The two lines are the product, with quantity 2
    // on one line, and the message.
    static void twoLinesForTable(const std::string& table)
    {
        sell(101, 2);
        add("Message", "no ice");
        g_tCurrentSale.nTableNumber = table;
    }
    // The question before a sale whose last reply was lost goes to the till again.
    static bool askedToCheckTheTill()
    {
        auto alert = dlgs::topAlert();
        // Recognised by the title alone, so any other alert on top, or none, counts as not asked.
        // Alerts from an earlier failure have to be closed before this is called.
        return alert && alert->title == language::get(450);
    }
    static int journalled(const std::string& kind, const std::string& textStart = {})
    {
        int n = 0;
        // Counts the entries whose second field is the kind and whose first field starts with
        // textStart. The default empty text matches every entry of that kind.
        for (const auto& e : journalEntries())
            n += e[1] == kind && e[0].rfind(textStart, 0) == 0;
        return n;
    }
    // The file is the copy of the unknown outcome that survives a restart. Tests check it beside
    // comms::unknownSaleOutcome(), since the two must appear and vanish together.
    bool outcomeFileExists() const { return dev::files().exists(dev::Folder::Documents, comms::kSaleOutcomeFile); }

    std::unique_ptr<sampletill::SampleTill> till;
};

TEST_F(SaleTillTest, DirectCashSaleWithChange)
{
    sell(101, 2);
    sell(102);
    // Product 101 costs 4.60, so two make 9.20 and product 102 adds 4.80. The 2000 tendered below
    // is in pence and leaves 600 change, while the message's total is written in pounds as
    // "14.00".
    ASSERT_NEAR(g_tCurrentSale.nTotalPrice, 14.00, 1e-9);
    const int consec = Globals.nConsecutiveNumber;
    finaliseSale(2000, false, 1);
    ASSERT_TRUE(pumpUntilIdle());
    h.advance(200);
    EXPECT_EQ(dlgs::topAlert() ? dlgs::topAlert()->title : "", "Change:");
    EXPECT_EQ(alertText(), "£6.00");
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(Globals.nConsecutiveNumber, consec + 1);

    const auto sent = sales();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/PAYMENT"), "2000");
    EXPECT_EQ(attr(sent[0], "SENDSALE/FINAL/PAYMENT", "Drawer"), "1");
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/CHANGE"), "600");
    EXPECT_EQ(attr(sent[0], "SENDSALE/FINAL", "total"), "14.00");
    EXPECT_EQ(attr(sent[0], "SENDSALE/FINAL", "quantity"), "3.00");
    EXPECT_EQ(attr(sent[0], "SENDSALE/CONTENT/PRODUCT", "number"), "101");
    EXPECT_EQ(attr(sent[0], "SENDSALE/CONTENT/PRODUCT", "quantity"), "2.00");
    // With no table element in the message, the till sees a sale paid on the spot. A table send is
    // the reverse: it names the table and carries no payment.
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/SENDTOTABLE"), "<none>");

    bool payment = false;
    bool change = false;
    // The whole journal is searched because the test does not depend on where in it the two
    // entries stand.
    for (const auto& e : journalEntries()) {
        payment |= e[1] == "Payment" && e[3] == "2000";
        change |= e[1] == "Change" && e[3] == "600";
    }
    EXPECT_TRUE(payment);
    EXPECT_TRUE(change);
}

TEST_F(SaleTillTest, ShortTenderAsksAgainAndAnEmptyAnswerPaysTheExactTotal)
{
    sell(101);
    // One penny short of the 460 due, the closest tender that must still be turned down. Nothing
    // may reach the till until the second answer.
    finaliseSale(459, false, 1);
    EXPECT_EQ(topTitle(), "Not Enough Tendered... Tender Amount");
    EXPECT_TRUE(sales().empty());
    answerNumber("");
    ASSERT_TRUE(pumpUntilIdle());
    const auto sent = sales();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/PAYMENT"), "460");
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/CHANGE"), "0");
}

TEST_F(SaleTillTest, SaleSentToATypedTable)
{
    // The same sale shape is used by most table sends below; here it shows the plain case, in
    // which acceptance clears the lines and sets the table back to "0".
    twoLinesForTable("12");
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
    const auto sent = sales();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/SENDTOTABLE"), "12");
    EXPECT_EQ(at(sent[0], "SENDSALE/CONTENT/TEXTMESSAGE"), "no ice");
    EXPECT_EQ(at(sent[0], "SENDSALE/FINAL/PAYMENT"), "<none>");
    auto table = till->service().openCheck("12", false);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->lines.size(), 2u);
    EXPECT_EQ(journalEntries().back()[0], "Send To Table 12");
}

TEST_F(SaleTillTest, TillQuestionsAreAnsweredOnTheSameConnection)
{
    // One rule chains five questions, split by semicolons, and the till puts the next only after
    // the last is answered. Hence the test pumps until each dialog shows before it answers.
    command("next SENDSALE getnumber \"Covers?\" 3 ; gettext \"Name on the order\" 20 ; "
            "itemlist \"Course\" \"Starter\" \"Main\" \"Dessert\" ; messagedialog \"Print the order?\" yesno ; "
            "retryerror \"Kitchen printer offline\"");
    twoLinesForTable("7");
    comms::SendTableToTill();

    ASSERT_TRUE(pumpUntil([&] { return topId() == dlgs::kNumberPadDialogId; }));
    EXPECT_EQ(topTitle(), "Covers?");
    answerNumber("4");

    ASSERT_TRUE(pumpUntil([&] { return topId() == dlgs::kEnterTextDialogId; }));
    ASSERT_TRUE(dlgs::osKeyboard());
    // The ampersand and the less-than sign are there on purpose: typed text has to be escaped
    // before it goes into the reply, or it would break the XML.
    dlgs::osKeyboard()->setText("Ravi & Jo <3");
    tKeyboardKey* ok = dlgs::osKeyboard()->findKey("OK");
    ASSERT_NE(ok, nullptr);
    h.tap(dev::ScreenHarness::centreOf(*ok));

    ASSERT_TRUE(pumpUntil([&] { return topId() == dlgs::kListDialogId; }));
    EXPECT_EQ(rows(), (std::vector<std::string> { "Starter", "Main", "Dessert" }));
    // Rows count from 0 on the screen but from 1 in the reply, so picking row 2, "Dessert", is
    // sent as <REPLY>3</REPLY>.
    pickRow(2);

    ASSERT_TRUE(pumpUntil([&] { return dlgs::topAlert() && alertText() == "Print the order?"; }));
    pressAlert(1);

    ASSERT_TRUE(pumpUntil([&] { return dlgs::topAlert() && alertText() == "Kitchen printer offline"; }));
    EXPECT_TRUE(Globals.inComms) << "the exchange holds the link while the till asks";
    pressAlert(1);

    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0) << "the till accepted the sale";
    EXPECT_TRUE(till->service().openCheck("7", false));

    std::string saleConnection;
    std::vector<std::string> answers;
    // The sale's connection id is noted when its message is met, and only later lines with that id
    // are collected. An answer sent over a second connection would be missing from the list and
    // fail the comparison.
    for (const auto& [id, text] : received()) {
        if (text.rfind("<SENDSALE>", 0) == 0)
            saleConnection = id;
        else if (!saleConnection.empty() && id == saleConnection)
            answers.push_back(text);
    }
    EXPECT_EQ(answers, (std::vector<std::string> { "<NUMBER>4</NUMBER>", "<TEXT>Ravi &amp; Jo &lt;3</TEXT>", "<REPLY>3</REPLY>",
                                                   "<REPLY>YES</REPLY>", "<RETRY>YES</RETRY>" }));
}

TEST_F(SaleTillTest, DuringAPayChainTheTillsYesNoQuestionIsAnsweredYes)
{
    command("next SENDSALE messagedialog \"Split the bill?\" yesno");
    sell(101);
    // The flag has to be set before the sale starts. The test presses nothing afterwards, so the
    // exchange can only end if the terminal answers the question by itself.
    Globals.bDoingPayChain = true;
    finaliseSale(500, false, 1);
    ASSERT_TRUE(pumpUntilIdle());
    bool answered = false;
    for (const auto& [id, text] : received())
        answered |= text == "<REPLY>YES</REPLY>";
    EXPECT_TRUE(answered);
    EXPECT_EQ(lines(), 0);
}

TEST_F(SaleTillTest, KeepAlivesHoldTheWaitBeyondTheTimeOut)
{
    // With a one-second limit, four quiet spells of 0.8 s add up to 3.2 s. The send survives only
    // if each keep-alive starts the wait afresh, as no single spell reaches the limit.
    Globals.nSendSaleTimeout = 1;
    command("next SENDSALE keepalive 3 0.5");
    twoLinesForTable("3");
    comms::SendTableToTill();
    for (int k = 0; k < 4 && Globals.inComms; ++k) {
        // The next line of the till is read, then 0.8 s of quiet pass on the terminal.
        if (auto socket = comms::currentExchangeSocket())
            socket->waitReadable(kRealWait);
        // This tick reads the line that has just arrived. Without the real wait before it, the
        // virtual 800 ms could pass before the till's bytes came in, and the till's speed would
        // decide the result.
        h.advance(Globals.receiveTimerInterval);
        if (Globals.inComms)
            h.advance(800);
    }
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(dlgs::topAlert(), nullptr) << alertText();
    EXPECT_EQ(lines(), 0);
    EXPECT_TRUE(till->service().openCheck("3", false));
}

// The busy indicator veils the screen while the terminal waits for the till, and is gone
// whenever the till hands the screen to the user: its question, the end of the exchange.
TEST_F(SaleTillTest, TheBusyIndicatorShowsOnlyWhileTheTillIsAwaited)
{
    command("next SENDSALE getnumber \"Covers?\" 3");
    twoLinesForTable("12");
    // Both the platform's state and the screen's must say so, which catches a flag that is set
    // without the indicator being drawn.
    auto busy = [this] { return h.platform().activityIndicator() && h.screen().activityIndicatorShown(); };
    EXPECT_FALSE(busy());
    comms::SendTableToTill();
    EXPECT_TRUE(busy()) << "the send waits for the till";
    ASSERT_TRUE(pumpUntil([&] { return topId() == dlgs::kNumberPadDialogId; }));
    EXPECT_FALSE(busy()) << "the till's question is for the user to answer";
    answerNumber("2");
    // Checked with no tick in between: the indicator has to be back as soon as the answer is
    // given, not when the next receive comes round.
    EXPECT_TRUE(busy()) << "the answer waits for the till's reply";
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_FALSE(busy());
    EXPECT_EQ(lines(), 0);
}

TEST_F(SaleTillTest, QuietTillTimesOutAndTheSaleStays)
{
    Globals.nSendSaleTimeout = 1;
    command("next SENDSALE silent");
    twoLinesForTable("3");
    const SaleShape before = shape();
    comms::SendTableToTill();
    // The clock is advanced directly, since a silent till has no bytes to wait for. Sixty ticks
    // pass the one-second limit as long as a tick lasts at least 17 ms.
    for (int i = 0; i < 60 && Globals.inComms; ++i)
        h.advance(Globals.receiveTimerInterval);
    EXPECT_FALSE(Globals.inComms);
    // The time-out text must be followed by the warning of an unknown outcome, because the request
    // had already gone out when the wait ended.
    EXPECT_EQ(alertText().rfind("Timeout communicating with till\n\n" + language::get(451), 0), 0u) << alertText();
    EXPECT_FALSE(h.platform().activityIndicator()) << "the time-out ends the wait";
    EXPECT_EQ(shape(), before);
}

// A till that never answers the connect, as one switched off on the network: the screen
// goes on drawing, veiled by the turning busy indicator, and once the connect's time-out has
// passed the send ends as a failed connect ends it: the alert, the link free, the sale kept.
TEST_F(SaleTillTest, AConnectThatHangsEndsAfterItsTimeOutWithTheAlertAndTheSaleKept)
{
    command("hang on");
    twoLinesForTable("3");
    const SaleShape before = shape();
    auto busy = [this] { return h.platform().activityIndicator() && h.screen().activityIndicatorShown(); };
    comms::SendTableToTill();
    EXPECT_TRUE(Globals.inComms);
    EXPECT_TRUE(busy()) << "the connect is awaited on the loop";
    EXPECT_TRUE(h.screen().framesRunning()) << "the spinner turns";

    const auto timeoutMs = static_cast<dev::Ms>(Globals.nShortTimeout * 1000);
    // Stops one tick short of the limit. The two ticks further down then end one tick past it, so
    // the time-out is pinned to within a tick on either side.
    h.advance(timeoutMs - Globals.receiveTimerInterval);
    EXPECT_TRUE(Globals.inComms) << "nothing ends before the connect's time-out";
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_TRUE(busy());

    h.advance(2 * Globals.receiveTimerInterval);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(AreWeInComms());
    // The whole text is compared, which also shows that the unknown-outcome warning is absent: no
    // sale was sent, so nothing can have been booked.
    EXPECT_EQ(alertText(), "Timeout Connecting to Till\n127.0.0.1:" + std::to_string(till->port()));
    EXPECT_FALSE(busy());
    EXPECT_EQ(shape(), before);
    EXPECT_TRUE(sales().empty());

    // The till that answers again takes the same sale.
    dlgs::releaseAlertButton(dlgs::topAlert(), 1);
    // The second send goes through without a question to the clerk, because a connect that failed
    // leaves no doubt about the first.
    command("hang off");
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0);
    EXPECT_TRUE(till->service().openCheck("3", false));
}

TEST_F(SaleTillTest, CancelResponseLeavesTheSaleAsItWas)
{
    command("next SENDSALE itemlist \"Course\" \"Starter\" \"Main\"");
    twoLinesForTable("5");
    const SaleShape before = shape();
    bool followed = false;
    // The callback is the step that would follow an accepted sale. It must not run after a cancel,
    // or a payment could go on for a sale the till never took.
    comms::SendTableToTill(std::nullopt, [&] { followed = true; });
    ASSERT_TRUE(pumpUntil([&] { return topId() == dlgs::kListDialogId; }));
    cancelList();
    ASSERT_TRUE(pumpUntilIdle());
    // Gives a follow-up that was merely delayed the time to run, so that the check on the flag
    // means something.
    h.advance(100);
    EXPECT_EQ(shape(), before);
    EXPECT_FALSE(followed);
    EXPECT_FALSE(till->service().openCheck("5", false));
    EXPECT_EQ(dlgs::topAlert(), nullptr);
}

TEST_F(SaleTillTest, RefusalIsShownAndTheSaleKept)
{
    command("next SENDSALE failederror \"Table 9 is closed\"");
    twoLinesForTable("9");
    const SaleShape before = shape();
    // Set only to see it cleared: a refusal has to end the chain of payments, or the next step
    // would act on a sale that was not accepted.
    Globals.bDoingPayChain = true;
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(alertText(), "Table 9 is closed");
    EXPECT_EQ(dlgs::topAlert()->title, "Error");
    pressAlert();
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(shape(), before);

    // The rule covered one message only, so the same lines now meet a till that accepts them. A
    // refusal is a final reply, hence no question comes first.
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0) << "the same sale goes through once the till takes it";
}

TEST_F(SaleTillTest, AutomaticNewCheckShowsTheCheckNumber)
{
    // With this on, a sale without a table is sent asking for a new check, and the number comes
    // back from the till. The alert, the till's check and the journal must all show that same
    // number.
    Globals.autoNewCheckEnabled = true;
    sell(101);
    comms::SendSaleToTill();
    ASSERT_TRUE(pumpUntilIdle());
    const auto sent = sales();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->child("SENDSALE")->child("FINAL")->has("AUTONEWCHECK"));
    ASSERT_TRUE(comms::LastAutoCheck);
    EXPECT_EQ(alertText(), "Order Number was: " + *comms::LastAutoCheck);
    EXPECT_TRUE(till->service().openCheck(*comms::LastAutoCheck, true));
    EXPECT_EQ(journalEntries().back()[0], "Send To Table " + *comms::LastAutoCheck);
}

TEST_F(SaleTillTest, AnUnreachableTillIsNamedByTheHostAndPortSetOnAPaymentAndASend)
{
    // Nothing listens on this port, so the connect is refused at once instead of running into its
    // time-out as in the hanging case.
    const int nobody = commstest::closedPort();
    Globals.port = nobody;
    const std::string told = "No Response From Till\n127.0.0.1:" + std::to_string(nobody) + " (refused)";
    sell(101);
    finaliseSale(2000, false, 1);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(alertText(), told);
    pressAlert();
    // Added on top of the unpaid product from the first attempt, which makes the three lines
    // expected at the end. Neither failure may drop any of them.
    twoLinesForTable("4");
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(alertText(), told);
    pressAlert();
    EXPECT_EQ(lines(), 3) << "the sale stays to be sent once the till answers";
}

// ---- a sale whose reply was lost ----

struct LostReplyCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* fault;     // the till's rule for the first attempt; "" for a till not there
    bool outcomeUnknown;   // the request went out and no final reply came
};
// Printed by its name, not as bytes.
inline void PrintTo(const LostReplyCase& c, std::ostream* os) { *os << c.name; }

// Runs one test body over the table of faults below. Each row says whether the till may have
// booked the sale, and every check follows from that one flag.
class LostReply : public SaleTillTest, public ::testing::WithParamInterface<LostReplyCase> {};

TEST_P(LostReply, OnlyARequestThatWentOutWithoutAFinalReplyAsksBeforeTheNextSend)
{
    const auto& c = GetParam();
    Globals.nSendSaleTimeout = 1;
    // Kept because the case without a till replaces the port, and the second attempt must reach
    // the real one again.
    const int tillPort = Globals.port;
    if (std::string(c.fault).empty())
        Globals.port = commstest::closedPort();
    else
        command(c.fault);
    twoLinesForTable("30");
    const SaleShape before = shape();
    comms::SendTableToTill();
    // The till's bytes are waited for; a connection on which it stays quiet for the whole
    // wait is left to the terminal's time-out.
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }, 200));
    EXPECT_EQ(shape(), before) << "the sale stays on the terminal";
    const std::string failure = alertText();
    // The two sides must be equal, so the warning is required when the outcome is unknown and
    // forbidden when it is known.
    EXPECT_EQ(failure.find(language::get(451)) != std::string::npos, c.outcomeUnknown) << failure;
    while (dlgs::topAlert())
        pressAlert();
    EXPECT_EQ(comms::unknownSaleOutcome().has_value(), c.outcomeUnknown);
    EXPECT_EQ(outcomeFileExists(), c.outcomeUnknown);
    EXPECT_EQ(journalled("SendUnknown", "Outcome Unknown 30"), c.outcomeUnknown ? 1 : 0);

    // Removes any rule still waiting, so that the second attempt meets a till that behaves
    // normally.
    command("clear");
    Globals.port = tillPort;
    // Whether the first attempt's sale reached the till depends on the fault: a dropped password
    // leaves none, a silent till one. The later checks therefore count from here, not from zero.
    const std::size_t sentBefore = sales().size();
    comms::SendTableToTill();
    if (c.outcomeUnknown) {
        ASSERT_TRUE(askedToCheckTheTill()) << "the clerk is asked before the same sale goes again";
        EXPECT_EQ(sales().size(), sentBefore) << "nothing is sent before the answer";
        auto ask = dlgs::topAlert();
        EXPECT_EQ(ask->buttons, (std::vector<std::string> { language::get(453), language::get(454) }));
        EXPECT_EQ(ask->message.rfind(language::get(451), 0), 0u) << ask->message;
        // Button 1 sends again and button 2 keeps the sale back. The choice is journalled, so the
        // record shows that the clerk was told before a possible second booking.
        pressAlert(1);
        EXPECT_EQ(journalled("SendUnknown", "Send Again 30"), 1);
    } else {
        EXPECT_FALSE(askedToCheckTheTill()) << "sent again without asking";
    }
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0) << "the till took it";
    EXPECT_EQ(sales().size(), sentBefore + 1);
    EXPECT_FALSE(comms::unknownSaleOutcome()) << "the till's acceptance settles it";
    EXPECT_FALSE(outcomeFileExists());
}

// The first three rows leave no doubt: no connection, a link lost before the sale went out, or a
// final refusal. The other five lose the reply after the request. The keep-alive row shows that a
// message which is not final settles nothing.
INSTANTIATE_TEST_SUITE_P(
    Faults, LostReply,
    ::testing::Values(LostReplyCase { "TillNotThere", "", false },
                      LostReplyCase { "PasswordDropped", "next SETPASSWORD drop", false },
                      LostReplyCase { "RefusedByTheTill", "next SENDSALE failederror \"Table 30 is closed\"", false },
                      LostReplyCase { "RequestDropped", "next SENDSALE drop", true },
                      LostReplyCase { "HalfAnAnswer", "next SENDSALE half close", true },
                      LostReplyCase { "MalformedAnswer", "next SENDSALE malformed", true },
                      LostReplyCase { "DroppedAfterAQuestion", "next SENDSALE keepalive 1 0 ; drop", true },
                      LostReplyCase { "NoAnswerWithinTheTimeOut", "next SENDSALE silent", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaleTillTest, DontSendKeepsTheSaleEndsThePaymentAndAsksAgainNextTime)
{
    command("next SENDSALE drop");
    sell(101);
    finaliseSale(2000, false, 1);
    ASSERT_TRUE(pumpUntilIdle());
    while (dlgs::topAlert())
        pressAlert();
    // Taken after the failed attempt, so it describes the sale the clerk is asked about. Declining
    // must leave exactly this.
    const SaleShape before = shape();
    const std::size_t sent = sales().size();

    bool followed = false;
    Globals.bDoingPayChain = true;
    comms::SendSaleToTill(2000, 540, 1, [&] { followed = true; });
    ASSERT_TRUE(askedToCheckTheTill());
    EXPECT_TRUE(Globals.inComms) << "nothing else starts while the clerk decides";
    pressAlert(2);
    h.advance(100);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_FALSE(followed);
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(sales().size(), sent) << "not sent";
    EXPECT_EQ(journalled("SendUnknown", "Not Sent"), 1);
    EXPECT_TRUE(comms::unknownSaleOutcome()) << "still unknown";

    // The payment route has to meet the same question as the direct send above, since declining
    // settled nothing.
    finaliseSale(2000, false, 1);
    EXPECT_TRUE(askedToCheckTheTill()) << "asked again";
    pressAlert(1);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(sales().size(), sent + 1);
}

TEST_F(SaleTillTest, AnUnknownOutcomeIsKeptAcrossARestartForTheSameLines)
{
    command("next SENDSALE half close");  // the till books it, the answer never ends
    twoLinesForTable("31");
    comms::SendTableToTill();
    ASSERT_TRUE(pumpUntil([] { return !Globals.inComms; }, 3000)) << "the half answer times out";
    while (dlgs::topAlert())
        pressAlert();
    ASSERT_TRUE(comms::unknownSaleOutcome());
    // Written out before the globals are replaced, so that journal::load() below finds the entries
    // on disk as a new process would.
    journal::flushJournal();

    // A new process on the same documents folder.
    const int port = Globals.port;
    // Wipes the terminal's state as a restart does. Only the host, the port and the clerk are put
    // back by hand; the unknown outcome has to come from its file through comms::load().
    Globals = tGlobals();
    Globals.szTillHost = "127.0.0.1";
    Globals.port = port;
    Globals.nCurrentClerk = 1;
    journal::load();
    comms::load();
    resetSale();
    ASSERT_TRUE(comms::unknownSaleOutcome()) << "read back from " << comms::kSaleOutcomeFile;
    // Tells an outcome read back from disk from one met since the start, which proves that the
    // record was not simply left over in memory.
    EXPECT_FALSE(comms::unknownSaleOutcome()->thisRun);
    EXPECT_EQ(comms::unknownSaleOutcome()->table, "31");

    // Another sale under the same consecutive number goes without a question.
    sell(102);
    // The lines differ from the lost sale's, so no question is due. Its acceptance must not wipe
    // the record either, or ringing up table 31 again would go unasked.
    comms::SendSaleToTill();
    EXPECT_FALSE(askedToCheckTheTill());
    ASSERT_TRUE(pumpUntilIdle());
    ASSERT_EQ(lines(), 0);
    EXPECT_TRUE(comms::unknownSaleOutcome()) << "that was another sale";

    // The waiter rings the lost one up again: the same lines are asked about.
    twoLinesForTable("31");
    comms::SendTableToTill();
    ASSERT_TRUE(askedToCheckTheTill());
    pressAlert(1);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_FALSE(comms::unknownSaleOutcome());
    auto table = till->service().openCheck("31", false);
    ASSERT_TRUE(table);
    // Two lines came from the first send, which the till booked although its answer was cut short,
    // and two from the second.
    EXPECT_EQ(table->lines.size(), 4u) << "booked twice, as the clerk chose after being told";
}

TEST_F(SaleTillTest, NothingIsLostWhenTheLinkFailsAtAnyPointOfASend)
{
    const std::vector<std::string> faults = {
        "next SETPASSWORD drop",
        "next SENDSALE drop",
        "next SENDSALE half",
        "next SENDSALE half close",
        "next SENDSALE malformed",
        "next SENDSALE keepalive 1 0 ; drop",
        "next SENDSALE getnumber \"Covers?\" ; drop",
        "next SENDSALE displaymessage \"Wait\" ; half close",
    };
    // Rung up once and never again: each of the failures below has to hand the same sale on to the
    // next attempt.
    twoLinesForTable("21");
    (*g_tPLUs)[101].Name = "Wrenfield Pale";
    for (const auto& fault : faults) {
        command(fault);
        const SaleShape before = shape();
        Globals.bDoingPayChain = true;
        bool followed = false;
        comms::SendTableToTill(std::nullopt, [&] { followed = true; });
        // The condition plays the clerk, with at most one action a tick: it answers the covers,
        // closes the till's message and agrees to send again. That last question comes from the
        // third fault on, because the dropped password before it left nothing unknown.
        ASSERT_TRUE(pumpUntil([&] {
            if (topId() == dlgs::kNumberPadDialogId)
                answerNumber("2");
            else if (dlgs::topAlert() && alertText() == "Wait")
                pressAlert();
            else if (askedToCheckTheTill())
                pressAlert(1);
            return !Globals.inComms;
        })) << fault;
        h.advance(100);
        EXPECT_EQ(shape(), before) << fault;
        EXPECT_FALSE(followed) << fault;
        EXPECT_FALSE(Globals.bDoingPayChain) << fault;
        EXPECT_NE(dlgs::topAlert(), nullptr) << fault << ": the failure is shown";
        // Closes every alert, so that the next turn's check for a shown failure cannot be met by
        // an old one.
        while (auto alert = dlgs::topAlert())
            dlgs::releaseAlertButton(alert, 1);
    }
    command("clear");
    comms::SendTableToTill();
    ASSERT_TRUE(askedToCheckTheTill()) << "the last attempt's reply was lost";
    pressAlert(1);
    ASSERT_TRUE(pumpUntilIdle());
    EXPECT_EQ(lines(), 0) << "sending it again works";
    EXPECT_TRUE(till->service().openCheck("21", false));

    // Every attempt carried the same sale, under the same consecutive number.
    const auto sent = sales();
    // The dropped password never lets a sale out, so seven of the eight faults deliver one. The
    // accepted send at the end makes eight, the same number as the faults.
    ASSERT_EQ(sent.size(), faults.size());
    std::set<std::string> contents;
    for (const auto& [id, text] : received())
        if (text.rfind("<SENDSALE>", 0) == 0)
            contents.insert(text);
    // A set of whole message texts with a single member means that the attempts were identical to
    // the byte, so the till can tell they are one sale.
    EXPECT_EQ(contents.size(), 1u);
}

// A till that never ends its answer, or trickles it a byte at a time: the send ends within
// its time-out (or at the line limit, as the line arrives) through the link's usual failure:
// the alert, the link free and the socket closed, the sale kept to be sent again.
struct HostileAnswerCase {
    const char* label;
    const char* rule;
    const char* error;  // what the alert starts with
};
void PrintTo(const HostileAnswerCase& c, std::ostream* os) { *os << c.label; }

class HostileAnswer : public SaleTillTest, public ::testing::WithParamInterface<HostileAnswerCase> {};

TEST_P(HostileAnswer, EndsWithinItsTimeOutWithTheAlertAndTheSaleKept)
{
    const auto& c = GetParam();
    // Sets the limit to 1 MB in one line for this test, which is the size named in the alert that
    // the endless answer has to raise.
    commstest::ReplyLineLimit limit(1024 * 1024);
    Globals.nSendSaleTimeout = 2;
    command(c.rule);
    twoLinesForTable("3");
    const SaleShape before = shape();
    comms::SendTableToTill();
    ASSERT_TRUE(Globals.inComms);
    // A weak pointer, so that the test does not keep the connection alive itself. It is refreshed
    // on each tick while the exchange has a socket; afterwards a destroyed socket and a closed one
    // both count as closed.
    std::weak_ptr<dev::net::TcpSocket> socket;
    int ticks = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (auto s = comms::currentExchangeSocket())
            socket = s;
        ++ticks;
        return !Globals.inComms;
    }, 400)) << "the wait never ended";
    // Two seconds at fifty ticks a second make 100, with 20 to spare. The cap of 400 ticks only
    // stops a wait that would not end.
    EXPECT_LE(ticks, 2 * 50 + 20) << "within the two seconds of the sale's time-out";
    EXPECT_EQ(alertText().rfind(std::string(c.error) + "\n\n" + language::get(451), 0), 0u) << alertText();
    EXPECT_FALSE(h.platform().activityIndicator());
    auto held = socket.lock();
    EXPECT_TRUE(!held || !held->isOpen()) << "the connection is closed";
    EXPECT_EQ(shape(), before);
    EXPECT_FALSE(till->service().openCheck("3", false)) << "the till never took it";

    // The till's side of the line ends once the terminal has closed the connection.
    for (int i = 0; i < 1000 && till->bytesSentWithoutEnd() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(till->bytesSentWithoutEnd(), 0u);
    // The bound is 49 MB, far above the 1 MB limit, because bytes the till has sent may still sit
    // in the socket buffers when the terminal stops reading.
    EXPECT_LT(till->bytesSentWithoutEnd(), 1024u * 1024 + 48u * 1024 * 1024) << "the terminal stopped reading at the limit";
}

// One case ends by size, the other by time. Bytes that trickle in without completing a line must
// not extend the wait, whereas a complete keep-alive does.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAnswer,
    ::testing::Values(HostileAnswerCase { "EndlessLine", "next SENDSALE endless", "Reply from till too large: more than 1 MB in one line" },
                      HostileAnswerCase { "Trickle", "next SENDSALE trickle 0.02", "Timeout communicating with till" }),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
