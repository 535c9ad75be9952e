// The line actions that add seats, discounts, messages, category shifts and products by
// number, pressed through the menus: their main paths, their refusals and their dialogs'
// cancels, with the lines they leave in the sale.
#include "lineentry_support.h"

#include <functional>

namespace {

using ostest::LineEntryTest;

// Drives the line entries from the menu press to the lines left in the sale. A test prepares the
// sale and the selection, calls press(), answers the dialog with pad(), pick(), type() or
// cancelList(), and reads the result through line() and names(). The sale, the selection, the
// clerk and the protocol number are shared globals, so the table-driven tests put back what a case
// changed before the next one runs. Selection comes before the press, because the entries act on
// the line selected at that moment.
class LineEntry : public LineEntryTest {
protected:
    // Cola, with the Tonic under it as a condiment, then Lemonade.
    void colaTonicLemonade()
    {
        // The tests that use this rely on the positions it gives: Cola 1, Tonic 2, Lemonade 3.
        sell(301);
        select(1);
        sell(801);
        sell(302);
    }
    // Fills only the reopened check and leaves the current sale alone. With its one line, position
    // 1 means Harrow Stout and select(1) would mean position 2, so the callers assign
    // Globals.nSelectedItem directly.
    static void reopenedProduct()
    {
        tSaleItem old;
        old.name = "Harrow Stout";
        old.file = tLineKind::PLU;
        old.number = 102;
        old.qty = 1;
        g_tOldCheckItems.lines = { old };
        g_tOldCheckItems.nNumOfLines = 1;
    }
    // Looks for a dialog's wording by its text number, so the tests do not depend on the language
    // in use.
    bool showing(int uiText) { return s.h.findText(language::get(uiText)) != nullptr; }
};

// ---- seats ----

TEST_F(LineEntry, SetSeatMarksTheSelectedLineAndEscClearsIt)
{
    colaTonicLemonade();
    select(1);
    press("Set Seat");
    ASSERT_TRUE(showing(10));
    pad("12");
    EXPECT_EQ(line(1).seat, 12);
    EXPECT_EQ(line(3).seat, 0) << "only the selected line";
    press("Set Seat");
    // ESC here is an answer and not a cancel: it sets the seat back from 12 to 0. In the discount
    // dialogs ESC changes nothing.
    pad("ESC");
    EXPECT_EQ(line(1).seat, 0);
}

struct SeatRefusal {
    const char* name;
    std::function<void()> setup;
    std::string alert;  // empty: silent
};

TEST_F(LineEntry, SetSeatLeavesMessagesAmountDiscountsAndReopenedLinesAndNeedsASelection)
{
    // The message and discount cases set no selection because AddToSale() leaves the new line
    // selected. Position 5 with one line in the sale checks that an out-of-range selection is
    // refused as quietly as none at all.
    const SeatRefusal cases[] = {
        { "no sale", [] {}, "" },
        { "nothing selected", [] { sell(301); Globals.nSelectedItem = 0; }, "" },
        { "a selection past the last line", [] { sell(301); Globals.nSelectedItem = 5; }, "" },
        { "a typed message", [] { sell(301); AddToSale(lib::Value("ice"), lib::Value("Message")); }, "" },
        { "an amount discount", [] { sell(301); AddToSale(lib::Value(100), lib::Value("DiscountAmount")); }, "" },
        { "a reopened line", [] { reopenedProduct(); Globals.nSelectedItem = 1; }, language::get(20) },
    };
    for (const SeatRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        press("Set Seat");
        // For a silent refusal the top dialog must be empty, which rules out the number pad as
        // well as an alert.
        EXPECT_EQ(topId(), c.alert.empty() ? "" : dlgs::kAlertDialogId);
        if (!c.alert.empty()) {
            EXPECT_EQ(alertText(), c.alert);
            dismiss();
        }
        for (const tSaleItem& l : g_tCurrentSale.tItems)
            EXPECT_EQ(l.seat, 0);
        // Without this, a line or selection from one case could decide the outcome of the next.
        resetSale();
        Globals.nSelectedItem = 0;
    }
}

TEST_F(LineEntry, SetSeatTakesPresetMessagesAndPercentDiscounts)
{
    sell(301);
    select(1);
    AddToSale(lib::Value(1), lib::Value("PresetMessage"));
    press("Set Seat");
    pad("4");
    EXPECT_EQ(line(2).seat, 4);
    // Back to Cola, since the percent discount needs a product. It lands at position 3, below the
    // preset message, and is selected there for the seat.
    select(1);
    AddToSale(lib::Value(10), lib::Value("DiscountPercent"));
    ASSERT_EQ(line(3).file, tLineKind::DiscountPercent);
    press("Set Seat");
    pad("5");
    EXPECT_EQ(line(3).seat, 5);
}

// The current seat belongs to the sale and is copied to products as they are sold, so clearing it
// affects later lines and leaves 3 on the first two.
TEST_F(LineEntry, CurrentSeatGoesOnEveryProductUntilCleared)
{
    press("Current Seat");
    ASSERT_TRUE(showing(10));
    pad("3");
    sell(301);
    sell(302);
    EXPECT_EQ(line(1).seat, 3);
    EXPECT_EQ(line(2).seat, 3);
    press("Current Seat");
    pad("ESC");
    sell(303);
    EXPECT_EQ(line(3).seat, 0);
    EXPECT_EQ(line(1).seat, 3) << "a line keeps its own seat";
}

// The press is remembered across the sign-on: once the code is accepted the seat dialog opens
// without a second press. Discount Percent differs and has to be pressed again.
TEST_F(LineEntry, WithoutAClerkCurrentSeatSignsOnFirstAndThenAsks)
{
    Globals.nCurrentClerk = 0;
    press("Current Seat");
    ASSERT_TRUE(showing(1)) << "the sign-on prompt";
    pad("1111");
    ASSERT_NE(Globals.nCurrentClerk, 0);
    ASSERT_TRUE(showing(10)) << "the seat dialog follows the sign-on";
    pad("7");
    EXPECT_EQ(g_tCurrentSale.nCurrentSeat, 7);

    Globals.nCurrentClerk = 0;
    // With prompting off there is no number pad to sign on with, so the same press ends in an
    // alert.
    Globals.promptToSignOn = false;
    press("Current Seat");
    EXPECT_EQ(alertText(), language::get(281));
}

// ---- discounts ----

TEST_F(LineEntry, DiscountAmountTakesTheTypedMinorUnitsOffTheSale)
{
    sell(301);
    press("Discount Amount");
    ASSERT_TRUE(showing(204));
    // The pad takes minor units: 250 becomes -2.50, and 2.80 - 2.50 leaves 0.30.
    pad("250");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 2);
    EXPECT_EQ(line(2).file, tLineKind::DiscountAmount);
    EXPECT_EQ(line(2).name, language::get(28));
    EXPECT_DOUBLE_EQ(line(2).unitPrice, -2.50);
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 0.30, 1e-6);

    press("Discount Amount");
    pad("ESC");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 2) << "ESC adds nothing";
    press("Discount Amount");
    // An empty string taps OK alone. That counts as an entry and adds a line, where ESC adds none.
    pad("");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 3) << "an empty entry is a discount of 0";
    EXPECT_DOUBLE_EQ(line(3).unitPrice, 0);
}

