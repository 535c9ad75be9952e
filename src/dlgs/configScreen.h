#pragma once
// The settings screens' engine: every settings screen is one modal dialog built from a
// table, a title and an ordered list of row descriptors. A row shows one value in a box;
// touching the box opens the editor of the row's type, flips a flag or runs a button's
// action. Edits stay in the table until OK, which writes the edited rows into their
// settings, recomputes the layout values derived from settings, saves the settings file
// and schedules the follow-ups (the card plug-in, the keyboard and menu bar, and the
// tables themselves built again). A button row may open another screen on top.
#include "core/lib/libvalue.h"
#include "dlgs/dialogs.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a row edits and how.
enum class tConfigFieldType {
    String,      // text entry
    Number,      // number pad
    Bool,        // flipped by a touch
    List,        // list chooser; the value is the chosen option's number or numeric ID
    OptionList,  // list chooser over options with texts as IDs; the value is the ID
    Button,      // runs fieldFunction
};

// The row type a descriptor names: "string", "number", "bool", "list", "optionlist" or
// "button"; none for any other text.
std::optional<tConfigFieldType> configFieldTypeFromText(std::string_view text);

// One row of a settings screen.
struct tConfigField {
    std::string fieldHeaderText;  // caption above the box, and the title of the row's editor
    tConfigFieldType fieldType = tConfigFieldType::String;
    // The value under edit; a button row holds its label.
    lib::Value fieldValue;
    // The field name of the setting that OK writes (as in the settings table); empty for
    // button rows.
    std::string fieldDestination;
    bool allowNil = false;
    lib::Value minValue;   // number rows: the smallest number accepted; nil for none
    lib::Value maxLength;  // number rows: the most digits typed; nil for the pad's own limit
    bool isPassword = false;
    std::string keyboardName = "letters_small";  // text rows: "numbers", "colActivate"
    // List rows: texts from 1 (or from 0), or {ID, text} records; option lists: records
    // whose IDs are texts.
    lib::Value fieldListOptions;
    std::function<void()> fieldFunction;  // button rows; a button without one is not shown
    bool affectsKeyboard = false;
    bool affectsToolbars = false;
    bool affectsFloorplan = false;
    bool affectsTillIP = false;
    // An editor's answer has been stored in the row since the row last reached its
    // setting. OK writes only such rows, so a screen built before the settings changed
    // under it (an import) never puts its old values back.
    bool edited = false;
};

struct tConfigScreen {
    std::string title;
    std::vector<tConfigField> fields;  // row n is fields[n - 1]

    // A screen given as descriptors, as a card plug-in hands its settings over: a table
    // with `title` and the rows at 1..n, each a record of the fields above with
    // `fieldType` as its text and `fieldFunction` a function. Rows of an unknown type are
    // left out and said so in the trace.
    static std::shared_ptr<tConfigScreen> fromValue(const lib::Value& descriptors);
};
using ConfigScreenRef = std::shared_ptr<tConfigScreen>;

namespace dlgs {

inline constexpr const char* kConfigDialogId = "Config Dialog";

// Shows the screen over whatever is on screen. The screen edits the table itself, so a
// table opened again before it is rebuilt shows the edits it holds; rows not yet edited
// show their settings' present values.
void ConfigScreen(const ConfigScreenRef& screen);

// The present value of the setting with that field name in the form a row holds it; nil
// for a name the settings table does not have or a setting without a value.
lib::Value settingValueNamed(std::string_view fieldName);

} // namespace dlgs
