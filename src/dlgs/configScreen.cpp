/*
 * Shows a settings table as a scrolling dialog, lets its rows be edited and carries the edits into
 * Globals on OK. Opening a screen refreshes the untouched rows, counts the screen, registers its
 * group and draws it; a tap then runs through the row's touch handler to an editor, whose answer
 * is checked and stored in the shared table. OK writes the edited rows, derives the layout, saves,
 * closes the group and only then schedules the follow-ups. Touch handlers and editor callbacks
 * hold the open screen weakly, while the editors hold the table strongly, so a late answer still
 * has a row to land in.
 */
#include "dlgs/configScreen.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/salechanges.h"
#include "core/settings/appstate.h"
#include "core/settings/globalsettings.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "device/utf8.h"
#include "device/widgets.h"
#include "dlgs/frame.h"
#include "eft/localEFT.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

// The match is exact and case-sensitive. A missing fieldType reaches this as an empty text and
// gives none, which makes fromValue skip the row.
std::optional<tConfigFieldType> configFieldTypeFromText(std::string_view text)
{
    if (text == "string")
        return tConfigFieldType::String;
    if (text == "number")
        return tConfigFieldType::Number;
    if (text == "bool")
        return tConfigFieldType::Bool;
    if (text == "list")
        return tConfigFieldType::List;
    if (text == "optionlist")
        return tConfigFieldType::OptionList;
    if (text == "button")
        return tConfigFieldType::Button;
    return std::nullopt;
}

namespace {

// Nil, flags, tables and functions give an empty text, so a key absent from a descriptor simply
// becomes an empty field.
std::string textOf(const lib::Value& v)
{
    if (v.isString())
        return v.asString();
    if (v.isNumber())
        return lib::numberText(v.asNumber());
    return "";
}

} // namespace

// Reads the rows in order from key 1; absent keys leave a text empty, a flag false and a value
// nil. A skipped row closes up: if row 2 of 3 has an unknown type, row 3 becomes fields[1] and is
// drawn as row 2.
std::shared_ptr<tConfigScreen> tConfigScreen::fromValue(const lib::Value& descriptors)
{
    lib::ScopedTrace trace("fromValue", dlgs::frame::kTag);
    auto screen = std::make_shared<tConfigScreen>();
    screen->title = textOf(descriptors.get("title"));
    const std::size_t count = descriptors.length();
    for (std::size_t i = 1; i <= count; ++i) {
        const lib::Value r = descriptors.get(static_cast<double>(i));
        const auto type = configFieldTypeFromText(textOf(r.get("fieldType")));
        if (!r.isTable() || !type) {
            lib::print("settings row", i, "of", screen->title, "has no known type; left out");
            continue;
        }
        tConfigField f;
        f.fieldHeaderText = textOf(r.get("fieldHeaderText"));
        f.fieldType = *type;
        f.fieldValue = r.get("fieldValue");
        f.fieldDestination = textOf(r.get("fieldDestination"));
        f.allowNil = r.get("allowNil").truthy();
        f.minValue = r.get("minValue");
        f.maxLength = r.get("maxLength");
        f.isPassword = r.get("isPassword").truthy();
        // Replaced only by a text, so a descriptor without this key keeps the default keyboard of
        // tConfigField.
        if (r.get("keyboardName").isString())
            f.keyboardName = r.get("keyboardName").asString();
        f.fieldListOptions = r.get("fieldListOptions");
        // The function value is captured by copy and lives as long as the row. Anything else
        // leaves fieldFunction empty, and isShown then hides a button row.
        if (const lib::Value fn = r.get("fieldFunction"); fn.isFunction())
            f.fieldFunction = [fn] { fn.call(); };
        f.affectsKeyboard = r.get("affectsKeyboard").truthy();
        f.affectsToolbars = r.get("affectsToolbars").truthy();
        f.affectsFloorplan = r.get("affectsFloorplan").truthy();
        f.affectsTillIP = r.get("affectsTillIP").truthy();
        screen->fields.push_back(std::move(f));
    }
    return screen;
}