// The message at position 2 cannot be discounted itself, so the press moves the selection up to
// Cola before the pad is answered. The discount goes in below the message and above Lemonade: 10%
// of 2.80 is 0.28, for a total of 5.12.
TEST_F(LineEntry, DiscountPercentFromAMessageDiscountsTheProductAboveIt)
{
    sell(301);
    select(1);
    AddToSale(lib::Value("no ice"), lib::Value("Message"));
    sell(302);
    select(2);
    press("Discount Percent");
    ASSERT_TRUE(showing(205));
    EXPECT_EQ(Globals.nSelectedItem, 1) << "the selection moved to the product";
    pad("10");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "no ice", language::get(314) + "10%", "Lemonade" }));
    EXPECT_DOUBLE_EQ(line(3).unitPrice, -0.28);
    EXPECT_DOUBLE_EQ(line(3).discountPercent, 10);
    EXPECT_EQ(Globals.nSelectedItem, 3) << "the discount line is selected";
    EXPECT_NEAR(g_tCurrentSale.nTotalPrice, 2.80 - 0.28 + 2.60, 1e-6);

    // The two refusals come at different moments. With the product selected the pad still opens
    // and the alert follows the typed 5; with the discount line selected the alert comes on the
    // press.
    select(1);
    press("Discount Percent");
    pad("5");
    EXPECT_EQ(alertText(), language::get(315)) << "a second discount on the same product";
    dismiss();
    select(3);
    press("Discount Percent");
    EXPECT_EQ(alertText(), language::get(315)) << "a discount line selected";
    dismiss();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 4);
}

