// Alerts and the small choices built on them: the till's yes/no and OK messages, eat-in or
// take-out, and the reprint of stored card receipts.
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/frame.h"

#include <algorithm>

namespace dlgs {

using namespace frame;

namespace {

// Scans the open dialogs instead of trusting a flag, since several alerts can be open at once;
// empty slots in the list are passed over.
bool anyAlertRegistered()
{
    return std::any_of(Globals.currentDialogs.begin(), Globals.currentDialogs.end(),
                       [](const DialogRef& d) { return d && d->ID == kAlertDialogId; });
}

void drawAlert(DialogGroup& alert)
{
    beginRedraw(alert, false);
    const bool modern = isModernLook();
    const double dw = *Globals.dialogWidth;
    const double margin = Globals.xMargins;
    alert.background = doDialogBackground(&alert);
    auto contents = makeContents(alert);
    doDialogTitle(*contents, alert.title);
    doDialogMessage(*contents, alert.message);

    // Alert() puts in an OK button when it is given none, so the divisions by the button count
    // below have at least 1 to work with.
    const std::size_t n = alert.buttons.size();
    // The button handlers hold the alert weakly: a button does not keep its own alert alive, and a
    // touch that arrives after the alert is freed does nothing.
    std::weak_ptr<DialogGroup> weak = std::static_pointer_cast<DialogGroup>(alert.shared_from_this());
    for (std::size_t i = 0; i < n; ++i) {
        // Button numbers count from 1, as releaseAlertButton() expects and as the caller's handler
        // receives them.
        const int index = static_cast<int>(i) + 1;
        buttonParams b;
        b.dialog = &alert;
        b.buttonType = alert.buttons[i];
        b.handler = [weak, index](dev::TouchPhase phase) {
            if (phase != dev::TouchPhase::Ended)
                return;
            if (auto a = weak.lock())
                releaseAlertButton(a, index);
        };
        const double row = dw - 2 * margin - margin;  // a "full" button narrowed by one margin
        const double nn = static_cast<double>(n);
        if (!modern) {
            // Equal shares of the row with a margin between neighbours.
            const double w = (row - (nn - 1) * margin) / nn;
            b.buttonWidth = std::string("exact");
            b.width = w;
            auto made = doDialogButton(b);
            made->setX(-row / 2 + static_cast<double>(i) * (w + margin));
        } else if (n == 1) {
            b.buttonWidth = std::string("full");
            doDialogButton(b);
        } else if (n == 2) {
            b.buttonWidth = std::string("exact");
            // With dw 300 and margin 10 each button is 120 wide, placed at -75 and 75, a quarter
            // of the dialog's width either side of the middle.
            b.width = dw / nn - 2 * margin - margin;
            b.x = (static_cast<double>(i) / (nn - 1) - 0.5) * (dw / 2);
            doDialogButton(b);
        } else {
            // Three or more: the quarter-width spacing would overlap them, so each gets an
            // equal share of the panel's width.
            const double w = (dw - (nn + 1) * margin) / nn;
            b.buttonWidth = std::string("exact");
            b.width = w;
            b.x = -dw / 2 + margin + w / 2 + static_cast<double>(i) * (w + margin);
            doDialogButton(b);
        }
    }
}

void printReceipt(const std::string& printData)
{
    // This path returns before the comms check, so printing to the local printer goes ahead even
    // while comms are busy.
    if (Globals.bUseLocalReceiptPrinter) {
        // A stored card receipt is text, not the till's hexadecimal data.
        up::DoPrintingText(printData);
        return;
    }
    // The receipt is not queued: the user gets a message and has to ask for the print again.
    if (AreWeInComms()) {
        lib::tAlertParams alert;
        alert.msg = language::get(390);
        lib::showAlert(alert);
        return;
    }
    up::PrintOnAmbrel(printData, Globals.bUseReceiptPrinter2 ? "11" : "1");
}

} // namespace

// Opens an alert, draws it and returns at once; the answer comes later through
// details.functionToCall, called by releaseAlertButton().
DialogRef Alert(const ::returnDetails& details, const std::string& title, const std::string& message,
                const std::vector<std::string>& buttons)
{
    lib::ScopedTrace trace("Alert", kTag);
    calcSizes();
    DialogRef alert = openGroup(kAlertDialogId);
    alert->title = title;
    alert->message = message;
    alert->buttons = buttons.empty() ? std::vector<std::string> { "OK" } : buttons;
    alert->details = details;
    Globals.bShowingAlert = true;
    std::weak_ptr<DialogGroup> weak = alert;
    // The closure is stored on the alert itself, so a strong reference here would be a cycle that
    // never frees it. The registration check stops a closed alert that someone still holds from
    // being drawn again.
    alert->redraw = [weak]() {
        if (auto a = weak.lock(); a && isRegistered(a.get()))
            drawAlert(*a);
    };
    // Recomputed rather than set to false, because another alert may still be open beneath this
    // one.
    alert->onDismiss = []() { Globals.bShowingAlert = anyAlertRegistered(); };
    // The first drawing passes the same registration check, so it must come after openGroup() and
    // after the title, message and buttons are set.
    alert->redraw();
    return alert;
}

// Closes the alert and reports the chosen button to the caller. False means that nothing happened:
// not an alert, a button number out of range, or an alert already closed.
bool releaseAlertButton(const DialogRef& alert, int index)
{
    if (!alert || alert->ID != kAlertDialogId || index < 1 || index > static_cast<int>(alert->buttons.size()))
        return false;
    // An alert that is no longer registered has been answered or dismissed, so a second release
    // cannot call the caller's function again.
    if (!isRegistered(alert.get()))
        return false;
    // Closing and updating the flag come before the callback, so a callback that opens another
    // alert finds this one gone and its own flag is not overwritten afterwards.
    closeGroup(alert);
    Globals.bShowingAlert = anyAlertRegistered();
    const ::returnDetails& rd = alert->details;
    if (rd.functionToCall) {
        const lib::Value event = lib::Value::record({ { "action", "clicked" }, { "index", index } });
        rd.functionToCall(event, lib::Value(), lib::Value(), lib::Value());
    }
    return true;
}

DialogRef topAlert()
{
    const auto& list = Globals.currentDialogs;
    // Walks from the back of the list, so with several alerts open the one added last is returned.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it && (*it)->ID == kAlertDialogId)
            return *it;
    }
    return nullptr;
}

