// The settings screens' tables over the order screen, in both looks and orientations:
// every screen opens from the main one, rows edit real settings, and what OK leads to
// (the menu bar, the plug-in and its own screen, the tables built again).
#include "orderscreen/orderscreen_support.h"
#include "orderscreen/screenobjects.h"

#include "core/lib/upcalls.h"
#include "core/settings/globalsettings.h"
#include "dlgs/configScreen.h"
#include "eft/localEFT.h"

#include <gmock/gmock.h>

namespace {

using namespace ostest;

// The dialog opened last is at the back of the list. With none open the result is null, which
// screenOnTop passes on to its callers.
dlgs::DialogRef topDialog()
{
    return Globals.currentDialogs.empty() ? nullptr : Globals.currentDialogs.back();
}

// Drives the settings screens by touch over a real order screen. Rows count from one in these
// helpers, matching the names "row:1" and "value:1" of the drawn parts. An ASSERT inside a helper
// ends that helper only, and the calling test carries on.
class ConfigMenus : public OrderScreenTest {
protected:
    void SetUp() override
    {
        eft::load();
        eft::loadPlugin("eftplugins.reject_all");
        // The hooks are read when load builds the main table, so they are emptied before it and a
        // test that sets its own has to call load again.
        configMenus::mainButtons() = {};
        configMenus::load();
    }
    // A test's hooks capture its local variables by reference. Clearing them here also covers a
    // test that stopped early at an ASSERT.
    void TearDown() override { configMenus::mainButtons() = {}; }

    void openMain()
    {
        // With configPassword at 0, pressing the order screen's Config button brings up the main
        // settings screen after a short wait, ready for the next tap.
        Globals.configPassword = 0;
        MA::configButtonAction(*MA::findButtons(std::string("Config"))[0]);
        s.h.advance(5);
    }
    // Gives null when the top dialog is of another kind, such as an alert, a pad or a list, so a
    // row is never looked up in the wrong dialog.
    dlgs::DialogRef screenOnTop()
    {
        auto d = topDialog();
        return d && d->ID == dlgs::kConfigDialogId ? d : nullptr;
    }
    dev::DisplayObject* rowBox(int row) { return screenOnTop() ? screenOnTop()->findByName("row:" + std::to_string(row)) : nullptr; }
    std::string shown(int row)
    {
        auto* t = screenOnTop() ? dynamic_cast<dev::Text*>(screenOnTop()->findByName("value:" + std::to_string(row))) : nullptr;
        // The marker text makes a comparison fail visibly when the row is missing, where an empty
        // string could pass for an empty setting.
        return t ? t->text() : "<no row>";
    }
    void tapRow(int row)
    {
        auto d = screenOnTop();
        ASSERT_TRUE(d) << "no settings screen on top";
        auto* view = dynamic_cast<dev::ScrollView*>(d->findByName("rows"));
        dev::DisplayObject* box = rowBox(row);
        ASSERT_NE(box, nullptr) << "row " << row << " is not shown";
        const dev::Rect frame = view->contentBounds();
        const dev::Rect at = box->contentBounds();
        // A row outside the visible frame is scrolled to its top edge before the tap. With the
        // frame at 100, a row at 400 and an offset of 0, the new offset is 0 + 400 - 100 = 300.
        if (at.y < frame.y || at.y + at.height > frame.y + frame.height)
            view->scrollTo({ 0, view->scrollOffset().y + at.y - frame.y });
        s.tap(*box);
    }
    // The main screen's row with this label.
    int mainRow(const std::string& label) const
    {
        // Buttons on the main screen hold their label in fieldValue and have no caption, so that
        // is the field to compare. The result counts from one, and 0 means no such row.
        const auto& fields = configMenus::mainConfig->fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].fieldValue == lib::Value(label))
                return static_cast<int>(i + 1);
        return 0;
    }
    void ok()
    {
        auto d = screenOnTop();
        ASSERT_TRUE(d);
        auto* button = d->findByName("button:" + language::get(71));
        ASSERT_NE(button, nullptr);
        s.tap(*button);
    }
    void padKey(const std::string& name)
    {
        // The pad has to be the top dialog already, as the key is looked up there. For "15",
        // replaceOnPad presses ESC, 1, 5 and OK in turn.
        auto* key = topDialog()->findByName("key:" + name);
        ASSERT_NE(key, nullptr) << name;
        s.tap(*key);
    }
    // Clears what the pad shows, types the digits and confirms.
    void replaceOnPad(const std::string& digits)
    {
        padKey("ESC");
        for (char c : digits)
            padKey(std::string(1, c));
        padKey("OK");
    }
    // Ends the snapshot names with the look and orientation, so that the runs do not overwrite
    // each other's pictures.
    std::string where() const { return caseName({ GetParam(), 0 }); }
};

