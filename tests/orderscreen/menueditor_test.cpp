// The menu editor: the two tabs, their limits, Save, Cancel and the defaults, as a user
// works them on the screen.
#include "orderscreen_support.h"

#include "core/lib/upcalls.h"
#include "core/text/language.h"
#include "dlgs/frame.h"
#include "dlgs/onScreenKeyboard.h"
#include "orderscreen/editMenu.h"
#include "orderscreen/screenobjects.h"

namespace {

using namespace ostest;
using menubar::tMenuDef;

// Expected texts are fetched by number, the way the tests name buttons and alerts too, so a
// reworded or translated label changes both sides of a comparison together.
std::string ui(int n)
{
    return language::get(n);
}

// Drives one open editor by taps. It keeps no pointer into the editor's display tree: root() and
// the lookups built on it start again from g_tOrderScreen at each call, so the same object still
// works after the editor has been closed and rebuilt, as happens when the screen turns. The
// OrderScreen must outlive it.
class Editor {
public:
    // The checks sit in open() because gtest's ASSERT macros need a function returning void and
    // cannot stand in a constructor. A failed one leaves open() but does not end the test.
    explicit Editor(OrderScreen& screen) : s(screen) { open(); }
    // Also runs when Save or Cancel has already taken the editor down, so destroyEditor() is
    // called with no editor showing in several tests.
    ~Editor() { editMenu::destroyEditor(); }

    void open()
    {
        // The configuration screen opens the editor through its slot.
        up::showMenuEditor();
        s.h.advance(1);
        ASSERT_TRUE(Globals.isEditorShowing);
        ASSERT_TRUE(g_tOrderScreen.menuEditorGroup);
    }

    // Null once the editor has closed. tab() uses the result unchecked, so the lookups below are
    // for the time the editor's group exists.
    dev::Group* root() const { return dynamic_cast<dev::Group*>(g_tOrderScreen.menuEditorGroup.get()); }
    dev::Group* tab(const char* name) const { return dynamic_cast<dev::Group*>(root()->findByName(name)); }
    dev::Group* mainTab() const { return tab("mainMenuTab"); }
    dev::Group* subTab() const { return tab("subMenuTab"); }
    dev::TableView* list(const char* name) const
    {
        // Two names belong to the main tab; any other name is looked for on the sub tab, whether
        // or not that tab is showing.
        dev::Group* in = std::string(name) == "MAINMENU" || std::string(name) == "ICONS" ? mainTab() : subTab();
        return dynamic_cast<dev::TableView*>(in->findByName(name));
    }

    // A button of a bar ("SaveExit") or of the tab shown, by its label.
    void press(const std::string& name)
    {
        // The bars come first and the first hit wins. The tabs share labels such as ui(243) and
        // ui(242), so the fallback looks only in the visible tab; otherwise Add on the sidebar tab
        // could find the hidden button of the menu tab.
        dev::DisplayObject* b = nullptr;
        for (const char* bar : { "tabBar", "bottomBar" })
            if (!b)
                b = dynamic_cast<dev::Group*>(root()->findByName(bar))->findByName(name);
        if (!b)
            b = (mainTab()->isVisible() ? mainTab() : subTab())->findByName(name);
        ASSERT_NE(b, nullptr) << "no button " << name;
        s.tap(*b);
    }
    void tapRow(const char* listName, std::size_t row)
    {
        dev::TableView* view = list(listName);
        ASSERT_NE(view, nullptr);
        // A row far down the list has no drawn group until it is scrolled into view and time has
        // moved on, so both steps come before renderedRow().
        view->scrollToIndex(row);
        s.h.advance(1);
        dev::Group* drawn = view->renderedRow(row);
        ASSERT_NE(drawn, nullptr) << listName << " row " << row << " is not drawn";
        // The row's strip runs on under the clipped edge, so the touch goes near the left.
        s.tap(dev::Point { view->contentBounds().x + 20, dev::ScreenHarness::centreOf(*drawn).y });
        s.h.advance(200);
    }
    // The labels of a list's rows as drawn.
    std::vector<std::string> labels(const char* listName) const
    {
        // Each row is scrolled into view before it is read, and the last Text child of the row
        // supplies its label. A row that is missing or holds no text stays "<not drawn>", which
        // shows up in the comparison instead of crashing. The list is left at its top, so a
        // caller's scroll position is lost.
        std::vector<std::string> out;
        dev::TableView* view = list(listName);
        for (std::size_t i = 0; i < view->rowCount(); ++i) {
            view->scrollToIndex(i);
            dev::Group* row = view->renderedRow(i);
            std::string label = "<not drawn>";
            if (row)
                for (const auto& child : row->children())
                    if (auto* t = dynamic_cast<dev::Text*>(child.get()))
                        label = t->text();
            out.push_back(label);
        }
        view->scrollToIndex(0);
        return out;
    }
    // A reference to the live working copy: later edits show through it, so a test that wants the
    // state before a step must copy the vector.
    const std::vector<tMenuDef>& menus() const { return editMenu::workingCopy(); }

