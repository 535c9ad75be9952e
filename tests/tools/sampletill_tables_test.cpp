// The sample till keeps tables and checks: sales sent to them, reopening, the check list,
// locks, payments, bills, stored files and uploads.
#include "sampletill_support.h"

#include "device/base64.h"

#include <pugixml.hpp>

using namespace tilltest;

namespace {

// Gives the request without a line end, because exchange and send add it. A number here may name a
// table or a check; the till decides which top element the reply has.
std::string openTable(const std::string& number)
{
    return "<OPENCHECK><TABLE>" + number + "</TABLE></OPENCHECK>";
}

// The word in how becomes an empty element and kind becomes the element around the number, so both
// must be spelled as the protocol spells them: LOCK or UNLOCK, and TABLE or CHECK.
std::string lockLine(const std::string& how, const std::string& kind, const std::string& number)
{
    return "<LOCKCHECK><" + how + "/><" + kind + ">" + number + "</" + kind + "></LOCKCHECK>";
}

// The amount goes in as text, in pounds with decimals or deliberately malformed, while the till's
// bookings count in pence. ignoreLock defaults to true, so a test of the plain lock must pass
// false. An empty serial leaves the element out altogether, and the payment then names its table
// by number alone.
std::string payment(const std::string& kind, const std::string& number, const std::string& amount, bool ignoreLock = true,
                    const std::string& serial = "")
{
    return std::string("<CHECKPAYMENT>") + (ignoreLock ? "<IGNORESOCKETLOCK/>" : "")
        + "<HEADER><CONSEC>3</CONSEC><MCID>Handheld</MCID><CASHIER number=\"1\">Mara Quill</CASHIER></HEADER>"
        + (serial.empty() ? "" : "<SERIALNUMBER>" + serial + "</SERIALNUMBER>") + "<" + kind + ">" + number + "</" + kind + "><AMOUNT>" + amount
        + "</AMOUNT><INDRAWER>4</INDRAWER><TEXT>Cash</TEXT></CHECKPAYMENT>";
}

// The text of a child element of the reply's top element.
std::string field(const std::string& reply, const char* path)
{
    // The path starts at the document, so its first step is the reply's top element, as in
    // RESPONSE/RESULT. A wrong top element therefore gives an empty string, just as a missing
    // child does.
    pugi::xml_document doc;
    // A reply that does not parse gives a marker text instead of an empty one, so a failed
    // comparison shows which of the two happened.
    if (!doc.load_string(reply.c_str()))
        return "(not XML)";
    // pugixml hands back a null node for a path that is not there, and its text is the empty
    // string, so no check is needed before reading it.
    return doc.first_element_by_path(path).text().get();
}

// Turns the hex text of receipt data back into bytes so that tests can search it for printed
// words. "436F" gives the two bytes of "Co". A pair that does not start with a hex digit makes
// std::stoi throw, which fails the test.
std::string hexToBytes(const std::string& hex)
{
    std::string out;
    // Comparing i + 1 with the size keeps an empty string out of the loop without unsigned
    // wrap-around, and leaves a single last digit unread: five digits give two bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace

using SampleTillTables = SampleTillFixture;

// Follows the content of a sale through the till and back. The till adds up 9.20 + 24.00 - 1.50 =
// 31.70 for the table.
TEST_F(SampleTillTables, SaleSentToATableIsReturnedWhenTheTableIsReopened)
{
    // The input is uneven on purpose: product 101 has no text, the spacing varies and the discount
    // is a positive amount with a leading space. The reply must come back with the programmed
    // name, single spaces and a negative discount.
    const std::string lines = product(101, "2.00", "9.20") + "<TEXTMESSAGE>No ice</TEXTMESSAGE>"
        + "<PRODUCT number=\"502\" quantity=\"1.00\" value=\"24.00\" netvalue=\"20.00\"  text=\"Sirloin Steak\"   Pricelevel=\"1\"  seat=\"2\"/>"
        + "<DISCOUNT type=\"amount\" text=\"Discount Amt:\" value=\" 1.50\"/>";
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>12</SENDTOTABLE>", lines, "", "31.70")), "<RESPONSE>OK</RESPONSE>");

    const std::string reply = exchange(openTable("12"));
    EXPECT_EQ(field(reply, "TABLE/HEADER/NUMBER"), "12");
    EXPECT_EQ(field(reply, "TABLE/HEADER/TOTAL"), "31.70");
    // The quantities 2.00 and 1.00 add up to 3, whereas the content has four lines.
    EXPECT_EQ(field(reply, "TABLE/HEADER/ITEMS"), "3");
    EXPECT_FALSE(field(reply, "TABLE/HEADER/SERIALNUMBER").empty());
    // The header holds a serial number that the test cannot foresee, so the exact comparison
    // starts at the content. Without a content element, substr throws and the test fails.
    const std::string content = reply.substr(reply.find("<CONTENT>"));
    EXPECT_EQ(content,
              "<CONTENT><PRODUCT number=\"101\" text=\"Wrenfield Pale\" quantity=\"2.00\" value=\"9.20\" netvalue=\"9.20\" Pricelevel=\"1\"/>"
              "<TEXTMESSAGE>No ice</TEXTMESSAGE>"
              "<PRODUCT number=\"502\" text=\"Sirloin Steak\" quantity=\"1.00\" value=\"24.00\" netvalue=\"20.00\" Pricelevel=\"1\" seat=\"2\"/>"
              "<DISCOUNT type=\"amount\" text=\"Discount Amt:\" value=\"-1.50\" netvalue=\"-1.50\"/></CONTENT></TABLE>");

    // The table now exists with 31.70 on it, and 31.70 + 2.80 = 34.50 shows that the second sale
    // is appended rather than replacing the first.
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>12</SENDTOTABLE>", product(301, "1.00", "2.80"), "", "2.80")), "<RESPONSE>OK</RESPONSE>");
    EXPECT_EQ(field(exchange(openTable("12")), "TABLE/HEADER/TOTAL"), "34.50") << "a second sale adds to the table";
}

// Opening a table is a read and does not create one. The test relies on the sample data having no
// table 3, as do the refused sales further down.
TEST_F(SampleTillTables, TableThatWasNeverOpenedDoesNotExist)
{
    EXPECT_EQ(exchange(openTable("3")), "<FAILEDERROR error=\"EDOESNOTEXIST\">Table 3 does not exist</FAILEDERROR>");
}

TEST_F(SampleTillTables, TableNumberThatIsACheckComesBackAsACheck)
{
    const std::string reply = exchange(openTable("1001"));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // top element must be CHECK although the request said TABLE.
    EXPECT_EQ(reply.rfind("<CHECK><HEADER><NUMBER>1001</NUMBER>", 0), 0u) << reply;
}

TEST_F(SampleTillTables, TableTextAsksForConfirmation)
{
    EXPECT_NE(exchange(openTable("7")).find("<TEXT prompt=\"true\">Hendry party"), std::string::npos);
}

TEST_F(SampleTillTables, SaleWithoutTableOpensANewCheckWhenAsked)
{
    // No target is given, so the new check's number exists only in the reply and has to be read
    // from there before anything can be looked up.
    const std::string reply = exchange(saleTo("", product(702, "1.00", "2.50"), "<AUTONEWCHECK />", "2.50"));
    const std::string number = field(reply, "RESPONSE/AUTONEWCHECK");
    ASSERT_FALSE(number.empty()) << reply;
    // The second argument of openCheck picks the kind: true looks for a check, false for a table.
    // The balance is in pence, so 2.50 reads as 250.
    auto check = till->service().openCheck(number, true);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->balance(), 250);
    // An identical sale must get a number of its own, or two customers' goods would land on one
    // check.
    const std::string again = field(exchange(saleTo("", product(702, "1.00", "2.50"), "<AUTONEWCHECK />", "2.50")), "RESPONSE/AUTONEWCHECK");
    EXPECT_NE(again, number);
}

TEST_F(SampleTillTables, DirectSaleWithPaymentGivesReceiptAndDrawerWhenLocal)
{
    // PAYMENT and CHANGE are in pence while the sale total has decimals: 500 - 280 = 220, which
    // the receipt shows as 2.20. The LOCAL elements make the receipt and drawer data come back in
    // the reply.
    const std::string reply = exchange(saleTo("", product(301, "1.00", "2.80"),
                                              "<PRINTRECEIPT><LOCAL/><DEVICETYPE>0</DEVICETYPE></PRINTRECEIPT><PAYMENT Drawer=\"4\">500</PAYMENT>"
                                              "<CHANGE Drawer=\"4\">220</CHANGE><FIRECASHDRAWER><LOCAL/><DEVICETYPE>0</DEVICETYPE></FIRECASHDRAWER>",
                                              "2.80"));
    const std::string receipt = hexToBytes(field(reply, "RESPONSE/RECEIPTDATA"));
    EXPECT_NE(receipt.find("Wrenfield Brasserie"), std::string::npos);
    EXPECT_NE(receipt.find("Cola"), std::string::npos);
    EXPECT_NE(receipt.find("CHANGE"), std::string::npos);
    EXPECT_NE(receipt.find("2.20"), std::string::npos);
    EXPECT_EQ(field(reply, "RESPONSE/CASHDRAWER"), "1B700019FA");
    // 200 pence against 280 leaves 80 missing, which the refusal words as 0.80.
    EXPECT_EQ(exchange(saleTo("", product(301, "1.00", "2.80"), "<PAYMENT Drawer=\"1\">200</PAYMENT>", "2.80")),
              "<FAILEDERROR>Amount tendered is short by 0.80</FAILEDERROR>");
}

TEST_F(SampleTillTables, SalesTheTillCannotTakeAreRefused)
{
    // The expected replies are compared whole, so a case also fixes whether the refusal carries an
    // error code. Unknown products, unknown clerks and malformed input have none here; stock and
    // table state do.
    struct Case {
        std::string sale;
        std::string reply;
    } cases[] = {
        { saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(999, "1.00", "1.00")), "<FAILEDERROR>PLU 999 is not programmed</FAILEDERROR>" },
        { saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(603, "1.00", "8.50")), "<FAILEDERROR error=\"ESHORTSTOCK\">Cheese Board is out of stock</FAILEDERROR>" },
        { saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(403, "4.00", "31.80")),
          "<FAILEDERROR error=\"ESHORTSTOCK\">Only 3 of Salt and Pepper Squid left</FAILEDERROR>" },
        { saleTo("<SENDTOTABLE>4</SENDTOTABLE>", product(101, "1.00", "4.60")), "<FAILEDERROR error=\"EINUSE\">Table 4 is in use</FAILEDERROR>" },
        { saleTo("<SENDTOTABLE>A1</SENDTOTABLE>", product(101, "1.00", "4.60")), "<FAILEDERROR>Invalid Table number A1</FAILEDERROR>" },
        { "<SENDSALE><HEADER><CASHIER number=\"9\">Nobody</CASHIER></HEADER><CONTENT/><FINAL/></SENDSALE>",
          "<FAILEDERROR>Clerk 9 is not programmed</FAILEDERROR>" },
        { "<SENDSALE><HEADER>", "<FAILEDERROR>Malformed request</FAILEDERROR>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange(c.sale), c.reply);
    // Three of the refused sales were for table 3, so a table left there would mean that a sale
    // was stored before its checks were finished.
    EXPECT_FALSE(till->service().openCheck("3", false)) << "a refused sale leaves nothing behind";
}