// The screen each main button opens, with its title.
struct Opened {
    int label;
    // Points at the table variable and not at one table, because load puts new tables into these
    // variables. A copied reference would go stale after the first OK.
    ConfigScreenRef* table;
    int title;
};
// Here the button's label and the screen's title share one language number. The DEBUG screen,
// added in the test, differs: it has label 0 and title 615.
const Opened kOpened[] = {
    { 98, &configMenus::screenConfig, 98 },     { 99, &configMenus::printingConfig, 99 },
    { 100, &configMenus::systemConfig, 100 },   { 102, &configMenus::finaliseConfig, 102 },
    { 103, &configMenus::floorplanConfig, 103 }, { 321, &configMenus::stockConfig, 321 },
    { 366, &configMenus::allergenConfig, 366 }, { 410, &configMenus::clerkConfig, 410 },
};

TEST_P(ConfigMenus, EveryScreenOpensFromTheMainScreenAndShowsEveryRow)
{
    // The environment decides whether the main table gets its DEBUG row, so it is set before the
    // tables are built again.
    Globals.environment = "simulator";
    configMenus::load();
    openMain();
    ASSERT_TRUE(screenOnTop());
    EXPECT_NE(s.h.findText(language::get(181)), nullptr);
    s.snapshot("settings-main-" + where());

    std::vector<Opened> screens(std::begin(kOpened), std::end(kOpened));
    screens.push_back({ 0, &configMenus::debug, 615 });
    for (const Opened& o : screens) {
        const std::string label = o.label ? language::get(o.label) : "DEBUG";
        SCOPED_TRACE(label);
        tapRow(mainRow(label));
        auto d = screenOnTop();
        ASSERT_TRUE(d);
        // This number is the depth of open settings screens: 1 for the main one, 2 for a screen
        // opened from it and 3 for the kitchen printers' screen.
        ASSERT_EQ(Globals.nShowingConfigScreen, 2);
        EXPECT_NE(s.h.findText(language::get(o.title)), nullptr) << "the title";
        const auto& fields = (*o.table)->fields;
        // The row count comes from the table itself, so a row added to a table later is checked
        // here without changing the test.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_NE(rowBox(static_cast<int>(i + 1)), nullptr) << "row " << i + 1;
            EXPECT_NE(s.h.findText(fields[i].fieldHeaderText), nullptr) << "the caption of row " << i + 1;
        }
        if (o.label == 98)
            s.snapshot("settings-screen-" + where());
        else if (o.label == 100)
            s.snapshot("settings-system-" + where());
        else if (o.label == 102)
            s.snapshot("settings-finalise-" + where());
        ok();
        // The tables are rebuilt 100 ms after an OK. Waiting 200 lets that finish before the next
        // row is looked up.
        s.h.advance(200);
        ASSERT_EQ(Globals.nShowingConfigScreen, 1) << "back on the main screen";
    }

    auto* mainRows = dynamic_cast<dev::ScrollView*>(screenOnTop()->findByName("rows"));
    ASSERT_NE(mainRows, nullptr);
    // DEBUG is the last row, so the list is scrolled to its end before the text is searched for
    // and the picture is taken.
    mainRows->scrollToBottom();
    EXPECT_NE(s.h.findText("DEBUG"), nullptr);
    s.snapshot("settings-main-end-" + where());
    mainRows->scrollToTop();

    tapRow(mainRow(language::get(99)));
    // The last row of the printing table is a button that opens a third level. The three OKs below
    // close the levels one by one until no dialog is left.
    tapRow(static_cast<int>(configMenus::printingConfig->fields.size()));
    EXPECT_NE(s.h.findText(language::get(535)), nullptr) << "the kitchen printers' screen";
    EXPECT_EQ(Globals.nShowingConfigScreen, 3);
    ok();
    ok();
    ok();
    s.h.advance(200);
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
}

