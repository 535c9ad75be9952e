// The menu catalogue, the menu file, the menu bar and its sidebars, and the frame of the
// menu actions.
#include "orderscreen_support.h"
#include "orderscreen/screenobjects.h"

#include <sys/stat.h>

namespace {

using namespace ostest;
using menubar::tMenuDef;

// Lists the buttons in child order, which for a sidebar runs from the bottom up, the reverse of
// the order list in the menu file. Children of another type are skipped, and a null or non-group
// object gives an empty list.
std::vector<std::string> buttonNames(const DisplayRef& group)
{
    std::vector<std::string> names;
    if (auto* g = dynamic_cast<dev::Group*>(group.get()))
        for (const auto& child : g->children())
            if (auto* b = dynamic_cast<menubar::tSideBarButton*>(child.get()))
                names.push_back(b->name);
    return names;
}

// Menus count from 1 here, while g_tToolBars counts from 0: barButton(3) opens g_tToolBars[2]. The
// casts are not checked, so the bar must have been built and the menu must exist.
menubar::tSideBarButton* barButton(int menu)
{
    return dynamic_cast<menubar::tSideBarButton*>(dynamic_cast<dev::Group*>(g_tOrderScreen.menuBarGroup.get())->child(static_cast<std::size_t>(menu)));
}

TEST(MenuCatalogue, HasThirtyFourEntriesInOrderWithTheFinaliseKeysFromTheSettings)
{
    // With the last argument false the test calls buildScreen itself, which leaves room to change
    // settings or the menu file first. This test needs just the catalogue and never builds.
    OrderScreen s(Shape::Portrait, true, false);
    // The vector counts from 0, but the order lists in the menu file count from 1. Finalise 1 is
    // all[6] here and 7 in a menu, and the spacer BLANK is all[27] and 28.
    const auto all = menubar::getAllButtons();
    ASSERT_EQ(all.size(), 34u);
    EXPECT_EQ(all[0].name, "Sign On");
    EXPECT_EQ(all[4].altImage, "ReceiptButtonIconOff");
    EXPECT_EQ(all[6].text, "Cash");
    EXPECT_TRUE(all[6].showButton);
    EXPECT_FALSE(all[7].showButton) << "totaliser 0 hides Finalise 2";
    // Because the name is shared, looking a button up by name can't tell these two apart; the
    // order numbers 11 and 14 can.
    EXPECT_EQ(all[10].name, all[13].name) << "two entries are named Send To Table";
    EXPECT_EQ(all[27].name, "BLANK");
    // BLANK fills a slot and does nothing, which is why the loop below leaves index 27 out when it
    // asks for an action or a handler.
    EXPECT_FALSE(all[27].action || all[27].handler);
    EXPECT_EQ(all[30].tag, 2);
    EXPECT_EQ(all[32].fixcharacter, 80);
    EXPECT_EQ(all[33].name, "ReceiptStore");
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == 27)
            continue;
        EXPECT_TRUE(all[i].action || all[i].handler) << all[i].name;
    }
}

TEST(MenuFile, TheFirstStartWritesTheDefaultMenusWithoutHiddenKeys)
{
    OrderScreen s;
    ASSERT_TRUE(s.docExists("menuSettings.txt"));
    auto json = dev::parseJson(s.readDoc("menuSettings.txt"));
    ASSERT_TRUE(json);
    // The order lists run from top to bottom. Final goes from 11 straight to 7 because entries 8,
    // 9 and 10 are the finalise keys 2 to 4, whose totalisers are 0 in the default settings.
    const dev::Json expected = dev::Json::parse(R"([
        {"name":"Config","label":"Config","text":"Config","image":"ToolBarIcon1","order":[1,2,3,4,5,6]},
        {"name":"Final","label":"Finish","text":"Finish","image":"tick.png","order":[12,28,11,7]},
        {"name":"Table","label":"Table","text":"Table","image":"ToolBarIcon3","order":[13,28,14,15]},
        {"name":"Order","label":"Order","text":"Order","image":"ToolBarIcon4","order":[21,20,19,18,17,16],"openBigSaleWindow":true},
        {"name":"Misc","label":"Misc","text":"Misc","image":"ToolBarIcon5","order":[27,26,25,24,22]}])");
    EXPECT_EQ(*json, expected);
    EXPECT_TRUE(Globals.legacySideBars);
    EXPECT_EQ(buttonNames(g_tToolBars[1]), (std::vector<std::string> { "Finalise 1", "Send To Table", "BLANK", "Cancel" }))
        << "the Final sidebar, bottom up";
}

TEST(MenuFile, WithEveryTotaliserSetTheFinalMenuHoldsAllSevenEntries)
{
    OrderScreen s(Shape::Portrait, true, false);
    // Set before buildScreen, since the default menus are made during the build and leave out keys
    // whose totaliser is 0.
    Globals.finaliseKey2Totaliser = Globals.finaliseKey3Totaliser = Globals.finaliseKey4Totaliser = 2;
    s.buildScreen();
    EXPECT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 10, 9, 8, 7 }));
}