namespace dlgs {

using namespace frame;

namespace {

// One settings screen on screen: its table and what was drawn of it.
struct OpenScreen {
    // A strong reference: the table survives here even when the module's tables are dropped and
    // rebuilt while the screen is open.
    ConfigScreenRef table;
    // Weak because the group's onDismiss holds this object strongly; a strong reference back would
    // keep both alive for good.
    std::weak_ptr<DialogGroup> group;
    std::shared_ptr<dev::ScrollView> view;
    std::vector<std::shared_ptr<dev::Text>> values;  // by row; none for a row not shown
    // The touch that began on a row's box, while it may still become a tap.
    std::optional<int> touchId;
    // Means something only while touchId is set.
    std::size_t touchRow = 0;
    bool closed = false;
};
using OpenRef = std::shared_ptr<OpenScreen>;

// The index is built on the first call and keeps views of the names and pointers to the rows, so
// the settings table must stay in place afterwards. Of two rows with the same name the first one
// wins.
const tSettingRow* settingNamed(std::string_view fieldName)
{
    static const auto index = [] {
        std::unordered_map<std::string_view, const tSettingRow*> map;
        for (const auto& row : settingsTable())
            map.emplace(row.fieldName, &row);
        return map;
    }();
    auto it = index.find(fieldName);
    return it == index.end() ? nullptr : it->second;
}

// A setting that holds none of the three kinds comes back as nil, the counterpart of
// asSettingValue turning nil into monostate.
lib::Value valueOfSetting(const tSettingRow& row)
{
    const SettingValue v = Globals.settingValue(row);
    if (const auto* n = std::get_if<double>(&v))
        return *n;
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    return {};
}

// The row's value in the form its setting holds; none for a value no setting holds.
std::optional<SettingValue> asSettingValue(const lib::Value& v)
{
    // Nil is a real answer here, a setting without a value, and differs from the nullopt at the
    // end, which makes writeEditedRows skip the row.
    if (v.isNil())
        return SettingValue(std::monostate());
    if (v.isNumber())
        return SettingValue(v.asNumber());
    if (v.isString())
        return SettingValue(v.asString());
    if (v.isBool())
        return SettingValue(v.asBool());
    return std::nullopt;
}

// Anything stored at key 0 makes the list 0-based. This decides both where listText starts and
// which answer updateConfigField takes for a cancel.
bool zeroBased(const lib::Value& options)
{
    return !options.get(0).isNil();
}

// Records are matched by their ID and plain texts by their position: with the texts A, B, C from
// key 1, the value 2 shows B. A value without a number, or one that matches nothing, shows an
// empty box.
std::string listText(const tConfigField& f)
{
    const std::optional<double> wanted = numberOf(f.fieldValue);
    if (!wanted)
        return "";
    const lib::Value& options = f.fieldListOptions;
    const std::size_t last = options.length();
    for (std::size_t i = zeroBased(options) ? 0 : 1; i <= last; ++i) {
        const lib::Value entry = options.get(static_cast<double>(i));
        if (entry.isTable()) {
            if (numberOf(entry.get("ID")) == wanted)
                return textOf(entry.get("text"));
        } else if (static_cast<double>(i) == *wanted) {
            return textOf(entry);
        }
    }
    return "";
}

// Both sides are compared as texts, so an ID held as a number still matches a value held as the
// same number in text form.
std::string optionListText(const tConfigField& f)
{
    // Without this check nil would become an empty text and match the first option that has no ID.
    if (f.fieldValue.isNil())
        return "";
    const std::string wanted = textOf(f.fieldValue);
    const std::size_t last = f.fieldListOptions.length();
    for (std::size_t i = 1; i <= last; ++i) {
        const lib::Value entry = f.fieldListOptions.get(static_cast<double>(i));
        if (textOf(entry.get("ID")) == wanted)
            return textOf(entry.get("text"));
    }
    return "";
}

// A button's box shows its label, and text and number rows show their value. A password shows one
// star per character rather than per byte, so a three-character text of five bytes gives three
// stars.
std::string displayText(const tConfigField& f)
{
    switch (f.fieldType) {
    case tConfigFieldType::Bool:
        return language::get(f.fieldValue.truthy() ? 33 : 34);
    case tConfigFieldType::List:
        return listText(f);
    case tConfigFieldType::OptionList:
        return optionListText(f);
    case tConfigFieldType::Button:
        return textOf(f.fieldValue);
    case tConfigFieldType::String:
    case tConfigFieldType::Number:
        break;
    }
    const std::string text = textOf(f.fieldValue);
    if (f.isPassword)
        return std::string(dev::utf8::length(text), '*');
    return text;
}

bool isShown(const tConfigField& f)
{
    return f.fieldType != tConfigFieldType::Button || static_cast<bool>(f.fieldFunction);
}

// Another dialog (an editor, an alert) lies over the settings screens.
bool coveredByAnotherDialog()
{
    // Both counters include the settings screens, so stacking them does not count as covering: two
    // settings screens compare 2 with 2, and a number pad on top makes it 3 against 2.
    return Globals.nDialogsOnScreen > Globals.nShowingConfigScreen;
}

// A hidden row has a null entry and an undrawn screen has no entries at all; both are passed over.
void showValue(OpenScreen& open, std::size_t row)
{
    if (row < open.values.size() && open.values[row])
        open.values[row]->setText(displayText(open.table->fields[row]));
}

// Stores an editor's answer in the row; nothing reaches Globals before OK.
void updateConfigField(const lib::Value& answer, const ConfigScreenRef& table, std::size_t row,
                       const std::weak_ptr<OpenScreen>& open)
{
    lib::ScopedTrace trace("updateConfigField", kTag);
    if (!table || row >= table->fields.size())
        return;
    tConfigField& f = table->fields[row];
    // Empty means that the row stays as it is, while a stored nil means that the row is cleared.
    // The two must stay distinct.
    std::optional<lib::Value> stored;
    switch (f.fieldType) {
    case tConfigFieldType::String:
        // A text row cannot be emptied from the screen; a cancelled entry answers nil.
        if (answer.isString() && !answer.asString().empty())
            stored = answer;
        break;
    case tConfigFieldType::Number:
        // Nil clears the row only where allowNil is set. The number -1 is the pad's default answer
        // on abort, so it changes nothing.
        if (answer.isNil()) {
            if (f.allowNil)
                stored = lib::Value();
        } else if (answer.isNumber() && answer.asNumber() != -1) {
            // A number under the minimum is raised to it rather than refused: with a minimum of 5,
            // an answer of 3 stores 5.
            double n = answer.asNumber();
            if (auto min = numberOf(f.minValue); min && n < *min)
                n = *min;
            stored = n;
        }
        break;
    case tConfigFieldType::Bool:
        stored = lib::Value(answer.truthy());
        break;
    case tConfigFieldType::List: {
        // A list from 1 answers 0 on Cancel, but in a list from 0 that is the first option, so
        // there only nil counts as cancelled.
        const bool cancelled = zeroBased(f.fieldListOptions) ? answer.isNil()
                                                             : (answer.isNil() || numberOf(answer) == 0.0);
        if (!cancelled && numberOf(answer))
            stored = *numberOf(answer);
        break;
    }
    case tConfigFieldType::OptionList: {
        // The answer is taken as a position from 1 and exchanged for that option's ID, which is
        // what the setting holds. An answer without a positive number clears the row if allowNil
        // is set and otherwise leaves it alone.
        const std::optional<double> position = numberOf(answer);
        if (position && *position > 0) {
            const lib::Value id = f.fieldListOptions.get(*position).get("ID");
            if (!id.isNil())
                stored = id;
        } else if (f.allowNil) {
            stored = lib::Value();
        }
        break;
    }
    case tConfigFieldType::Button:
        break;
    }
    if (!stored)
        return;
    // The row counts as edited even when the new value equals the old one; writeEditedRows does
    // the comparing later.
    f.fieldValue = *stored;
    f.edited = true;
    if (auto o = open.lock(); o && !o->closed)
        showValue(*o, row);
}

// Opens the editor that suits the row's type, starting from the value in the table, not the one in
// Globals. The local table reference keeps the row alive throughout, even if a button's action
// rebuilds the tables.
void openEditor(const OpenRef& open, std::size_t row)
{
    lib::ScopedTrace trace("openEditor", kTag, lib::Value(static_cast<double>(row + 1)));
    ConfigScreenRef table = open->table;
    const tConfigField& f = table->fields[row];
    ::returnDetails rd;
    // The table is captured strongly and the screen weakly: if the screen has gone when the answer
    // comes, the edit is still stored and only the drawing is skipped.
    rd.functionToCall = [table, row, weak = std::weak_ptr<OpenScreen>(open)](
                            const lib::Value& answer, const lib::Value&, const lib::Value&, const lib::Value&) {
        updateConfigField(answer, table, row, weak);
    };
    rd.Arg1 = static_cast<double>(row + 1);
    switch (f.fieldType) {
    case tConfigFieldType::String: {
        tGetTextParams p;
        p.returnDetails = rd;
        p.titleString = f.fieldHeaderText;
        p.initialValue = textOf(f.fieldValue);
        p.isPassword = f.isPassword;
        p.keyboardType = f.keyboardName;
        GetText(p);
        break;
    }
    case tConfigFieldType::Number: {
        tGetNumberParams p;
        p.returnDetails = rd;
        p.titleString = f.fieldHeaderText;
        p.intialValue = f.fieldValue;
        p.isPassword = f.isPassword;
        p.allowedNil = f.allowNil;
        p.maxLength = f.maxLength;
        p.minValue = f.minValue;
        GetNumber(p);
        break;
    }
    case tConfigFieldType::Bool:
        // No dialog is needed, but the flipped flag takes the same path as an editor's answer, so
        // it is marked as edited and redrawn too.
        updateConfigField(lib::Value(!f.fieldValue.truthy()), table, row, open);
        break;
    case tConfigFieldType::List:
    case tConfigFieldType::OptionList:
        GetListOption(rd, f.fieldHeaderText, f.fieldListOptions);
        break;
    case tConfigFieldType::Button:
        // Kept apart from the row: the action may rebuild the tables.
        if (auto action = f.fieldFunction)
            action();
        break;
    }
}

// Tells a tap from a scroll. A touch that begins on a box is a tap until it moves more than
// nMaxPixelDrag along either axis; with a limit of 10, a move of 10 still opens the editor and one
// of 11 scrolls. While another dialog lies on top, the touch is reported as not handled.
bool rowTouch(const std::weak_ptr<OpenScreen>& weak, std::size_t row, const dev::TouchEvent& event)
{
    if (coveredByAnotherDialog())
        return false;
    auto open = weak.lock();
    if (!open || open->closed || !event.target)
        return true;
    auto& screen = dev::screen();
    switch (event.phase) {
    case dev::TouchPhase::Began:
        screen.setFocus(event.target, event.id);
        open->touchId = event.id;
        open->touchRow = row;
        break;
    case dev::TouchPhase::Moved: {
        // Movements of a second finger, or of a touch already handed to the scroll view, are
        // ignored.
        if (open->touchId != event.id)
            break;
        const double drag = Globals.nMaxPixelDrag;
        if (std::abs(event.pos.x - event.start.x) > drag || std::abs(event.pos.y - event.start.y) > drag) {
            // The order matters: the touch stops being a tap and gives up its focus before the
            // scroll view takes over the same finger.
            open->touchId.reset();
            screen.releaseFocus(event.id);
            if (open->view)
                open->view->takeFocus(event);
        }
        break;
    }
    case dev::TouchPhase::Ended: {
        screen.releaseFocus(event.id);
        // Worked out before touchId is cleared, and the editor is opened after it, so no
        // half-finished touch remains behind the editor.
        const bool tapped = open->touchId == event.id && open->touchRow == row;
        open->touchId.reset();
        if (tapped)
            openEditor(open, row);
        break;
    }
    case dev::TouchPhase::Cancelled:
        screen.releaseFocus(event.id);
        open->touchId.reset();
        break;
    }
    return true;
}

// Declared ahead because drawScreen binds it to the OK button, while its definition needs the
// saving code further down.
void okButtonTouch(const std::weak_ptr<OpenScreen>& weak, dev::TouchPhase phase);

// Builds the whole dialog anew from the table, both at opening and whenever the group is asked to
// redraw. Edits survive because they live in the table, and the old view and value texts are
// dropped first so that nothing refers to removed objects.
void drawScreen(const OpenRef& open)
{
    lib::ScopedTrace trace("ConfigScreen redraw", kTag);
    auto dialog = open->group.lock();
    if (!dialog || open->closed)
        return;
    if (dev::hasPlatform())
        dev::screen().transitions().cancelAll();
    if (open->view)
        open->view->removeSelf();
    open->view.reset();
    open->values.clear();
    beginRedraw(*dialog, false);

    const double dw = *Globals.dialogWidth, dh = *Globals.dialogHeight;
    const double optionH = Globals.configOptionHeight;
    dialog->background = doDialogBackground(dialog.get());
    auto contents = makeContents(*dialog);
    const TitleInfo title = doDialogTitle(*contents, open->table->title);

    const double viewW = dw - 5;
    // Leaves room for the title, two option heights and a margin: a dialog 400 high with a title
    // of 40 and options of 30 gives 290. The lower bound of 1 keeps the view from getting a zero
    // or negative height.
    const double viewH = std::max(1.0, dh - (title.height + 2 * optionH + 10));
    dev::ScrollViewOptions options;
    options.width = viewW;
    options.height = viewH;
    options.scrollHorizontal = false;
    options.background = isModernLook()
        ? toColor(Globals.colours.newstyleDialogBg)
        : dev::Color { Globals.dialogBackgroundRed, Globals.dialogBackgroundGreen, Globals.dialogBackgroundBlue, 1 };
    auto view = dev::ScrollView::create(options);
    view->setAnchor(0, 0);
    // The contents are placed from the centre, so half the width and height lead to the top left
    // corner; inside the view, rows are placed from its own top left.
    view->setPosition(-viewW / 2, -8 - viewH / 2);
    view->setName("rows");
    contents->insert(view);
    open->view = view;

    // The distance from one row to the next. With an option height of 30 it is 52: the third row's
    // caption lies at 104, its box runs from 122 to 152, and the next caption starts at 156.
    const double pitch = 22 + optionH;
    const double boxW = viewW - 45;
    const std::weak_ptr<OpenScreen> weak = open;
    const auto& fields = open->table->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const tConfigField& f = fields[i];
        if (!isShown(f)) {
            // The null entry keeps values in step with fields, since showValue uses one index for
            // both. The hidden row's slot on screen stays blank.
            open->values.push_back(nullptr);
            continue;
        }
        const double top = static_cast<double>(i) * pitch;
        const std::string number = std::to_string(i + 1);
        auto caption = dev::Text::create(f.fieldHeaderText, dev::Font { Globals.szKeyboardFont, 11, false });
        caption->setColor({ 1, 1, 1, 1 });
        caption->setAnchor(0, 0);
        caption->setPosition(22.5, top);
        caption->setName("caption:" + number);
        view->content().insert(caption);

        auto box = dev::RoundedRect::create(boxW, optionH, 5);
        box->setAnchor(0, 0);
        box->setPosition(22.5, top + 18);
        box->setFill(dev::Color { 1, 1, 1, 1 });
        box->setName("row:" + number);
        // The listener belongs to a box inside the view that OpenScreen owns, so a strong capture
        // would form a cycle.
        box->addTouchListener([weak, i](const dev::TouchEvent& e) { return rowTouch(weak, i, e); });
        view->content().insert(box);

        auto value = dev::Text::create(displayText(f), titleFont());
        value->setColor({ 0, 0, 0, 1 });
        value->setAnchor(0, 0.5);
        value->setPosition(22.5 + 6, top + 18 + optionH / 2);
        value->setName("value:" + number);
        view->content().insert(value);
        open->values.push_back(value);
    }

