// The settings screen engine through its screen: the rows, their editors, OK and what it
// writes, saves and starts afterwards.
#include "dialogs_support.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/settings/globalsettings.h"
#include "core/text/language.h"
#include "dlgs/configScreen.h"
#include "eft/localEFT.h"

#include <gmock/gmock.h>

using namespace dlgtest;

namespace {

// The engine's calls up, with the time after OK at which each came.
struct FollowUps {
    // Each entry pairs the milliseconds since okAt with the name of the call, in the order the
    // calls came.
    std::vector<std::pair<dev::Ms, std::string>> calls;
    // Written by ok() just before its tap. A second OK in one test moves this zero point, so the
    // calls noted before it must be cleared first.
    dev::Ms okAt = 0;
    // Drops the times, for tests where only the order of the calls matters.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.second);
        return out;
    }
};

// Builds a row tied to a member of Globals by that member's name. No value is given, so the row
// shows what the setting holds when the screen opens.
tConfigField setting(const std::string& caption, tConfigFieldType type, const std::string& name)
{
    tConfigField f;
    f.fieldHeaderText = caption;
    f.fieldType = type;
    f.fieldDestination = name;
    return f;
}
// A button row has no destination: its label travels in fieldValue and its action in
// fieldFunction.
tConfigField button(const std::string& label, std::function<void()> action)
{
    tConfigField f;
    f.fieldType = tConfigFieldType::Button;
    f.fieldValue = label;
    f.fieldFunction = std::move(action);
    return f;
}
// The table is shared, not copied into the screen: edits made on the screen stay in it, and a test
// can open the same table again.
ConfigScreenRef screenOf(std::string title, std::vector<tConfigField> fields)
{
    auto s = std::make_shared<tConfigScreen>();
    s->title = std::move(title);
    s->fields = std::move(fields);
    return s;
}
// Runs the real settings screen while the calls up to the rest of the program go to recorders. Row
// numbers in its helpers start at 1, as in the names "row:1" and "value:1".
class ConfigEngine : public DialogTest {
protected:
    void SetUp() override
    {
        // The base goes first because it replaces Globals as a whole, and the orientation written
        // below would be lost with it.
        DialogTest::SetUp();
        Globals.currentOrientation = dev::orientationName(h.screen().orientation());
        eft::load();
        // Gives a known plug-in to start from, so that a test can tell when the one chosen on the
        // screen takes over.
        eft::loadPlugin("eftplugins.reject_all");
        // A copy, taken before a slot is replaced. The slots outlive the test, so TearDown has to
        // put them back.
        saved = up::slots();
        auto& s = up::slots();
        // The recorders hold a pointer to this fixture through note, so they must not stay in the
        // slots after the test ends. The time is read from the virtual loop at the moment of the
        // call.
        auto note = [this](std::string what) { follow.calls.emplace_back(h.loop().now() - follow.okAt, std::move(what)); };
        // Does nothing and is not noted, so the expected lists of calls never mention it.
        s.nativeUIHide = [] {};
        s.setOrientationStuff = [note] { note("setOrientationStuff"); };
        s.RebuildKeyboard = [note] {
            note("RebuildKeyboard");
            // Lowering the flag here lets a test see that the rebuild ran: the flag is up straight
            // after OK and down once the loop has passed this call.
            Globals.bKeyboardNeedsRedrawing = false;
        };
        // The argument goes into the noted name, so a plain "refresh" in an expected list also
        // states that partial was false.
        s.refresh = [note](bool partial) { note(partial ? "refresh partial" : "refresh"); };
        s.ResetSidebars = [note] { note("ResetSidebars"); };
        s.ResetConfigMenus = [note] { note("ResetConfigMenus"); };
    }
    void TearDown() override
    {
        // The dialogs are taken down while the recorders are still in place. Only then do the
        // original slots return.
        DialogTest::TearDown();
        up::slots() = saved;
    }