// The stock of 403 starts at 3, which is why a sale of 4 is refused in the test above. Selling 2
// leaves 1, below the minimum of 5, and the poll then flags the item.
TEST_F(SampleTillTables, SaleUsesStockAndTheStockPollShowsIt)
{
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(403, "2.00", "15.90"))), "<RESPONSE>OK</RESPONSE>");
    const std::string stock = exchange("<GETOUTOFSTOCKITEMS Group=\"all\" Listplu=\"all\"/>");
    EXPECT_NE(stock.find("<ITEM number=\"403\" error=\"true\" minimum=\"5\" stock=\"1\"/>"), std::string::npos) << stock;
    EXPECT_NE(stock.find("<ITEM number=\"603\" inhibit=\"true\""), std::string::npos) << stock;
    // Inhibiting refuses the next sale of an item that other tests sell freely, with the same
    // error code as one that has run out.
    command("stock 101 inhibit");
    EXPECT_NE(exchange(saleTo("<SENDTOTABLE>3</SENDTOTABLE>", product(101, "1.00", "4.60"))).find("ESHORTSTOCK"), std::string::npos);
}

TEST_F(SampleTillTables, TakenDeferredItemRemovesItsPlaceholder)
{
    // The placeholder is known by its number 1 and item 2. The later USEDDEFER line repeats both,
    // which lets the till find the entry to take away.
    const std::string defer = "<SETMENU value=\"0.00\" text=\"DEFER\" number=\"1\" item=\"2\" type=\"DEFER\"/>";
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>9</SENDTOTABLE>", product(505, "1.00", "18.00") + defer)), "<RESPONSE>OK</RESPONSE>");
    EXPECT_NE(exchange(openTable("9")).find("type=\"DEFER\""), std::string::npos);
    const std::string used = "<SETMENU value=\"0.00\" text=\"DEFER (USED)\" number=\"1\" item=\"2\" type=\"USEDDEFER\" defercount=\"1\" />";
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>9</SENDTOTABLE>", used + product(601, "1.00", "0.00"))), "<RESPONSE>OK</RESPONSE>");
    const std::string reopened = exchange(openTable("9"));
    // The quote before DEFER matters: the search text cannot match inside USEDDEFER, so what is
    // shown to be gone is the open placeholder itself.
    EXPECT_EQ(reopened.find("type=\"DEFER\""), std::string::npos) << reopened;
    EXPECT_NE(reopened.find("number=\"601\""), std::string::npos);
}