TEST(MenuFile, AKeyGivenATotaliserAfterTheFileWasWrittenJoinsTheFinalMenuAndStaysThere)
{
    OrderScreen s;
    ASSERT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 7 }));
    Globals.finaliseKey3Name = "Card";
    Globals.finaliseKey3Totaliser = 3;
    ResetSidebars();
    // Finalise key 3 is catalogue entry 9, as key n is entry n + 6. It lands directly before 7,
    // the first lower finalise key in the list.
    EXPECT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 9, 7 }));
    EXPECT_EQ(buttonNames(g_tToolBars[1]), (std::vector<std::string> { "Finalise 1", "Finalise 3", "Send To Table", "BLANK", "Cancel" }))
        << "the Final sidebar, bottom up";
    // Child 1 is the second button from the bottom, just above Finalise 1.
    auto* card = dynamic_cast<menubar::tSideBarButton*>(dynamic_cast<dev::Group*>(g_tToolBars[1].get())->child(1));
    ASSERT_TRUE(card && card->txtObj);
    EXPECT_EQ(card->txtObj->text(), "Card");
    auto json = dev::parseJson(s.readDoc("menuSettings.txt"));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)[1]["order"], dev::Json::parse("[12,28,11,9,7]")) << "the file is brought up to date";

    // Its totaliser back at 0 hides it again, and the file keeps its place for it.
    Globals.finaliseKey3Totaliser = 0;
    // Hiding works on the built sidebar alone. The menu definition keeps the 9, so the key returns
    // to the same place when its totaliser is set again.
    ResetSidebars();
    EXPECT_EQ(buttonNames(g_tToolBars[1]), (std::vector<std::string> { "Finalise 1", "Send To Table", "BLANK", "Cancel" }));
    EXPECT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 9, 7 }));
}

// One call of joinUsableFinaliseKeys. Keys are given by number from 1 to 4, while the menus and
// the expected orders hold catalogue entries, so key 3 shows up there as 9.
struct JoinCase {
    const char* name;
    std::vector<tMenuDef> menus;
    std::vector<int> usable;   // finalise keys with a totaliser
    std::vector<int> removed;  // taken out with the menu editor
    std::vector<std::vector<int>> expected;
};

// Without this GoogleTest would print the parameter as raw bytes.
void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

// Makes a menu whose name, label and text are the same; only the name and the order matter to
// these cases.
tMenuDef menu(const char* name, std::vector<int> order)
{
    return { name, name, name, "tick.png", std::move(order), false };
}

class JoinFinaliseKeys : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinFinaliseKeys, AUsableKeyNoMenuHoldsJoinsTheFinalMenuInItsDefaultPlace)
{
    OrderScreen s(Shape::Portrait, true, false);
    const JoinCase& c = GetParam();
    // An array of pointers lets the loop reach the four separate settings by key number. A usable
    // key gets its own number as totaliser and the others get 0, so nothing is left over from the
    // default settings.
    double* totalisers[] = { &Globals.finaliseKey1Totaliser, &Globals.finaliseKey2Totaliser, &Globals.finaliseKey3Totaliser,
                             &Globals.finaliseKey4Totaliser };
    for (int key = 1; key <= 4; ++key)
        *totalisers[key - 1] = std::find(c.usable.begin(), c.usable.end(), key) != c.usable.end() ? key : 0;
    std::vector<tMenuDef> menus = c.menus;
    // The orders are copied first because the call changes the menus in place. Its result must be
    // true exactly when an order changed.
    std::vector<std::vector<int>> before;
    for (const auto& m : menus)
        before.push_back(m.order);
    const bool joined = menubar::joinUsableFinaliseKeys(menus, c.removed);
    std::vector<std::vector<int>> orders;
    for (const auto& m : menus)
        orders.push_back(m.order);
    EXPECT_EQ(orders, c.expected);
    EXPECT_EQ(joined, orders != before);
}