TEST_F(LineEntry, DiscountPercentOutsideOneToAHundredOrEscapedAddsNothingAndKeepsTheProductSelected)
{
    sell(301);
    AddToSale(lib::Value("note"), lib::Value("Message"));
    for (const std::string typed : { "0", "101", "ESC" }) {
        SCOPED_TRACE(typed);
        // Selected anew in each round, because the press moves the selection to Cola and neither a
        // refused value nor ESC moves it back. 0 and 101 lie just outside the accepted range.
        select(2);
        press("Discount Percent");
        pad(typed);
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, 2);
        EXPECT_EQ(Globals.nSelectedItem, 1);
        EXPECT_EQ(topId(), "");
    }
}

struct PercentRefusal {
    const char* name;
    std::function<void()> setup;
    std::string alert;  // empty: nothing shown at all
};

TEST_F(LineEntry, DiscountPercentRefusals)
{
    // Only the reopened line explains itself with an alert; the other cases are silent. The
    // set-menu case closes the dialogs its own sale opened, so that an empty top dialog says
    // something about the press. In the last case the message stands first, with no product above
    // it to discount.
    const PercentRefusal cases[] = {
        { "no sale", [] {}, "" },
        { "nothing selected", [] { sell(301); Globals.nSelectedItem = 0; }, "" },
        { "an old protocol", [] { sell(301); Globals.nProtocolInUse = 2.6; }, "" },
        { "a reopened line", [] { reopenedProduct(); sell(301); Globals.nSelectedItem = 1; }, language::get(20) },
        { "an amount discount", [] { sell(301); AddToSale(lib::Value(100), lib::Value("DiscountAmount")); }, "" },
        { "a category shift", [] { sell(301); AddToSale(lib::Value(1), lib::Value("CategoryShift")); }, "" },
        { "a set-menu product", [] { sell(505); dlgs::killDialogs(); Globals.dialogStack.clear(); select(1); }, "" },
        { "no product above", [] { AddToSale(lib::Value("first"), lib::Value("Message")); sell(301); select(1); }, "" },
    };
    for (const PercentRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // Counted after the setup, since the setups leave different numbers of lines.
        const int before = g_tCurrentSale.nNumOfLines;
        press("Discount Percent");
        EXPECT_EQ(topId(), c.alert.empty() ? "" : dlgs::kAlertDialogId);
        if (!c.alert.empty()) {
            EXPECT_EQ(alertText(), c.alert);
            dismiss();
        }
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, before);
        resetSale();
        Globals.nSelectedItem = 0;
        // If 2.6 stayed in force, the cases after it would be refused for the protocol and no
        // longer test their own reason.
        Globals.nProtocolInUse = 3.3;
    }
}

// The sign-on succeeds but the percent pad does not follow, unlike Current Seat, which carries on
// to its dialog.
TEST_F(LineEntry, WithoutAClerkDiscountPercentOnlySignsOn)
{
    Globals.nCurrentClerk = 0;
    press("Discount Percent");
    ASSERT_TRUE(showing(1));
    pad("1111");
    EXPECT_NE(Globals.nCurrentClerk, 0);
    EXPECT_EQ(topId(), "") << "the clerk presses again";
}

