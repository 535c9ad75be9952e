// The product keyboard: the grid of the group page and the levels, the fillers, touching
// keys, and the price-shift toolbar.
#include "orderscreen_support.h"
#include "orderscreen/screenobjects.h"

#include "core/text/language.h"

#include <cmath>

namespace {

using namespace ostest;

// The expected grid is worked out here from plain numbers instead of being read from the keys: 5
// keys of 64 points make 320 across in portrait, 8 of 60 make 480 in landscape.
class KeyGrid : public OrderScreenTest {
protected:
    double keyWidth() const { return landscape() ? 60 : 64; }
    int across() const { return landscape() ? 8 : 5; }
    // The cell of slot s (from 1), as the keys' touch targets cover it on screen.
    dev::Rect cell(int slot) const
    {
        const int i = slot - 1;
        // Slots run along a row, then down. Slot 7 has i = 6: in portrait that is column 1 of row
        // 1, at x 64 and 40 below the top; in landscape it is column 6 of row 0, at x 360. The row
        // must come from whole-number division, or keys within a row would sink step by step.
        return { (i % across()) * keyWidth(), Globals.nTopOfKeyboard + (i / across()) * 40.0, keyWidth(), 40 };
    }
    // The first child of a key is its touch target. An object that is no group, or has no
    // children, gives an empty rectangle, which fails the comparison with a cell instead of
    // crashing.
    static dev::Rect targetOf(dev::DisplayObject* key)
    {
        auto* group = dynamic_cast<dev::Group*>(key);
        return group && group->numChildren() > 0 ? group->child(0)->contentBounds() : dev::Rect {};
    }
};

TEST_P(KeyGrid, GroupKeysFillTheRowsFromTheTopLeftInCellsOfTheKeySize)
{
    s.loadProgramming();
    EXPECT_DOUBLE_EQ(Globals.nButtonWidth, keyWidth());
    EXPECT_DOUBLE_EQ(Globals.nButtonHeight, 40);
    const auto keys = OrderScreen::keysOf(GroupsGroup);
    ASSERT_EQ(keys.size(), 7u) << "one key per group of the sample till";
    EXPECT_EQ(g_tGroups->numberOfGroups, 7);
    for (int slot = 1; slot <= 7; ++slot)
        EXPECT_EQ(targetOf(keys[static_cast<std::size_t>(slot) - 1]), cell(slot)) << "slot " << slot;
    EXPECT_NE(s.h.findText("Desserts"), nullptr);
}

TEST_P(KeyGrid, ALevelHoldsItsProductsThenExactlyOneRowOfFillers)
{
    s.loadProgramming();
    s.tapKey("Draught");
    ASSERT_TRUE(g_tKeyboard);
    EXPECT_FALSE(GroupsGroup->isVisible());
    ASSERT_TRUE(Globals.nCurrentScreen);
    EXPECT_EQ(*Globals.nCurrentScreen, 1);
    const auto keys = OrderScreen::keysOf(g_tKeyboard);
    // Four products and one row's worth of fillers: 9 keys in portrait, 12 in landscape. The
    // fillers follow straight after the last product, so in portrait slot 5 ends the first row and
    // slots 6 to 9 lie in the second.
    ASSERT_EQ(keys.size(), 4u + static_cast<std::size_t>(across()));
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(targetOf(keys[static_cast<std::size_t>(slot) - 1]), cell(slot));
    // A filler is one rectangle a point smaller than its cell, without a touch target.
    for (int slot = 5; slot <= 4 + across(); ++slot) {
        auto* filler = dynamic_cast<dev::Group*>(keys[static_cast<std::size_t>(slot) - 1]);
        ASSERT_EQ(filler->numChildren(), 1u);
        EXPECT_FALSE(filler->child(0)->hasTouchListeners());
        const dev::Rect c = cell(slot);
        EXPECT_EQ(filler->child(0)->contentBounds(), (dev::Rect { c.x, c.y, c.width - 1, c.height - 1 }));
    }
}

TEST_P(KeyGrid, TappingAGroupThenAProductAddsTheLineSelectedAndUpdatesTheTotals)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Draught");
    s.tapKey("Wrenfield Pale");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    EXPECT_EQ(g_tCurrentSale.tItems[0].number, 101);
    // Selected items count from 1 while the table's rows count from 0, so item 1 is row 0.
    EXPECT_EQ(Globals.nSelectedItem, 1);
    dev::TableView* list = salewindow::list();
    ASSERT_EQ(list->rowCount(), 1u);
    EXPECT_EQ(list->rowOptions(0).colors.normal, salewindow::Colours.saleWindowBgSelected);
    auto* bar = dynamic_cast<dev::Group*>(salewindow::totalsBar().get());
    EXPECT_EQ(dynamic_cast<dev::Text*>(bar->findByName("total"))->text(), g_szCurrency + "4.60");
    EXPECT_EQ(dynamic_cast<dev::Text*>(bar->findByName("itemCount"))->text(), " 1");

