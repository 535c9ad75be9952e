// The SENDSALE message built from the sale, the clean-up after an accepted sale, and the
// sale's reply handler on replies that need no connection.
#include "comms/communications.h"
#include "core/xml/xmlSimple.h"
#include "sale/sale.h"
#include "sale/sale_support.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a sale with the fixture's helpers, then either compares the text of the
// SENDSALE message or drives the send and reply functions of comms and looks at what they leave in
// the globals, the journal and the alerts. Most comparisons are made on literal slices of the
// message, so the order of elements and attributes, and even the blanks between them, are part of
// what is checked. Delayed work runs when a test advances the clock with h.advance, so a follow-up
// can be seen both before and after its timer.
class SendSaleTest : public saletest::SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        plu(10, "Cola", 2.00);
        plu(11, "Fish & Chips", 7.50);
        // These two live in the comms namespace and outlast a test, so a check number or a
        // callback left by one test would otherwise be seen by the next.
        comms::LastAutoCheck.reset();
        comms::followUpSlot = nullptr;
    }
    // Without arguments this is the message of a sale sent without payment. Payment and change are
    // whole hundredths: 500 paid with 300 change settles a sale of 2.00.
    static std::string message(std::optional<std::int64_t> payment = std::nullopt,
                               std::optional<std::int64_t> change = std::nullopt, std::optional<int> key = std::nullopt)
    {
        return comms::GenerateSendSaleXML(payment, change, key);
    }
    // Returns what lies between the first "from" and the next "to". A missing "from" gives a
    // marker text, so the failed comparison says what was absent, and a missing "to" gives the
    // whole rest of the message.
    static std::string between(const std::string& text, const std::string& from, const std::string& to)
    {
        const auto a = text.find(from);
        if (a == std::string::npos)
            return "<missing " + from + ">";
        // The search for the end starts behind the opening text, so an earlier occurrence of "to"
        // cannot cut the slice short.
        const auto b = text.find(to, a + from.size());
        return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
    }
    // The message parses as XML, and the element's text as the till reads it.
    static std::string parsedText(const std::string& xmlText, const std::string& path)
    {
        auto doc = xmlSimple::newParser().ParseXmlText(xmlText);
        if (!doc || !*doc)
            return "<does not parse>";
        // The node points into the tree that doc owns, which is why the text is copied into a
        // string before the function returns.
        const XmlNode* node = (*doc).get();
        std::size_t start = 0;
        // Walks one path segment at a time: "SENDSALE/HEADER/MCID" takes three steps, beginning
        // above SENDSALE. An unknown child makes node null, which ends the loop and gives the "<no
        // ...>" marker.
        while (node && start < path.size()) {
            const auto slash = path.find('/', start);
            node = node->child(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            start = slash == std::string::npos ? path.size() : slash + 1;
        }
        return node ? std::string(node->text()) : "<no " + path + ">";
    }
};

TEST_F(SendSaleTest, ProductElementIsWrittenFragmentByFragment)
{
    sell(10);
    // The double blanks before priceshift and Pricelevel belong to the expected text; tidying them
    // here would make the comparison fail.
    EXPECT_EQ(between(message(), "<CONTENT>", "</CONTENT>"),
              "<PRODUCT number=\"10\" quantity=\"1.00\" value=\"2.00\" netvalue=\"2.00\" text=\"Cola\"  priceshift=\"0\"  "
              "Pricelevel=\"1\" />");
    resetSale();
    // The seat is set before the lines are sold, and the expected condiment line carries it as
    // seat="2".
    g_tCurrentSale.nCurrentSeat = 2;
    tPLU& extra = plu(40, "Extra", 0.50);
    extra.Condiment = true;
    sell(10);
    select(1);
    sell(40);
    // The slice starts behind the condiment's own number, so the Cola line ahead of it is not
    // compared. With a seat the element closes directly with "/>", whereas the line without one
    // above has a blank there.
    EXPECT_EQ(between(message(), "<PRODUCT number=\"40\"", "/>"),
              " quantity=\"1.00\" value=\"0.50\" netvalue=\"0.50\" text=\"Extra\"  priceshift=\"0\"  condiment=\"true\"  "
              "Pricelevel=\"1\" seat=\"2\"");
}