TEST_F(SampleTillTables, CheckListShowsTablesOrChecksWithTheirState)
{
    // Naming a floor plan narrows the list to tables; the bare request further down brings the
    // checks as well.
    const std::string tables = exchange("<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>");
    EXPECT_EQ(tables.find("<CHECK>"), std::string::npos) << "the floor plan's list holds tables only";
    EXPECT_NE(tables.find("<TABLE><NUMBER>4</NUMBER><ITEMS>5</ITEMS><TOTAL>19.40</TOTAL><CLERK>2</CLERK><COVERS>5</COVERS>"), std::string::npos) << tables;
    // BUSY 1 stands for a table open at the till, as table 4 is in the sample data. A terminal's
    // lock shows as 2 in the lock tests.
    EXPECT_NE(tables.find("<BUSY>1</BUSY>"), std::string::npos);
    EXPECT_NE(tables.find("<BILLPRINTED/>"), std::string::npos);
    const std::string all = exchange("<GETCHECKLIST/>");
    EXPECT_NE(all.find("<CHECK><NUMBER>1001</NUMBER>"), std::string::npos);
    EXPECT_NE(all.find("<TEXT>Tab - Lena</TEXT>"), std::string::npos);
    // After a reset the tables of the sample data must be there again, which the card payment test
    // relies on when it starts over in mid-test.
    command("reset");
    for (const char* n : { "4", "7", "21" })
        EXPECT_TRUE(till->service().openCheck(n, false));
}