    // The settings screen on top, which must be the newest dialog.
    dlgs::DialogRef configDialog()
    {
        auto d = top();
        // Gives null while an editor or an alert is on top, so a helper called at the wrong moment
        // fails instead of using the wrong dialog.
        return d && d->ID == dlgs::kConfigDialogId ? d : nullptr;
    }
    std::string shown(int row, const dlgs::DialogRef& in = nullptr)
    {
        // A missing row, or one whose value is not a text, gives a marker string, so the
        // comparison fails with a readable message and no null pointer is followed.
        auto* t = dynamic_cast<dev::Text*>(named("value:" + std::to_string(row), in ? in : configDialog()));
        return t ? t->text() : "<no row>";
    }
    // A touch on a row's box, scrolled into sight first as a user would.
    void tapRow(int row, const dlgs::DialogRef& in = nullptr)
    {
        // This hides the base's tapRow, which taps a line of a list and counts from 0. A failed
        // ASSERT in here leaves only this helper, and the test body carries on.
        auto d = in ? in : configDialog();
        ASSERT_TRUE(d) << "no settings screen on top";
        auto* view = dynamic_cast<dev::ScrollView*>(d->findByName("rows"));
        dev::DisplayObject* box = d->findByName("row:" + std::to_string(row));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(box, nullptr) << "row " << row << " is not shown";
        const dev::Rect shownPart = view->contentBounds();
        const dev::Rect at = box->contentBounds();
        // A row that is even partly out of sight is brought to the top of the view. With the
        // view's top at 100, no scrolling yet and the row at 500, the new offset is 0 + 500 - 100
        // = 400.
        if (at.y < shownPart.y || at.y + at.height > shownPart.y + shownPart.height)
            view->scrollTo({ 0, view->scrollOffset().y + at.y - shownPart.y });
        // The centre is worked out again from the box, because the bounds read above are out of
        // date once the view has scrolled.
        h.tap(dev::ScreenHarness::centreOf(*box));
        h.advance(1);
    }
    void ok(const dlgs::DialogRef& in = nullptr)
    {
        // Set before the tap, so that work done during the tap itself counts as time 0.
        follow.okAt = h.loop().now();
        tapNamed("button:" + language::get(71), in ? in : configDialog());
    }
    std::string settingsFile()
    {
        // A file that cannot be read gives an empty text, which makes the substring checks fail
        // rather than crash.
        auto text = dev::files().read(dev::Folder::Documents, "GlobalSettings.xml");
        return text ? *text : std::string();
    }

    FollowUps follow;

private:
    up::tSlots saved;
};

// The IDs 0 and 4 differ from the places 0 and 1 for the second entry, so a row that mixed up ID
// and place would show the wrong text: the setting 4 must read "Impact".
lib::Value printerTypes()
{
    return lib::Value::list({ lib::Value::record({ { "ID", 0 }, { "text", "Thermal" } }),
                              lib::Value::record({ { "ID", 4 }, { "text", "Impact" } }) });
}

// Here the IDs are strings, and it is the ID, not the text or the place, that ends up in
// eftPluginToUse.
lib::Value pluginOptions()
{
    return lib::Value::list({ lib::Value::record({ { "ID", "eftplugins.reject_all" }, { "text", "DISABLED" } }),
                              lib::Value::record({ { "ID", "eftplugins.simulator" }, { "text", "Simulator" } }) });
}

// One row of every type, each over a setting where it edits one.
ConfigScreenRef everyType(int* pressed)
{
    // The order of the rows fixes the numbers the tests use: 1 text, 2 number, 3 flag, 4 list, 5
    // option list, 6 password, 7 numeric code, 8 button. A new row belongs at the end, or those
    // numbers shift.
    auto text = setting("Terminal Name", tConfigFieldType::String, "szMachineName");
    auto number = setting("Sale Font", tConfigFieldType::Number, "nSaleFontSize");
    // The minimum is applied when the pad is confirmed: 7 turns into 10. This row also raises the
    // keyboard's redraw flag when its value changes.
    number.minValue = 10;
    number.maxLength = 2;
    number.affectsKeyboard = true;
    auto flag = setting("Print Receipts", tConfigFieldType::Bool, "bPrintReceipt");
    auto list = setting("Printer Type", tConfigFieldType::List, "nLocalPrinterType");
    list.fieldListOptions = printerTypes();
    auto options = setting("Card Payments", tConfigFieldType::OptionList, "eftPluginToUse");
    options.fieldListOptions = pluginOptions();
    auto secret = setting("Link Password", tConfigFieldType::String, "szPassword");
    secret.isPassword = true;
    auto code = setting("Access Code", tConfigFieldType::Number, "configPassword");
    code.isPassword = true;
    code.maxLength = 8;
    // The button keeps the pointer it was given, so the caller's counter has to live as long as
    // the table is in use.
    return screenOf("Everything", { text, number, flag, list, options, secret, code,
                                                  button("Press", [pressed] { ++*pressed; }) });
}

