// Card receipts: the parameter line, filing with the bill of the table the receipt belongs
// to, the fall-backs when the bill cannot be had, printing, and the waits.
#include "card_support.h"

#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "sale/cardresults.h"
#include "sale/eftreceipts.h"
#include "support/param_names.h"

#include <ctime>

using namespace saletest;

namespace {

// The text is what arrives; the other members are what must be read from it, with textAfter being
// what is left to print.
struct ParamsCase {
    std::string label;
    std::string text;
    int printer;
    bool utf8;
    int docType;
    bool cut;
    std::string textAfter;
};

// GoogleTest finds this function by its name and argument type and uses it to print the parameter,
// so a failure shows the label.
void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReceiptParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(ReceiptParamsTest, areReadFromTheFirstLine)
{
    const auto& c = GetParam();
    tEftReceipt receipt { c.text, std::nullopt, std::nullopt };
    readPrinterParams(receipt);
    // Parameters are set even when the text has no usable first line; they then hold the defaults
    // of printer 1, document 1, no UTF-8 and no cut.
    ASSERT_TRUE(receipt.PrinterParams);
    EXPECT_EQ(receipt.PrinterParams->nPrinter, c.printer);
    EXPECT_EQ(receipt.PrinterParams->bUTF8, c.utf8);
    EXPECT_EQ(receipt.PrinterParams->nDocType, c.docType);
    EXPECT_EQ(receipt.PrinterParams->bCut, c.cut);
    EXPECT_EQ(receipt.PrinterData, c.textAfter);
}

// A parameter line starts with 0, ends in a line break and is taken off the text. Its second
// character is the printer and its fourth the document, where 0 reads as 1 and 3 moves the receipt
// to printer 2. So "00030" gives document 3 on printer 2. Positions missing from a short line keep
// their defaults. Text that is too short, has no line break or starts with another character is
// left whole.
INSTANTIATE_TEST_SUITE_P(
    CardReceipt, ReceiptParamsTest,
    ::testing::Values(
        ParamsCase { "utf8 and cut, filed", "01111100000000000000000000000000000000000\nSALE\n", 1, true, 1, true, "SALE\n" },
        ParamsCase { "printer 2", "02000\nSALE", 2, false, 1, false, "SALE" },
        ParamsCase { "document 3 selects printer 2", "00030\nSALE", 2, false, 3, false, "SALE" },
        ParamsCase { "document 2", "00020\nSALE", 1, false, 2, false, "SALE" },
        ParamsCase { "a short line", "02\nSALE", 2, false, 1, false, "SALE" },
        ParamsCase { "five characters or fewer", "0123", 1, false, 1, false, "0123" },
        ParamsCase { "no line break", "0211111", 1, false, 1, false, "0211111" },
        ParamsCase { "no parameter line", "12111\nSALE", 1, false, 1, false, "12111\nSALE" }),
    testing_support::ByLabel());

class ReceiptTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        g_szCurrency = "£";
        Globals.currencyDP = 2;
        Globals.szMachineName = "Handheld";
        tFixedCharacters fixed;
        // The list must reach past index 58 before the two words are stored. The blanks around
        // CHECK are deliberate: labels have to come out as "CHECK12".
        fixed.texts.resize(60);
        fixed.texts[57] = " CHECK ";
        fixed.texts[58] = "TABLE";
        g_tFixedCharacters = fixed;
        // The logo gives the receipt header some content; with an empty one the header fall-back
        // would look the same as no header.
        g_tLogo = { { "1", "THE BAR" } };
        // No last bill, stored receipt or queue entry is carried in, so each test decides for
        // itself which fall-back applies.
        Globals.lastEftBill.reset();
        Globals.eftReceiptStore.reset();
        Globals.PendingReceiptQueue = {};
        cardSale("12", false, 25.5);
    }

    // A receipt's text names no table. Table, kind and amount come from eft::last, so this has to
    // be called before the receipt arrives or is queued.
    static void cardSale(const std::string& table, bool isCheck, double amount)
    {
        eft::last.szTableNumber = table;
        eft::last.bTableIsCheck = isCheck;
        eft::last.amount = amount;
    }
    static void arrives(const std::string& text)
    {
        tEftReceipt receipt { text, std::nullopt, std::nullopt };
        sendEftReceipt(receipt, lib::Value());
    }
    // The link delivers a bill as hexadecimal text, two digits a byte: "A" becomes "41". Reading
    // the bytes as unsigned keeps those above 127, such as the ones of "£", from giving a negative
    // index.
    static std::string hexOf(const std::string& text)
    {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    // Fetches are only recorded, so a test chooses when and how each is answered. Without a bill
    // the answer carries an error instead.
    void answerBill(std::size_t fetch, std::optional<std::string> bill)
    {
        ASSERT_LT(fetch, billFetches.size());
        comms::tReceiptDataResult answer;
        if (bill)
            answer.szReceiptData = hexOf(*bill);
        else
            answer.szError = "no bill";
        billFetches[fetch].callback(answer);
    }
    static std::vector<tReceiptStoreEntry> store()
    {
        return Globals.eftReceiptStore.value_or(std::vector<tReceiptStoreEntry> {});
    }
    // Built from the harness clock at the moment of the call, so call it before moving the time on
    // from when the receipt was filed; otherwise the minute can differ.
    std::string labelTail()
    {
        const std::tm local = dev::localTime(h.clock().wallTime());
        static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        char clock[8];
        std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
        return std::string(days[local.tm_wday]) + " " + clock;
    }
};