// Each exchange uses a new connection, so the lock has to outlive the one that set it and still be
// recognised as this terminal's own.
TEST_F(SampleTillTables, LockMarksTheTableBusyUntilUnlocked)
{
    const std::string locked = exchange(lockLine("LOCK", "TABLE", "7"));
    EXPECT_EQ(field(locked, "RESPONSE/RESULT"), "OK");
    // The lock reply carries the serial number, so a terminal can tie its later payment to this
    // very opening of the table.
    EXPECT_EQ(field(locked, "RESPONSE/CHECKINFO/SERIALNUMBER"), till->service().openCheck("7", false)->serial);
    EXPECT_NE(exchange("<GETCHECKLIST/>").find("<BUSY>2</BUSY>"), std::string::npos);
    EXPECT_EQ(field(exchange(lockLine("LOCK", "TABLE", "7")), "RESPONSE/RESULT"), "OK") << "the terminal holding it may ask again";
    // Holding the lock does not let a sale through, not even for the terminal that set it.
    EXPECT_EQ(exchange(saleTo("<SENDTOTABLE>7</SENDTOTABLE>", product(101, "1.00", "4.60"))), "<FAILEDERROR error=\"EINUSE\">Table 7 is in use</FAILEDERROR>");
    // Passing false leaves out the element that ignores the lock, and the payment is refused with
    // EBUSY. With the default it would not meet this refusal.
    EXPECT_EQ(exchange(payment("TABLE", "7", "1.00", false)), "<FAILEDERROR error=\"EBUSY\">Table 7 is locked</FAILEDERROR>");
    EXPECT_EQ(exchange(lockLine("UNLOCK", "TABLE", "7")), "<RESPONSE><RESULT>OK</RESULT></RESPONSE>");
    EXPECT_EQ(till->service().openCheck("7", false)->busy, 0);
    // Unlocking clears a terminal's lock but not a table open at the till itself, so table 4 stays
    // busy.
    EXPECT_EQ(exchange(lockLine("UNLOCK", "TABLE", "4")), "<FAILEDERROR error=\"EBUSY\">Table 4 is open at the till</FAILEDERROR>");
    EXPECT_EQ(exchange(lockLine("LOCK", "CHECK", "55")), "<FAILEDERROR error=\"EDOESNOTEXIST\">Check 55 does not exist</FAILEDERROR>");
}