    // The level stays open after a sale, so the second product is tapped without opening the group
    // again. It adds 4.50, which takes the total from 4.60 to 9.10.
    s.tapKey("Lager");
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 2);
    EXPECT_EQ(Globals.nSelectedItem, 2);
    EXPECT_EQ(list->rowOptions(0).colors.normal, salewindow::Colours.saleWindowBg) << "the old selection is given up";
    EXPECT_EQ(dynamic_cast<dev::Text*>(bar->findByName("total"))->text(), g_szCurrency + "9.10");
}

TEST_P(KeyGrid, ADragThatStartsOnAKeyScrollsAndAddsNothing)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Mains");
    const dev::Text* key = s.h.findText("Sirloin Steak");
    ASSERT_NE(key, nullptr);
    const dev::Point from = dev::ScreenHarness::centreOf(*key);
    s.h.drag(from, { from.x, from.y - 30 }, 200, 10);
    // Time runs on after the drag before the lines are counted, so a sale that came late would be
    // caught as well.
    s.h.advance(500);
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 0);
}

TEST_P(KeyGrid, TheBackEntryReturnsToTheGroupPageAndClearsTheAtShift)
{
    s.loadProgramming();
    s.tapKey("Wine");
    // Set by hand away from 1, or the check at the end would pass without any reset.
    g_tCurrentSale.nCurrentAtShift = 2;
    ASSERT_TRUE(kb::MenuToolbar);
    s.tapKey("  " + language::get(188) + "  ");
    // The level must be empty, not 0: a lone group is shown as level 0, so 0 would mean an open
    // level.
    EXPECT_FALSE(Globals.nCurrentScreen);
    EXPECT_FALSE(g_tKeyboard);
    EXPECT_FALSE(kb::MenuToolbar);
    EXPECT_TRUE(GroupsGroup->isVisible());
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1);
}

TEST_P(KeyGrid, ATurnRebuildsTheGroupPageAndReopensTheLevel)
{
    s.loadProgramming();
    s.tapKey("Mains");
    s.turn(landscape() ? Shape::Portrait : Shape::Landscape);
    ASSERT_TRUE(Globals.nCurrentScreen);
    EXPECT_EQ(*Globals.nCurrentScreen, 6);
    EXPECT_TRUE(g_tKeyboard);
    // landscape() still answers for the shape the test started in, so the expected count is that
    // of the other shape: a landscape start ends in portrait with 5 across.
    EXPECT_DOUBLE_EQ(buttonsAcross, landscape() ? 5 : 8);
    EXPECT_NE(s.consoleIndexOf("WARNING:Keyboard size has changed"), -1);
}

