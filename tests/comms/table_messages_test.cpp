// The messages about tables, checks and printing, as the till reads them: every text in
// them escaped exactly once.
#include "comms/communications.h"
#include "core/settings/globaldata.h"

#include <gtest/gtest.h>

namespace {

struct TableMessages : ::testing::Test {
    // Rebuilds Globals before each test, so the printer flags the last test switches on cannot
    // change the XML another test expects.
    void SetUp() override { NewGlobalData(); }
};

TEST_F(TableMessages, NumbersAndTextsAreEscapedOnce)
{
    // The flag picks the element: false wraps the number in TABLE, true in CHECK.
    EXPECT_EQ(comms::OpenCheckXML("12", false), "<OPENCHECK><TABLE>12</TABLE></OPENCHECK>");
    EXPECT_EQ(comms::OpenCheckXML("A&1", true), "<OPENCHECK><CHECK>A&amp;1</CHECK></OPENCHECK>");
    EXPECT_EQ(comms::PrintBillXML("<7>", false), "<PRINTBILL><TABLE>&lt;7&gt;</TABLE></PRINTBILL>");
    // The carriage return and line feed must travel as &#13; and &#10;, so the message itself
    // holds no line break.
    EXPECT_EQ(comms::PrintJobXML("Card <5.00> & tip\r\nThank you", "11"),
              "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>11</DEVICE></TARGET><DATA>Card &lt;5.00&gt; &amp; tip&#13;&#10;"
              "Thank you</DATA></PRINTING></PRINT>");
}

TEST_F(TableMessages, TheBillGoesToThePrinterTheSettingsChoose)
{
    EXPECT_EQ(comms::PrintBillXML("4", true), "<PRINTBILL><CHECK>4</CHECK></PRINTBILL>");
    Globals.bUseLocalReceiptPrinter = true;
    Globals.nLocalPrinterType = 3;
    EXPECT_EQ(comms::PrintBillXML("4", false), "<PRINTBILL><TABLE>4</TABLE><LOCAL/><DEVICETYPE>3</DEVICETYPE></PRINTBILL>");
    // The local printer flag is still set here, so this also shows that the second receipt printer
    // takes precedence over it.
    Globals.bUseReceiptPrinter2 = true;
    EXPECT_EQ(comms::PrintBillXML("4", false), "<PRINTBILL><TABLE>4</TABLE><USEPRINTER2/></PRINTBILL>");
}

} // namespace