TEST_F(ReceiptTest, theLabelNamesTheCheckTheAmountAndTheTime)
{
    std::tm monday {};
    monday.tm_year = 2027 - 1900;
    monday.tm_mon = 0;
    monday.tm_mday = 4;
    monday.tm_hour = 14;
    monday.tm_min = 5;
    // A negative value lets mktime work out daylight saving itself, so the time remains 14:05
    // local in whatever zone the test runs. 4 January 2027 is a Monday.
    monday.tm_isdst = -1;
    const std::time_t t = std::mktime(&monday);
    EXPECT_EQ(receiptLabel({ "12", true, 25.5, std::nullopt }, t), "CHECK12 £25.50 Mon 14:05");
    EXPECT_EQ(receiptHeadLine({ "7", false, 0, std::nullopt }), "Handheld  TABLE7");
}

TEST_F(ReceiptTest, isFiledWithTheBillOfItsTable)
{
    arrives("01111100000\nCARD SALE");
    ASSERT_EQ(billFetches.size(), 1u);
    EXPECT_EQ(billFetches[0].table, "12");
    EXPECT_FALSE(billFetches[0].isCheck);
    answerBill(0, "BILL 12");
    ASSERT_EQ(store().size(), 1u);
    // The parameter line is gone, and the stored text runs bill, head line, receipt, each on its
    // own line.
    EXPECT_EQ(store()[0].PrintData, "BILL 12\nHandheld  TABLE12\nCARD SALE");
    EXPECT_EQ(store()[0].Label, "TABLE12 £25.50 " + labelTail());
    // The fetched bill is remembered, as it is what a later receipt falls back on when its own
    // bill cannot be had.
    EXPECT_EQ(Globals.lastEftBill, "BILL 12");
    // A receipt for printer 1 goes into the store and is not printed on arrival.
    EXPECT_TRUE(printed.empty());
}