TEST_F(SendSaleTest, HeaderCarriesTheStartOfSaleAnswersAndRedirects)
{
    sell(10);
    std::string m = message();
    EXPECT_EQ(between(m, "<HEADER>", "</HEADER>"),
              "<CONSEC>1</CONSEC><MCID>Handheld</MCID><CASHIER number=\"1\">Mara Quill</CASHIER><KPREROUTE></KPREROUTE>");
    Globals.KP3Redirect = 7;
    // Zero is an answer here, not an absence: COVERS and EATINTAKEOUT are written with 0, while
    // the first message, where nothing was set, has neither element.
    g_tCurrentSale.covers = 0;
    g_tCurrentSale.orderNumber = 42;
    g_tCurrentSale.eita = 0;
    Globals.setLocationToFloorplanLevel = true;
    Globals.nFloorplanLevelTableWasFrom = 2;
    m = message();
    EXPECT_EQ(between(m, "</CASHIER>", "</HEADER>"),
              "<KPREROUTE><3>7</3></KPREROUTE><LOCATION>2</LOCATION><COVERS>0</COVERS><ORDERNUMBER>42</ORDERNUMBER>"
              "<EATINTAKEOUT>0</EATINTAKEOUT>");
}

TEST_F(SendSaleTest, OtherLineKindsAndTheirElements)
{
    g_tKPCategories = std::vector<tKPCategory> { { "No Category", "0" }, { "Starters", "7" } };
    // Two Colas at 2.00 make a line of 4.00, the base for the percentage below.
    sell(10, 2);
    add("DiscountAmount", 150);
    select(1);
    add("DiscountPercent", 10);
    // The shift is given as a position counted from 1, so 2 picks "Starters"; the message carries
    // that entry's code, 7, and its name.
    add("CategoryShift", 2);
    tSetMenu& menu = (*g_tSetMenus)[7];
    menu.items = { course(10, "PLU"), course(10, "PLU", -3.00) };
    tAddToSaleArgs defer;
    defer.szType = tLineKind::Defer;
    defer.fromSetMenu = 7;
    // Item numbers count from 1 in the sale and from 0 in the message: 1 is written as item="0",
    // and the substitute's 2 as item="1".
    defer.setMenuItemNumber = 1;
    AddToSale(defer);
    // The copy keeps set menu 7, so the substitute takes its value of -3.00 from the second course
    // of the same menu.
    tAddToSaleArgs subst = defer;
    subst.szType = tLineKind::Substitute;
    subst.setMenuItemNumber = 2;
    AddToSale(subst);
    const std::string content = between(message(), "<CONTENT>", "</CONTENT>");
    EXPECT_NE(content.find("<DISCOUNT type=\"percent\" text=\"Discount\" value=\"0.40\"/>"), std::string::npos) << content;
    EXPECT_NE(content.find("<DISCOUNT type=\"amount\" text=\"Discount Amt:\" value=\"1.50\"/>"), std::string::npos);
    EXPECT_NE(content.find("<KPCATSHIFT value=\"7\">Category shift, Starters</KPCATSHIFT>"), std::string::npos);
    EXPECT_NE(content.find("<SETMENU value=\"0.00\" text=\"DEFER\" number=\"7\" item=\"0\" type=\"DEFER\"/>"), std::string::npos);
    EXPECT_NE(content.find("<SETMENU value=\"-3.00\" text=\"SUBSTITUTION\" number=\"7\" item=\"1\" type=\"SUBST\"/>"),
              std::string::npos);

    tSaleItem used;
    used.file = tLineKind::UsedDefer;
    used.fromSetMenu = 7;
    used.setMenuItemNumber = 3;
    // A used defer on the old check is written ahead of the sale's own products, which is why the
    // slice below ends at the first PRODUCT. The line count is a separate field and has to be set
    // along with the lines.
    g_tOldCheckItems.lines = { used };
    g_tOldCheckItems.nNumOfLines = 1;
    EXPECT_EQ(between(message(), "<CONTENT>", "<PRODUCT"),
              "<SETMENU value=\"0.00\" text=\"DEFER (USED)\" number=\"7\" item=\"2\" type=\"USEDDEFER\" defercount=\"1\" />");
}

