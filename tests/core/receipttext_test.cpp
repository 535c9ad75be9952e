// Receipt text: the print-control codes closed and measured, centring on the receipt,
// hexadecimal receipt data, and the code pages with the rows the till's printers differ in.
#include "core/text/receipttext.h"

#include "core/settings/globaldata.h"
#include "device/utf8.h"

#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::PrintCapture;

namespace {

// NewGlobalData runs before each test, and the centring test sets the one width it needs itself,
// so no test here leans on a value left behind by another.
struct ReceiptText : ::testing::Test {
    PrintCapture quiet;
    void SetUp() override { NewGlobalData(); }
};

// In UTF-8 this one sign is two bytes, so it is joined as a string and its length does not count
// as one.
const std::string kCode = "\u00A7";

TEST_F(ReceiptText, OpenCodesAreClosedOncePairByPairInTheirOrder)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Missing closers are appended at the end of the text, none where it already stands. Row two
    // opens D twice and closes it once, so one more "d" follows. In row three B is opened before
    // H, yet "h" is written before "b".
    const std::vector<Case> cases = {
        { kCode + "DTotal", kCode + "DTotal" + kCode + "d" },
        { kCode + "DA" + kCode + "DB" + kCode + "d", kCode + "DA" + kCode + "DB" + kCode + "d" + kCode + "d" },
        { kCode + "Bbold " + kCode + "Hhigh", kCode + "Bbold " + kCode + "Hhigh" + kCode + "h" + kCode + "b" },
        { kCode + "Jx" + kCode + "j", kCode + "Jx" + kCode + "j" },
        { "plain", "plain" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lib::fixBrokenSectionTags(c.in), c.out) << c.in;
}

TEST_F(ReceiptText, PrintedWidthCountsDoubleWidthTwiceAndCodesNotAtAll)
{
    struct Case {
        std::string text;
        int width;
    };
    // "AB" between D and d, or J and j, takes 2 * 2 columns and the plain C one more: 5. After a
    // doubled sign only the X prints, since the second sign is used up as the code of the first. A
    // sign at the very end has no code after it and still counts nothing. The last row is 7 by
    // characters, though its UTF-8 bytes are 9.
    const std::vector<Case> cases = {
        { "", 0 },
        { kCode + "DAB" + kCode + "dC", 5 },
        { kCode + "JAB" + kCode + "jC", 5 },
        { kCode + kCode + "X", 1 },
        { "ab" + kCode, 2 },
        { kCode + "Bbold" + kCode + "b", 4 },
        { "£5 café", 7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lib::printLength(c.text), c.width) << c.text;
}

TEST_F(ReceiptText, CentringUsesTheReceiptsWidthAndAddsNothingOnTheRight)
{
    Globals.nReceiptWidth = 40;
    // The margin is (40 - 11) / 2 = 14.5, cut to 14. It comes from the receipt's width, whatever
    // the 10 passed along with the text.
    EXPECT_EQ(lib::centerPrintText(std::string(11, 'x'), 10), std::string(14, ' ') + std::string(11, 'x'));
    EXPECT_EQ(lib::centerPrintText(std::string(39, 'x')), std::string(39, 'x')) << "a margin of a half is none";
    // Text wider than the receipt gets no margin and is not shortened either.
    EXPECT_EQ(lib::centerPrintText(std::string(41, 'x')), std::string(41, 'x'));
    // The codes stay in the result but take no columns: (40 - 8) / 2 gives the 16 spaces.
    EXPECT_EQ(lib::centerPrintText(kCode + "DWIDE" + kCode + "d"), std::string(16, ' ') + kCode + "DWIDE" + kCode + "d")
        << "four double-width characters take eight";
}

TEST_F(ReceiptText, HexadecimalDigitsPairUpAndEverythingElseIsSkipped)
{
    EXPECT_EQ(lib::hexDataToString("48656C6c6F"), "Hello");
    // A digit pairs only with the character right after it. The first 4 meets a space and is
    // dropped, "14" gives the byte 0x14, and the 2 left alone at the end gives nothing.
    EXPECT_EQ(lib::hexDataToString("4 142"), std::string(1, '\x14'));
    EXPECT_EQ(lib::hexDataToString("1B40 0A0a"), std::string("\x1B\x40\x0A\x0A"));
    EXPECT_EQ(lib::hexDataToString("zz"), "");
    // The length is passed because the expected text starts with a zero byte, where a plain
    // literal would end.
    EXPECT_EQ(lib::hexDataToString("00FF"), std::string("\x00\xFF", 2));
}

TEST_F(ReceiptText, CodePagesAgreeOnASCIIAndDifferWhereTheTillsPrintersDo)
{
    using namespace lib::codepage;
    for (const Converter* page : { &CP1256(), &CP437(), &CP850(), &CP858() })
        for (int b = 0; b < 128; ++b)
            ASSERT_EQ(page->refTable()[static_cast<std::size_t>(b)], std::string(1, static_cast<char>(b))) << b;

    struct Row {
        const char* page;
        const Converter* converter;
        unsigned char byte;
        const char* text;
    };
    // 0xD5 is the byte that tells 858 from 850 here: the euro on one, the dotless i on the other.
    // The four invisible 1256 characters are written as escapes so that they can be read in the
    // source.
    const std::vector<Row> rows = {
        { "858 euro", &CP858(), 0xD5, "€" },
        { "858 pound", &CP858(), 0x9C, "£" },
        { "858 c cedilla", &CP858(), 0x86, "ç" },
        { "858 e circumflex", &CP858(), 0x87, "ê" },
        { "858 box", &CP858(), 0xC4, "┤" },
        { "850 dotless i", &CP850(), 0xD5, "ı" },
        { "850 c cedilla", &CP850(), 0x86, "ç" },
        { "437 c cedilla", &CP437(), 0x86, "ç" },
        { "437 e circumflex", &CP437(), 0x87, "ê" },
        { "437 box", &CP437(), 0xC4, "┤" },
        { "437 broken bar", &CP437(), 0xDD, "¦" },
        { "437 I grave", &CP437(), 0xDE, "Ì" },
        { "437 block", &CP437(), 0xDB, "█" },
        { "1256 euro", &CP1256(), 0x80, "€" },
        { "1256 zero-width non-joiner", &CP1256(), 0x9D, "\u200C" },
        { "1256 zero-width joiner", &CP1256(), 0x9E, "\u200D" },
        { "1256 left-to-right mark", &CP1256(), 0xFD, "\u200E" },
        { "1256 right-to-left mark", &CP1256(), 0xFE, "\u200F" },
        { "1256 alef", &CP1256(), 0xC7, "ا" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.converter->refTable()[r.byte], r.text) << r.page;
}

TEST_F(ReceiptText, ReceiptDataBecomesUTF8AndTextBecomesReceiptBytes)
{
    const auto& cp858 = lib::codepage::CP858();
    const std::string bytes = lib::hexDataToString("546F74616C209C352E3030204F7220D5");
    EXPECT_EQ(cp858.toUTF8(bytes), "Total £5.00 Or €");
    EXPECT_EQ(lib::codepage::_convertTable(bytes, cp858.refTable()), cp858.toUTF8(bytes));
    EXPECT_EQ(cp858.fromUTF8("Total £5.00 Or €"), bytes);
    // The literal is split after \x86 because a hex escape takes every hex digit that follows, and
    // the "a" is one. The tick, three bytes in UTF-8 and absent from the page, becomes a single
    // question mark.
    EXPECT_EQ(cp858.fromUTF8("ça ✓"), "\x86" "a ?");
    EXPECT_EQ(cp858.fromUTF8(std::string("a\xFF" "b")), "a?b") << "bytes that are not UTF-8";
    // Where two bytes show the same character, either prints it.
    for (int b = 0; b < 256; ++b) {
        // The comparison is between shown texts, not bytes, because a byte may come back as
        // another one with the same character.
        const std::string shown = cp858.toUTF8(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(cp858.toUTF8(cp858.fromUTF8(shown)), shown) << b;
    }
    EXPECT_TRUE(dev::utf8::isValid(lib::codepage::CP437().toUTF8(std::string("\x80\xFF\x01", 3))));
}

} // namespace
