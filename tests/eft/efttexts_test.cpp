// The pipe-separated texts between the card bridge and its plug-ins: requests written field
// by field, replies read with defaults for what is missing, the escaping of "|" and "\" in
// texts, and the parameter line of a receipt.
#include "eft/eftTexts.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

namespace {

using namespace eft;

// The text is the complete line expected, so a field added, dropped or moved in the template shows
// up as a failure.
struct RequestCase {
    std::string label;
    tEftRecord record;
    std::string text;
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.label;
}

// The base record of the request cases. The amount is a number in hundredths, 1250 for 12.50, and
// the other values are texts. Names not set here are left for the template to fill with its
// defaults.
tEftRecord saleRecord()
{
    tEftRecord r;
    r.set("Amount", 1250.0);
    r.set("ConsecutiveNumber", std::string("7"));
    r.set("VersionId", std::string("1703"));
    r.set("Country", std::string("GBR"));
    return r;
}

std::vector<RequestCase> requestCases()
{
    tEftRecord withPipe = saleRecord();
    // In memory this is G|B\R. Each of the two special characters gets a backslash in front, so
    // the line carries G\|B\\R and the pipe does not end the field.
    withPipe.set("Country", std::string("G|B\\R"));
    // Left without any field, so everything after the job number comes from the template: 0 for
    // some fields, nothing for the others.
    tEftRecord noAmount;
    tEftRecord textInNumber = saleRecord();
    // A text that only begins with digits is not read in part: "12x" is written as 0 and not as
    // 12.
    textInNumber.set("Amount", std::string("12x"));
    tEftRecord bill = saleRecord();
    // The other cases end in "|" because this last field is empty there; with a value, the text
    // follows that same pipe.
    bill.set("BillData", std::string("QmlsbA=="));
    return {
        { "a sale of 12.50", saleRecord(), "1|1250|0|7|0||||1703||GBR|0|" },
        { "every field empty takes the defaults", noAmount, "1|0|0||0|||||||0|" },
        { "a pipe and a backslash in a text are escaped", withPipe, "1|1250|0|7|0||||1703||G\\|B\\\\R|0|" },
        { "a text that is no number in a number field is 0", textInNumber, "1|0|0|7|0||||1703||GBR|0|" },
        { "the bill goes last", bill, "1|1250|0|7|0||||1703||GBR|0|QmlsbA==" },
    };
}

class RequestText : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestText, IsWrittenFieldByField)
{
    EXPECT_EQ(encodeEFTRequest(GetParam().record, DoSaleTemplate()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestText, ::testing::ValuesIn(requestCases()), testing_support::ByLabel {});

TEST(RequestText, ReprintAndInitTemplatesStartWithTheirJob)
{
    tEftRecord reprint = saleRecord();
    reprint.set("Amount", 0.0);
    // Erasing the field makes it missing again, so the 0 after the job number is the template's
    // default and not the 0.0 set above.
    reprint.fields.erase("Amount");
    EXPECT_EQ(encodeEFTRequest(reprint, ReprintTemplate()), "3|0|0|7|0||||1703||GBR|0|");
    tEftRecord init;
    // An empty text is written as an empty field, which gives the two pipes after the 5. The 0
    // after the gratuity belongs to a field this record does not set.
    init.set("InitCode", std::string(""));
    init.set("Gratuity", 1.0);
    init.set("VersionId", std::string("1703"));
    init.set("MetaData", std::string("e30="));
    EXPECT_EQ(encodeEFTRequest(init, InitTemplate()), "5||1|0|1703|e30=");
}

// The expected reading of one reply. extended is nullopt when nothing is left over after the
// template's fields, which is not the same as an empty text.
struct ReplyCase {
    std::string label;
    std::string message;
    int result;
    double total;
    std::string transactionId;
    std::string displayMessage;
    std::string paymentRef;
    double refundable;
    std::optional<std::string> extended;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.label << ": " << c.message;
}

class ResultText : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ResultText, IsReadByTheResultTemplate)
{
    const auto& c = GetParam();
    const tEftRecord r = decodeEFTReply(c.message, ResultMessageTemplate());
    // The same for each row, as all the messages start with 2.
    EXPECT_EQ(r.number("MessageType"), 2);
    EXPECT_EQ(r.number("Result"), c.result);
    EXPECT_EQ(r.number("Total"), c.total);
    EXPECT_EQ(r.text("TransactionId"), c.transactionId);
    EXPECT_EQ(r.text("DisplayMessage"), c.displayMessage);
    EXPECT_EQ(r.text("PaymentRef"), c.paymentRef);
    EXPECT_EQ(r.number("RefundableAmount"), c.refundable);
    EXPECT_EQ(r._extended, c.extended);
    // Every field of the template is present, whatever the text held.
    EXPECT_EQ(r.fields.size(), ResultMessageTemplate().size());
}

// The template has twelve fields. In the row with fields beyond it, the twelfth is the refundable
// 5, and the rest, "more|fields", is kept in one piece with its pipe. A closing pipe adds no such
// rest. A number has to be valid as a whole, so "12.5.1" reads as 0 and not as 12.5. A backslash
// is removed only before a pipe or another backslash; before the n of "C:\n" it stays.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResultText,
    ::testing::Values(
        ReplyCase { "a decline", "2|0|1250|0|0|0|Declined", 0, 1250, "0", "Declined", "", 0, std::nullopt },
        ReplyCase { "two fields only", "2|1", 1, 0, "", "", "", 0, std::nullopt },
        ReplyCase { "an accept with every field and a closing pipe",
                    "2|1|1250|0|125|0|Auth: 012345|0|0|EFTSIM1700000000|13|1375|", 1, 1250, "0", "Auth: 012345",
                    "EFTSIM1700000000", 1375, std::nullopt },
        ReplyCase { "fields beyond the template", "2|1|5|0|0|T1|ok|0|0|R|13|5|more|fields", 1, 5, "T1", "ok", "R", 5,
                    "more|fields" },
        ReplyCase { "an escaped pipe stays in its text", "2|2|0|0|0|0|card \\| chip\\\\pin|0|0", 2, 0, "0",
                    "card | chip\\pin", "", 0, std::nullopt },
        ReplyCase { "a backslash before anything else is kept", "2|0|0|0|0|0|C:\\n|0|0", 0, 0, "0", "C:\\n", "", 0,
                    std::nullopt },
        ReplyCase { "bad numbers read as 0", "2|x|12.5.1|0|0|0|", 0, 0, "0", "", "", 0, std::nullopt },
        ReplyCase { "empty fields read as empty", "2||||||||||||", 0, 0, "", "", "", 0, std::nullopt },
        ReplyCase { "the bridge's own error", "2|2|0|0|0|0|EFT TRANSACTION COULD NOT START?|0|0", 2, 0, "0",
                    "EFT TRANSACTION COULD NOT START?", "", 0, std::nullopt }),
    testing_support::ByLabel {});