TEST_F(SendSaleTest, TextsAreEscapedOnceSoNoCharacterCanBreakTheLine)
{
    sell(11);
    add("Message", "no <onions>\r\nplease & thanks");
    (*g_tClerks)[1].Name = "Ann \"A&B\"";
    Globals.szMachineName = "Bar<1>";
    g_tCurrentSale.nTableNumber = "T&1\n";
    const std::string m = message();
    // The line break in the text must not appear raw in the message, yet the parsed text further
    // down gives it back, so it travels in escaped form.
    EXPECT_EQ(m.find('\r'), std::string::npos);
    EXPECT_EQ(m.find('\n'), std::string::npos);
    EXPECT_EQ(parsedText(m, "SENDSALE/CONTENT/TEXTMESSAGE"), "no <onions>\r\nplease & thanks");
    EXPECT_EQ(parsedText(m, "SENDSALE/HEADER/CASHIER"), "Ann \"A&B\"");
    EXPECT_EQ(parsedText(m, "SENDSALE/HEADER/MCID"), "Bar<1>");
    EXPECT_EQ(parsedText(m, "SENDSALE/FINAL/SENDTOTABLE"), "T&1\n");
    EXPECT_NE(m.find("text=\"Fish &amp; Chips\""), std::string::npos);
    // Escaping a text that is already escaped would turn "&amp;" into this sequence, and the till
    // would show the entity instead of the character.
    EXPECT_EQ(m.find("&amp;amp;"), std::string::npos) << "never escaped twice";
}

TEST_F(SendSaleTest, FinalBlockByPaymentTableAndSettings)
{
    sell(10);
    // The opening text leaves out the ">" of FINAL so that the slice includes the attributes.
    EXPECT_EQ(between(message(), "<FINAL", "</FINAL>"), " quantity=\"1.00\" total=\"2.00\">");
    Globals.autoNewCheckEnabled = true;
    EXPECT_EQ(between(message(), "<FINAL", "</FINAL>"), " quantity=\"1.00\" total=\"2.00\"><AUTONEWCHECK />");
    // With a payment the AUTONEWCHECK element is gone, although the setting was switched on above.
    // Key 2 books to drawer 1 here.
    EXPECT_EQ(between(message(500, 300, 2), "<FINAL", "</FINAL>"),
              " quantity=\"1.00\" total=\"2.00\"><PAYMENT Drawer=\"1\">500</PAYMENT><CHANGE Drawer=\"1\">300</CHANGE>");
    // The totaliser set for key 3 becomes the drawer number of both elements. A change of 0 is
    // still written, because it was passed.
    Globals.finaliseKey3Totaliser = 4;
    Globals.bFireDrawer = true;
    Globals.bUseLocalReceiptPrinter = true;
    Globals.nLocalPrinterType = 3;
    EXPECT_EQ(between(message(200, 0, 3), "<FINAL", "</FINAL>"),
              " quantity=\"1.00\" total=\"2.00\"><PAYMENT Drawer=\"4\">200</PAYMENT><CHANGE Drawer=\"4\">0</CHANGE>"
              "<FIRECASHDRAWER><LOCAL/><DEVICETYPE>3</DEVICETYPE></FIRECASHDRAWER>");
    // A table number other than "0" gives SENDTOTABLE in place of AUTONEWCHECK. This message has
    // no payment, and the expected text has no drawer elements either.
    g_tCurrentSale.nTableNumber = "12";
    Globals.bPrintReceipt = true;
    Globals.bUseReceiptPrinter2 = true;
    EXPECT_EQ(between(message(), "<FINAL", "</FINAL>"),
              " quantity=\"1.00\" total=\"2.00\"><SENDTOTABLE>12</SENDTOTABLE><PRINTRECEIPT><USEPRINTER2/></PRINTRECEIPT>");
    // The number stays 12; the flag alone changes the element it is sent in.
    g_tCurrentSale.bTableIsCheck = true;
    EXPECT_NE(message().find("<SENDTOCHECK>12</SENDTOCHECK>"), std::string::npos);
}