// ---- messages ----

TEST_F(LineEntry, APresetMessageFollowsTheSelectedLineAsItsCondiment)
{
    colaTonicLemonade();
    // The message goes directly below Tonic, itself a condiment, and pushes Lemonade from position
    // 3 to 4.
    select(2);
    press("Preset Message");
    ASSERT_TRUE(showing(201));
    EXPECT_EQ(rows().front(), "No ice");
    pick("Extra hot");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Tonic", "Extra hot", "Lemonade" }));
    EXPECT_EQ(line(3).file, tLineKind::PresetMessage);
    EXPECT_TRUE(line(3).isCondiment());

    press("Preset Message");
    cancelList();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 4) << "a cancel adds nothing";
}

TEST_F(LineEntry, MessagesNotTreatedAsCondimentsGoToTheEndWhateverIsSelected)
{
    Globals.treatMessagesAsCondiments = false;
    colaTonicLemonade();
    // With no line selected these presses would be refused if messages were condiments. Here the
    // selection plays no part and both messages go to the end.
    Globals.nSelectedItem = 0;
    press("Preset Message");
    pick("No ice");
    press("Text Message");
    type("table by the window");
    EXPECT_EQ(names(), (std::vector<std::string> { "Cola", "Tonic", "Lemonade", "No ice", "table by the window" }));
    EXPECT_EQ(line(5).condiment, false);
}

struct MessageRefusal {
    const char* name;
    const char* entry;
    std::function<void()> setup;
    // Holds a UI text number and not the text; every case here expects an alert, so there is no
    // silent value.
    int alert;
};

TEST_F(LineEntry, AsCondimentsMessagesNeedTheirLine)
{
    // Text 285 answers a missing or unsuitable line, text 20 a reopened one. A typed message is
    // refused below another message, though a preset may follow even a discount.
    const MessageRefusal cases[] = {
        { "a preset with nothing selected", "Preset Message", [] { sell(301); Globals.nSelectedItem = 0; }, 285 },
        { "a preset on a reopened line", "Preset Message", [] { reopenedProduct(); Globals.nSelectedItem = 1; }, 20 },
        { "a typed message with nothing selected", "Text Message", [] { Globals.nSelectedItem = 0; }, 285 },
        { "a typed message under a message", "Text Message",
          [] { sell(301); select(1); AddToSale(lib::Value("x"), lib::Value("Message")); }, 285 },
        { "a typed message on a reopened line", "Text Message", [] { reopenedProduct(); Globals.nSelectedItem = 1; }, 20 },
    };
    for (const MessageRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        const int before = g_tCurrentSale.nNumOfLines;
        press(c.entry);
        EXPECT_EQ(alertText(), language::get(c.alert));
        dismiss();
        EXPECT_EQ(topId(), "");
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, before);
        resetSale();
    }
}

TEST_F(LineEntry, APresetMayFollowAnyLineOfTheSale)
{
    sell(301);
    AddToSale(lib::Value(100), lib::Value("DiscountAmount"));
    press("Preset Message");
    pick("Takeaway box");
    EXPECT_EQ(names().back(), "Takeaway box");
}

TEST_F(LineEntry, ATypedMessageIsKeptAsTypedAndUsesUpTheAtShift)
{
    sell(301);
    // Shift 2 is set for the next product. Adding the message puts it back to 1, although a
    // message is not a product.
    MA::doSetAtShift(2);
    press("Text Message");
    ASSERT_TRUE(showing(207));
    type("Fish &amp; <chips>");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 2);
    EXPECT_EQ(line(2).name, "Fish &amp; <chips>") << "nothing decoded, nothing escaped";
    EXPECT_EQ(line(2).file, tLineKind::Message);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1) << "the next product sells at the first shift";

    for (const std::string key : { "CANCEL", "OK" }) {
        SCOPED_TRACE(key);
        // Cola has to be selected again because a typed message may not follow the one just added;
        // otherwise an alert would come up in place of the text entry.
        select(1);
        press("Text Message");
        type("", key);
        EXPECT_EQ(g_tCurrentSale.nNumOfLines, 2) << "a cancel or an empty text adds nothing";
    }
}