// Table 7 starts at 36.90. Paying 10.00 leaves 26.90, and paying 30.00 then gives 30.00 - 26.90 =
// 3.10 change and closes the table.
TEST_F(SampleTillTables, PartPaymentLeavesTheBalanceAndFullPaymentClosesTheTable)
{
    const std::string serial = till->service().openCheck("7", false)->serial;
    // A serial that does not match must be refused before anything is booked; otherwise the next
    // payment would leave 16.90 instead of 26.90.
    EXPECT_EQ(exchange(payment("TABLE", "7", "10.00", true, "1")), "<FAILEDERROR error=\"EINVSERIAL\">Table 7 has been closed and opened again</FAILEDERROR>");
    EXPECT_EQ(exchange(payment("TABLE", "7", "10.00", true, serial)), "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>26.90</NEWCHECKTOTAL></RESPONSE>");
    EXPECT_EQ(field(exchange(openTable("7")), "TABLE/HEADER/TOTAL"), "26.90");
    EXPECT_EQ(exchange(payment("TABLE", "7", "30.00")), "<RESPONSE><RESULT>OK</RESULT><CHANGE>3.10</CHANGE></RESPONSE>");
    EXPECT_EQ(exchange(openTable("7")), "<FAILEDERROR error=\"EDOESNOTEXIST\">Table 7 does not exist</FAILEDERROR>");
    // A payment to a closed table is an error and must not open the table anew.
    EXPECT_EQ(exchange(payment("TABLE", "7", "1.00")), "<FAILEDERROR error=\"EDOESNOTEXIST\">Table 7 does not exist</FAILEDERROR>");
    EXPECT_EQ(exchange(payment("CHECK", "1001", "abc")), "<FAILEDERROR>Invalid amount</FAILEDERROR>");
}

TEST_F(SampleTillTables, ATableLockedByAnotherTerminalIsBusyToThisOne)
{
    // Given without a name, the lock belongs to some terminal other than the test's own. A name
    // can follow the number, as the lock on check 1001 shows further down.
    ASSERT_TRUE(till->command("lock table 7"));
    EXPECT_NE(exchange("<GETCHECKLIST/>").find("<NUMBER>7</NUMBER><ITEMS>"), std::string::npos);
    EXPECT_NE(exchange("<GETCHECKLIST/>").find("<BUSY>2</BUSY>"), std::string::npos);
    // This refusal arrives as an ordinary response with the reason in RESULT, not as a
    // FAILEDERROR, so a caller has to compare the text with OK.
    EXPECT_EQ(field(exchange(lockLine("LOCK", "TABLE", "7")), "RESPONSE/RESULT"), "Table 7 is in use on another terminal");
    // The payment asks to ignore the lock and is still refused: that element does not get past a
    // lock held by another terminal.
    EXPECT_EQ(exchange(payment("TABLE", "7", "1.00")), "<FAILEDERROR error=\"EINUSE\">Table 7 is in use</FAILEDERROR>");
    EXPECT_TRUE(till->service().bookings().empty());

    EXPECT_EQ(exchange(lockLine("UNLOCK", "TABLE", "7")), "<RESPONSE><RESULT>OK</RESULT></RESPONSE>") << "a lock left behind is cleared";
    EXPECT_EQ(field(exchange(payment("TABLE", "7", "1.00")), "RESPONSE/RESULT"), "OK");
    ASSERT_TRUE(till->command("lock check 1001 handheld-2"));
    EXPECT_EQ(till->service().openCheck("1001", true)->lockedBy, "handheld-2");
    ASSERT_TRUE(till->command("unlock check 1001"));
    EXPECT_EQ(till->service().openCheck("1001", true)->busy, 0);
    EXPECT_FALSE(till->command("lock table 99")) << "only an open table can be locked";
}

TEST_F(SampleTillTables, ReopeningGivesANewSerialNumberThatOldPaymentsNoLongerMatch)
{
    const std::string before = till->service().openCheck("7", false)->serial;
    // The command's result is the new serial number itself, which the second payment below sends.
    auto after = till->command("reopen table 7");
    ASSERT_TRUE(after);
    EXPECT_NE(*after, before);
    // The table number is the same in both payments, so the serial is what stops money meant for
    // the earlier opening from reaching the later one.
    EXPECT_EQ(exchange(payment("TABLE", "7", "1.00", true, before)),
              "<FAILEDERROR error=\"EINVSERIAL\">Table 7 has been closed and opened again</FAILEDERROR>");
    EXPECT_EQ(field(exchange(payment("TABLE", "7", "1.00", true, *after)), "RESPONSE/RESULT"), "OK");
}