TEST_F(SendSaleTest, CountsAreCorrectedFromTheLinesBeforeTheFinalBlock)
{
    sell(10);
    sell(10);
    // The count is made wrong on purpose: two lines were sold, so building the message must bring
    // 3 back to 2, both in the text and in the sale itself.
    g_tCurrentSale.nNumberOfItems = 3;
    // This is 0.00004 away from the lines' sum of 4.00, too little to be corrected, and it still
    // prints as 4.00 with two decimals.
    g_tCurrentSale.nTotalPrice = 4.00004;
    EXPECT_NE(message().find("<FINAL quantity=\"2.00\" total=\"4.00\">"), std::string::npos);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nNumberOfItems, 2);
    EXPECT_DOUBLE_EQ(g_tCurrentSale.nTotalPrice, 4.00004) << "within 0.0001 it stays";
    Globals.currencyDP = 0;
    // Writing to the line directly leaves the totals behind, so recountSale has to run before the
    // next message. Without decimals the value 5 is padded to " 5".
    g_tCurrentSale.line(1).unitPrice = 5;
    recountSale();
    EXPECT_NE(message().find("value=\" 5\""), std::string::npos);
}

TEST_F(SendSaleTest, CleanUpEmptiesTheSaleAndAppliesTheSignOffRule)
{
    struct Case {
        double rule;
        bool autoSignOff;
        int clerkAfter;
    };
    // Rule 1 follows the clerk's own AutoSignOff flag. Rule 2 signs off although the flag is
    // false, and rule 3 keeps the clerk although it is true. Clerk 0 means that nobody is signed
    // on.
    for (const Case c : { Case { 1, true, 0 }, Case { 1, false, 1 }, Case { 2, false, 0 }, Case { 3, true, 1 } }) {
        // The pass before may have signed the clerk off, so each pass signs on again.
        Globals.nCurrentClerk = 1;
        Globals.newEnableAutoLogoff = c.rule;
        (*g_tClerks)[1].AutoSignOff = c.autoSignOff;
        g_tCurrentSale.nPriceLevel = 3;
        sell(10);
        g_tCurrentSale.nTableNumber = "5";
        g_tCurrentSale.bTableIsCheck = true;
        // The start values differ from the expected ones, so a field that the clean-up left alone
        // would be noticed: the shift goes from 0 to 1, the table from "5" to "0".
        g_tCurrentSale.nCurrentAtShift = 0;
        g_tCurrentSale.covers = 2;
        g_tOldCheckItems.lines.resize(2);
        g_tOldCheckItems.nNumOfLines = 2;
        Globals.billData = "bill";
        // Read again in each pass, because every clean-up moves the number on by one.
        const int consec = Globals.nConsecutiveNumber;
        comms::CleanUpSentSale();
        EXPECT_EQ(Globals.nCurrentClerk, c.clerkAfter) << c.rule << " " << c.autoSignOff;
        EXPECT_EQ(lines(), 0);
        EXPECT_TRUE(g_tCurrentSale.tItems.empty());
        EXPECT_TRUE(g_tOldCheckItems.lines.empty());
        EXPECT_EQ(g_tCurrentSale.nTableNumber, "0");
        EXPECT_FALSE(g_tCurrentSale.bTableIsCheck);
        EXPECT_FALSE(g_tCurrentSale.covers);
        EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1);
        EXPECT_EQ(g_tCurrentSale.nPriceLevel, 3) << "the price level stays";
        EXPECT_EQ(Globals.nConsecutiveNumber, consec + 1);
        EXPECT_EQ(Globals.billData, "");
    }
}

TEST_F(SendSaleTest, SaleWithoutLinesEndsAsAnAcceptedOne)
{
    bool followed = false;
    const int consec = Globals.nConsecutiveNumber;
    // Nothing was sold, so there is nothing to send. The sale is closed within this call: the
    // number moves on and the journal gets its entry before any timer has run.
    comms::SendSaleToTill(std::nullopt, std::nullopt, std::nullopt, [&] { followed = true; });
    EXPECT_FALSE(Globals.inComms);
    EXPECT_EQ(Globals.nConsecutiveNumber, consec + 1);
    EXPECT_EQ(journalEntries().back()[0], "Send To Table 0");
    EXPECT_FALSE(followed) << "the follow-up runs from a timer";
    h.advance(20);
    EXPECT_TRUE(followed);
}