TEST(ReplyText, AFieldReadAsItsTypeOrItsDefault)
{
    // A missing field takes its row's default; a field present but empty does not.
    const tTemplate t = { { "A", tFieldType::number, "7" }, { "B", tFieldType::number, "9" },
                          { "C", tFieldType::string, "x" } };
    // Only A is in the text, so B and C are missing and take 9 and "x".
    const tEftRecord missing = decodeEFTReply("1", t);
    EXPECT_EQ(missing.number("B"), 9);
    EXPECT_EQ(missing.text("C"), "x");
    // The empty field between the pipes is B. It reads as 0 instead of its default 9, and it still
    // holds its place, so that "z" lands in C.
    const tEftRecord empty = decodeEFTReply("1||z", t);
    EXPECT_EQ(empty.number("B"), 0);
    EXPECT_EQ(empty.text("C"), "z");
    // A closing "|" leaves nothing to read: the field after it is missing, not empty.
    EXPECT_EQ(decodeEFTReply("1||", t).text("C"), "x");
}

TEST(ReplyText, TheTypeIsTheFirstCharacterAlone)
{
    // The comparison is by address, so each template function has to return a reference to one
    // lasting object and not a fresh copy.
    EXPECT_EQ(replyTemplate('1'), &PrinterMessageTemplate());
    EXPECT_EQ(replyTemplate('2'), &ResultMessageTemplate());
    EXPECT_EQ(replyTemplate('3'), &DisplayMessageTemplate());
    // An unknown type gives a null pointer, which a caller has to check before decoding.
    EXPECT_EQ(replyTemplate('4'), nullptr);
    EXPECT_EQ(replyTemplate('|'), nullptr);
    const tEftRecord display = decodeEFTReply("3|4|Insert card", DisplayMessageTemplate());
    EXPECT_EQ(display.number("DisplayMessageType"), 4);
    EXPECT_EQ(display.text("DisplayMessage"), "Insert card");
}