TEST_P(ConfigMenus, TheMainScreenHoldsItsButtonsInOrderWithDebugOnlyWhereItBelongs)
{
    int exports = 0, imports = 0, resets = 0;
    std::vector<std::string> exported;
    std::string completion;
    auto& hooks = configMenus::mainButtons();
    // The hooks only count calls and keep their arguments, so pressing the buttons sends and
    // fetches nothing.
    hooks.sendData = [&](const std::vector<std::string>& files, const std::string& text) {
        ++exports;
        exported = files;
        completion = text;
    };
    hooks.getData = [&] { ++imports; };
    hooks.resetBusyTables = [&] { ++resets; };
    // The expected order of the thirteen fixed buttons, as language numbers. DEBUG, where it is
    // shown, comes after them as the fourteenth.
    const std::vector<int> labels = { 98, 99, 100, 102, 103, 321, 366, 410, 104, 105, 416, 219, 444 };
    struct Case {
        std::string environment, model;
        bool debugRow;
    };
    // The simulator gets the row without being listed. A device gets it only if its model is in
    // debugModels, so the last two cases differ in that set alone.
    for (const Case& c : { Case { "simulator", "", true }, Case { "device", "A920", false },
                           Case { "device", "A920", true } }) {
        SCOPED_TRACE(c.environment + " " + c.model + (c.debugRow ? " with DEBUG" : ""));
        Globals.environment = c.environment;
        Globals.model = c.model;
        configMenus::debugModels.clear();
        if (c.environment == "device" && c.debugRow)
            configMenus::debugModels.insert("A920");
        configMenus::load();
        const auto& fields = configMenus::mainConfig->fields;
        ASSERT_EQ(fields.size(), labels.size() + (c.debugRow ? 1 : 0));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(fields[i].fieldValue, lib::Value(language::get(labels[i]))) << "row " << i + 1;
            EXPECT_EQ(fields[i].fieldType, tConfigFieldType::Button);
            EXPECT_TRUE(fields[i].fieldHeaderText.empty());
            EXPECT_TRUE(fields[i].fieldDestination.empty());
        }
        if (c.debugRow) {
            EXPECT_EQ(fields.back().fieldValue, lib::Value("DEBUG"));
        }
    }
    // The set is shared beyond this test, so the model added by the last case is taken out again.
    configMenus::debugModels.clear();

    openMain();
    // Rows 9, 10 and 11 are the labels 104, 105 and 416, which call the three hooks. A count of
    // one for each shows that no press reached a neighbour's hook as well.
    tapRow(9);
    tapRow(10);
    tapRow(11);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(exported, (std::vector<std::string> { "GlobalSettings.xml", Globals.customMenuFile }));
    EXPECT_EQ(completion, language::get(75));
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(resets, 1);

    // Without those modules bound, their buttons are left out rather than shown idle.
    configMenus::mainButtons() = {};
    configMenus::load();
    EXPECT_EQ(mainRow(language::get(104)), 0);
    // Label 219 was row 12. With the three unbound buttons gone it moves up to 12 - 3 = 9.
    EXPECT_EQ(mainRow(language::get(219)), 9);
}