    // The label typed into the rename dialog, or nothing to cancel it.
    void rename(std::size_t menu, const std::optional<std::string>& label)
    {
        // Selecting the row comes first because the button acts on the selected menu. setText()
        // replaces what the dialog held, while tapping single keys adds to it.
        tapRow("MAINMENU", menu);
        press(ui(244));
        auto kb = dlgs::osKeyboard();
        ASSERT_TRUE(kb) << "no text entry";
        if (label)
            kb->setText(*label);
        tKeyboardKey* key = kb->findKey(label ? "OK" : "CANCEL");
        ASSERT_NE(key, nullptr);
        s.tap(*key);
        s.h.advance(10);
    }

    // The newest alert's "title|message", answered with its button at that position.
    std::string answerAlert(int button = 1)
    {
        // A missing alert gives "<no alert>", so a comparison fails with readable text. An alert
        // with no title gives a string that starts with "|", as the removal question does.
        auto alert = dlgs::topAlert();
        if (!alert)
            return "<no alert>";
        std::string seen = alert->title + "|" + alert->message;
        dlgs::releaseAlertButton(alert, button);
        s.h.advance(10);
        return seen;
    }

    OrderScreen& s;
};

// An absent or unreadable file gives an empty list, since readDoc() returns an empty string when
// there is nothing to read.
std::vector<tMenuDef> menusInFile(OrderScreen& s)
{
    auto json = dev::parseJson(s.readDoc("menuSettings.txt"));
    if (!json)
        return {};
    auto menus = menubar::menusFromJson(*json);
    return menus ? *menus : std::vector<tMenuDef> {};
}

std::vector<std::string> menuTexts(const std::vector<tMenuDef>& menus)
{
    std::vector<std::string> out;
    for (const auto& m : menus)
        out.push_back(m.text);
    return out;
}

// ---- the look ----

class MenuEditorScreen : public OrderScreenTest {};

TEST_P(MenuEditorScreen, BothTabsFitTheScreenWithTheirListsAndButtons)
{
    Editor e(s);
    // The half unit of slack on each edge absorbs fractional layout positions; the height check
    // catches a list that fits only because it was squeezed to almost nothing.
    const dev::Rect safe = lib::safeArea();
    for (const char* name : { "MAINMENU", "ICONS", "SUBMENU", "ALLBUTTONS" }) {
        dev::TableView* view = e.list(name);
        ASSERT_NE(view, nullptr) << name;
        const dev::Rect r = view->contentBounds();
        EXPECT_GE(r.x, safe.x - 0.5) << name;
        EXPECT_LE(r.right(), safe.right() + 0.5) << name;
        EXPECT_LE(r.bottom(), safe.bottom() + 0.5) << name;
        EXPECT_GT(r.height, 60) << name;
    }
    const dev::Rect first = e.list("MAINMENU")->contentBounds();
    const dev::Rect second = e.list("ICONS")->contentBounds();
    if (landscape())
        EXPECT_LE(first.right(), second.x) << "side by side";
    else
        EXPECT_LE(first.bottom(), second.y) << "one above the other";
    EXPECT_EQ(e.labels("MAINMENU"), menuTexts(menubar::customMenu));
    // Rows count from 0, so the last icon is row 26 and the last button row 33. A row of
    // ALLBUTTONS stands for the button index one higher: row 2 adds 3, row 28 adds 29.
    EXPECT_EQ(e.list("ICONS")->rowCount(), 27u);
    EXPECT_EQ(e.list("ALLBUTTONS")->rowCount(), 34u);
    EXPECT_TRUE(e.mainTab()->isVisible());
    EXPECT_FALSE(e.subTab()->isVisible());
    e.tapRow("MAINMENU", 1);
    EXPECT_EQ(e.menus().size(), 5u) << "a row touch is no button touch";
    e.list("MAINMENU")->scrollToIndex(0);
    s.h.advance(1);
    // caseName() expects gtest's parameter info, so one is built here with index 0; only the
    // parameter goes into the name. Without a renderer the snapshot is skipped and the checks
    // still count.
    s.snapshot(std::string("menueditor_main_") + caseName({ GetParam(), 0 }));

    e.press("SubMenus");
    EXPECT_TRUE(e.subTab()->isVisible());
    EXPECT_FALSE(e.mainTab()->isVisible());
    // The sidebar tab opens on the first menu, whose order is 1 to 6. These are the labels of
    // those six buttons, so button 3 reads ui(44).
    EXPECT_EQ(e.labels("SUBMENU"), (std::vector<std::string> { ui(46), ui(45), ui(44), ui(43), ui(41), ui(53) }));
    EXPECT_NE(s.h.findText(menubar::customMenu[0].text + " " + ui(241)), nullptr);
    e.tapRow("ALLBUTTONS", 2);
    e.list("ALLBUTTONS")->scrollToIndex(0);
    s.h.advance(1);
    s.snapshot(std::string("menueditor_sub_") + caseName({ GetParam(), 0 }));
}

TEST_P(MenuEditorScreen, NoTouchReachesTheScreenBeneath)
{
    auto probe = dev::Rectangle::create(lib::visibleArea().width, lib::visibleArea().height);
    int reached = 0;
    probe->addTouchListener([&](const dev::TouchEvent&) { return ++reached, true; });
    probe->addTapListener([&](const dev::TapEvent&) { return ++reached, true; });
    // The probe goes on the stage before the editor opens, so the editor lies on top of it.
    // Inserted afterwards, it could take the touches itself and the test would prove nothing.
    s.h.stage().insert(probe);
    Editor e(s);
    const dev::Rect visible = lib::visibleArea();
    // Fifteen points, including ones close to each edge, so a gap around the lists or beside a bar
    // is found as well as one in the middle.
    for (double fx : { 0.02, 0.5, 0.98 })
        for (double fy : { 0.02, 0.3, 0.55, 0.75, 0.98 })
            s.tap(dev::Point { visible.x + fx * visible.width, visible.y + fy * visible.height });
    EXPECT_EQ(reached, 0);
    // The listeners hold a reference to the local counter, while the stage belongs to the fixture
    // and lives on after this body. Taking the probe off keeps a later touch from writing to a
    // counter that is gone.
    probe->removeSelf();
}

INSTANTIATE_TEST_SUITE_P(Looks, MenuEditorScreen, ::testing::ValuesIn(kAllCases), caseName);

// ---- the menus ----

TEST(MenuEditor, RenameSetsAllThreeNamesAndACancelledOneTakesTheShownLabel)
{
    OrderScreen s;
    Editor e(s);
    // Cancelling is not a plain no-op: name and label are overwritten with the text the menu was
    // showing.
    e.rename(1, std::nullopt);
    EXPECT_EQ(e.menus()[1].name, ui(37)) << "the Final menu takes its shown label";
    EXPECT_EQ(e.menus()[1].label, ui(37));

    // Held as typed: two renames of "A&B" leave "A&B", and so does the file.
    e.rename(2, "A&B");
    EXPECT_EQ(e.menus()[2].text, "A&B");
    e.rename(2, std::string("A&B"));
    const tMenuDef& m = e.menus()[2];
    EXPECT_EQ(m.text, "A&B");
    EXPECT_EQ(m.label, "A&B");
    EXPECT_EQ(m.name, "A&B");
    EXPECT_EQ(e.labels("MAINMENU")[2], "A&B");
    e.press("SaveExit");
    EXPECT_EQ(menusInFile(s)[2].text, "A&B");
}

TEST(MenuEditor, TheRenameTakesTenCharactersAtMost)
{
    OrderScreen s;
    Editor e(s);
    e.tapRow("MAINMENU", 0);
    e.press(ui(244));
    auto kb = dlgs::osKeyboard();
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->maxTextLength, 10u);
    EXPECT_NE(s.h.findText(ui(226) + e.menus()[0].label), nullptr);
    // Twelve letters are typed after "Config", which already uses six of the ten places. "abcd"
    // fits, and "e" to "l" are dropped.
    for (char c : std::string("abcdefghijkl")) {
        tKeyboardKey* key = kb->findKey(std::string(1, c));
        ASSERT_NE(key, nullptr) << c;
        s.tap(*key);
    }
    s.tap(*kb->findKey("OK"));
    s.h.advance(10);
    EXPECT_EQ(e.menus()[0].text, "Configabcd") << "typed after the label it held";
}

