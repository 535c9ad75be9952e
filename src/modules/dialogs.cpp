/*
 * Keeps the register of dialogs on screen in Globals and runs alerts and the progress message on
 * top of it. Alert and ShowMessage build a group and enter it through addDialog;
 * releaseAlertButton and UnShowMessage take it out through removeDialog. The list order is the
 * order of opening, which topAlert relies on to find the newest alert.
 */
#include "modules/dialogs.h"

#include "modules/globaldata.h"
#include "modules/lib.h"

#include <algorithm>
#include <cmath>

namespace dlgs {

namespace {

constexpr const char* kTag = "DIALOGS";

bool anyAlertShowing()
{
    return std::any_of(Globals.currentDialogs.begin(), Globals.currentDialogs.end(),
                       [](const auto& d) { return d && d->ID == kAlertDialogId; });
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    calcSizes();
}

void addDialog(const DialogRef& dialog)
{
    if (!dialog)
        return;
    auto& list = Globals.currentDialogs;
    // Entries are compared by pointer: the same group is counted once, but two alerts with equal
    // text are two entries.
    if (std::find(list.begin(), list.end(), dialog) != list.end())
        return;
    list.push_back(dialog);
    ++Globals.nDialogsOnScreen;
}

void removeDialog(const DialogRef& dialog)
{
    auto& list = Globals.currentDialogs;
    auto it = std::find(list.begin(), list.end(), dialog);
    // An unknown group returns here, before the count is touched, so a repeated removal does not
    // lower it twice.
    if (it == list.end())
        return;
    list.erase(it);
    Globals.nDialogsOnScreen = std::max(0, Globals.nDialogsOnScreen - 1);
}

void calcSizes()
{
    // Sizes are rounded down to whole units: a 1001 by 801 screen gives a dialog of 850 by 560
    // with its position at 500, 400, the middle of the screen.
    Globals.dialogWidth = std::floor(0.85 * Globals.currentScreenWidth);
    Globals.dialogHeight = std::floor(0.7 * Globals.currentScreenHeight);
    Globals.dialogX = std::floor(Globals.currentScreenWidth / 2);
    Globals.dialogY = std::floor(Globals.currentScreenHeight / 2);
}

DialogRef Alert(const returnDetails& details, const std::string& title, const std::string& message,
                const std::vector<std::string>& buttons)
{
    lib::enterFunction("Alert", kTag);
    auto alert = std::make_shared<DialogGroup>();
    alert->ID = kAlertDialogId;
    alert->title = title;
    alert->message = message;
    alert->buttons = buttons;
    alert->details = details;
    addDialog(alert);
    Globals.bShowingAlert = true;
    lib::exitFunction("Alert", kTag);
    return alert;
}

bool releaseAlertButton(const DialogRef& alert, int index)
{
    // Buttons count from 1: with two labels, 1 and 2 are accepted while 0 and 3 return false.
    if (!alert || index < 1 || index > static_cast<int>(alert->buttons.size()))
        return false;
    auto& list = Globals.currentDialogs;
    // A second release of the same alert stops here, so its handler runs at most once for each
    // time it is shown.
    if (std::find(list.begin(), list.end(), alert) == list.end())
        return false;
    // The alert is gone before its handler runs, so the handler may show the next one.
    removeDialog(alert);
    // Worked out afresh because alerts can stack: closing one of two leaves the flag true. It is
    // set before the handler runs, so an alert opened there can raise it again.
    Globals.bShowingAlert = anyAlertShowing();
    if (alert->details.functionToCall) {
        // The handler gets the button's number, not its label, along with the three arguments
        // stored in details.
        lib::Value event = lib::Value::record({ { "action", "clicked" }, { "index", index } });
        alert->details.functionToCall(event, alert->details.Arg1, alert->details.Arg2, alert->details.Arg3);
    }
    return true;
}

DialogRef topAlert()
{
    const auto& list = Globals.currentDialogs;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it && (*it)->ID == kAlertDialogId)
            return *it;
    }
    return nullptr;
}

namespace {
// The one message showing, or null. Take it down with UnShowMessage: removeDialog alone would
// leave this handle set.
DialogRef g_message;
}

void ShowMessage(const std::string& title, const std::string& message, bool centred)
{
    lib::enterFunction("ShowMessage", kTag);
    // Taking the old message down first keeps a single message in the register; with none showing
    // this does nothing.
    UnShowMessage();
    auto dialog = std::make_shared<DialogGroup>();
    dialog->ID = kMessageDialogId;
    dialog->title = title;
    dialog->message = message;
    lib::print("MESSAGE:", title, message, centred ? "(centred)" : "");
    g_message = dialog;
    addDialog(dialog);
    lib::exitFunction("ShowMessage", kTag);
}

void UnShowMessage()
{
    if (!g_message)
        return;
    removeDialog(g_message);
    g_message.reset();
}

DialogRef messageDialog()
{
    return g_message;
}

void ConfigScreen(const lib::Value& fields)
{
    lib::ScopedTrace trace("ConfigScreen", kTag);
    // The settings screens come with the display; until then the request is only traced.
    lib::print("settings screen not available yet;", fields.length(), "fields");
}

} // namespace dlgs