TEST_P(KeyGrid, BeforeTheFirstSyncTheGroupPageSaysHowToFetchTheProgramming)
{
    // Refreshing without loadProgramming builds the group page while there are no groups to show.
    refresh();
    s.h.advance(5);
    const std::string hint = language::get(660);
    dev::Text* shown = s.h.findText(hint);
    ASSERT_NE(shown, nullptr) << "the empty group page says where the keys come from";
    const dev::Rect page = GroupsGroup->contentBounds();
    const dev::Rect at = shown->contentBounds();
    EXPECT_GE(at.x, page.x);
    EXPECT_LE(at.right(), page.right() + 0.5) << "the text wraps within the page";
    EXPECT_GE(at.y, page.y);
    s.snapshot("fresh-terminal-" + describe(GetParam()));

    s.loadProgramming();
    EXPECT_EQ(s.h.findText(hint), nullptr) << "the keys take its place";
    EXPECT_NE(s.keyLabel("Draught"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, KeyGrid, ::testing::ValuesIn(kAllCases), caseName);

// ---- building keys from the programming ----

class Keys : public ::testing::Test {
protected:
    // Replaces the sample groups but keeps the sample products, so numbers such as 101 still find
    // their names. The groups go in after the load and before refresh, which puts them on the
    // screen.
    void programme(const std::string& groups)
    {
        s.loadProgramming(false);
        g_tGroups = groupsFromReply(*parseXml(groups));
        refresh();
    }
    // Gives one label per key, in order. Keys without a text child, fillers among them, give an
    // empty string; where a key has several texts the last one counts. The cast isn't checked, so
    // what keysOf returns must be groups.
    std::vector<std::string> labels(const DisplayRef& page)
    {
        std::vector<std::string> out;
        for (auto* key : OrderScreen::keysOf(page)) {
            std::string label;
            for (const auto& child : dynamic_cast<dev::Group*>(key)->children())
                if (auto* t = dynamic_cast<dev::Text*>(child.get()))
                    label = t->text();
            out.push_back(label);
        }
        return out;
    }
    OrderScreen s;
};

TEST_F(Keys, AGroupOfOneItemShowsThatItemOnTheGroupPageWhenSoSet)
{
    // Group 1 holds a single product and groups 2 and 4 hold two each. Group 3 also holds one
    // product but has no name, and gets no key.
    const std::string groups = R"(<PRODUCTGROUPS>
        <PRODUCTGROUP name="Coffee" number="1"><PRODUCT number="701" text="Just Coffee"/></PRODUCTGROUP>
        <PRODUCTGROUP name="Wine" number="2"><PRODUCT number="201"/><PRODUCT number="202"/></PRODUCTGROUP>
        <PRODUCTGROUP number="3"><PRODUCT number="203"/></PRODUCTGROUP>
        <PRODUCTGROUP name="Cold" number="4"><PRODUCT number="301"/><PRODUCT number="302"/></PRODUCTGROUP>
    </PRODUCTGROUPS>)";
    programme(groups);
    EXPECT_EQ(labels(GroupsGroup), (std::vector<std::string> { "Just Coffee", "Wine", "Cold" }));
    // The group without a name leaves its slot empty: group 4 stands in slot 4.
    EXPECT_DOUBLE_EQ(OrderScreen::keysOf(GroupsGroup)[2]->x(), 3 * 64.0);

    s.signOn();
    s.tapKey("Just Coffee");
    EXPECT_FALSE(g_tKeyboard) << "no level opens";
    EXPECT_EQ(g_tCurrentSale.nNumOfLines, 1);

    // The group page is already built, so the setting needs a refresh to show. The key then reads
    // Coffee, the group's name, instead of the text of its one product.
    Globals.showSingleItemGroupsDirect = false;
    refresh();
    EXPECT_EQ(labels(GroupsGroup), (std::vector<std::string> { "Coffee", "Wine", "Cold" }));
}

TEST_F(Keys, LevelNumbersThatNameNoGroupOpenTheFirst)
{
    s.loadProgramming();
    // The sample has seven groups, so 0 lies below and 9 beyond the numbers in use, and both fall
    // back to level 1.
    kb::showKeyBoardLevel(0);
    EXPECT_EQ(*Globals.nCurrentScreen, 1);
    kb::showKeyBoardLevel(9);
    EXPECT_EQ(*Globals.nCurrentScreen, 1);
    EXPECT_NE(s.h.findText("Harrow Stout"), nullptr);

    // The group's own number, 5, plays no part: with one group in the list the level is 0,
    // although 3 was asked for.
    programme(R"(<PRODUCTGROUPS><PRODUCTGROUP name="Only" number="5"><PRODUCT number="101"/><PRODUCT number="102"/></PRODUCTGROUP></PRODUCTGROUPS>)");
    kb::showKeyBoardLevel(3);
    EXPECT_EQ(*Globals.nCurrentScreen, 0) << "a lone group is level 0";
    EXPECT_NE(s.h.findText("Harrow Stout"), nullptr);
}

TEST_F(Keys, ChildrenThatAreNoKeysAreSkippedWithoutAGapAndZeroProductsAsSet)
{
    // The group Other is there so that Mixed is level 1; a lone group would be level 0.
    programme(R"(<PRODUCTGROUPS><PRODUCTGROUP name="Mixed" number="1">
        <PRODUCT number="101"/><COMMENT/><PRODUCT number="0"/><PLUNUMBER/><LISTPLU number="1"/><LISTPLU number="1" text=""/>
        <PRODUCT number="9999" text="Unknown"/>
    </PRODUCTGROUP><PRODUCTGROUP name="Other"/></PRODUCTGROUPS>)");
    kb::showKeyBoardLevel(1);
    std::vector<std::string> got = labels(g_tKeyboard);
    // Fillers read as empty strings too and would lengthen the list, so just the first six labels
    // are compared. COMMENT takes no slot: the product numbered 0 stands second, as a blank key,
    // and PLUNUMBER third.
    got.resize(6);
    EXPECT_EQ(got, (std::vector<std::string> { "Wrenfield Pale", "", language::get(3), "Mixers", "", "" }));
    EXPECT_NE(s.consoleIndexOf("WARNING: product has unrecognised name field, skipping"), -1);

    // With this on, the blank key of product 0 goes and those after it move up a slot. Level 1 is
    // still open, so the call below must build its keys anew instead of leaving the old ones.
    Globals.skipNoPLUButtons = true;
    kb::showKeyBoardLevel(1);
    got = labels(g_tKeyboard);
    got.resize(5);
    EXPECT_EQ(got, (std::vector<std::string> { "Wrenfield Pale", language::get(3), "Mixers", "", "" }));
}

TEST_F(Keys, AKeyShowsItsNameAtTheChosenAtShift)
{
    s.loadProgramming();
    // Set before the level opens, because a key's label depends on the shift in force when it is
    // built.
    g_tCurrentSale.nCurrentAtShift = 2;
    kb::showKeyBoardLevel(2);
    EXPECT_NE(s.h.findText("Small House Red"), nullptr) << "the alternative text of shift 2";
    kb::showKeyBoardLevel(1);
    EXPECT_NE(s.h.findText("Half  Wrenfield Pale"), nullptr) << "the fixed character of shift 2 and a space";
}

TEST_F(Keys, TextsFromTheTillAreShownAsTheyStandNeverInterpreted)
{
    // Reading the XML turns &lt; into < and &amp; into &, and after that nothing more is replaced.
    // %s, %n and {0} stay as they are, and \n here is a backslash and a letter, not a line break.
    programme(R"(<PRODUCTGROUPS><PRODUCTGROUP name="&lt;b&gt;100%s&lt;/b&gt; &amp; %n" number="1"><PRODUCT number="101" text="{0} \n"/><PRODUCT number="102"/></PRODUCTGROUP><PRODUCTGROUP name="B"/></PRODUCTGROUPS>)");
    EXPECT_NE(s.h.findText("<b>100%s</b> & %n"), nullptr);
    s.tapKey("<b>100%s</b> & %n");
    EXPECT_NE(s.h.findText("{0} \\n"), nullptr);
}

TEST(KeyColours, SixHexDigitsGiveTheColourAndAnythingElseWhite)
{
    struct Case {
        std::optional<std::string_view> text;
        dev::Color colour;
    };
    // Hex 80 is 128, hence 128 / 255. The last two texts do have six characters, but begin with a
    // sign or a space that a lenient number parser would accept; they must give white as well.
    const Case cases[] = {
        { "FF0000", { 1, 0, 0, 1 } },     { "00ff80", { 0, 1, 128 / 255.0, 1 } }, { "FFF", { 1, 1, 1, 1 } },
        { "1234567", { 1, 1, 1, 1 } },    { std::nullopt, { 1, 1, 1, 1 } },        { "", { 1, 1, 1, 1 } },
        { "12345G", { 1, 1, 1, 1 } },     { "-10000", { 1, 1, 1, 1 } },            { " 00000", { 1, 1, 1, 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(kb::hexToColour(c.text), c.colour) << (c.text ? *c.text : "none");
}

TEST(KeyColours, LabelsTooCloseToTheKeyColourTurnBlackOrWhite)
{
    OrderScreen s(Shape::Portrait, false);
    const dev::Color white { 1, 1, 1, 1 }, black { 0, 0, 0, 1 };
    // The first colour is the key's, the second the label's. A near-white label on white turns
    // black, and a blue label one step from its blue key turns white. White on black and black on
    // yellow differ enough and stay.
    EXPECT_EQ(kb::readableLabelColour(kb::hexToColour("FFFFFF"), kb::hexToColour("FFFFFE")), black);
    EXPECT_EQ(kb::readableLabelColour(kb::hexToColour("000000"), white), white);
    EXPECT_EQ(kb::readableLabelColour(kb::hexToColour("1F6FB2"), kb::hexToColour("1F6FB3")), white);
    EXPECT_EQ(kb::readableLabelColour(kb::hexToColour("E8C547"), kb::hexToColour("000000")), black);
    EXPECT_NE(s.consoleIndexOf("selected colours for this key are excessively similar"), -1);
}

TEST(KeyLabels, TheLongestWordDecidesTheFontAndTheHeightMayShrinkItMore)
{
    OrderScreen s;
    auto& metrics = dev::fontMetrics();
    const dev::Font ten { "system", 10, false };
    // The word is measured with the space after it. Six points of the key's width are kept free,
    // so 40 leaves 34, and a wider word scales the size to 10 * 34 / candidate. The advance
    // depends on the font in use, hence the two branches below.
    const double candidate = metrics.advance(ten, "Chocolate ");
    const kb::tFittedLabel fit = kb::fitLabel("Chocolate Fudge Cake", 40, 40);
    if (candidate > 34) {
        EXPECT_NEAR(fit.fontSize, 10 * 34 / candidate, 1e-9);
        EXPECT_DOUBLE_EQ(fit.wrapWidth, 34);
        EXPECT_NE(s.consoleIndexOf("WARNING: changing font size from 10 to"), -1);
    } else {
        EXPECT_DOUBLE_EQ(fit.fontSize, 10);
    }
    EXPECT_DOUBLE_EQ(kb::fitLabel("", 64, 40).fontSize, 10) << "an empty label keeps the size";
    // Five letters then six: the candidate stays the five-letter word with its space.
    const kb::tFittedLabel fiveSix = kb::fitLabel("Abcde Abcdef", 20, 400);
    // Counted with its space, the first word has six characters, as many as the second. The usable
    // width is 20 - 6 = 14, and the height of 400 keeps the height from deciding the size.
    EXPECT_NEAR(fiveSix.fontSize, 10 * 14 / metrics.advance(ten, "Abcde "), 1e-9);
    // Too many lines for the key: the size follows the height, never above the setting.
    const kb::tFittedLabel tall = kb::fitLabel("one two three four five six seven eight", 64, 20);
    EXPECT_LT(tall.fontSize, 10);
    // A key of 64 by 20 leaves 58 by 14 for the text. The fitted text may exceed those 14 by up to
    // one line height, with a tiny allowance for rounding.
    EXPECT_LE(dev::layoutText(metrics, "one two three four five six seven eight", { "system", tall.fontSize, false }, 58).height,
              14 + 1e-6 + metrics.lineMetrics({ "system", tall.fontSize, false }).lineHeight);
}

// ---- stock marks ----

struct StockCase {
    // This chooses the look the order screen starts in; inhibit goes into the stock entry of
    // product 102 and decides whether the cross is expected on its key.
    bool modern;
    bool inhibit;
};

// Names such as ClassicInhibited become the ends of the test names. GoogleTest wants these unique
// and made of letters, digits and underscores, so a new field must show here too.
std::string describe(const StockCase& c)
{
    return std::string(c.modern ? "Modern" : "Classic") + (c.inhibit ? "Inhibited" : "");
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// StockCase.
void PrintTo(const StockCase& c, std::ostream* os)
{
    *os << describe(c);
}

class StockMarks : public ::testing::TestWithParam<StockCase> {};

TEST_P(StockMarks, AProductInTheStockListIsMarkedAndStillSells)
{
    OrderScreen s(Shape::Portrait, GetParam().modern);
    Globals.updateStockRegularly = true;
    Globals.showStockBelowMinimum = true;
    Globals.inhibitStockShowX = true;
    // The two alignment settings put the label in a known corner, which makes the lower right the
    // place to expect the stock figure.
    Globals.keyboardFontHorizontalAlignment = 1;
    Globals.keyboardFontVerticalAlignment = 1;
    s.loadProgramming(false);
    // The stock entry goes in before the refresh and before the level opens, so the keys are built
    // with their marks.
    g_tOutOfStockProducts = { { 102, tStockInfo { false, GetParam().inhibit, 5, 3 } } };
    refresh();
    kb::showKeyBoardLevel(1);
    dev::Text* figure = s.h.findText("3");
    ASSERT_NE(figure, nullptr);
    const dev::Text* label = s.h.findText("Harrow Stout");
    ASSERT_NE(label, nullptr);
    auto* key = dynamic_cast<dev::Group*>(label->parent());
    // The first child covers the whole cell, so the figure's place is measured from it: 3 points
    // in from the right in both looks, and 6 up from the bottom in the modern look but none in the
    // classic one.
    const dev::Rect cell = key->child(0)->contentBounds();
    EXPECT_NEAR(figure->contentBounds().right(), cell.right() - 3, 1e-9) << "the figure sits in the corner away from the label";
    if (GetParam().modern) {
        EXPECT_NEAR(figure->contentBounds().bottom(), cell.bottom() - 6, 1e-9);
        EXPECT_EQ(label->color(), (dev::Color { 1, 1, 1, 1 }));
    } else {
        EXPECT_NEAR(figure->contentBounds().bottom(), cell.bottom(), 1e-9);
        EXPECT_EQ(label->color(), lib::toColor(Globals.colours.outOfStock_text));
        EXPECT_EQ(figure->color(), lib::toColor(Globals.colours.outOfStock_text));
        auto* body = dynamic_cast<dev::Shape*>(key->child(1));
        EXPECT_EQ(std::get<dev::Color>(body->fill()), lib::toColor(Globals.colours.outOfStock_bg));
    }
    // The cross counts only if its image is loaded and it is the key's last child, as later
    // children are drawn over earlier ones.
    bool crossed = false;
    for (const auto& child : key->children())
        if (auto* image = dynamic_cast<dev::Image*>(child.get()); image && image->resourceName().find("StockInhibit") != std::string::npos)
            crossed = image->isLoaded() && child == key->children().back();
    EXPECT_EQ(crossed, GetParam().inhibit);
}

INSTANTIATE_TEST_SUITE_P(Looks, StockMarks,
                         ::testing::Values(StockCase { true, false }, StockCase { true, true }, StockCase { false, false },
                                           StockCase { false, true }),
                         [](const auto& info) { return describe(info.param); });

// ---- the price-shift toolbar ----

class Toolbar : public ::testing::Test {
protected:
    std::vector<std::string> entryLabels() const
    {
        std::vector<std::string> out;
        for (const auto& e : tToolBarOptions)
            out.push_back(e.label);
        return out;
    }
    // Left and right edge of each toolbar entry, in the order of the children. The toolbar must be
    // showing, since neither the pointer nor the cast is checked.
    std::vector<std::pair<double, double>> spans() const
    {
        std::vector<std::pair<double, double>> out;
        for (const auto& child : dynamic_cast<dev::Group*>(kb::MenuToolbar.get())->children()) {
            const dev::Rect r = child->contentBounds();
            out.emplace_back(r.left(), r.right());
        }
        return out;
    }
    OrderScreen s;
};

TEST_F(Toolbar, OffersEveryShiftSomeProductOfTheGroupSellsAtLabelledFromTheFirst)
{
    s.loadProgramming(false);
    (*g_tPLUs)[202].Qty3 = 0.5;
    (*g_tPLUs)[202].Qty4 = 0.5;
    g_tGroups = groupsFromReply(*parseXml(R"(<PRODUCTGROUPS><PRODUCTGROUP name="W" number="1"><PRODUCT number="201"/><PRODUCT number="202"/><LISTPLU number="1"/></PRODUCTGROUP><PRODUCTGROUP name="X"/></PRODUCTGROUPS>)"));
    (*g_tFixedCharacters).texts.resize(3);
    refresh();
    kb::showKeyBoardLevel(1);
    // One of the shifts has no text left and is labelled with its quantity instead: 0.5 is written
    // as @0.50. The last entry is the way back.
    EXPECT_EQ(entryLabels(), (std::vector<std::string> { "  Small  ", "  Bottle  ", "  @0.50  ", "  " + language::get(188) + "  " }));
    // Three shifts of 64 points start from the left, and the back button takes the last of the
    // five columns, so 192 to 256 stays empty.
    EXPECT_EQ(spans(), (std::vector<std::pair<double, double>> { { 0, 64 }, { 64, 128 }, { 128, 192 }, { 256, 320 } }));
    // Two toolbar heights up from the bottom of the safe area: one for the menu bar and one for
    // this toolbar.
    const double top = lib::safeArea().bottom() - 2 * Globals.nToolbarButtonHeight;
    EXPECT_DOUBLE_EQ(kb::MenuToolbar->contentBounds().y, top) << "it lies on the menu bar";
}

TEST_F(Toolbar, ShiftButtonsChooseTheAtShiftAndAGroupWithoutShiftsHasOnlyBack)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Starters");
    EXPECT_EQ(tToolBarOptions.size(), 1u);
    EXPECT_EQ(spans(), (std::vector<std::pair<double, double>> { { 256, 320 } }));
    kb::PressBackButton();
    s.tapKey("Draught");
    // Draught offers one shift besides the way back.
    ASSERT_EQ(tToolBarOptions.size(), 2u);
    s.tapKey("  Half  ");
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 2);
    EXPECT_NE(s.h.findText("Half  Lager"), nullptr) << "the level is shown again at the new shift";
    s.tapKey("Half  Lager");
    ASSERT_EQ(g_tCurrentSale.nNumOfLines, 1);
    // A line without a price shift counts as shift 1 here, which fails the check instead of
    // throwing.
    EXPECT_EQ(g_tCurrentSale.tItems[0].priceShift.value_or(1), 2);
    EXPECT_EQ(g_tCurrentSale.nCurrentAtShift, 1) << "the shift is used up by the sale";

    // Draught does have a shift to offer, as seen above, so the single entry left below is the
    // effect of this setting.
    Globals.bHideMenuGroupShifts = true;
    kb::showKeyBoardLevel(1);
    EXPECT_EQ(tToolBarOptions.size(), 1u);
}

TEST_F(Toolbar, MoreEntriesThanFitShareTheWidth)
{
    s.loadProgramming(false);
    // The file must be written before the refresh, which takes the menu from it: two entries on
    // 320 points give buttons of 160, as checked below.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, Globals.customMenuFile,
                                   R"([{"name":"A","label":"A","text":"A","image":"tick","order":[1]},{"name":"B","label":"B","text":"B","image":"tick","order":[2]}])"));
    (*g_tPLUs)[201].Qty4 = 1;
    refresh();
    EXPECT_DOUBLE_EQ(Globals.nToolbarButtonWidth, 160);
    kb::showKeyBoardLevel(2);
    // Three shifts and the way back. At 160 each they would need 640 points, so a shift gets 320 /
    // 4 = 80. The back button stays at 256 to 320, which leaves 240 to 256 empty.
    ASSERT_EQ(tToolBarOptions.size(), 4u);
    // The back button keeps to the sidebars' column at the right end.
    EXPECT_EQ(spans(), (std::vector<std::pair<double, double>> { { 0, 80 }, { 80, 160 }, { 160, 240 }, { 256, 320 } }));
    EXPECT_NE(s.consoleIndexOf("Squashed Toolbar"), -1);
}

} // namespace