TEST(MenuEditor, AnIconTouchSetsTheSelectedMenusIconAndKeepsTheSidebarTabsMenu)
{
    OrderScreen s;
    Editor e(s);
    e.press("SubMenus");
    // One step right puts the sidebar tab on the second menu. That position is what the icon
    // change must preserve and the later move must reset.
    e.press("\u2630 \u25BA");
    EXPECT_NE(s.h.findText(e.menus()[1].text + " " + ui(241)), nullptr);
    e.press("MainMenu");
    e.tapRow("ICONS", 7);
    EXPECT_EQ(e.menus()[0].image, "ToolBarIcon1") << "no menu selected: nothing changes";
    e.tapRow("MAINMENU", 3);
    e.tapRow("ICONS", 26);
    EXPECT_EQ(e.menus()[3].image, "tick.png");
    e.press("SubMenus");
    EXPECT_NE(s.h.findText(e.menus()[1].text + " " + ui(241)), nullptr) << "an icon change keeps the sidebar tab";
    // Any other change starts the sidebar tab on menu 1 again.
    e.press("MainMenu");
    e.tapRow("MAINMENU", 3);
    // Moving a menu up changes the order of the list, so a position remembered by the sidebar tab
    // could now mean another menu; it goes back to the first.
    e.press(ui(246));
    e.press("SubMenus");
    EXPECT_NE(s.h.findText(e.menus()[0].text + " " + ui(241)), nullptr);
}