TEST_P(ConfigEngine, EachRowShowsItsValueAndOpensItsEditor)
{
    Globals.szMachineName = "Bar One";
    Globals.nSaleFontSize = 13;
    Globals.bPrintReceipt = true;
    Globals.nLocalPrinterType = 4;
    Globals.eftPluginToUse = "eftplugins.simulator";
    Globals.szPassword = "abc";
    Globals.configPassword = 4907;
    int pressed = 0;
    dlgs::ConfigScreen(everyType(&pressed));
    ASSERT_TRUE(configDialog());
    EXPECT_EQ(Globals.nShowingConfigScreen, 1);
    EXPECT_EQ(count(), 1);
    EXPECT_NE(text("Everything"), nullptr) << "the title";
    EXPECT_NE(text("Sale Font"), nullptr) << "a caption";
    // In row order. The two secret rows show one star for each character: "abc" gives three and
    // 4907 gives four.
    const std::vector<std::string> expected = { "Bar One", "13", language::get(33), "Impact", "Simulator",
                                                "***", "****", "Press" };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown(static_cast<int>(i + 1)), expected[i]) << "row " << i + 1;

    struct Editor {
        int row;
        const char* dialogId;  // none: the row acts at once
    };
    // Rows 3 and 8 are absent because they open no dialog; they are tapped after the loop.
    for (const Editor& e : { Editor { 1, dlgs::kEnterTextDialogId }, Editor { 2, dlgs::kNumberPadDialogId },
                             Editor { 4, dlgs::kListDialogId }, Editor { 5, dlgs::kListDialogId },
                             Editor { 6, dlgs::kEnterTextDialogId }, Editor { 7, dlgs::kNumberPadDialogId } }) {
        SCOPED_TRACE("row " + std::to_string(e.row));
        auto screen = configDialog();
        tapRow(e.row);
        ASSERT_EQ(count(), 2);
        EXPECT_EQ(top()->ID, e.dialogId);
        if (e.row == 2) {
            EXPECT_EQ(padField(), "13");
        }
        if (e.row == 7) {
            EXPECT_EQ(padField(), "****") << "the code shows as stars";
        }
        // The editor is closed without an answer. removeDialog takes it off the register and
        // removeSelf takes it off the display, and the reference held here keeps the object alive
        // between the two calls.
        dlgs::DialogRef editor = top();
        dlgs::removeDialog(editor);
        editor->removeSelf();
        EXPECT_EQ(top(), screen);
    }
    // The flag starts as true. One tap shows the other text and a second tap brings the first one
    // back, with no dialog in between.
    tapRow(3);
    EXPECT_EQ(shown(3), language::get(34)) << "a flag flips at once";
    tapRow(3);
    EXPECT_EQ(shown(3), language::get(33));
    tapRow(8);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(count(), 1);
}

TEST_P(ConfigEngine, AButtonWithoutAnActionLeavesAnEmptySlot)
{
    // Built by hand because fieldFunction has to stay empty, whereas button() is there to fill it.
    tConfigField inert;
    inert.fieldType = tConfigFieldType::Button;
    inert.fieldValue = "Nothing";
    int pressed = 0;
    dlgs::ConfigScreen(screenOf("Buttons", { inert, button("Second", [&] { ++pressed; }) }));
    EXPECT_EQ(named("row:1"), nullptr);
    EXPECT_EQ(text("Nothing"), nullptr);
    auto* second = named("row:2");
    ASSERT_NE(second, nullptr);
    auto* view = dynamic_cast<dev::ScrollView*>(named("rows"));
    // The expected distance still contains one whole configOptionHeight for the row that is not
    // drawn. If the rows closed up, the second would sit higher by that much.
    EXPECT_DOUBLE_EQ(second->contentBounds().y - view->contentBounds().y, 22 + Globals.configOptionHeight + 18)
        << "the second row keeps its own place";
    tapRow(2);
    EXPECT_EQ(pressed, 1);
}