// A new key goes before the first lower finalise key: with 12, 9, 7 key 4 becomes 12, 10, 9, 7. If
// there is no lower one it goes after the last higher one, so key 1 turns 12, 9, 28 into 12, 9, 7,
// 28. The menu holding most finalise keys receives it. If no menu holds one, the menu named
// exactly Final gets it at the end, and without such a menu nothing changes. Keys that are hidden,
// removed or already in another menu are not added.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinFinaliseKeys,
    ::testing::Values(
        JoinCase { "OneKeyAboveCash", { menu("Config", { 1, 3 }), menu("Final", { 12, 28, 11, 7 }) }, { 1, 3 }, {},
                   { { 1, 3 }, { 12, 28, 11, 9, 7 } } },
        JoinCase { "EveryKey", { menu("Final", { 12, 28, 11, 7 }) }, { 1, 2, 3, 4 }, {}, { { 12, 28, 11, 10, 9, 8, 7 } } },
        JoinCase { "AboveTheFirstLowerKey", { menu("Final", { 12, 9, 7 }) }, { 1, 3, 4 }, {}, { { 12, 10, 9, 7 } } },
        JoinCase { "BelowTheLastHigherKey", { menu("Final", { 12, 9, 28 }) }, { 1, 3 }, {}, { { 12, 9, 7, 28 } } },
        JoinCase { "HeldInAnotherMenu", { menu("Final", { 12, 7 }), menu("Misc", { 9 }) }, { 1, 3 }, {}, { { 12, 7 }, { 9 } } },
        JoinCase { "RemovedWithTheEditor", { menu("Final", { 12, 28, 11 }) }, { 1, 3 }, { 1, 3 }, { { 12, 28, 11 } } },
        JoinCase { "HiddenKeysStayOut", { menu("Final", { 12, 7 }) }, { 1 }, {}, { { 12, 7 } } },
        JoinCase { "TheMenuHoldingMostKeys", { menu("Final", { 11 }), menu("Pay", { 8, 7 }), menu("Tip", { 10 }) }, { 1, 2, 3, 4 },
                   {}, { { 11 }, { 9, 8, 7 }, { 10 } } },
        JoinCase { "TheFinalMenuByNameWhenNoneHoldsAKey", { menu("Config", { 3 }), menu("Final", { 12, 28 }) }, { 1 }, {},
                   { { 3 }, { 12, 28, 7 } } },
        JoinCase { "NoMenuForFinaliseKeys", { menu("Config", { 3 }), menu("Finish", { 12 }) }, { 1 }, {}, { { 3 }, { 12 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuFile, TheRemovedKeysRideOnTheFirstMenuAndAnOlderFileHasNone)
{
    const std::vector<tMenuDef> menus = { menu("Config", { 3 }), menu("Final", { 12 }) };
    // The removed keys belong to the whole file but are stored on the first menu's record, so the
    // file stays a plain list of menus and menusFromJson still reads it.
    const dev::Json written = menubar::menusToJson(menus, { 2, 3 });
    EXPECT_EQ(written[0]["removedFinaliseKeys"], dev::Json::parse("[2,3]"));
    EXPECT_FALSE(written[1].contains("removedFinaliseKeys"));
    EXPECT_EQ(menubar::removedFinaliseKeysFromJson(written), (std::vector<int> { 2, 3 }));
    auto read = menubar::menusFromJson(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, menus) << "the menus read as before";
    EXPECT_FALSE(menubar::menusToJson(menus)[0].contains("removedFinaliseKeys")) << "nothing removed, nothing written";

    EXPECT_TRUE(menubar::removedFinaliseKeysFromJson(dev::Json::parse(R"([{"name":"Final","order":[12]}])")).empty());
    // 0, 5 and -1 lie outside 1 to 4, "3" is a string and 2.5 is not whole, so the first menu
    // yields just 4. The second adds 1 and repeats 4, and the result comes back sorted without the
    // repeat.
    EXPECT_EQ(menubar::removedFinaliseKeysFromJson(dev::Json::parse(
                  R"([{"order":[],"removedFinaliseKeys":[0,5,"3",2.5,4,-1]},{"order":[],"removedFinaliseKeys":[1,4]}])")),
              (std::vector<int> { 1, 4 }))
        << "only key numbers, from every menu, once each";
}

TEST(MenuFile, TheBarIsRebuiltFromTheFileAndAHiddenKeyStaysInTheFile)
{
    OrderScreen s;
    // The list mixes the cases that matter: 7 is shown, 8 is hidden by its totaliser, 99 is not in
    // the catalogue and 3 is Config.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt",
                                   R"([{"name":"Pay","label":"Pay","text":"Pay now","image":"CashButtonIcon","order":[7,8,99,3]},)"
                                   R"({"name":"Lines","label":"Lines","text":"Lines","image":"tick.svg","order":[20,19],"openBigSaleWindow":true}])"));
    ResetSidebars();
    EXPECT_FALSE(Globals.legacySideBars);
    ASSERT_EQ(menubar::customMenu.size(), 2u);
    EXPECT_EQ(buttonNames(g_tOrderScreen.menuBarGroup), (std::vector<std::string> { "Pay", "Lines" }));
    EXPECT_NE(s.h.findText("Pay now"), nullptr);
    // The second menu carries openBigSaleWindow, and that flag, not the name or the position,
    // makes it the order sidebar.
    EXPECT_EQ(g_tOrderScreen.orderToolBar, g_tToolBars[1]);
    // Finalise 2 is hidden by its totaliser and takes no slot; index 99 leaves an empty one.
    auto* pay = dynamic_cast<dev::Group*>(g_tToolBars[0].get());
    EXPECT_EQ(buttonNames(g_tToolBars[0]), (std::vector<std::string> { "Config", "Finalise 1" }));
    const double H = Globals.nToolbarButtonHeight;
    // The top edge of the menu bar, from which the sidebar buttons are stacked upwards in steps of
    // H.
    const double barTop = lib::safeArea().bottom() - H;
    EXPECT_DOUBLE_EQ(pay->child(0)->y(), barTop - H) << "the last entry sits on the bar";
    // Config takes the first step above the bar, the unknown 99 the second and Finalise 1 the
    // third. Had the hidden 8 taken a slot too, this would be four steps.
    EXPECT_DOUBLE_EQ(pay->child(1)->y(), barTop - 3 * H) << "above the empty slot";
    EXPECT_EQ(dynamic_cast<menubar::tSideBarButton*>(pay->child(0))->x(), 320 - Globals.nSidebarButtonWidth);
    // The file keeps what it held.
    EXPECT_NE(s.readDoc("menuSettings.txt").find("99"), std::string::npos);
}

struct BadFile {
    const char* name;
    const char* text;
};

// Prints the file's text as an escaped string beside the name, so a failing case shows what was in
// the file.
void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name << " " << ::testing::PrintToString(std::string(c.text));
}