TEST(MenuEditor, AddAppendsOrInsertsANewMenuUpToSix)
{
    OrderScreen s;
    Editor e(s);
    // With no row selected the new menu goes to the end, at index 5. It starts with one entry,
    // button 28, so removing it later would ask first unless that entry is taken out.
    e.press(ui(243));
    ASSERT_EQ(e.menus().size(), 6u);
    EXPECT_EQ(e.menus()[5], (tMenuDef { "New", "New", ui(220), "SignOnButtonIcon", { 28 }, false }));
    e.press(ui(243));
    EXPECT_EQ(e.answerAlert(), ui(65) + "|" + ui(232) + "6");
    EXPECT_EQ(e.menus().size(), 6u);

    // Brings the list back from six menus to five, which makes room for the insertion below.
    e.press("RestoreDefault");
    e.tapRow("MAINMENU", 1);
    e.press(ui(243));
    EXPECT_EQ(menuTexts(e.menus()), (std::vector<std::string> { ui(36), ui(220), ui(37), ui(38), ui(39), ui(40) }))
        << "inserted before the selected menu";
}

TEST(MenuEditor, RemoveAsksForAMenuWithEntriesAndKeepsTheLastOne)
{
    OrderScreen s;
    Editor e(s);
    e.press(ui(242));
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "nothing selected, nothing happens";

    e.tapRow("MAINMENU", 2);
    e.press(ui(242));
    // The expected question is built from the same template: the menu's text for %s and its number
    // of entries, here 4, for %d.
    std::string question = ui(233);
    question.replace(question.find("%s"), 2, "Table");
    question.replace(question.find("%d"), 2, "4");
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title + "|" + alert->message, "|" + question);
    // The alert stands in front of the editor: a touch on No reaches it.
    dev::DisplayObject* no = alert->findByName("button:" + dlgs::frame::buttonLabel(ui(34)));
    ASSERT_NE(no, nullptr);
    s.tap(*no);
    s.h.advance(10);
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(e.menus().size(), 5u) << "No keeps it";
    // No row is tapped again: answering No leaves the selection in place.
    e.press(ui(242));
    EXPECT_EQ(e.answerAlert(1), "|" + question);
    EXPECT_EQ(menuTexts(e.menus()), (std::vector<std::string> { ui(36), ui(37), ui(39), ui(40) }));

    // An empty menu goes at once.
    e.press(ui(243));
    e.press("SubMenus");
    e.press("\u2630 \u25BA");
    e.press("\u2630 \u25BA");
    e.press("\u2630 \u25BA");
    e.press("\u2630 \u25BA");
    e.tapRow("SUBMENU", 0);
    e.press(ui(242));
    EXPECT_TRUE(e.menus()[4].order.empty());
    e.press("MainMenu");
    e.tapRow("MAINMENU", 4);
    e.press(ui(242));
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(e.menus().size(), 4u);

    // A label is put in as it stands.
    e.rename(0, "50%d&co");
    e.tapRow("MAINMENU", 0);
    e.press(ui(242));
    std::string own = ui(233);
    // The count is filled in before the label here, because the label brings its own "%d" and a
    // later search could hit that one. The 6 is the entry count of the first menu.
    own.replace(own.find("%d"), 2, "6");
    own.replace(own.find("%s"), 2, "50%d&co");
    EXPECT_EQ(e.answerAlert(2), "|" + own);

    while (e.menus().size() > 1) {
        e.tapRow("MAINMENU", 0);
        e.press(ui(242));
        e.answerAlert(1);
    }
    // With one menu left the refusal comes in place of the question, although the menu still has
    // entries.
    e.tapRow("MAINMENU", 0);
    e.press(ui(242));
    EXPECT_EQ(e.answerAlert(), ui(65) + "|" + ui(234));
    EXPECT_EQ(e.menus().size(), 1u);
}