TEST_F(SendSaleTest, OfflineDemonstrationSendsNothingAndAccepts)
{
    Globals.demoModeNoComms = true;
    // Without the demonstration mode an empty host makes the send fail and keeps the sale, as the
    // next test shows. Here the sale is accepted all the same.
    Globals.szTillHost = "";
    sell(10);
    bool followed = false;
    comms::SendSaleToTill(200, 0, 1, [&] { followed = true; });
    EXPECT_EQ(lines(), 0);
    h.advance(20);
    EXPECT_TRUE(followed);
}

TEST_F(SendSaleTest, ConnectionFailureKeepsTheSaleAndEndsThePayChain)
{
    // With an empty host the failure comes inside SendSaleToTill itself, so the alert can be
    // checked without advancing the clock.
    Globals.szTillHost = "";
    Globals.bDoingPayChain = true;
    sell(10);
    bool followed = false;
    comms::SendSaleToTill(std::nullopt, std::nullopt, std::nullopt, [&] { followed = true; });
    EXPECT_EQ(lines(), 1);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(dlgs::topAlert()->title, "Error");
    h.advance(100);
    EXPECT_FALSE(followed);
    // The callback is dropped, not put off. One left in the slot could run after a later sale that
    // it does not belong to.
    EXPECT_FALSE(comms::followUpSlot);
}

TEST_F(SendSaleTest, ARememberedUnknownOutcomeIsReadAtStartAndADamagedFileIsNotUsed)
{
    struct Case {
        const char* text;
        bool used;
    };
    // The content alone makes a record usable; the second case has nothing else. Cut-off JSON, an
    // array, a record without content and an empty file are refused. They come after usable
    // records, so load must also drop what it held before.
    for (const Case c : { Case { R"({"content":"<PRODUCT/>","table":"5","consec":3,"reason":"closed","time":"14:02"})", true },
                          Case { R"({"content":"<PRODUCT/>"})", true }, Case { "{\"content\":", false },
                          Case { "[1,2]", false }, Case { R"({"table":"5"})", false }, Case { "", false } }) {
        ASSERT_TRUE(dev::files().write(dev::Folder::Documents, comms::kSaleOutcomeFile, c.text));
        comms::load();
        ASSERT_EQ(comms::unknownSaleOutcome().has_value(), c.used) << c.text;
        if (c.used) {
            EXPECT_EQ(comms::unknownSaleOutcome()->content, "<PRODUCT/>");
            EXPECT_FALSE(comms::unknownSaleOutcome()->thisRun) << "from an earlier run: only its lines name the sale";
        }
    }
}

TEST_F(SendSaleTest, TheSameLinesAsALostAttemptBeforeARestartAreAskedAboutBeforeTheyGo)
{
    sell(10);
    sell(11);
    // The record is made from the message's own content because the lines are what is compared.
    // Its number 7 differs from that of the current sale, and the question still comes.
    const std::string content = between(message(), "<CONTENT>", "</CONTENT>");
    dev::Json record = { { "content", content }, { "table", "0" }, { "consec", 7 }, { "reason", "Connection closed unexpectedly" },
                         { "time", "14:02" } };
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, comms::kSaleOutcomeFile, dev::encodeJson(record)));
    comms::load();
    Globals.bDoingPayChain = true;
    // The lines come to 2.00 + 7.50 = 9.50, so 10.00 paid leaves 0.50 change.
    comms::SendSaleToTill(1000, 50, 1);
    auto ask = dlgs::topAlert();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->title, "Check The Till");
    EXPECT_EQ(ask->message, "The till may already have this sale: its answer did not arrive.\n"
                            "(Connection closed unexpectedly, 14:02)\n\n"
                            "Look for the sale on the till before you send it again.");
    EXPECT_EQ(ask->buttons, (std::vector<std::string> { "Send Again", "Don't Send" }));
    // Buttons count from 1, so 2 is "Don't Send". Both lines stay in the sale, and the journal
    // notes that it was not sent.
    pressAlert(2);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
    EXPECT_EQ(lines(), 2);
    EXPECT_EQ(journalEntries().back()[0], "Not Sent 0");
    EXPECT_EQ(journalEntries().back()[1], "SendUnknown");

    // Other lines are another sale: they go without a question (and fail here, with no till).
    Globals.szTillHost = "";
    // A third line changes the content, so it no longer matches the remembered one.
    sell(10);
    comms::SendSaleToTill();
    ASSERT_TRUE(dlgs::topAlert());
    EXPECT_EQ(dlgs::topAlert()->message, language::get(371));
    EXPECT_TRUE(comms::unknownSaleOutcome()) << "a failed connection tells nothing of the lost attempt";
}

