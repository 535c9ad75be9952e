#pragma once
// `dlgs`: the modal dialogs. What stands here is the dialog register and the alert's
// model (entered in the register, answered by a button release); drawing them on screen
// comes with the display.
#include "modules/dialogtypes.h"
#include "modules/libvalue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dlgs {

// A dialog on screen. Alerts carry the ID "Alert Dialog", the number pad "Number Pad
// Dialog", text entry "Enter Text Dialog".
struct DialogGroup {
    std::string ID;
    std::function<void()> redraw;
    // What an alert shows and whom it answers.
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    returnDetails details;
};
using DialogRef = std::shared_ptr<DialogGroup>;

inline constexpr const char* kAlertDialogId = "Alert Dialog";
inline constexpr const char* kMessageDialogId = "Message Dialog";

// Module creation; reads the look and sizes from Globals.
void load();

// The register: a group is appended once and counted in Globals.nDialogsOnScreen; removing
// takes it out and lowers the count, never below 0.
void addDialog(const DialogRef& dialog);
void removeDialog(const DialogRef& dialog);

// Dialog geometry for the current screen.
void calcSizes();

// A modal alert with one button per label. Releasing button `index` (from 1) removes it
// and calls functionToCall with {action = "clicked", index = index}.
DialogRef Alert(const returnDetails& details, const std::string& title, const std::string& message,
                const std::vector<std::string>& buttons);
// The release of an alert's button; false when the alert is no longer on screen or the
// button does not exist.
bool releaseAlertButton(const DialogRef& alert, int index);
// The newest alert on screen, if any.
DialogRef topAlert();

// One message without buttons (a progress message), registered among the dialogs on
// screen until UnShowMessage; a message already showing is taken down first.
void ShowMessage(const std::string& title, const std::string& message, bool centred);
void UnShowMessage();
// The message dialog on screen, if any.
DialogRef messageDialog();

// A modal settings screen built from a list of field descriptors.
void ConfigScreen(const lib::Value& fields);

} // namespace dlgs