    buttonParams ok;
    ok.dialog = dialog.get();
    ok.buttonType = "OK";
    ok.buttonWidth = std::string("full");
    ok.handler = [weak](dev::TouchPhase phase) { okButtonTouch(weak, phase); };
    auto button = doDialogButton(ok);
    // Counts hidden rows too, since they keep their slots, and adds the button's height as extra
    // room below the last row.
    view->setScrollSize(viewW, static_cast<double>(fields.size()) * pitch + button->height());
}

// Keys across and the bar heights, as the new settings give them.
void deriveLayoutValues()
{
    // Must run after the edited rows are written and before the file is saved, so that these
    // values match the new settings.
    lib::ScopedTrace trace("deriveLayoutValues", kTag);
    Globals.newStyleButtons = Globals.bEnableModernUI;
    calcSizes();
    const dev::Rect visible = screenRect();
    // A square screen counts as portrait.
    buttonsAcross = visible.width > visible.height ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait;
    // An exact fit is enough: 10 keys of 80 fit a width of 800.
    Globals.bKeyboardFitsOnScreen = buttonsAcross * Globals.nButtonWidth <= visible.width;
    Globals.topBarHeight = Globals.nInfoAreaFontSize * 1.8;
    Globals.totalBarHeight = Globals.nSaleFontSize * 1.8;
    Globals.nMaxPixelDrag = Globals.CalcDragHeight();
}

// Writes the screen's edited rows into their settings, raising the redraw flags of those
// that change.
void writeEditedRows(tConfigScreen& table)
{
    // A row that cannot be written is passed over and the others still go through, so one bad
    // destination does not block the rest.
    lib::ScopedTrace trace("writeEditedRows", kTag);
    for (tConfigField& f : table.fields) {
        if (f.fieldDestination.empty() || !f.edited)
            continue;
        const tSettingRow* row = settingNamed(f.fieldDestination);
        if (!row) {
            lib::print("WARNING: no setting named", f.fieldDestination);
            continue;
        }
        lib::Value v = f.fieldValue;
        if (f.fieldType == tConfigFieldType::Number) {
            const std::optional<double> n = numberOf(v);
            v = n ? lib::Value(*n) : lib::Value();
        }
        // A setting is emptied only by a row that allows nil.
        if (v.isNil() && !f.allowNil)
            continue;
        const std::optional<SettingValue> value = asSettingValue(v);
        if (!value)
            continue;
        // Compared before the write, because afterwards the two values would be equal and no
        // redraw would be asked for.
        if (Globals.settingValue(*row) != *value) {
            if (f.affectsKeyboard)
                Globals.bKeyboardNeedsRedrawing = true;
            if (f.affectsToolbars)
                Globals.bSideBarsNeedRedrawing = true;
            if (f.affectsFloorplan)
                Globals.rebuildFloorplan = true;
            if (f.affectsTillIP)
                Globals.bIPWasLookedUpByUs = false;
        }
        if (Globals.setSettingValue(*row, *value)) {
            lib::print("Setting", row->fieldName, "to", settingValueForLog(*row, *value));
            // Cleared only once the setting has taken the value. A refused one stays edited, so
            // reopening this same table shows it again and the next OK tries it again.
            f.edited = false;
        } else {
            lib::print("WARNING: the value of", f.fieldHeaderText, "does not fit setting", row->fieldName);
        }
    }
}

void ConfigScreen_okButtonTouch(const OpenRef& open)
{
    lib::ScopedTrace trace("ConfigScreen_okButtonTouch", kTag);
    writeEditedRows(*open->table);
    // Automatic new checks are paid as checks.
    if (Globals.autoNewCheckEnabled && !Globals.allowCheckPayments)
        Globals.allowCheckPayments = true;
    deriveLayoutValues();
    // The result is kept and reported only after the dialog has closed, so a failed save does not
    // hold the screen open.
    const dev::Status saved = Globals.WriteGlobalSettingsToDisk();

    // Set before the group closes, so a touch or answer arriving meanwhile finds the screen
    // closed.
    open->closed = true;
    if (auto dialog = open->group.lock())
        closeGroup(dialog);
    // Read before the failure alert is shown, as that alert is itself a dialog and would hold back
    // the rebuilds below. With another settings screen still open, the rebuilds are not scheduled
    // and their flags stay raised for a later OK.
    const bool noDialogLeft = Globals.nDialogsOnScreen == 0;
    if (noDialogLeft)
        salechanges::announce(tSaleChangeKind::Info);
    const bool rebuildKeyboard = Globals.bKeyboardNeedsRedrawing && noDialogLeft;
    const bool rebuildSidebars = Globals.bSideBarsNeedRedrawing && noDialogLeft;
    if (!saved) {
        // The settings hold until the terminal restarts; the user must know they were not kept.
        lib::showAlert({ .title = language::get(65), .msg = language::get(500) + "\n" + saved.error(),
                         .buttons = std::nullopt, .handler = {} });
    }

    auto& loop = dev::loop();
    // The rising delays put the plug-in first, the keyboard and side bars next and the settings
    // tables last. The callbacks capture nothing from the closed screen; the plug-in name is read
    // from Globals when the timer fires.
    loop.setTimeout(5, [] { eft::loadPlugin(Globals.eftPluginToUse); });
    if (rebuildKeyboard) {
        loop.setTimeout(50, [] {
            up::setOrientationStuff();
            up::RebuildKeyboard();
            up::refresh();
        });
    }
    if (rebuildSidebars)
        loop.setTimeout(50, [] { up::ResetSidebars(); });
    loop.setTimeout(100, [] { up::ResetConfigMenus(); });
}

void okButtonTouch(const std::weak_ptr<OpenScreen>& weak, dev::TouchPhase phase)
{
    lib::ScopedTrace trace("okButtonTouch", kTag);
    up::nativeUIHide();
    auto open = weak.lock();
    if (!open || open->closed)
        return;
    auto dialog = open->group.lock();
    // Looked up by name at every touch because a redraw makes a new button, so a pointer kept from
    // an earlier touch could be stale.
    auto* button = dialog ? dialog->findByName("button:" + language::get(71)) : nullptr;
    if (phase == dev::TouchPhase::Began) {
        if (button)
            button->setAlpha(0.5);
        return;
    }
    if (button)
        button->setAlpha(1);
    // The button gets its full opacity back in every phase after Began, but only a release with no
    // other dialog on top goes on to save.
    if (phase != dev::TouchPhase::Ended || coveredByAnotherDialog())
        return;
    ConfigScreen_okButtonTouch(open);
}

} // namespace