// What each editor's answer does to its row, the settings untouched until OK.
TEST_P(ConfigEngine, AnswersAreCorrectedOrIgnoredAndNothingReachesTheSettingsBeforeOK)
{
    Globals.szMachineName = "Bar One";
    Globals.nSaleFontSize = 13;
    int pressed = 0;
    dlgs::ConfigScreen(everyType(&pressed));
    auto screen = configDialog();

    // ESC on a filled pad empties it, which is needed because typed digits are added to the value
    // shown. Here 13 is cleared, 7 is entered, and the minimum of 10 wins.
    tapRow(2);
    tapNamed("key:ESC");
    typeOnPad("7");
    tapNamed("key:OK");
    EXPECT_EQ(shown(2), "10") << "below the minimum becomes the minimum";
    tapRow(2);
    // The first ESC empties the field. The second, on the empty field, closes the pad without an
    // answer.
    tapNamed("key:ESC");
    tapNamed("key:ESC");
    EXPECT_EQ(shown(2), "10") << "an abandoned pad keeps the value";

    // Seven DEL taps, one for each character of "Bar One", leave the entry empty before OK.
    tapRow(1);
    for (int i = 0; i < 7; ++i)
        tapKey("DEL");
    tapKey("OK");
    EXPECT_EQ(shown(1), "Bar One") << "a text row cannot be emptied";

    tapRow(4);
    tapNamed("button:" + language::get(72));
    EXPECT_EQ(shown(4), "Thermal") << "a cancelled list keeps the value";
    tapRow(5);
    tapNamed("button:" + language::get(72));
    EXPECT_EQ(shown(5), "DISABLED");
    tapRow(5);
    ASSERT_NE(listView(), nullptr);
    DialogTest::tapRow(1);
    tapNamed("button:" + language::get(71));
    EXPECT_EQ(shown(5), "Simulator") << "the option list stores the ID at the chosen place";

    // The rows now show 10 and "Simulator" while Globals still holds 13 and the old plug-in: until
    // OK the edits live only in the table.
    EXPECT_EQ(Globals.nSaleFontSize, 13);
    EXPECT_EQ(Globals.eftPluginToUse, "eftplugins.reject_all");
    EXPECT_EQ(top(), screen);
}

// The screens have no Cancel of their own: every editor's cancel leaves its row as it was,
// and the OK after them writes no setting and raises no redraw flag.
TEST_P(ConfigEngine, CancelledEditorsChangeNothingEvenThroughOK)
{
    Globals.szMachineName = "Bar One";
    Globals.nSaleFontSize = 13;
    Globals.nLocalPrinterType = 4;
    Globals.eftPluginToUse = "eftplugins.simulator";
    // Saving first puts a file with these values on disk, so its text can be compared with the
    // text after OK.
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    const std::string before = settingsFile();
    int pressed = 0;
    dlgs::ConfigScreen(everyType(&pressed));
    tapRow(1);
    typeOnKeyboard("x");
    tapKey("CANCEL");
    tapRow(2);
    tapNamed("key:ESC");
    tapNamed("key:ESC");
    for (int row : { 4, 5 }) {
        tapRow(row);
        tapNamed("button:" + language::get(72));
    }
    ASSERT_EQ(count(), 1);
    const std::vector<std::string> shownBefore = { shown(1), shown(2), shown(4), shown(5) };
    EXPECT_EQ(shownBefore, (std::vector<std::string> { "Bar One", "13", "Impact", "Simulator" }));
    ok();
    // The whole text is compared, so a change to another setting in the file would be caught too,
    // not just one to the four rows edited.
    EXPECT_EQ(settingsFile(), before);
    EXPECT_FALSE(Globals.bKeyboardNeedsRedrawing);
    h.advance(200);
    // With no redraw flag up, only the menu reset remains. ElementsAre allows no further call, so
    // a needless rebuild would fail here.
    EXPECT_THAT(follow.names(), ::testing::ElementsAre("ResetConfigMenus"));
}