class BadMenuFile : public ::testing::TestWithParam<BadFile> {};

// The faulty text must survive byte for byte under the .bad name while a new default file takes
// the original name. The file is written before buildScreen because the build is what reads it.
TEST_P(BadMenuFile, FallsBackToTheDefaultsAndIsKeptAside)
{
    OrderScreen s(Shape::Portrait, true, false);
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt", GetParam().text));
    s.buildScreen();
    EXPECT_EQ(menubar::customMenu.size(), 5u);
    EXPECT_EQ(s.readDoc("menuSettings.txt.bad"), GetParam().text);
    auto json = dev::parseJson(s.readDoc("menuSettings.txt"));
    ASSERT_TRUE(json);
    EXPECT_EQ(json->size(), 5u) << "a sound file stands in its place";
    EXPECT_NE(s.consoleIndexOf("ERROR: menu file menuSettings.txt"), -1);
}

// NotJson fails in the parser. NotAList, NoOrder, OrderNotAList and MenuNotARecord are valid JSON
// of the wrong shape, so parsing alone is not enough to accept a file.
INSTANTIATE_TEST_SUITE_P(Faults, BadMenuFile,
                         ::testing::Values(BadFile { "NotJson", "{menus" }, BadFile { "NotAList", R"({"name":"Config"})" },
                                           BadFile { "NoOrder", R"([{"name":"Config","image":"tick"}])" },
                                           BadFile { "OrderNotAList", R"([{"name":"Config","order":3}])" },
                                           BadFile { "MenuNotARecord", R"([3])" },
                                           BadFile { "NestedTooDeeply", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[" }),
                         [](const auto& info) { return info.param.name; });

// When the .bad name is taken, the next file gets .bad.1, so the first fault can still be looked
// into after a second one.
TEST(MenuFile, AnEarlierBadFileKeptAsideIsNeverReplaced)
{
    OrderScreen s(Shape::Portrait, true, false);
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt.bad", "the first"));
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt", "the second"));
    s.buildScreen();
    EXPECT_EQ(s.readDoc("menuSettings.txt.bad"), "the first");
    EXPECT_EQ(s.readDoc("menuSettings.txt.bad.1"), "the second");
    EXPECT_NE(s.consoleIndexOf("it is kept as menuSettings.txt.bad.1"), -1);
}

// The metrics in use, counting the bytes they were asked to measure.
class CountingMetrics final : public dev::FontMetrics {
public:
    // Shares ownership of the metrics it wraps, so they stay alive while the counter is installed.
    explicit CountingMetrics(std::shared_ptr<dev::FontMetrics> inner) : m_inner(std::move(inner)) {}
    double advance(const dev::Font& font, std::string_view text) override
    {
        // Counts before passing the call on, so the measured widths and the layout stay the same
        // as without the counter.
        bytesMeasured += text.size();
        return m_inner->advance(font, text);
    }
    dev::LineMetrics lineMetrics(const dev::Font& font) override { return m_inner->lineMetrics(font); }
    std::size_t bytesMeasured = 0;

private:
    std::shared_ptr<dev::FontMetrics> m_inner;
};

TEST(MenuBar, AFinaliseKeyNameOfThirtyThousandCharactersIsLaidOutOnlyAsFarAsItsButtonShows)
{
    OrderScreen s(Shape::Portrait, true, false);
    Globals.finaliseKey1Name = std::string(30'000, 'W');
    // Setting null is the way to get hold of the metrics in use. No text may be laid out until the
    // counter that wraps them is installed two lines further on.
    auto previous = dev::setFontMetrics(nullptr);
    auto counting = std::make_shared<CountingMetrics>(previous);
    dev::setFontMetrics(counting);
    s.buildScreen();
    // The limit checked below is about 66 times the name's 30,000 bytes, enough for repeated
    // measuring but far below the 450 million or so that a single pass over every prefix of the
    // word would cost.
    const std::size_t measured = counting->bytesMeasured;
    // Put back before the first check, so a failed assertion that leaves the test early can't
    // leave the counter installed for later tests.
    dev::setFontMetrics(previous);
    // Each wrap used to measure every remaining part of the word: some gigabytes.
    EXPECT_LT(measured, 2'000'000u);
    // The key is looked for by its catalogue name in all sidebars, since the long text is just its
    // label and its place depends on the menus.
    const menubar::tSideBarButton* key = nullptr;
    for (const auto& bar : g_tToolBars)
        if (auto* g = dynamic_cast<dev::Group*>(bar.get()))
            for (const auto& child : g->children())
                if (auto* b = dynamic_cast<menubar::tSideBarButton*>(child.get()); b && b->name == "Finalise 1")
                    key = b;
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->txtObj);
    EXPECT_FALSE(key->txtObj->layout().lines.empty());
    EXPECT_LE(key->txtObj->height(), Globals.nToolbarButtonHeight);
}

TEST(MenuFile, AFailedWriteIsReportedOnceAndTheMenusStillShow)
{
    OrderScreen s(Shape::Portrait, true, false);
    // The documents folder cannot take files: a plain file stands where it should be.
    const auto docs = dev::files().root(dev::Folder::Documents);
    std::filesystem::remove_all(docs);
    // A plain file in place of the folder makes the write fail whatever rights the test runs with,
    // which taking away permissions would not do for root.
    ASSERT_TRUE(dev::writeFileAtomic(docs, "not a folder"));
    s.buildScreen();
    EXPECT_EQ(menubar::customMenu.size(), 5u);
    EXPECT_EQ(buttonNames(g_tOrderScreen.menuBarGroup).size(), 5u);
    EXPECT_NE(s.consoleIndexOf("ERROR: menu file menuSettings.txt not written"), -1);
    // The menus are still built from the defaults in memory; the failed write costs one console
    // line and one alert.
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_EQ(Globals.currentDialogs.back()->ID, dlgs::kAlertDialogId);
    killDialogs();
    // Builds again while the folder is still unusable. No second alert may appear, or the user
    // would have to answer one after every refresh.
    refresh();
    EXPECT_EQ(Globals.nDialogsOnScreen, 0) << "reported once a run";
}

TEST(MenuFile, AnOrderListIsCapped)
{
    OrderScreen s(Shape::Portrait, true, false);
    std::string order;
    // The numbers run through 1 to 34 again and again, so all 200 are valid entries and the list
    // can be shortened by the cap alone.
    for (int i = 0; i < 200; ++i)
        order += (i ? "," : "") + std::to_string(i % 34 + 1);
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt",
                                   R"([{"name":"Long","label":"","text":"Long","image":"tick","order":[)" + order + "]}]"));
    s.buildScreen();
    ASSERT_EQ(menubar::customMenu.size(), 1u);
    EXPECT_EQ(menubar::customMenu[0].order.size(), menubar::kMaxOrderLength);
}

TEST(MenuFile, BuildingTheBarWritesTheSettingsFileOnlyWhenAValueChanged)
{
    OrderScreen s;
    s.h.advance(10);
    // Writes the file first, so that there is one to compare with and no earlier change is still
    // waiting to be saved.
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    struct stat before {};
    // The inode is compared rather than the contents, because a needless rewrite with the same
    // values would go unnoticed in the text.
    ASSERT_EQ(::stat((dev::files().root(dev::Folder::Documents) / "GlobalSettings.xml").c_str(), &before), 0);
    const bool receipt = Globals.bPrintReceipt;
    ResetSidebars();
    refresh();
    s.h.advance(10);
    struct stat after {};
    ASSERT_EQ(::stat((dev::files().root(dev::Folder::Documents) / "GlobalSettings.xml").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an atomic write would have replaced the file";
    EXPECT_EQ(Globals.bPrintReceipt, receipt);

    // A real change is written: the receipt toggle.
    MA::toggleReceipt();
    // The toggle is the counter-check: a changed value must bring a new inode, and the file must
    // hold the opposite of the value read at the start.
    ASSERT_EQ(::stat((dev::files().root(dev::Folder::Documents) / "GlobalSettings.xml").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_NE(s.readDoc("GlobalSettings.xml").find("<PRINTRECEIPT>" + std::string(receipt ? "false" : "true")),
              std::string::npos);
}

TEST(MenuIcons, NamesResolveOnlyToOurOwnIcons)
{
    OrderScreen s(Shape::Portrait, true, false);
    struct Case {
        std::optional<std::string> name;
        std::string file;
    };
    // A .png or .svg ending is dropped and the bundled PNG of that name is used. No name, an
    // unknown name and names with a path in them end at the info icon, so a menu file can't point
    // outside appicons. The name svgtick shows that svg is not simply cut out of a name wherever
    // it stands.
    const Case cases[] = {
        { "tick.png", "appicons/tick.png" },          { "tick", "appicons/tick.png" },
        { "tick.svg", "appicons/tick.png" },          { "ToolBarIcon1", "appicons/ToolBarIcon1.png" },
        { std::nullopt, "appicons/InfoButtonIcon.png" }, { "../../secret", "appicons/InfoButtonIcon.png" },
        { "sub/tick", "appicons/InfoButtonIcon.png" },   { "..\\tick", "appicons/InfoButtonIcon.png" },
        { "/etc/passwd", "appicons/InfoButtonIcon.png" }, { "NoSuchIcon", "appicons/InfoButtonIcon.png" },
        { "svgtick", "appicons/InfoButtonIcon.png" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(menubar::resolveIconName(c.name), c.file) << c.name.value_or("none");
    auto icon = menubar::loadButtonIcon(nullptr, std::string("tick"));
    EXPECT_TRUE(icon->isLoaded());
    EXPECT_DOUBLE_EQ(icon->height(), 20);
}

TEST(MenuBar, SlotsShareTheSafeWidthAndFewMenusTakeAThirdEach)
{
    // The slot is the width divided by the number of menus, but by no less than three, then
    // rounded: 320 / 5 is 64, 320 / 6 gives 53, and two menus, one or none get 320 / 3, which is
    // 107. Counting at least three also keeps a menu count of 0 from dividing by zero.
    EXPECT_DOUBLE_EQ(menubar::slotWidth(320, 5), 64);
    EXPECT_DOUBLE_EQ(menubar::slotWidth(320, 2), 107);
    EXPECT_DOUBLE_EQ(menubar::slotWidth(320, 1), 107);
    EXPECT_DOUBLE_EQ(menubar::slotWidth(320, 0), 107);
    EXPECT_DOUBLE_EQ(menubar::slotWidth(480, 5), 96);
    EXPECT_DOUBLE_EQ(menubar::slotWidth(320, 6), 53);
}

TEST(MenuBar, ALongSidebarShrinksEverySidebarToFitUnderTheInfoStrip)
{
    OrderScreen s(Shape::Portrait, true, false);
    Globals.finaliseKey2Totaliser = Globals.finaliseKey3Totaliser = Globals.finaliseKey4Totaliser = 2;
    s.buildScreen();
    const double H = Globals.nToolbarButtonHeight;
    ASSERT_DOUBLE_EQ(H, 64);
    // Seven buttons of the full 64 need 448, but above the bar there are 480 - 64 = 416 less the
    // info strip. So the strip is taken off as well and the rest shared by seven, which makes less
    // than 60 for one button.
    const double h = (480 - H - Globals.topBarHeight) / 7;
    auto* final = dynamic_cast<dev::Group*>(g_tToolBars[1].get());
    ASSERT_EQ(final->numChildren(), 7u);
    EXPECT_NEAR(dynamic_cast<menubar::tSideBarButton*>(final->child(0))->background->height(), h, 1e-9);
    // The Config menu has six entries and still gets the height worked out for seven, because the
    // longest sidebar sets the height for all of them.
    auto* config = dynamic_cast<dev::Group*>(g_tToolBars[0].get());
    EXPECT_NEAR(dynamic_cast<menubar::tSideBarButton*>(config->child(0))->background->height(), h, 1e-9);
}

TEST(MenuBar, ACondensedSingleEntryMenuShowsThatButtonOnTheBar)
{
    OrderScreen s(Shape::Portrait, true, false);
    Globals.bCondenseSingleButtonToolbar = true;
    // The first menu holds the single valid entry 6, App Info. The second holds 77, which is not
    // in the catalogue and therefore comes out as BLANK on the bar.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt",
                                   R"([{"name":"Info","label":"","text":"Info","image":"tick","order":[6]},{"name":"Odd","label":"","text":"Odd","image":"tick","order":[77]}])"));
    s.buildScreen();
    EXPECT_EQ(buttonNames(g_tOrderScreen.menuBarGroup), (std::vector<std::string> { "App Info", "BLANK" }));
    // One less than the slot of 107 that two menus get on a width of 320.
    EXPECT_DOUBLE_EQ(barButton(1)->background->width(), 106);
    EXPECT_FALSE(barButton(1)->ID) << "it opens no sidebar";
    // The sidebar is still built although the bar shows its button directly, so code that looks
    // buttons up by name must expect more than one.
    EXPECT_EQ(MA::findButtons(std::string("App Info")).size(), 2u) << "on the bar and in its own sidebar";
}

TEST(MenuBar, ReceiptButtonsShowTheSettingAfterEveryBuild)
{
    for (bool receipt : { false, true }) {
        // A new screen for each setting, so the look comes from the build itself and not from a
        // toggle on an existing button.
        OrderScreen s(Shape::Portrait, true, false);
        Globals.bPrintReceipt = receipt;
        s.buildScreen();
        // The button keeps the name Receipt On in both states; just the label and the visible icon
        // follow the setting.
        auto buttons = MA::findButtons(std::string("Receipt On"));
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons[0]->txtObj->text(), language::get(receipt ? 42 : 41));
        EXPECT_EQ(buttons[0]->icon->isVisible(), receipt);
        EXPECT_EQ(buttons[0]->altIcon->isVisible(), !receipt);
        EXPECT_EQ(Globals.bPrintReceipt, receipt);
    }
}

TEST(MenuBar, WithoutIconsTheLabelsAreCentredAndLarger)
{
    OrderScreen s(Shape::Portrait, true, false);
    Globals.nToolbarButtonIcons = false;
    s.buildScreen();
    menubar::tSideBarButton* config = barButton(1);
    EXPECT_FALSE(config->icon);
    EXPECT_DOUBLE_EQ(config->txtObj->font().size, 15);
    // 32 is half the bar height of 64, so the middle of the label has to lie in the middle of the
    // button.
    EXPECT_NEAR(config->txtObj->y() + config->txtObj->height() / 2, 32, 1e-9);
}

TEST(MenuBar, PriceShiftButtonsShowTheTillsFixedCharacters)
{
    OrderScreen s;
    s.loadProgramming(false);
    // Entries 31 to 33 are indices 30 to 32 of the catalogue. The last one takes its label from
    // fixed character 80 and, as the sidebar is listed from the bottom up, comes first in the
    // labels.
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt",
                                   R"([{"name":"Shifts","label":"","text":"Shifts","image":"tick","order":[31,32,33]}])"));
    refresh();
    std::vector<std::string> labels;
    for (const auto& child : dynamic_cast<dev::Group*>(g_tToolBars[0].get())->children())
        labels.push_back(dynamic_cast<menubar::tSideBarButton*>(child.get())->txtObj->text());
    EXPECT_EQ(labels, (std::vector<std::string> { *fixedCharacter(80), "Double ", "Half " }));
    (*g_tFixedCharacters).texts.resize(2);
    refresh();
    labels.clear();
    for (const auto& child : dynamic_cast<dev::Group*>(g_tToolBars[0].get())->children())
        labels.push_back(dynamic_cast<menubar::tSideBarButton*>(child.get())->txtObj->text());
    // With the list cut to two texts, character 80 no longer exists and its button falls back to
    // text 425, while the other two labels are still found.
    EXPECT_EQ(labels, (std::vector<std::string> { language::get(425), "Double ", "Half " }));
}

// ---- the action frame ----

class MenuActions : public OrderScreenTest {
protected:
    void tapBar(int menu) { s.tap(*barButton(menu)); }
};

TEST_P(MenuActions, AMenuButtonOpensItsSidebarAnotherSwitchesAndTheSameCloses)
{
    tapBar(1);
    EXPECT_TRUE(g_tToolBars[0]->isVisible());
    EXPECT_TRUE(barButton(1)->pressed);
    // Opening a second menu must close the first and release its bar button, so that two sidebars
    // never stand open together in this sequence.
    tapBar(3);
    EXPECT_FALSE(g_tToolBars[0]->isVisible());
    EXPECT_TRUE(g_tToolBars[2]->isVisible());
    EXPECT_FALSE(barButton(1)->pressed);
    tapBar(3);
    EXPECT_FALSE(g_tToolBars[2]->isVisible());
}

TEST_P(MenuActions, NothingOpensWhileADialogIsUpOrABackgroundExchangeRuns)
{
    dlgs::Alert({}, "", "up", { "OK" });
    tapBar(1);
    EXPECT_FALSE(g_tToolBars[0]->isVisible());
    killDialogs();
    Globals.inBackgroundComms = true;
    tapBar(1);
    EXPECT_FALSE(g_tToolBars[0]->isVisible());
    // Each blocker is cleared before the next is set, so the closed sidebar in each step is owed
    // to that one alone.
    Globals.inBackgroundComms = false;
    Globals.bDoingPayChain = true;
    tapBar(1);
    EXPECT_FALSE(g_tToolBars[0]->isVisible());
    Globals.bDoingPayChain = false;
}

TEST_P(MenuActions, TheOrderSidebarHidesTheKeyboardAndOpeningAnotherBringsItBack)
{
    s.loadProgramming();
    s.tapKey("Wine");
    tapBar(4);
    EXPECT_TRUE(g_tOrderScreen.orderToolBar->isVisible());
    // The keyboard object is gone, not just hidden, so code that runs while the order sidebar is
    // open must not dereference g_tKeyboard.
    EXPECT_FALSE(g_tKeyboard);
    EXPECT_TRUE(salewindow::isBig());
    tapBar(5);
    EXPECT_FALSE(g_tOrderScreen.orderToolBar->isVisible());
    ASSERT_TRUE(g_tKeyboard);
    // The rebuilt keyboard shows the screen that was up before and not the first one, so the clerk
    // doesn't lose the place.
    EXPECT_EQ(*Globals.nCurrentScreen, 2);
    EXPECT_FALSE(salewindow::isBig());
}

// Over an open level, each sidebar stands as one column: its buttons line up, and the
// level's back button beneath is no wider than the column, so none of it shows beside the
// sidebar's lower buttons.
TEST_P(MenuActions, ASidebarOverAnOpenLevelIsOneColumnWithNothingShowingBesideIt)
{
    s.loadProgramming();
    s.signOn();
    s.tapKey("Starters");
    s.tapKey("Soup");
    auto* toolbar = dynamic_cast<dev::Group*>(kb::MenuToolbar.get());
    ASSERT_TRUE(toolbar && toolbar->numChildren() > 0);
    // The back button is the last child of the level's toolbar. Its bounds are taken before the
    // sidebars open and stay the yardstick for all four.
    const dev::Rect back = toolbar->child(toolbar->numChildren() - 1)->contentBounds();
    EXPECT_NEAR(back.right(), lib::safeArea().right(), 1e-6) << "the back button stays at the right end";
    // Menu 4 is left out: it is the order sidebar, which takes the keyboard away, so no open level
    // would lie beneath it.
    for (int menu : { 1, 2, 3, 5 }) {
        SCOPED_TRACE(menu);
        MA::setCurrentSidebar(menu);
        s.h.advance(5);
        auto* bar = dynamic_cast<dev::Group*>(g_tToolBars[static_cast<std::size_t>(menu) - 1].get());
        ASSERT_TRUE(bar && bar->isVisible() && bar->numChildren() > 0);
        const dev::Rect first = bar->child(0)->contentBounds();
        for (std::size_t i = 0; i < bar->numChildren(); ++i) {
            const dev::Rect r = bar->child(i)->contentBounds();
            EXPECT_NEAR(r.x, first.x, 1e-6) << i;
            EXPECT_NEAR(r.width, first.width, 1e-6) << i;
        }
        // The right ends meet at the edge of the safe area, so it is enough that the back button
        // starts no further left than the column.
        EXPECT_GE(back.x, first.x - 1e-6) << "the back button lies within the sidebar's column";
        if (menu == 3)
            s.snapshot("table-sidebar-" + describe(GetParam()));
        // A second call with the same menu closes it again, so the next round starts with no
        // sidebar open.
        MA::setCurrentSidebar(menu);
    }
}

// An action of a sidebar that ends in an alert (here a payment with nobody signed on)
// closes the sidebar, so that once the alert is answered no group key lies under it.
TEST_P(MenuActions, AnActionRefusedByAnAlertLeavesNoGroupKeyCovered)
{
    // There is deliberately no signOn here, as the missing clerk is what makes the payment end in
    // the alert.
    s.loadProgramming();
    tapBar(2);
    ASSERT_TRUE(g_tToolBars[1]->isVisible());
    s.tap(*MA::findButtons(std::string("Finalise 1"))[0]);
    ASSERT_NE(dlgs::topAlert(), nullptr);
    EXPECT_EQ(dlgs::topAlert()->message, language::get(281));
    dlgs::releaseAlertButton(dlgs::topAlert(), 1);
    s.h.advance(300);
    s.snapshot("sidebar-after-alert-" + describe(GetParam()));
    EXPECT_FALSE(g_tToolBars[1]->isVisible());
    EXPECT_FALSE(barButton(2)->pressed);
    // Taken after the alert has been answered and the clock moved on, when the sidebar should have
    // closed.
    const auto keys = OrderScreen::keysOf(GroupsGroup);
    ASSERT_FALSE(keys.empty());
    for (dev::DisplayObject* key : keys) {
        auto* group = dynamic_cast<dev::Group*>(key);
        ASSERT_TRUE(group && group->numChildren() > 0);
        const dev::Point centre = dev::ScreenHarness::centreOf(*group->child(0));
        const auto hits = s.h.screen().hitChain(centre);
        ASSERT_FALSE(hits.empty());
        bool onKey = false;
        // Walks up from the topmost object at the key's centre. If the key is not among its
        // parents, something else would take the tap.
        for (const dev::DisplayObject* p = hits.front().get(); p; p = p->parent())
            onKey = onKey || p == key;
        EXPECT_TRUE(onKey) << "something lies over the key at " << centre.x << ", " << centre.y;
    }
}

TEST_P(MenuActions, TheReceiptButtonFlipsTheSettingAndItsLabel)
{
    tapBar(1);
    const bool before = Globals.bPrintReceipt;
    // The pointer is used again after the tap, so the toggle has to relabel this button in place
    // rather than rebuild the sidebar.
    menubar::tSideBarButton* receipt = MA::findButtons(std::string("Receipt On"))[0];
    s.tap(*receipt);
    EXPECT_NE(Globals.bPrintReceipt, before);
    EXPECT_EQ(receipt->txtObj->text(), language::get(Globals.bPrintReceipt ? 42 : 41));
}

TEST_P(MenuActions, SignOffWithATableOpenAlertsAndKeepsTheClerk)
{
    s.loadProgramming();
    s.signOn();
    g_tCurrentSale.nTableNumber = "5";
    tapBar(1);
    s.tap(*MA::findButtons(std::string("Sign Off"))[0]);
    // Clerk 1 has to stay signed on, because the open table 5 would otherwise be left without its
    // clerk.
    EXPECT_EQ(Globals.nCurrentClerk, 1);
    ASSERT_EQ(Globals.nDialogsOnScreen, 1);
    EXPECT_EQ(Globals.currentDialogs.back()->message, language::get(19));
    EXPECT_FALSE(g_tToolBars[0]->isVisible()) << "the menus close";
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuActions, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