TEST_F(SendSaleTest, AutomaticCheckNumberIsShownKeptAndJournalled)
{
    sell(10);
    // Set by hand since no send came before the reply; otherwise the check that the handler clears
    // it would prove nothing.
    Globals.inComms = true;
    comms::processReply("<RESPONSE>OK<AUTONEWCHECK>1234</AUTONEWCHECK></RESPONSE>", nullptr, std::nullopt);
    EXPECT_EQ(comms::LastAutoCheck, "1234");
    // The journal names the number the till gave, not the sale's own table "0".
    EXPECT_EQ(journalEntries().back()[0], "Send To Table 1234");
    EXPECT_EQ(alertText(), "Order Number was: 1234");
    EXPECT_EQ(lines(), 0);
    EXPECT_FALSE(Globals.inComms);
}

TEST_F(SendSaleTest, CancelResponseLeavesTheSaleAsItWas)
{
    sell(10);
    Globals.inComms = true;
    Globals.bDoingPayChain = true;
    const int consec = Globals.nConsecutiveNumber;
    bool followed = false;
    comms::followUpSlot = [&] { followed = true; };
    comms::processReply("<RESPONSE>CANCEL</RESPONSE>", nullptr, std::nullopt);
    // Accepted sales run their follow-up within 20 ms, so 100 ms is long enough to show that none
    // is pending.
    h.advance(100);
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(Globals.nConsecutiveNumber, consec);
    EXPECT_FALSE(followed);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
}

TEST_F(SendSaleTest, StockIsRefreshedAfterASaleOnlyWithoutAFollowUp)
{
    Globals.updateStockAfterSend = true;
    Globals.nProtocolInUse = 2.8;
    Globals.demoModeNoComms = true;
    // A start value that stands for no update yet, so any poll changes it. The follow-up slot is
    // empty from SetUp, which leaves the way free for the stock poll.
    Globals.lastStockUpdate = -1;
    sell(10);
    comms::processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
    EXPECT_EQ(Globals.lastStockUpdate, -1);
    h.advance(20);
    EXPECT_NE(Globals.lastStockUpdate, -1) << "the stock poll ran 20 ms later";
}

TEST_F(SendSaleTest, MixMatchAfterATableSendRunsBeforeTheFollowUp)
{
    Globals.processMixMatchAfterTableSend = true;
    Globals.nProtocolInUse = 2.7;
    Globals.demoModeNoComms = true;
    sell(10);
    g_tCurrentSale.nTableNumber = "12";
    bool followed = false;
    comms::SendSaleToTill(std::nullopt, std::nullopt, std::nullopt, [&] { followed = true; });
    EXPECT_EQ(lines(), 0);
    h.advance(20);
    EXPECT_TRUE(followed);
    // The number is 2 because the accepted sale above moved it on from 1. The last argument
    // chooses between CHECK and TABLE.
    EXPECT_EQ(comms::GenerateMixMatchXML("17", 1, true),
              "<PROCESSMIXMATCH><HEADER><CONSEC>2</CONSEC><MCID>Handheld</MCID><CASHIER number=\"1\">Mara Quill</CASHIER>"
              "</HEADER><CHECK>17</CHECK></PROCESSMIXMATCH>");
    EXPECT_NE(comms::GenerateMixMatchXML("5", 1, false).find("<TABLE>5</TABLE>"), std::string::npos);
}

TEST_F(SendSaleTest, MixMatchThatCannotConnectLeavesTheSaleAlone)
{
    Globals.szTillHost = "";
    sell(10);
    Globals.bDoingPayChain = true;
    const int consec = Globals.nConsecutiveNumber;
    bool followed = false;
    comms::tMixMatchRequest request;
    request.tableNumber = "12";
    comms::RequestMixMatchProcessing(request, [&] { followed = true; });
    h.advance(100);
    EXPECT_EQ(lines(), 1);
    // A mix and match request does not complete a sale, so its failure must not use up a number or
    // clear the lines.
    EXPECT_EQ(Globals.nConsecutiveNumber, consec);
    EXPECT_FALSE(followed);
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(Globals.bDoingPayChain);
}

} // namespace