TEST_P(ConfigEngine, OKWritesTheEditedRowsDerivesTheLayoutSavesAndRunsTheFollowUpsInOrder)
{
    Globals.nSaleFontSize = 13;
    Globals.szMachineName = "Bar One";
    int pressed = 0;
    auto table = everyType(&pressed);
    dlgs::ConfigScreen(table);
    tapRow(2);
    tapNamed("key:ESC");
    typeOnPad("15");
    tapNamed("key:OK");
    EXPECT_EQ(shown(2), "15");
    tapRow(5);
    DialogTest::tapRow(1);
    tapNamed("button:" + language::get(71));
    // Changed under the open screen, as an import would.
    Globals.szMachineName = "Imported";
    // This row is also untouched on the screen, so OK must not write the older value back over it.
    Globals.bPrintReceipt = true;

    ok();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(Globals.nShowingConfigScreen, 0);
    EXPECT_EQ(Globals.nSaleFontSize, 15);
    EXPECT_EQ(Globals.eftPluginToUse, "eftplugins.simulator");
    EXPECT_EQ(Globals.szMachineName, "Imported") << "an untouched row leaves its setting alone";
    EXPECT_TRUE(Globals.bPrintReceipt);
    // The bar height follows from the new font size: 15 * 1.8 = 27, where the old 13 would give
    // 23.4.
    EXPECT_DOUBLE_EQ(Globals.totalBarHeight, 15 * 1.8);
    EXPECT_DOUBLE_EQ(Globals.nMaxPixelDrag, Globals.CalcDragHeight());
    // Still up at this point, because the rebuild that lowers it comes 50 ms later. No edited row
    // affects the toolbars, so the other flag stays down.
    EXPECT_TRUE(Globals.bKeyboardNeedsRedrawing);
    EXPECT_FALSE(Globals.bSideBarsNeedRedrawing);
    // The loop has not been advanced since the tap on OK, so the file is written as part of OK and
    // not by a later timer.
    EXPECT_THAT(settingsFile(), ::testing::HasSubstr("<SALEFONTSIZE>15</SALEFONTSIZE>"));
    EXPECT_THAT(settingsFile(), ::testing::HasSubstr("<MACHINENAME>Imported</MACHINENAME>"));

    // Stops 1 ms short of the change, which shows that the old plug-in is still in charge at 4 ms.
    h.advance(4);
    EXPECT_EQ(eft::currentPluginName(), "eftplugins.reject_all");
    h.advance(1);
    EXPECT_EQ(eft::currentPluginName(), "eftplugins.simulator") << "the new plug-in takes over 5 ms after OK";
    h.advance(200);
    using P = std::pair<dev::Ms, std::string>;
    // Checks times as well as order. Three calls share the 50 ms mark, so only their sequence
    // tells them apart, and ResetSidebars must not appear at all.
    EXPECT_THAT(follow.calls, ::testing::ElementsAre(P { 50, "setOrientationStuff" }, P { 50, "RebuildKeyboard" },
                                                     P { 50, "refresh" }, P { 100, "ResetConfigMenus" }));
    EXPECT_FALSE(Globals.bKeyboardNeedsRedrawing);
}

TEST_P(ConfigEngine, TheRedrawFlagsRiseOnlyForSettingsThatChange)
{
    struct Case {
        const char* name;
        const char* field;
        std::function<void(tConfigField&)> flag;
        std::function<bool()> raised;
    };
    // Each case names a setting, the mark put on its row and how to read the result. The last one
    // is reversed: a changed till address lowers bIPWasLookedUpByUs, so its check is negated.
    const std::vector<Case> cases = {
        { "keyboard", "nSaleFontSize", [](tConfigField& f) { f.affectsKeyboard = true; },
          [] { return Globals.bKeyboardNeedsRedrawing; } },
        { "toolbars", "nInfoAreaFontSize", [](tConfigField& f) { f.affectsToolbars = true; },
          [] { return Globals.bSideBarsNeedRedrawing; } },
        { "floor plan", "floorplanTableNumberSize", [](tConfigField& f) { f.affectsFloorplan = true; },
          [] { return Globals.rebuildFloorplan; } },
        { "till address", "port", [](tConfigField& f) { f.affectsTillIP = true; },
          [] { return !Globals.bIPWasLookedUpByUs; } },
    };
    for (const Case& c : cases) {
        for (bool change : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (change ? " changed" : " typed again"));
            // Flags and values are set afresh in each pass, since the pass before may have raised
            // a flag or stored 12.
            Globals.bKeyboardNeedsRedrawing = false;
            Globals.bSideBarsNeedRedrawing = false;
            Globals.rebuildFloorplan = false;
            Globals.bIPWasLookedUpByUs = true;
            Globals.port = 5559;
            Globals.nSaleFontSize = 13;
            Globals.nInfoAreaFontSize = 10;
            Globals.floorplanTableNumberSize = 20;
            auto row = setting("Size", tConfigFieldType::Number, c.field);
            c.flag(row);
            dlgs::ConfigScreen(screenOf("Flags", { row }));
            const std::string before = shown(1);
            tapRow(1);
            tapNamed("key:ESC");
            // Typing the shown value again goes through the pad's OK just like a real edit, so
            // only the comparison of values can keep the flag down. 12 differs from each of the
            // starting values 13, 10, 20 and 5559.
            typeOnPad(change ? "12" : before);
            tapNamed("key:OK");
            ok();
            EXPECT_EQ(c.raised(), change);
            // Lets this pass's timers run out before the next one starts. It must follow the
            // check, because the recorded rebuild lowers the keyboard flag after 50 ms.
            h.advance(200);
        }
    }
}