// Shows a message and passes the answer on as a fixed word, "YES", "NO" or "OK", whatever language
// the buttons are in. An unknown kind is only logged, and the caller's function is not called.
void GetMessageReply(const ::returnDetails& details, const std::string& text, const std::string& kind)
{
    lib::ScopedTrace trace("GetMessageReply", kTag);
    if (kind != "yesno" && kind != "ok") {
        lib::print("message of unknown kind not shown:", kind);
        return;
    }
    lib::tAlertParams alert;
    alert.title = std::string();
    alert.msg = text;
    if (kind == "yesno")
        alert.buttons = std::vector<std::string> { language::get(33), language::get(34) };
    else
        alert.buttons = std::vector<std::string> { "OK" };
    alert.handler = [details, kind](const tAlertEvent& event) {
        std::string reply = "OK";
        // Button 1 carries the first text in the list above, so it means yes; any other index
        // counts as no.
        if (kind == "yesno")
            reply = event.index == 1 ? "YES" : "NO";
        if (details.functionToCall)
            details.functionToCall(lib::Value(reply), details.Arg1, lib::Value(), lib::Value());
    };
    lib::showAlert(alert);
}

// Offers the status keys of two key types as a list, and leaves it to GetListOption() to report
// the choice to the caller.
void EITAOption(const ::returnDetails& details, const std::string& title)
{
    lib::ScopedTrace trace("EITAOption", kTag);
    lib::Value options = lib::Value::table();
    std::size_t count = 0;
    for (const auto& [record, key] : Globals.StatusKeys) {
        if (key.keytype != 163 && key.keytype != 164)
            continue;
        // Entries are numbered from 1 without gaps, however many keys were skipped, while ID keeps
        // the key's own number.
        options.set(static_cast<double>(++count),
                    lib::Value::record({ { "ID", key.number }, { "text", key.text } }));
    }
    if (count == 0) {
        // With nothing to choose from, the caller is still called, with empty values, so a flow
        // waiting for the answer can carry on.
        if (details.functionToCall)
            details.functionToCall(lib::Value(), lib::Value(), lib::Value(), lib::Value());
    } else {
        GetListOption(details, title, options);
    }
}

void ReprintReceiptDialog()
{
    lib::ScopedTrace trace("ReprintReceiptDialog", kTag);
    const std::vector<tReceiptStoreEntry> shown = Globals.GetReceiptList();
    if (shown.empty()) {
        lib::tAlertParams alert;
        alert.msg = language::get(435);
        lib::showAlert(alert);
        return;
    }
    lib::Value options = lib::Value::table();
    // The ID is the 1-based position in the list, which is what the callback below turns back into
    // an index.
    for (std::size_t i = 0; i < shown.size(); ++i)
        options.set(static_cast<double>(i + 1),
                    lib::Value::record({ { "ID", static_cast<double>(i + 1) }, { "text", shown[i].Label } }));
    ::returnDetails details;
    // The receipts as listed: one that expires while the list is up must not shift the
    // choice onto another table's receipt.
    details.functionToCall = [shown](const lib::Value& position, const lib::Value&, const lib::Value&,
                                     const lib::Value&) {
        // With three receipts only 1 to 3 pass, and 2 prints shown[1]. An answer that is not a
        // number prints nothing.
        if (!position.isNumber() || position.asNumber() < 1 || position.asNumber() > static_cast<double>(shown.size()))
            return;
        printReceipt(shown[static_cast<std::size_t>(position.asNumber()) - 1].PrintData);
    };
    GetListOption(details, language::get(437), options);
}

// Looks the position up in the store at the time of the call, unlike ReprintReceiptDialog(), which
// keeps the list it showed. The result is true even when nothing was printed, so it does not tell
// whether a receipt was found.
bool PrintReceiptSelectedIndex(const lib::Value& position)
{
    lib::ScopedTrace trace("PrintReceiptSelectedIndex", kTag);
    if (position.isNumber() && position.asNumber() >= 1) {
        Globals.GetReceiptList();
        if (auto data = Globals.GetReceiptFromStore(static_cast<std::size_t>(position.asNumber())))
            printReceipt(*data);
    }
    return true;
}

} // namespace dlgs