// A till need not know a card payment's reference: by default every payment it accepts is
// booked, a repeat too; only when set to remember references is a repeat answered as before.
TEST_F(SampleTillTables, ACardPaymentSentAgainIsBookedAgainUnlessTheTillRemembersReferences)
{
    // Builds on the plain payment and puts the reference in just before the closing tag, so a card
    // payment differs from a cash one in that block alone.
    auto card = [](const std::string& amount, const std::string& reference) {
        std::string line = payment("CHECK", "1001", amount);
        return line.insert(line.find("</CHECKPAYMENT>"), "<PAYMENTREFERENCE><REFERENCE>" + reference
                                                             + "</REFERENCE><SOLUTIONID>0</SOLUTIONID><REFUNDABLEAMOUNT>0.00</REFUNDABLEAMOUNT></PAYMENTREFERENCE>");
    };
    EXPECT_FALSE(till->service().remembersReferences()) << "the default";
    // Check 1001 starts at 9.00: the first payment leaves 7.00 and the same payment again leaves
    // 5.00.
    EXPECT_EQ(exchange(card("2.00", "R-1")), "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>7.00</NEWCHECKTOTAL></RESPONSE>");
    EXPECT_EQ(exchange(card("2.00", "R-1")), "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>5.00</NEWCHECKTOTAL></RESPONSE>")
        << "booked a second time";
    EXPECT_EQ(*till->command("bookings"), "BOOKED CHECK 1001 200 REF R-1\nBOOKED CHECK 1001 200 REF R-1\n");

    // The reset puts the check back to 9.00 and empties the bookings. Without it the balances and
    // the count of four below would not hold.
    ASSERT_TRUE(till->command("reset"));
    ASSERT_TRUE(till->command("references on"));
    const std::string first = exchange(card("2.00", "R-1"));
    EXPECT_EQ(first, "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>7.00</NEWCHECKTOTAL></RESPONSE>");
    // The repeat gets the first reply word for word. Booking it again would have answered 5.00.
    EXPECT_EQ(exchange(card("2.00", "R-1")), first);
    // 7.00 settles the rest exactly, so the reply gives change of 0.00 and no new total, and the
    // check is closed.
    EXPECT_EQ(exchange(card("7.00", "R-2")), "<RESPONSE><RESULT>OK</RESULT><CHANGE>0.00</CHANGE></RESPONSE>");
    EXPECT_EQ(exchange(card("7.00", "R-2")), "<RESPONSE><RESULT>OK</RESULT><CHANGE>0.00</CHANGE></RESPONSE>")
        << "the repeat of the payment that closed the check is answered as before, not as a check that does not exist";

    const auto bookings = till->service().bookings();
    ASSERT_EQ(bookings.size(), 4u);
    // Repeats are kept in the list with a mark of their own, so the four entries hold two real
    // bookings, 200 and 700 pence, which together make the 9.00.
    EXPECT_EQ(std::count_if(bookings.begin(), bookings.end(), [](const sampletill::Booking& b) { return !b.repeat; }), 2);
    EXPECT_EQ(bookings[1].reference, "R-1");
    EXPECT_TRUE(bookings[1].repeat);
    EXPECT_EQ(bookings[2].amount, 700);
    EXPECT_EQ(*till->command("bookings"), "BOOKED CHECK 1001 200 REF R-1\nREPEAT CHECK 1001 200 REF R-1\n"
                                          "BOOKED CHECK 1001 700 REF R-2\nREPEAT CHECK 1001 700 REF R-2\n");
    ASSERT_TRUE(till->command("references off"));
    EXPECT_FALSE(till->service().remembersReferences());
    EXPECT_FALSE(till->command("references maybe"));
}

TEST_F(SampleTillTables, ALostReplyFollowsARequestCarriedOut)
{
    // Arms the next request of this name only. It is carried out, but the connection closes
    // without an answer.
    ASSERT_TRUE(till->command("next CHECKPAYMENT lost"));
    // exchange expects a complete reply line and would fail here, so the test uses the socket
    // itself. Waiting for the close first means the payment is finished before the bookings are
    // counted.
    dev::net::TcpSocket s = connect();
    send(s, payment("CHECK", "1001", "2.00"));
    EXPECT_EQ(readLine(s).error, dev::net::kClosed);
    EXPECT_EQ(till->service().bookings().size(), 1u) << "booked, though no reply came";
}

TEST_F(SampleTillTables, PendingMessageWithItsExtraLineEndIsAnsweredOnce)
{
    dev::net::TcpSocket s = connect();
    // send adds its own line end, so the request is followed by an empty line, which must not be
    // answered as a malformed request.
    send(s, payment("CHECK", "1001", "2.00") + "\r\n");
    EXPECT_EQ(readLine(s).data, "<RESPONSE><RESULT>OK</RESULT><NEWCHECKTOTAL>7.00</NEWCHECKTOTAL></RESPONSE>");
    // The short wait is spent in full when all is well. A timeout, unlike a close, also shows that
    // the connection is still open.
    EXPECT_EQ(readLine(s, 0.2).error, dev::net::kTimeout);
}