TEST_F(LineEntry, WithoutAClerkAMessageAsACondimentOnlySignsOnAndOtherwiseCarriesOn)
{
    Globals.nCurrentClerk = 0;
    press("Text Message");
    ASSERT_TRUE(showing(1));
    pad("1111");
    EXPECT_EQ(topId(), "") << "the line to follow is chosen first";

    // Signed off again for the second half. Without condiment treatment there is no line to
    // choose, so the list opens straight after the sign-on.
    Globals.nCurrentClerk = 0;
    Globals.treatMessagesAsCondiments = false;
    press("Preset Message");
    pad("1111");
    pick("No ice");
    EXPECT_EQ(names(), (std::vector<std::string> { "No ice" }));
}

// ---- category shifts ----

TEST_F(LineEntry, ACategoryShiftNamesTheCategoryAtTheEndOfTheSale)
{
    sell(301);
    sell(302);
    // Cola is selected to show that the selection does not matter: the shift still goes to
    // position 3, after Lemonade. Bar carries category number 2.
    select(1);
    press("Category Shift");
    ASSERT_TRUE(showing(202));
    EXPECT_EQ(rows(), (std::vector<std::string> { "Kitchen", "Bar", "Pastry", "Hold", "Serve Now" }));
    pick("Bar");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 3);
    EXPECT_EQ(line(3).name, language::get(27) + "Bar");
    EXPECT_EQ(line(3).number, 2);
    EXPECT_EQ(line(3).file, tLineKind::CategoryShift);

    press("Category Shift");
    cancelList();
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 3);
    // An empty category list opens no dialog, so the press leaves nothing to cancel.
    g_tKPCategories->clear();
    press("Category Shift");
    EXPECT_EQ(topId(), "") << "no categories, nothing to offer";
}

// ---- products by number ----

TEST_F(LineEntry, APLUNumberIsTypedAsANumberSoLeadingZerosAreLost)
{
    (*g_tPLUs)[302].RandomCode = "00101";
    press("PLU Number");
    ASSERT_TRUE(showing(3));
    // The typed text is read as a number, so 00101 becomes 101 and finds product 101, not product
    // 302, whose code was set to the text 00101.
    pad("00101");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(line(1).number, 101) << "the code 101, not 00101";

    press("PLU Number");
    pad("4711");
    EXPECT_EQ(alertText(), language::get(11) + "\n PLU 4711");
    dismiss();
    press("PLU Number");
    pad("ESC");
    EXPECT_EQ(topId(), "");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);
}

// The product is sold at price shift 1 even though 2 was set, and the pending shift is still
// spent, so it does not reach the next product either.
TEST_F(LineEntry, APLUNumberUsesUpTheAtShiftWithoutApplyingIt)
{
    MA::doSetAtShift(2);
    press("PLU Number");
    pad("101");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(line(1).priceShift, 1);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1);
}

TEST_F(LineEntry, TheScanButtonShowsItsPressAndSellsNothing)
{
    menubar::tSideBarButton* scan = entry("Scan Barcode");
    ASSERT_NE(scan, nullptr);
    press("Scan Barcode");
    EXPECT_FALSE(scan->pressed);
    EXPECT_EQ(topId(), "");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
    // The press above has opened the button's menu, so a touch at its centre reaches it. Splitting
    // the tap into its phases shows the pressed state that press() is too quick to catch.
    s.h.touch(dev::TouchPhase::Began, dev::ScreenHarness::centreOf(*scan));
    EXPECT_TRUE(scan->pressed);
    s.h.touch(dev::TouchPhase::Ended, dev::ScreenHarness::centreOf(*scan));
    EXPECT_FALSE(scan->pressed);
}

} // namespace