// Other tests tap these rows by number, 5 and 6 for the keys across and 8 and 9 for the fonts, so
// a change of order here breaks them too.
TEST_P(ConfigMenus, ScreenSettingsStartWithTheNineKeyboardAndFontRows)
{
    struct Row {
        int caption;
        const char* setting;
        double minValue;
        double maxLength;
        // The first seven rows affect the keyboard and the eighth the toolbars, while the ninth
        // affects neither. These flags decide what is built again after OK.
        bool keyboard, toolbars;
    };
    const Row rows[] = {
        { 106, "nSaleFontSize", 10, 2, true, false },
        { 107, "nTopOfKeyboard_Portrait", 80, 3, true, false },
        { 108, "nTopOfKeyboard_Landscape", 80, 3, true, false },
        { 110, "nButtonHeight", 30, 3, true, false },
        { 111, "nButtonsAcross_Portrait", 1, 2, true, false },
        { 112, "nButtonsAcross_Landscape", 1, 2, true, false },
        { 114, "nKeyboardFontSize", 8, 2, true, false },
        { 115, "nInfoAreaFontSize", 10, 2, false, true },
        { 116, "nFloorplanTableFontSize", 10, 2, false, false },
    };
    const auto& fields = configMenus::screenConfig->fields;
    // The screen may hold more rows than these, but fewer would make the loop read past the end,
    // hence ASSERT.
    ASSERT_GE(fields.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].setting);
        const tConfigField& f = fields[i];
        EXPECT_EQ(f.fieldHeaderText, language::get(rows[i].caption));
        EXPECT_EQ(f.fieldType, tConfigFieldType::Number);
        EXPECT_EQ(f.fieldDestination, rows[i].setting);
        EXPECT_FALSE(f.allowNil);
        EXPECT_EQ(f.minValue, lib::Value(rows[i].minValue));
        EXPECT_EQ(f.maxLength, lib::Value(rows[i].maxLength));
        EXPECT_EQ(f.affectsKeyboard, rows[i].keyboard);
        EXPECT_EQ(f.affectsToolbars, rows[i].toolbars);
        EXPECT_FALSE(f.affectsFloorplan);
        // The row must start with the setting's current value, fetched here by the same name that
        // the row writes to.
        EXPECT_EQ(f.fieldValue, dlgs::settingValueNamed(rows[i].setting));
    }
}

// Every row of every table edits a setting of the settings table with a type that holds
// its value, so no typo in a name can let OK write nothing.
TEST_P(ConfigMenus, EveryRowEditsARealSettingOfAFittingType)
{
    Globals.environment = "simulator";
    configMenus::load();
    std::vector<ConfigScreenRef> tables = { configMenus::screenConfig,   configMenus::printingConfig,
                                            configMenus::systemConfig,   configMenus::finaliseConfig,
                                            configMenus::floorplanConfig, configMenus::stockConfig,
                                            configMenus::allergenConfig, configMenus::clerkConfig,
                                            configMenus::debug,          configMenus::kitchenPrinterConfig };
    for (const auto& table : tables)
        EXPECT_FALSE(table->title.empty());
    // A plug-in's screen takes the plug-in's name as its title when it opens.
    for (const auto& [plugin, descriptors] : configMenus::EFTMetadata)
        tables.push_back(tConfigScreen::fromValue(descriptors));
    std::set<std::string> edited;
    for (const auto& table : tables) {
        SCOPED_TRACE(table->title);
        for (const tConfigField& f : table->fields) {
            // A button has no setting behind it, so the only thing required is a function to call.
            // The rest of the loop is for rows that edit something.
            if (f.fieldType == tConfigFieldType::Button) {
                EXPECT_TRUE(f.fieldFunction) << "button " << lib::toText(f.fieldValue);
                continue;
            }
            SCOPED_TRACE(f.fieldDestination);
            // Stays null if no setting has this name, and the ASSERT after the search then stops
            // the test before the pointer is used.
            const tSettingRow* row = nullptr;
            for (const auto& r : settingsTable())
                if (f.fieldDestination == r.fieldName)
                    row = &r;
            ASSERT_NE(row, nullptr) << "no such setting";
            EXPECT_FALSE(f.fieldHeaderText.empty());
            EXPECT_EQ(f.fieldHeaderText.find("langID"), std::string::npos) << "a caption without its text";
            edited.insert(f.fieldDestination);
            switch (f.fieldType) {
            case tConfigFieldType::String:
            case tConfigFieldType::OptionList:
                EXPECT_EQ(row->TYPE, SettingType::string);
                break;
            case tConfigFieldType::Bool:
                EXPECT_EQ(row->TYPE, SettingType::boolean);
                break;
            case tConfigFieldType::Number:
                EXPECT_EQ(row->TYPE, SettingType::number);
                break;
            case tConfigFieldType::List:
                // A list may also edit a setting whose type is not number, provided its field in
                // GlobalSettings is a double that can hold the chosen number.
                EXPECT_TRUE(row->TYPE == SettingType::number || std::holds_alternative<double GlobalSettings::*>(row->field));
                break;
            // Buttons were skipped above, so this case is never reached; it keeps the switch
            // complete over the field types.
            case tConfigFieldType::Button:
                break;
            }
            if (row->secret) {
                EXPECT_TRUE(f.isPassword) << "a secret is typed and shown hidden";
            }
        }
    }
    // The loops would also pass over empty tables. Finding these names proves that the rows behind
    // them were really visited.
    EXPECT_TRUE(edited.contains("eftPluginToUse"));
    EXPECT_TRUE(edited.contains("tapOnPhoneInitCode"));
    EXPECT_TRUE(edited.contains("tapOnPhoneGratuity"));
}

