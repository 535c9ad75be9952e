// The lines of the line actions, entered through the menus and paid with the cash key, as
// the sample till receives them in SENDSALE: seats, amount and percentage discounts, preset
// and typed messages, a kitchen-printer category shift and a product found by its number.
//
// The terminal runs on virtual time; before each tick of a waiting receive loop the test
// waits (in real time, bounded) for the till's next bytes.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "orderscreen/lineentry_support.h"
#include "sampletill.h"
#include "till_pump.h"

#include <gtest/gtest.h>

namespace {

class LineEntryTill : public ostest::LineEntryTest {
protected:
    void SetUp() override { tilltest::startTillForLink(till, 10); }
    void TearDown() override
    {
        comms::cancelReceive();
        if (till)
            till->stop();
    }

    // Finalise 1 with the exact amount, and the exchange run to its end.
    void payCash()
    {
        press("Finalise 1");
        if (topId() == dlgs::kNumberPadDialogId)
            pad("");
        ASSERT_TRUE(tilltest::pumpUntil(s.h, [] { return !Globals.inComms; }, 3000, tilltest::kWait));
    }
    // What the one SENDSALE the till received holds between CONTENT and FINAL's end.
    std::string sentContent() const
    {
        std::string sale;
        for (const std::string& entry : till->receivedLines())
            if (const auto at = entry.find("<SENDSALE>"); at != std::string::npos) {
                EXPECT_TRUE(sale.empty()) << "one sale only";
                sale = entry.substr(at);
            }
        const auto from = sale.find("<CONTENT>");
        const auto to = sale.find("</FINAL>");
        return from == std::string::npos || to == std::string::npos ? "<no sale>" : sale.substr(from, to - from);
    }

    std::unique_ptr<sampletill::SampleTill> till;
};

TEST_F(LineEntryTill, EveryLineOfTheLineActionsReachesTheTillInItsWireForm)
{
    press("Current Seat");
    pad("2");
    sell(301);
    press("Preset Message");
    pick("No ice");
    select(1);
    press("Text Message");
    type("Fish &amp; <chips>");
    select(1);
    press("Discount Percent");
    pad("10");
    press("PLU Number");
    pad("302");
    press("Set Seat");
    pad("5");
    press("Category Shift");
    pick("Bar");
    press("Discount Amount");
    pad("100");
    ASSERT_EQ(names(), (std::vector<std::string> { "Cola", "Fish &amp; <chips>", "No ice", language::get(314) + "10%",
                                                   "Lemonade", language::get(27) + "Bar", language::get(28) }));
    s.snapshot("lineentry-sale");

    payCash();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0) << "the till took the sale";
    EXPECT_EQ(sentContent(),
              "<CONTENT>"
              "<PRODUCT number=\"301\" quantity=\"1.00\" value=\"2.80\" netvalue=\"2.52\" text=\"Cola\"  priceshift=\"0\" "
              " Pricelevel=\"1\" seat=\"2\"/>"
              "<TEXTMESSAGE>Fish &amp;amp; &lt;chips&gt;</TEXTMESSAGE>"
              "<TEXTMESSAGE>No ice</TEXTMESSAGE>"
              "<DISCOUNT type=\"percent\" text=\"Discount\" value=\"0.28\"/>"
              "<PRODUCT number=\"302\" quantity=\"1.00\" value=\"2.60\" netvalue=\"2.60\" text=\"Lemonade\"  priceshift=\"0\" "
              " Pricelevel=\"1\" seat=\"5\"/>"
              "<KPCATSHIFT value=\"2\">Category shift, Bar</KPCATSHIFT>"
              "<DISCOUNT type=\"amount\" text=\"Discount Amt:\" value=\"1.00\"/>"
              "</CONTENT>"
              "<FINAL quantity=\"2.00\" total=\"4.12\"><PAYMENT Drawer=\"1\">412</PAYMENT><CHANGE Drawer=\"1\">0</CHANGE>");
}

TEST_F(LineEntryTill, APresetTextWithMarkupFromTheTillIsSentEscapedOnce)
{
    g_tPresetMessages = presetMessagesFromReply(*ostest::parseXml(
        R"(<PRESETMESSAGES><PRESETMESSAGE text="Nuts &amp; seeds &lt;none&gt;"/></PRESETMESSAGES>)"));
    sell(301);
    press("Preset Message");
    // A single preset is answered at once.
    ASSERT_EQ(names(), (std::vector<std::string> { "Cola", "Nuts & seeds <none>" }));
    payCash();
    EXPECT_NE(sentContent().find("<TEXTMESSAGE>Nuts &amp; seeds &lt;none&gt;</TEXTMESSAGE>"), std::string::npos)
        << sentContent();
}

} // namespace