TEST(MenuEditor, UpAndDownMoveTheSelectedMenuWithinTheList)
{
    OrderScreen s;
    Editor e(s);
    e.tapRow("MAINMENU", 0);
    e.press(ui(246));
    EXPECT_EQ(e.menus()[0].name, "Config") << "the first cannot go up";
    // Two presses without a new selection carry the menu from index 0 to 2, which works only if
    // the selection follows the menu and not the row.
    e.press(ui(247));
    e.press(ui(247));
    EXPECT_EQ(menuTexts(e.menus()), (std::vector<std::string> { ui(37), ui(38), ui(36), ui(39), ui(40) }));
    e.press(ui(246));
    EXPECT_EQ(e.menus()[1].name, "Config") << "the selection moved with it";
    e.tapRow("MAINMENU", 4);
    e.press(ui(247));
    EXPECT_EQ(e.menus()[4].name, "Misc") << "the last cannot go down";
}

// ---- the sidebars ----

TEST(MenuEditor, SidebarEntriesAreAddedRemovedAndMoved)
{
    OrderScreen s;
    Editor e(s);
    e.press("SubMenus");
    e.press("\u25C4 \u2630");
    EXPECT_NE(s.h.findText(e.menus()[0].text + " " + ui(241)), nullptr) << "no menu before the first";

    // PLU Number appended, then Finalise 2 (hidden, still added) before row 2.
    e.tapRow("ALLBUTTONS", 28);
    e.press(ui(243));
    EXPECT_EQ(e.menus()[0].order, (std::vector<int> { 1, 2, 3, 4, 5, 6, 29 }));
    e.tapRow("SUBMENU", 1);
    e.tapRow("ALLBUTTONS", 7);
    e.press(ui(243));
    EXPECT_EQ(e.menus()[0].order, (std::vector<int> { 1, 8, 2, 3, 4, 5, 6, 29 }));
    e.press(ui(247));
    e.press(ui(247));
    EXPECT_EQ(e.menus()[0].order, (std::vector<int> { 1, 2, 3, 8, 4, 5, 6, 29 })) << "the selection moves with it";
    e.press(ui(242));
    EXPECT_EQ(e.menus()[0].order, (std::vector<int> { 1, 2, 3, 4, 5, 6, 29 }));
    e.tapRow("SUBMENU", 0);
    e.press(ui(246));
    EXPECT_EQ(e.menus()[0].order.front(), 1) << "the first cannot go up";
    e.tapRow("SUBMENU", 6);
    e.press(ui(247));
    EXPECT_EQ(e.menus()[0].order.back(), 29) << "the last cannot go down";

    // Five menus need four steps to reach the last; the two extra presses must have no effect.
    for (int i = 0; i < 6; ++i)
        e.press("\u2630 \u25BA");
    EXPECT_NE(s.h.findText(e.menus()[4].text + " " + ui(241)), nullptr) << "no menu after the last";
    EXPECT_EQ(e.labels("SUBMENU"), (std::vector<std::string> { ui(208), ui(206), ui(201), ui(202), ui(203) }));
}