TEST_P(ConfigMenus, KeysAcrossTypedAs0Become1AndTheKeyboardIsRebuiltAfterTheMainOK)
{
    // Cleared first, so that the flag seen later can only come from this edit.
    Globals.bKeyboardNeedsRedrawing = false;
    openMain();
    tapRow(mainRow(language::get(98)));
    // Portrait and landscape have a row each for the keys across, the fifth and the sixth. Only
    // the one for the current orientation changes the keyboard in use.
    const int row = landscape() ? 6 : 5;
    tapRow(row);
    // The row's lowest value is 1, so a typed 0 is raised to 1 on the pad, before the screen's OK
    // saves it.
    replaceOnPad("0");
    EXPECT_EQ(shown(row), "1");
    ok();
    s.h.advance(200);
    EXPECT_EQ(landscape() ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait, 1);
    EXPECT_EQ(buttonsAcross, 1) << "the keys across are derived at once";
    // The inner OK saves the setting and raises the flag, but the rebuild waits for the main
    // screen's OK. That saves building the keyboard again after every screen.
    EXPECT_TRUE(Globals.bKeyboardNeedsRedrawing) << "the main screen is still open";
    ok();
    s.h.advance(200);
    EXPECT_FALSE(Globals.bKeyboardNeedsRedrawing) << "the keyboard was rebuilt";
    // The key width is the screen width divided by the keys across, and with one key that is the
    // full width.
    EXPECT_DOUBLE_EQ(Globals.nButtonWidth, Globals.currentScreenWidth) << "one key fills a row";
}

TEST_P(ConfigMenus, TheInfoStripFontRebuildsTheMenuBarTheFloorPlanFontNothing)
{
    struct Case {
        int row;
        const char* typed;
        bool sidebars;
    };
    // The floor plan font goes first and must change nothing. The info strip font then has to
    // replace the menu bar but leave the keyboard's flag alone.
    for (const Case& c : { Case { 9, "12", false }, Case { 8, "12", true } }) {
        SCOPED_TRACE(c.row);
        Globals.bSideBarsNeedRedrawing = false;
        Globals.bKeyboardNeedsRedrawing = false;
        // Kept from before the edit, so that a rebuilt bar shows up as a different object even if
        // it looks alike.
        const DisplayRef bar = g_tOrderScreen.menuBarGroup;
        openMain();
        tapRow(mainRow(language::get(98)));
        tapRow(c.row);
        replaceOnPad(c.typed);
        ok();
        s.h.advance(200);
        ok();
        s.h.advance(200);
        // This flag is still raised after the main OK although the bar was built again, unlike the
        // keyboard's flag, which the rebuild clears.
        EXPECT_EQ(Globals.bSideBarsNeedRedrawing, c.sidebars);
        EXPECT_FALSE(Globals.bKeyboardNeedsRedrawing);
        EXPECT_EQ(g_tOrderScreen.menuBarGroup != bar, c.sidebars) << "the menu bar was built again";
        if (c.sidebars) {
            // The bar's height follows the font size: 12 * 1.8 = 21.6.
            EXPECT_DOUBLE_EQ(Globals.topBarHeight, 12 * 1.8);
        }
    }
}