TEST_P(ConfigEngine, ANestedScreensOKSavesButTheKeyboardWaitsForTheLastScreen)
{
    Globals.nSaleFontSize = 13;
    auto font = setting("Sale Font", tConfigFieldType::Number, "nSaleFontSize");
    font.affectsKeyboard = true;
    auto info = setting("Info Font", tConfigFieldType::Number, "nInfoAreaFontSize");
    info.affectsToolbars = true;
    auto nested = screenOf("Screen", { font, info });
    int opened = 0, others = 0;
    dlgs::ConfigScreen(screenOf("Main", { button("Screen",
                                                 [&] {
                                                     ++opened;
                                                     dlgs::ConfigScreen(nested);
                                                 }),
                                          button("Other", [&] { ++others; }), button("Third", [&] { ++others; }) }));
    // Kept now, because once the nested screen is open configDialog() returns that one. Both carry
    // the same ID, so only the references tell them apart.
    auto main = configDialog();
    tapRow(1);
    ASSERT_EQ(opened, 1);
    auto inner = configDialog();
    ASSERT_NE(inner, main);
    EXPECT_EQ(Globals.nShowingConfigScreen, 2);
    EXPECT_FALSE(inner->overlay) << "a nested screen has no overlay of its own";

    // The main screen's third row lies under the nested screen's panel.
    h.tap(dev::ScreenHarness::centreOf(*main->findByName("row:3")));
    // The row's action would have raised this counter, so the touch did not pass through the panel
    // in front.
    EXPECT_EQ(others, 0);
    EXPECT_EQ(count(), 2);

    tapRow(1);
    tapNamed("key:ESC");
    typeOnPad("16");
    tapNamed("key:OK");
    tapRow(2);
    // No ESC first: the digit is added to the size shown, which is enough to change it and raise
    // the toolbar flag.
    typeOnPad("2");
    tapNamed("key:OK");
    ok(inner);
    EXPECT_EQ(top(), main);
    EXPECT_EQ(Globals.nShowingConfigScreen, 1);
    EXPECT_EQ(Globals.nSaleFontSize, 16);
    EXPECT_THAT(settingsFile(), ::testing::HasSubstr("<SALEFONTSIZE>16</SALEFONTSIZE>"));
    h.advance(200);
    using P = std::pair<dev::Ms, std::string>;
    // Both redraw flags are up, yet only the menus are reset, because the main screen is still
    // open.
    EXPECT_THAT(follow.calls, ::testing::ElementsAre(P { 100, "ResetConfigMenus" }));

    follow.calls.clear();
    // Nothing was edited on the main screen itself. The flags left up by the nested screen are
    // what make this last OK rebuild the keyboard and the sidebars.
    ok(main);
    h.advance(200);
    EXPECT_THAT(follow.calls, ::testing::ElementsAre(P { 50, "setOrientationStuff" }, P { 50, "RebuildKeyboard" },
                                                     P { 50, "refresh" }, P { 50, "ResetSidebars" },
                                                     P { 100, "ResetConfigMenus" }));
    EXPECT_EQ(count(), 0);
}

TEST_P(ConfigEngine, ATableKeepsItsEditsAndShowsTheSettingsForUntouchedRows)
{
    Globals.nSaleFontSize = 13;
    Globals.nInfoAreaFontSize = 10;
    auto table = screenOf("Screen", { setting("Sale Font", tConfigFieldType::Number, "nSaleFontSize"),
                                      setting("Info Font", tConfigFieldType::Number, "nInfoAreaFontSize") });
    dlgs::ConfigScreen(table);
    // The pad opens with 13 and the 4 is added behind it, so the row holds 134 while the setting
    // stays at 13.
    tapRow(1);
    typeOnPad("4");
    tapNamed("key:OK");
    // Taken off without OK (a shell's killDialogs), then the settings change underneath.
    dlgs::killDialogs();
    EXPECT_EQ(Globals.nShowingConfigScreen, 0);
    Globals.nInfoAreaFontSize = 12;
    dlgs::ConfigScreen(table);
    // The edited row takes its value from the table, although OK was never pressed. The untouched
    // row reads Globals again and shows the 12 set in the meantime.
    EXPECT_EQ(shown(1), "134");
    EXPECT_EQ(shown(2), "12");
}