TEST(MenuEditor, AFinaliseKeyTakenOutOfEveryMenuStaysOutWhenItsTotaliserIsSet)
{
    OrderScreen s;
    // The totaliser has to be set before ResetSidebars(), which then puts button 9 into the second
    // menu. The record counts finalise keys rather than buttons: key 3 is button 9, and key 1 is
    // button 7.
    Globals.finaliseKey3Totaliser = 3;
    ResetSidebars();
    ASSERT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 9, 7 }));
    {
        Editor e(s);
        e.press("SubMenus");
        e.press("\u2630 \u25BA");
        e.tapRow("SUBMENU", 3);
        e.press(ui(242));
        ASSERT_EQ(e.menus()[1].order, (std::vector<int> { 12, 28, 11, 7 }));
        e.press("SaveExit");
        // Save closes the editor on a timer of half a second. Running it out here means the
        // restart below starts with no editor pending.
        s.h.advance(500);
    }
    EXPECT_EQ(menubar::removedFinaliseKeys, (std::vector<int> { 3 }));
    // A restart reads the record back, and the key does not come back on its own.
    menubar::load();
    ResetSidebars();
    EXPECT_EQ(menubar::removedFinaliseKeys, (std::vector<int> { 3 }));
    EXPECT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 7 }));

    // Put back by hand into another menu, it is no longer a removed key.
    {
        Editor e(s);
        e.press("SubMenus");
        // Row 8 is button 9, added to the first menu while the second stays without it. One holder
        // anywhere clears the key from the record.
        e.tapRow("ALLBUTTONS", 8);
        e.press(ui(243));
        e.press("SaveExit");
        s.h.advance(500);
    }
    EXPECT_TRUE(menubar::removedFinaliseKeys.empty());
    EXPECT_EQ(menubar::customMenu[0].order.back(), 9);
    EXPECT_EQ(menubar::customMenu[1].order, (std::vector<int> { 12, 28, 11, 7 })) << "held once is enough";
}

TEST(MenuEditor, RemovingAMenuRecordsTheKeysNoOtherMenuHoldsAndTheDefaultsForgetThem)
{
    OrderScreen s;
    Editor e(s);
    e.press("SubMenus");
    e.tapRow("ALLBUTTONS", 6);
    e.press(ui(243));
    ASSERT_EQ(e.menus()[0].order.back(), 7) << "Cash in the Config menu too";
    e.press("MainMenu");
    // The second menu held Cash, button 7, but the first menu now holds it too, so this removal
    // leaves the key in use. Removing the first menu next takes away its last holder.
    e.tapRow("MAINMENU", 1);
    e.press(ui(242));
    e.answerAlert(1);
    ASSERT_EQ(e.menus().size(), 4u);
    e.tapRow("MAINMENU", 0);
    e.press(ui(242));
    e.answerAlert(1);
    ASSERT_EQ(e.menus().size(), 3u);
    e.tapRow("MAINMENU", 0);
    e.press("SubMenus");
    // The Config button, index 3, went with the first menu, and Save refuses a set of menus
    // without it. It is put into a remaining menu so that the save goes through.
    e.tapRow("ALLBUTTONS", 2);
    e.press(ui(243));
    e.press("SaveExit");
    s.h.advance(500);
    EXPECT_EQ(menubar::removedFinaliseKeys, (std::vector<int> { 1 })) << "Cash left with the last menu that held it";
    EXPECT_NE(s.readDoc("menuSettings.txt").find("\"removedFinaliseKeys\":[1]"), std::string::npos) << s.readDoc("menuSettings.txt");

    // The first editor has closed by now, so this opens a fresh one on the saved menus. Restoring
    // the defaults empties the record, and an empty record is left out of the file altogether.
    Editor again(s);
    again.press("RestoreDefault");
    again.press("SaveExit");
    s.h.advance(500);
    EXPECT_TRUE(menubar::removedFinaliseKeys.empty());
    EXPECT_EQ(s.readDoc("menuSettings.txt").find("removedFinaliseKeys"), std::string::npos);
}