namespace {

using namespace ostest;

// Adds nothing to OrderScreenTest; the separate name makes this a suite of its own, with its own
// instantiation below.
class KeyLabelFit : public OrderScreenTest {};

// A name that needs three lines is made small enough to sit on the key's face with room
// around it: clear of the face's edges and, in the modern look, of the colour band.
TEST_P(KeyLabelFit, AThreeLineLabelKeepsClearOfTheKeysEdges)
{
    s.loadProgramming();
    const std::string name = "Wrenfield Barrel Aged Special Reserve";
    (*g_tPLUs)[101].Name = name;
    // The level opens for the first time after the renaming, so its keys are built with the long
    // name and no refresh is needed.
    s.tapKey("Draught");
    s.snapshot("key-three-lines-" + describe(GetParam()));
    dev::Text* label = s.h.findText(name);
    ASSERT_NE(label, nullptr);
    // A label that stayed on one line could pass the edge checks without testing the wrapping.
    ASSERT_GE(label->layout().lines.size(), 2u) << "the name wraps";
    auto* key = dynamic_cast<dev::Group*>(label->parent());
    ASSERT_NE(key, nullptr);
    dev::DisplayObject* face = key->findByName("face");
    ASSERT_NE(face, nullptr);
    const dev::Rect inside = face->contentBounds();
    const dev::Rect box = label->contentBounds();
    // Both start at the opposite edge of the box, so the lines below can only widen the span. The
    // result is the extent of the text itself, which may be narrower than the label's box.
    double left = box.right(), right = box.x;
    for (const auto& line : label->layout().lines) {
        left = std::min(left, box.x + line.x);
        right = std::max(right, box.x + line.x + line.width);
    }
    const double gap = 2;
    EXPECT_GE(box.y, inside.y + gap) << "top";
    EXPECT_GE(left, inside.x + gap) << "left";
    EXPECT_LE(right, inside.right() - gap) << "right";
    // The modern look's colour band shows below its cover.
    double bottom = inside.bottom();
    // Without such a child the lower edge of the face stands as the limit. With it, the text must
    // end above the cover's lower edge, below which the band shows.
    if (dev::DisplayObject* cover = key->findByName("bandCover"))
        bottom = cover->contentBounds().bottom();
    EXPECT_LE(box.y + label->textHeight(), bottom - gap) << "bottom";
}

INSTANTIATE_TEST_SUITE_P(Looks, KeyLabelFit, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