TEST_P(ConfigEngine, TouchesWaitWhileAnEditorIsOpenAndADragScrollsWithoutOpeningOne)
{
    std::vector<tConfigField> rows;
    // Twelve rows make the list taller than its view, without which the drag below could not
    // scroll it.
    for (int i = 1; i <= 12; ++i)
        rows.push_back(setting("Redirect " + std::to_string(i), tConfigFieldType::Number,
                               "KP" + std::to_string(i) + "Redirect"));
    dlgs::ConfigScreen(screenOf("Kitchen", rows));
    auto screen = configDialog();
    // A dialog registered over the screen that leaves its rows in sight, as a small one
    // would.
    auto other = dlgs::DialogGroup::make("Other");
    // This only registers the group, so the tap does land on the row. It must be refused because
    // the settings screen is no longer the newest dialog.
    dlgs::addDialog(other);
    h.tap(dev::ScreenHarness::centreOf(*screen->findByName("row:2")));
    EXPECT_EQ(count(), 2) << "no editor opened";
    EXPECT_EQ(top(), other);
    dlgs::removeDialog(other);
    ASSERT_EQ(count(), 1);

    auto* view = dynamic_cast<dev::ScrollView*>(named("rows"));
    // The drag starts in the middle of a row, where a plain tap would open the editor.
    const dev::Point from = dev::ScreenHarness::centreOf(*named("row:3"));
    h.drag(from, { from.x, from.y - 120 });
    h.advance(2000);
    EXPECT_EQ(count(), 1) << "the drag opened no editor";
    // Asks for more than half of the 120 points dragged, not for an exact distance.
    EXPECT_GT(view->scrollOffset().y, 60);
}

TEST_P(ConfigEngine, AutomaticNewChecksSwitchCheckPaymentsOn)
{
    Globals.autoNewCheckEnabled = false;
    // This setting has no row on the screen, so it can only become true as a consequence of the
    // other one.
    Globals.allowCheckPayments = false;
    dlgs::ConfigScreen(screenOf("System", { setting("Auto Check", tConfigFieldType::Bool, "autoNewCheckEnabled") }));
    tapRow(1);
    ok();
    EXPECT_TRUE(Globals.autoNewCheckEnabled);
    EXPECT_TRUE(Globals.allowCheckPayments);
    // The value is in the file as well, so it has to be worked out before the settings are saved.
    EXPECT_THAT(settingsFile(), ::testing::HasSubstr("<ALLOWCHECKPAYMENTS>true</ALLOWCHECKPAYMENTS>"));
}

TEST_P(ConfigEngine, AFailedSaveIsShownAndTheFollowUpsStillRun)
{
    // A folder where the file should be: the write cannot replace it.
    ASSERT_TRUE(dev::files().makeDirectory(dev::Folder::Documents, "GlobalSettings.xml"));
    Globals.nSaleFontSize = 13;
    auto font = setting("Sale Font", tConfigFieldType::Number, "nSaleFontSize");
    font.affectsKeyboard = true;
    dlgs::ConfigScreen(screenOf("Screen", { font }));
    tapRow(1);
    tapNamed("key:ESC");
    typeOnPad("14");
    tapNamed("key:OK");
    ok();
    // The alert is left unanswered from here on, so the calls checked below run while it is still
    // showing.
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert) << "the failure is shown";
    EXPECT_EQ(alert->title, language::get(65));
    EXPECT_THAT(alert->message, ::testing::HasSubstr(language::get(500)));
    EXPECT_EQ(Globals.nSaleFontSize, 14) << "the settings hold for this run";
    h.advance(200);
    EXPECT_THAT(follow.names(), ::testing::ElementsAre("setOrientationStuff", "RebuildKeyboard", "refresh",
                                                       "ResetConfigMenus"));
}