TEST(ReplyText, AReceiptKeepsItsPipesWhenEscapedAndItsLineFeeds)
{
    const std::string receipt = "TOTAL | 12.50\nline two\n";
    // Without the escaping, the pipe after TOTAL would end the field there and the amount would
    // fall into a further one.
    const tEftRecord r = decodeEFTReply("1|" + escapeField(receipt), PrinterMessageTemplate());
    EXPECT_EQ(r.text("PrinterData"), receipt);
    EXPECT_FALSE(r._extended);
    EXPECT_EQ(unescapeField(escapeField("a\\|b|\\")), "a\\|b|\\");
}

// When params is nullopt, the receipt is expected back unchanged, first line included.
struct ParamsCase {
    std::string label;
    std::string printerData;
    std::optional<tReceiptParams> params;
    std::string receipt;
};

void PrintTo(const ParamsCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReceiptParams : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(ReceiptParams, AreTakenOffTheReceipt)
{
    const auto& c = GetParam();
    const tSplitReceipt split = splitPrinterData(c.printerData);
    EXPECT_EQ(split.receipt, c.receipt);
    // Stops the test when only one side has parameters; otherwise the lines below could read an
    // empty optional.
    ASSERT_EQ(split.params.has_value(), c.params.has_value());
    if (c.params) {
        EXPECT_EQ(split.params->nPrinter, c.params->nPrinter);
        EXPECT_EQ(split.params->bUTF8, c.params->bUTF8);
        EXPECT_EQ(split.params->nDocType, c.params->nDocType);
        EXPECT_EQ(split.params->bCut, c.params->bCut);
    }
}

// After the leading 0 come the printer, the UTF-8 flag, the document type and the cut flag, one
// digit each: "02020" is printer 2, no UTF-8, document 2, no cut. Document 3 overrides the printer
// digit, so "01031" gives printer 2 although it says 1. Digits that are absent take defaults: "01"
// leaves UTF-8 and cut off and the document at 1. Without a line feed there is no parameter line
// at all, and the text stays whole.
INSTANTIATE_TEST_SUITE_P(
    Receipts, ReceiptParams,
    ::testing::Values(
        ParamsCase { "the simulator's line", "01111100000000000000000000000000000000000\nA\nB\n",
                     tReceiptParams { 1, true, 1, true }, "A\nB\n" },
        ParamsCase { "printer 2 document 2 no cut", "02020\nA\n", tReceiptParams { 2, false, 2, false }, "A\n" },
        ParamsCase { "document 3 prints on printer 2", "01031\nA\n", tReceiptParams { 2, false, 3, true }, "A\n" },
        ParamsCase { "five characters are no parameter line", "0abc\n", std::nullopt, "0abc\n" },
        ParamsCase { "four characters are no parameter line", "0abc", std::nullopt, "0abc" },
        ParamsCase { "no line feed leaves the whole text", "0111100", std::nullopt, "0111100" },
        ParamsCase { "a short first line", "01\nreceipt", tReceiptParams { 1, false, 1, false }, "receipt" },
        ParamsCase { "a receipt that does not start with 0", "Receipt\nline\n", std::nullopt, "Receipt\nline\n" }),
    testing_support::ByLabel {});

} // namespace