TEST_P(ConfigMenus, AChosenPlugInTakesOverAndItsOwnScreenOpensWithItsName)
{
    Globals.eftPluginToUse = "eftplugins.reject_all";
    // Pairs a plug-in's module name, which the setting stores, with the text shown in the row. It
    // is filled before load, which builds the tables.
    Globals.EFTList = { { "eftplugins.reject_all", "DISABLED" }, { "eftplugins.simulator", "Simulator" } };
    configMenus::load();
    configMenus::updateMetaMenu(Globals.eftPluginToUse);
    openMain();
    // The reject_all plug-in has no settings screen of its own, so its button brings up an alert
    // instead.
    tapRow(mainRow(language::get(444)));
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, language::get(446));
    // The alert has to go before the next step, because tapRow needs a settings screen as the top
    // dialog.
    dlgs::releaseAlertButton(alert, 1);
    s.h.advance(5);

    tapRow(mainRow(language::get(100)));
    const auto& fields = configMenus::systemConfig->fields;
    // The row is found by its setting and not by a fixed number, so rows added to the system
    // screen do not break the test. The distance from the start plus one gives the row.
    const auto plugin = std::find_if(fields.begin(), fields.end(),
                                     [](const tConfigField& f) { return f.fieldDestination == "eftPluginToUse"; });
    ASSERT_NE(plugin, fields.end());
    const int row = static_cast<int>(plugin - fields.begin()) + 1;
    EXPECT_EQ(shown(row), "DISABLED");
    tapRow(row);
    auto* list = dynamic_cast<dev::TableView*>(topDialog()->findByName("list"));
    ASSERT_NE(list, nullptr);
    // Choosing takes two taps, one on the list's row and one on its OK. After that the row shows
    // the new name, but the plug-in changes only with the screen's own OK.
    s.tap(*list->renderedRow(1));
    s.tap(*topDialog()->findByName("button:" + language::get(71)));
    EXPECT_EQ(shown(row), "Simulator");
    ok();
    s.h.advance(5);
    EXPECT_EQ(eft::currentPluginName(), "eftplugins.simulator");
    // The switch itself is done after 5 ms. The longer wait covers the rebuild of the tables, so
    // the plug-in button leads to the new plug-in's screen.
    s.h.advance(200);

    tapRow(mainRow(language::get(444)));
    ASSERT_TRUE(screenOnTop()) << "the simulator's own screen";
    EXPECT_NE(s.h.findText("Simulator"), nullptr) << "titled with the plug-in's name";
    // A yes/no setting is shown with the language texts 33 and 34. The starting value is read from
    // Globals, so the test does not depend on its default.
    EXPECT_EQ(shown(1), language::get(Globals.tapOnPhoneGratuity ? 33 : 34));
    s.snapshot("settings-plugin-" + where());
    const bool before = Globals.tapOnPhoneGratuity;
    // A tap on a yes/no row flips it without opening a dialog, and OK then writes the opposite of
    // the value noted before.
    tapRow(1);
    ok();
    EXPECT_EQ(Globals.tapOnPhoneGratuity, !before);
}

TEST_P(ConfigMenus, AMainScreenLeftOpenOpensTheRebuiltTablesWithTheSavedValues)
{
    openMain();
    tapRow(mainRow(language::get(98)));
    // Taken before the edit, to show later that the variable refers to a new table and not to the
    // same one with changed values.
    const ConfigScreenRef first = configMenus::screenConfig;
    tapRow(1);
    replaceOnPad("15");
    ok();
    s.h.advance(200);
    EXPECT_NE(configMenus::screenConfig, first) << "rebuilt 100 ms after OK";
    EXPECT_EQ(configMenus::screenConfig->fields[0].fieldValue, lib::Value(15));
    // The main screen was not closed in between, so its button has to lead to the table that is
    // current at the press and not to the one that existed when the screen opened.
    tapRow(mainRow(language::get(98)));
    EXPECT_EQ(shown(1), "15");
}

// Runs the tests once for every entry of kAllCases, and caseName names the run. Tests that depend
// on the orientation ask landscape() for it.
INSTANTIATE_TEST_SUITE_P(Looks, ConfigMenus, ::testing::ValuesIn(kAllCases), caseName);

} // namespace