TEST_P(ConfigEngine, TextStaysAsTypedThroughEditsAndIsEscapedOnlyInTheFile)
{
    Globals.finaliseKey1Name = "Cash";
    auto table = screenOf("Keys", { setting("Key 1", tConfigFieldType::String, "finaliseKey1Name") });
    dlgs::ConfigScreen(table);
    tapRow(1);
    for (int i = 0; i < 4; ++i)
        tapKey("DEL");
    // SHIFT is tapped before each capital. The "&" is on the second symbol page, reached through
    // "123..." and "?!(...", and "abc..." leads back to the letters.
    tapKey("SHIFT");
    tapKey("A");
    tapKey("123...");
    tapKey("?!(...");
    tapKey("&");
    tapKey("abc...");
    tapKey("SHIFT");
    tapKey("B");
    tapKey("OK");
    EXPECT_EQ(shown(1), "A&B");
    ok();
    // Two rounds, because escaping that leaked into the table or the setting would only pile up on
    // the second save, as "&amp;amp;".
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Globals.finaliseKey1Name, "A&B");
        EXPECT_THAT(settingsFile(), ::testing::HasSubstr("<FINALISEKEY1NAME>A&amp;B</FINALISEKEY1NAME>"));
        // The file is read into a separate object, so the check cannot be satisfied by what
        // Globals already holds.
        tGlobals reread;
        ASSERT_TRUE(reread.ApplySettingsText(settingsFile()));
        EXPECT_EQ(reread.finaliseKey1Name, "A&B");
        // Edited again: the text entry opens with the text and it is confirmed as it stands.
        dlgs::ConfigScreen(table);
        tapRow(1);
        tapKey("OK");
        EXPECT_EQ(shown(1), "A&B");
        ok();
    }
}

TEST_P(ConfigEngine, APlugInScreenGivenAsDescriptorsWorksLikeABuiltInOne)
{
    Globals.tapOnPhoneGratuity = true;
    int pressed = 0;
    // One value carries both parts: the title under a key, and the rows as appended list items.
    lib::Value screen = lib::Value::table();
    screen.set("title", "Card Terminal");
    screen.append(lib::Value::record({ { "fieldHeaderText", "Gratuity" },
                                       { "fieldType", "bool" },
                                       { "fieldValue", true },
                                       { "fieldDestination", "tapOnPhoneGratuity" } }));
    // A row of unknown type takes no number, so the button after it becomes row 2. A button
    // without an action, by contrast, keeps its empty slot.
    screen.append(lib::Value::record({ { "fieldHeaderText", "Odd" }, { "fieldType", "slider" } }));
    screen.append(lib::Value::record({ { "fieldType", "button" },
                                       { "fieldValue", "Test" },
                                       { "fieldFunction", lib::Value([&](const std::vector<lib::Value>&) {
                                             ++pressed;
                                             return lib::Value();
                                         }) } }));
    dlgs::ConfigScreen(screen);
    ASSERT_TRUE(configDialog());
    EXPECT_NE(text("Card Terminal"), nullptr);
    EXPECT_EQ(shown(1), language::get(33));
    EXPECT_EQ(shown(2), "Test") << "the row of an unknown type is left out";
    tapRow(2);
    EXPECT_EQ(pressed, 1);
    // Turns the flag from true to false, which OK then writes to the setting.
    tapRow(1);
    ok();
    EXPECT_FALSE(Globals.tapOnPhoneGratuity);
}

TEST_P(ConfigEngine, ATurnRedrawsTheScreenWithItsEdits)
{
    Globals.nSaleFontSize = 13;
    dlgs::ConfigScreen(screenOf("Screen", { setting("Sale Font", tConfigFieldType::Number, "nSaleFontSize") }));
    tapRow(1);
    typeOnPad("8");
    tapNamed("key:OK");
    h.setWindowSize(480, 320);
    // Rebuilds the open screen for the new window size. The edited 138 has to come from the table,
    // since Globals still holds 13.
    dlgs::orderDialogs();
    EXPECT_EQ(shown(1), "138");
    auto* view = dynamic_cast<dev::ScrollView*>(named("rows"));
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->width(), *Globals.dialogWidth - 5);
    ok();
    // The rebuilt screen's OK still writes the edit made before the turn.
    EXPECT_EQ(Globals.nSaleFontSize, 138);
}

// The bool selects the look through GetParam(), and lookName turns it into "Modern" or "Classic"
// in the test's name.
INSTANTIATE_TEST_SUITE_P(Looks, ConfigEngine, ::testing::Bool(), lookName);

} // namespace