TEST(MenuEditor, AnIndexThatNamesNoButtonIsNotListedAndStaysInPlace)
{
    // The screen is not built yet, so the file is in place before the menu bar first reads its
    // menus.
    OrderScreen s(Shape::Portrait, true, false);
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt",
                                   R"([{"name":"Pay","label":"Pay","text":"Pay","image":"tick","order":[3,99,12]}])"));
    s.buildScreen();
    Editor e(s);
    e.press("SubMenus");
    EXPECT_EQ(e.labels("SUBMENU"), (std::vector<std::string> { ui(44), ui(49) }));
    // Index 99 has no row, so row 1 stands for position 2 of the order. Up swaps it with the entry
    // of the row above, at position 0, and 99 keeps its place between them: 3, 99, 12 becomes 12,
    // 99, 3.
    e.tapRow("SUBMENU", 1);
    e.press(ui(246));
    EXPECT_EQ(e.menus()[0].order, (std::vector<int> { 12, 99, 3 }));
    e.press("SaveExit");
    EXPECT_EQ(menusInFile(s)[0].order, (std::vector<int> { 12, 99, 3 }));
}

// ---- saving and leaving ----

TEST(MenuEditor, SaveWritesTheFileClosesAndARestartReadsItBack)
{
    OrderScreen s;
    Editor e(s);
    e.rename(4, "Extras");
    e.press("SubMenus");
    e.tapRow("ALLBUTTONS", 33);
    e.press(ui(243));
    // A copy, because menus() refers to the editor's own list and the comparisons after the
    // restart need the state at the moment of saving.
    const std::vector<tMenuDef> edited = e.menus();
    const std::string before = s.readDoc("menuSettings.txt");
    e.press("SaveExit");
    // The menus in use and the file change during the tap itself; only the closing waits for the
    // timer.
    EXPECT_EQ(menubar::customMenu, edited);
    EXPECT_EQ(menusInFile(s), edited);
    EXPECT_FALSE(s.docExists("menuSettings.txt.tmp"));
    EXPECT_TRUE(Globals.bSideBarsNeedRedrawing);
    EXPECT_FALSE(Globals.isEditorShowing);
    EXPECT_TRUE(g_tOrderScreen.menuEditorGroup) << "closed half a second later";
    s.h.advance(500);
    EXPECT_FALSE(g_tOrderScreen.menuEditorGroup);
    EXPECT_NE(before, s.readDoc("menuSettings.txt"));

    // A restart reads the menus from the file.
    menubar::load();
    ResetSidebars();
    EXPECT_EQ(menubar::customMenu, edited);
    EXPECT_NE(s.h.findText("Extras"), nullptr) << "the bar shows the new label";
}

TEST(MenuEditor, SaveNeedsTheConfigButtonInSomeMenu)
{
    OrderScreen s;
    Editor e(s);
    const std::string before = s.readDoc("menuSettings.txt");
    e.press("SubMenus");
    // Row 2 of the first menu is button 3, the Config button, and no other menu holds it by
    // default.
    e.tapRow("SUBMENU", 2);
    e.press(ui(242));
    e.press("SaveExit");
    EXPECT_EQ(e.answerAlert(), ui(65) + "|" + ui(235));
    EXPECT_TRUE(Globals.isEditorShowing);
    EXPECT_EQ(s.readDoc("menuSettings.txt"), before) << "nothing written";

    // Config as the one entry of another menu is enough.
    e.press("\u2630 \u25BA");
    // The count is taken once at the start because the order shrinks with each removal; row 0 is
    // then the next entry each time until the menu is empty.
    for (std::size_t n = e.menus()[1].order.size(); n > 0; --n) {
        e.tapRow("SUBMENU", 0);
        e.press(ui(242));
    }
    e.tapRow("ALLBUTTONS", 2);
    e.press(ui(243));
    EXPECT_EQ(e.menus()[1].order, (std::vector<int> { 3 }));
    e.press("SaveExit");
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(menusInFile(s)[1].order, (std::vector<int> { 3 }));
}