TEST_F(ReceiptTest, withoutItsBillItIsFiledBehindTheLastBillOrTheHeader)
{
    struct Case {
        const char* what;
        std::optional<std::string> lastBill;
        bool addHeader;
        std::string before;
    };
    // The order of choice is last bill, then header, then nothing. A last bill that is empty still
    // counts as one and leaves just its line break, even with the header switched on. The header
    // is put in front as it is, with no line break added.
    const Case cases[] = {
        { "the last bill", "OLD BILL", true, "OLD BILL\n" },
        { "an empty last bill", "", true, "\n" },
        { "the header", std::nullopt, true, up::getReceiptHeader() },
        { "nothing", std::nullopt, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Globals.eftReceiptStore.reset();
        billFetches.clear();
        Globals.lastEftBill = c.lastBill;
        Globals.eftReceiptAddHeader = c.addHeader;
        arrives("RECEIPT");
        answerBill(0, std::nullopt);
        ASSERT_EQ(store().size(), 1u);
        EXPECT_EQ(store()[0].PrintData, c.before + "Handheld  TABLE12\nRECEIPT");
    }
    // If the header were empty, the third and fourth cases would expect the same text and prove
    // nothing.
    EXPECT_FALSE(up::getReceiptHeader().empty()) << "the header holds the till's logo lines";
}

TEST_F(ReceiptTest, aBillFetchThatNeverAnswersStillFilesTheReceiptOnce)
{
    Globals.lastEftBill = "OLD BILL";
    arrives("RECEIPT");
    ASSERT_EQ(billFetches.size(), 1u);
    // One millisecond before the limit nothing may be filed; the next one files the receipt with
    // the fall-back bill.
    h.advance(kReceiptBillTimeoutMs - 1);
    EXPECT_TRUE(store().empty());
    h.advance(1);
    ASSERT_EQ(store().size(), 1u);
    EXPECT_EQ(store()[0].PrintData, "OLD BILL\nHandheld  TABLE12\nRECEIPT");
    answerBill(0, "LATE BILL");
    EXPECT_EQ(store().size(), 1u) << "a late answer files nothing more";
}

TEST_F(ReceiptTest, keepsTheCardSaleItArrivedWithWhileItWaits)
{
    Globals.lastEftBill = "BILL OF 12";
    // An open dialog holds the receipt back, and it looks again every kReceiptRetryMs.
    Globals.nDialogsOnScreen = 1;
    arrives("RECEIPT");
    h.advance(kReceiptRetryMs * 2);
    EXPECT_TRUE(billFetches.empty()) << "a dialog is up";
    // The next card sale starts before the dialog closes.
    cardSale("30", true, 99);
    // Both the card sale and the last bill change during the wait. The receipt must have taken its
    // own copies on arrival, so table 12 and "BILL OF 12" appear below and not table 30 or the
    // empty bill.
    Globals.lastEftBill = "";
    Globals.nDialogsOnScreen = 0;
    h.advance(kReceiptRetryMs);
    ASSERT_EQ(billFetches.size(), 1u);
    EXPECT_EQ(billFetches[0].table, "12");
    answerBill(0, std::nullopt);
    ASSERT_EQ(store().size(), 1u);
    EXPECT_EQ(store()[0].Label, "TABLE12 £25.50 " + labelTail());
    EXPECT_EQ(store()[0].PrintData, "BILL OF 12\nHandheld  TABLE12\nRECEIPT");
}

TEST_F(ReceiptTest, waitsForARecoveryToEnd)
{
    useUniqueIdPlugin();
    cardresults::startRecovery();
    // The exchange flag is off, which leaves the recovery as what keeps the receipt waiting.
    SetCommState({ .inEFTComms = false });
    arrives("RECEIPT");
    h.advance(kReceiptRetryMs * 3);
    EXPECT_TRUE(billFetches.empty());
    cardresults::endRecovery();
    h.advance(kReceiptRetryMs);
    EXPECT_EQ(billFetches.size(), 1u);
}

TEST_F(ReceiptTest, forPrinter2IsPrintedAsTextAndNotFiled)
{
    // The second character names printer 2 directly; further down the same printer is reached
    // through document 3. Either way the parameter line is removed and no bill is fetched.
    arrives("02000\nCARD £5 CAFÉ");
    ASSERT_EQ(tillPrints.size(), 1u);
    EXPECT_EQ(tillPrints[0].text, "CARD £5 CAFÉ");
    EXPECT_EQ(tillPrints[0].device, "2");

    // This setting moves the print from the till's printer to the local one, where the text is
    // handed over unconverted.
    Globals.bUseLocalReceiptPrinter = true;
    arrives("00030\nCARD £5 CAFÉ");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].text, "CARD £5 CAFÉ");
    EXPECT_EQ(printed[0].form, comms::tPrintForm::Text) << "the link converts the code page";
    EXPECT_TRUE(billFetches.empty());
    EXPECT_TRUE(store().empty());
}

TEST_F(ReceiptTest, theQueueIsWorkedOneReceiptAtATimeOnceTheTerminalIsFree)
{
    Globals.bDoingPayChain = true;
    queueEftReceipt({ "FIRST", std::nullopt, std::nullopt });
    // The card sale changes between the two calls, so each queued receipt has to keep the table it
    // was queued with.
    cardSale("14", false, 3);
    queueEftReceipt({ "SECOND", std::nullopt, std::nullopt });
    // Repeated calls while the terminal is busy must neither take a receipt out nor start further
    // rounds that would handle one twice.
    for (int i = 0; i < 5; ++i)
        handleEftReceiptQueue();
    h.advance(kReceiptRetryMs * 2);
    EXPECT_TRUE(billFetches.empty());
    EXPECT_EQ(Globals.PendingReceiptQueue.Length(), 2);

    Globals.bDoingPayChain = false;
    h.advance(kReceiptRetryMs);
    ASSERT_EQ(billFetches.size(), 1u);
    EXPECT_EQ(billFetches[0].table, "12");
    // The second receipt follows after one queue step, although the first one's bill has not been
    // answered yet.
    h.advance(kReceiptQueueStepMs);
    ASSERT_EQ(billFetches.size(), 2u);
    EXPECT_EQ(billFetches[1].table, "14");
    h.advance(kReceiptRetryMs * 5);
    EXPECT_EQ(billFetches.size(), 2u) << "each receipt is handled once";
}

} // namespace