TEST_F(SampleTillTables, MixAndMatchAddsTheDealToTheTable)
{
    EXPECT_EQ(exchange("<PROCESSMIXMATCH><HEADER><CONSEC>1</CONSEC></HEADER><TABLE>21</TABLE></PROCESSMIXMATCH>"),
              "<RESPONSE><RESULT>OK</RESULT></RESPONSE>");
    const std::string reply = exchange(openTable("21"));
    EXPECT_NE(reply.find("<MIXMATCH text=\"Coffee pair\" value=\"-0.50\" netvalue=\"-0.50\"/>"), std::string::npos) << reply;
    exchange("<PROCESSMIXMATCH><HEADER/><TABLE>21</TABLE></PROCESSMIXMATCH>");
    const std::string again = exchange(openTable("21"));
    // The first and the last position agree when there is no second deal in the reply.
    EXPECT_EQ(again.find("MIXMATCH"), again.rfind("MIXMATCH")) << "processing twice gives the deal once";
}

TEST_F(SampleTillTables, BillComesBackAsReceiptDataOrIsPrintedAtTheTill)
{
    // LOCAL decides where the bill goes: with it the reply carries the bytes as hex, without it
    // the till prints and answers a plain OK, as for check 1001 below.
    const std::string local = exchange("<PRINTBILL><TABLE>21</TABLE><LOCAL/><DEVICETYPE>2</DEVICETYPE></PRINTBILL>");
    const std::string bytes = hexToBytes(field(local, "RESPONSE/RECEIPTDATA"));
    EXPECT_EQ(bytes.substr(0, 2), "\x1B\x40");
    EXPECT_NE(bytes.find("Table 21"), std::string::npos);
    EXPECT_NE(bytes.find("2 x Latte"), std::string::npos);
    EXPECT_EQ(exchange("<PRINTBILL><TABLE>2</TABLE></PRINTBILL>"), "<FAILEDERROR error=\"EDOESNOTEXIST\">Table 2 does not exist</FAILEDERROR>");
    EXPECT_EQ(exchange("<PRINTBILL><CHECK>1001</CHECK><USEPRINTER2/></PRINTBILL>"), "<RESPONSE>OK</RESPONSE>");
    EXPECT_TRUE(till->service().openCheck("1001", true)->billPrinted);
}

TEST_F(SampleTillTables, PrintJobIsTakenAsTheTerminalWritesIt)
{
    // The two closing tags are crossed, as the terminal sends them, so this is not well-formed XML
    // and the till must take it all the same; do not tidy it. The line end inside the data is
    // written as character references because a real one would end the request.
    const std::string job = "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>11</DEVICE></TARGET><DATA>Card receipt&#13;&#10;Total 5.00</DATA></PRINTING></PRINT>";
    EXPECT_EQ(exchange(job), "<RESPONSE>OK</RESPONSE>");
    const std::string offline = "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>7</DEVICE></TARGET><DATA>x</DATA></PRINTING></PRINT>";
    EXPECT_EQ(exchange(offline), "<FAILEDERROR error=\"EDEVICE\">Printer 7 is not available</FAILEDERROR>");
}

TEST_F(SampleTillTables, StoredFileComesBackAndUnknownOrUnsafeNamesAreRefused)
{
    // The text contains line ends, which a request cannot, so the file travels as base64 in both
    // directions and must come back byte for byte.
    const std::string settings = "<TILLHOST>10.0.0.5</TILLHOST>\n<SOCKETPASSWORD>brindlew</SOCKETPASSWORD>\n";
    EXPECT_EQ(exchange("<SAVECONFIG><FILENAME>GlobalSettings.xml</FILENAME><DATA>" + dev::base64::encode(settings) + "</DATA></SAVECONFIG>"),
              "<RESPONSE>OK</RESPONSE>");
    const std::string back = exchange("<LOADCONFIG><FILENAME>GlobalSettings.xml</FILENAME></LOADCONFIG>");
    EXPECT_EQ(dev::base64::decode(field(back, "RESPONSE/DATA")), settings);
    EXPECT_EQ(field(back, "RESPONSE/FILENAME"), "GlobalSettings.xml");
    for (const auto& line : till->receivedLines())
        EXPECT_EQ(line.find(dev::base64::encode(settings)), std::string::npos) << "file data may hold the password; it is never logged";

    const std::string language = exchange("<LOADCONFIG><FILENAME>VYLanguage.def</FILENAME></LOADCONFIG>");
    EXPECT_EQ(dev::base64::decode(field(language, "RESPONSE/DATA")), dataFile("config/VYLanguage.def"));
    EXPECT_EQ(exchange("<LOADCONFIG><FILENAME>menuSettings.txt</FILENAME></LOADCONFIG>"),
              "<FAILEDERROR error=\"EDOESNOTEXIST\">File menuSettings.txt not found</FAILEDERROR>");
    // A stored file is named without any folder: a step upwards and a plain slash are both
    // refused, for loading as for saving.
    EXPECT_EQ(exchange("<LOADCONFIG><FILENAME>../Settings.xml</FILENAME></LOADCONFIG>"), "<FAILEDERROR>Invalid file name</FAILEDERROR>");
    EXPECT_EQ(exchange("<SAVECONFIG><FILENAME>a/b</FILENAME><DATA>QQ==</DATA></SAVECONFIG>"), "<FAILEDERROR>Invalid file name</FAILEDERROR>");
}