TEST(MenuEditor, RestoreDefaultThenCancelChangesNothingAndThenSaveWritesTheDefaults)
{
    OrderScreen s;
    const std::string custom = R"([{"name":"Only","label":"Only","text":"Only","image":"tick","order":[3]}])";
    ASSERT_TRUE(dev::files().write(dev::Folder::Documents, "menuSettings.txt", custom));
    // The file was written after the screen had been built, so the menus have to be read again
    // before the editor opens.
    ResetSidebars();
    {
        Editor e(s);
        e.press("RestoreDefault");
        EXPECT_EQ(e.menus(), menubar::customFromLegacy());
        EXPECT_EQ(e.labels("MAINMENU").size(), 5u);
        e.press("CancelExit");
        EXPECT_FALSE(Globals.isEditorShowing);
        s.h.advance(500);
        EXPECT_FALSE(g_tOrderScreen.menuEditorGroup);
        // Restoring replaces only the working copy. The one custom menu stays in use and in the
        // file until Save is pressed.
        EXPECT_EQ(menubar::customMenu.size(), 1u);
        EXPECT_EQ(s.readDoc("menuSettings.txt"), custom);
        EXPECT_FALSE(Globals.bSideBarsNeedRedrawing);
    }
    Editor e(s);
    EXPECT_EQ(e.menus().size(), 1u) << "the editor starts from the menus in use";
    e.press("RestoreDefault");
    e.press("SaveExit");
    EXPECT_EQ(menusInFile(s), menubar::customFromLegacy());
}

TEST(MenuEditor, AFailedSaveIsShownAndTheEditorStaysOpen)
{
    OrderScreen s;
    Editor e(s);
    e.rename(0, "Tools");
    const std::vector<tMenuDef> inUse = menubar::customMenu;
    // The documents folder cannot take files: a plain file stands where it should be.
    const auto docs = dev::files().root(dev::Folder::Documents);
    std::filesystem::remove_all(docs);
    ASSERT_TRUE(dev::writeFileAtomic(docs, "not a folder"));
    e.press("SaveExit");
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, ui(65));
    EXPECT_NE(alert->message.find("menuSettings.txt"), std::string::npos) << alert->message;
    e.answerAlert();
    EXPECT_TRUE(Globals.isEditorShowing);
    EXPECT_FALSE(Globals.bSideBarsNeedRedrawing);
    EXPECT_EQ(menubar::customMenu, inUse) << "the menus in use stay with the file";
    EXPECT_EQ(e.menus()[0].text, "Tools") << "the edits are kept for another try";

    // Once the folder is back, the same Save goes through.
    std::filesystem::remove(docs);
    std::filesystem::create_directories(docs);
    e.press("SaveExit");
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_EQ(menusInFile(s)[0].text, "Tools");
}

TEST(MenuEditor, TurningTheScreenReopensTheEditorFromTheMenusInUse)
{
    OrderScreen s;
    Editor e(s);
    e.press(ui(243));
    ASSERT_EQ(e.menus().size(), 6u);
    s.turn(Shape::Landscape);
    // The reopening takes some time after the turn, more than the few milliseconds turn() itself
    // lets pass. The helper then finds the new editor because its lookups start from the root
    // again.
    s.h.advance(150);
    ASSERT_TRUE(Globals.isEditorShowing);
    ASSERT_TRUE(g_tOrderScreen.menuEditorGroup);
    EXPECT_EQ(e.menus(), menubar::customMenu) << "unsaved edits are lost";
    EXPECT_LE(e.list("MAINMENU")->contentBounds().right(), e.list("ICONS")->contentBounds().x);
}

} // namespace
