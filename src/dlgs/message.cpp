// The progress message: a dialog without buttons that a long operation shows and removes.
#include "core/lib/lib.h"
#include "device/platform.h"
#include "dlgs/frame.h"

namespace dlgs {

using namespace frame;

namespace {
DialogRef g_messageDialog;
}

void ShowMessage(const std::string& title, const std::string& message, bool centred)
{
    lib::ScopedTrace trace("ShowMessage", kTag);
    if (messageDialog()) {
        lib::print("WARNING: already a message on the screen");
        UnShowMessage();
    }
    // What the user was shown belongs in the debug log, as alerts do.
    lib::print("MESSAGE:", title, message);
    calcSizes();
    DialogRef dialog = DialogGroup::make(kMessageDialogId);
    dialog->setName(kMessageDialogId);
    dialog->title = title;
    dialog->message = message;
    dev::screen().stage().insert(dialog);
    // Decided before the message counts itself: over one dialog it still gets an overlay.
    dialog->overlay = doDialogOverlay(*dialog, false);
    dialog->background = doDialogBackground(dialog.get());
    auto contents = makeContents(*dialog);
    doDialogTitle(*contents, title);
    doDialogMessage(*contents, message, centred ? dev::TextAlign::Center : dev::TextAlign::Left);
    g_messageDialog = dialog;
    addDialog(dialog);
}

void UnShowMessage()
{
    if (!g_messageDialog)
        return;
    DialogRef dialog = std::move(g_messageDialog);
    g_messageDialog.reset();
    closeGroup(dialog);
}

DialogRef messageDialog()
{
    // One taken down by killDialogs is no longer on screen.
    if (g_messageDialog && !isRegistered(g_messageDialog.get()))
        g_messageDialog.reset();
    return g_messageDialog;
}

void frame::resetMessage()
{
    g_messageDialog.reset();
}

} // namespace dlgs