TEST_F(SampleTillTables, UploadGoesIntoAFolderThatExists)
{
    // The folder has to come first, since an upload into a folder that does not exist is refused.
    // Its path has backslashes and a leading dot; the till files the upload under forward slashes
    // without the dot.
    EXPECT_EQ(exchange("<NEWFOLDER path='.\\Socket Config\\Journals'/>"), "<RESPONSE>OK</RESPONSE>");
    // The data includes a line that looks like a request, and control bytes. The till has to count
    // the announced 30 bytes (10 + 18 + 2) rather than read line by line.
    const std::string data = "line one\r\n<NOT A REQUEST/>\r\n\x01\x02";
    dev::net::TcpSocket s = connect();
    // Sent with the socket's own send, because the fixture's would add a line end after the data,
    // two bytes beyond the announced size.
    ASSERT_TRUE(s.send("<SENDFILE filename='.\\Socket Config\\Journals\\01012027.vyjnl' size='" + std::to_string(data.size()) + "'/>\r\n" + data).ok());
    EXPECT_EQ(readLine(s).data, "<RESPONSE>OK</RESPONSE>");
    EXPECT_EQ(till->service().uploadedFile("Socket Config/Journals/01012027.vyjnl"), data);
    EXPECT_EQ(readLine(s, 0.2).error, dev::net::kTimeout) << "the data is not read as requests";
}

// The refused paths climb upwards, start at the root or name a drive. The last one is well formed
// but its folder was never made, and so gets a different error.
TEST_F(SampleTillTables, UploadOutsideTheTillsFoldersIsRefused)
{
    struct Case {
        const char* path;
        const char* reply;
    } cases[] = {
        { "..\\..\\etc\\passwd", "<FAILEDERROR>Invalid file name</FAILEDERROR>" },
        { "\\Windows\\win.ini", "<FAILEDERROR>Invalid file name</FAILEDERROR>" },
        { "C:\\boot.ini", "<FAILEDERROR>Invalid file name</FAILEDERROR>" },
        { "Nowhere\\log.txt", "<FAILEDERROR error=\"EDOESNOTEXIST\">Folder Nowhere does not exist</FAILEDERROR>" },
    };
    for (const auto& c : cases) {
        // A fresh connection for each path keeps data left over from a refused upload from being
        // taken for the next request.
        dev::net::TcpSocket s = connect();
        ASSERT_TRUE(s.send(std::string("<SENDFILE filename='") + c.path + "' size='3'/>\r\nabc").ok());
        EXPECT_EQ(readLine(s).data, c.reply) << c.path;
    }
    EXPECT_EQ(exchange("<NEWFOLDER path='..\\up'/>"), "<FAILEDERROR>Invalid folder name</FAILEDERROR>");
}

TEST_F(SampleTillTables, UploadLargerThanTheTillTakesIsRefusedBeforeItsData)
{
    dev::net::TcpSocket s = connect();
    // Only the announcement is sent, so an answer proves that the till judges by the stated size
    // and does not wait for the data. The number does not fit in 32 bits, so it must not wrap to a
    // small one.
    send(s, "<SENDFILE filename='Socket Config\\big.bin' size='999999999999'/>");
    EXPECT_EQ(readLine(s).data, "<FAILEDERROR>Upload too large</FAILEDERROR>");
    // After this refusal the till closes the connection, so data that a sender had already put on
    // the way cannot be read as requests.
    EXPECT_EQ(readLine(s).error, dev::net::kClosed);
}