// Prepares the table, then opens and draws the dialog. Null does nothing.
void ConfigScreen(const ConfigScreenRef& screen)
{
    lib::ScopedTrace trace("ConfigScreen", kTag);
    if (!screen)
        return;
    // A row nobody has touched shows what the setting holds now, not what it held when
    // the table was built.
    for (tConfigField& f : screen->fields) {
        // Edited rows keep their pending value, and rows without a destination, such as buttons,
        // have no setting to read.
        if (f.edited || f.fieldDestination.empty())
            continue;
        if (const tSettingRow* row = settingNamed(f.fieldDestination))
            f.fieldValue = valueOfSetting(*row);
    }
    lib::print("settings screen", screen->title, screen->fields.size(), "rows");
    calcSizes();
    // Raised before the group is opened, so that the new screen is not taken for a foreign dialog
    // covering the others.
    ++Globals.nShowingConfigScreen;
    DialogRef dialog = openGroup(kConfigDialogId);
    auto open = std::make_shared<OpenScreen>();
    open->table = screen;
    open->group = dialog;
    std::weak_ptr<OpenScreen> weak = open;
    dialog->redraw = [weak] {
        if (auto o = weak.lock())
            drawScreen(o);
    };
    // The screen's state lives as long as its group; whatever takes it off the screen
    // counts it off.
    dialog->onDismiss = [keep = open] {
        // Also covers removal without OK: later touches are then ignored and late answers no
        // longer draw. The count is kept from going below zero.
        keep->closed = true;
        keep->touchId.reset();
        Globals.nShowingConfigScreen = std::max(0, Globals.nShowingConfigScreen - 1);
    };
    drawScreen(open);
}

lib::Value settingValueNamed(std::string_view fieldName)
{
    const tSettingRow* row = settingNamed(fieldName);
    return row ? valueOfSetting(*row) : lib::Value();
}

// Builds a fresh table on each call, so edits left by an earlier opening are not carried over, and
// rows naming a known setting start from its present value.
void ConfigScreen(const lib::Value& fields)
{
    ConfigScreen(tConfigScreen::fromValue(fields));
}

} // namespace dlgs
