// The info window: what a support call needs to know about the terminal, and the sending
// of the debug log and the journals.
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/logging.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/frame.h"

namespace dlgs {

using namespace frame;

namespace {

// An exchange with the till that a send would collide with. A card exchange is left out:
// the log goes by its own connection, and the card job must keep its flag.
bool tillLinkBusy()
{
    return Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms;
}

void logCommStates()
{
    lib::print("Current Comms States are:");
    lib::print(Globals.inComms);
    lib::print(Globals.inBackgroundComms);
    lib::print(Globals.inPrinterComms);
    lib::print(Globals.inEFTComms);
}

void sendLogNow()
{
    lib::print("Sending Log File!");
    logCommStates();
    if (!Globals.bSendLogsGoesToTill) {
        logging::emailLog();
        return;
    }
    if (tillLinkBusy()) {
        lib::print("Cannot send Logs, already in comms");
        return;
    }
    logging::sendLog();
}

void sendJournalsNow()
{
    if (!Globals.bSendJournalGoesToTill) {
        journal::emailJournals();
        return;
    }
    if (tillLinkBusy()) {
        lib::print("Cannot send journals, already in comms");
        return;
    }
    lib::print("sending journals to till");
    journal::sendToTill(false);
}

// Both sends hand over what the terminal has logged and journalled, so both are behind the
// e-mail code when one is set. The window stays open after a wrong or cancelled code.
void askCodeThen(const std::weak_ptr<DialogGroup>& weak, void (*send)())
{
    auto go = [weak, send] {
        if (auto dialog = weak.lock(); dialog && isRegistered(dialog.get()))
            closeGroup(dialog);
        send();
    };
    if (!Globals.emailPassword) {
        go();
        return;
    }
    tGetNumberParams pad;
    pad.titleString = language::get(6);
    pad.isPassword = true;
    pad.returnDetails.functionToCall = [go](const lib::Value& code, const lib::Value&, const lib::Value&, const lib::Value&) {
        const auto typed = numberOf(code);
        if (!typed || !Globals.emailPassword || *typed != *Globals.emailPassword) {
            lib::showAlert({ .title = std::nullopt, .msg = language::get(229), .buttons = std::nullopt, .handler = {} });
            return;
        }
        go();
    };
    GetNumber(pad);
}

std::vector<std::string> infoRows()
{
    const auto& g = Globals;
    const std::string build = dev::hasPlatform() ? dev::platform().info().build : std::string();
    return {
        language::get(211) + ": " + g.szVersionString,
        language::get(212) + ": " + lib::argText(g.nProtocolInUse),
        language::get(213) + ": " + build,
        " ",
        language::get(214) + ": " + g.model,
        language::get(215) + ": " + g.platformName + " (" + g.platformVersion + ")",
        language::get(216) + ": " + g.architecture,
    };
}

void drawInfo(DialogGroup& dialog)
{
    beginRedraw(dialog, false);
    const bool modern = isModernLook();
    const double dw = *Globals.dialogWidth;
    const double dh = *Globals.dialogHeight;
    const double margin = Globals.xMargins;
    dialog.background = doDialogBackground(&dialog);
    auto contents = makeContents(dialog);
    const TitleInfo title = doDialogTitle(*contents, language::get(209));
    double y = title.bottom + 5;
    for (const std::string& row : infoRows()) {
        auto text = dev::Text::create(row, listFont());
        text->setColor({ 1, 1, 1, 1 });
        text->setAnchor(0.5, 0);
        text->setPosition(0, y);
        contents->insert(text);
        y += 18;
    }

    std::weak_ptr<DialogGroup> weak = std::static_pointer_cast<DialogGroup>(dialog.shared_from_this());
    auto onRelease = [](std::function<void()> act) {
        return [act = std::move(act)](dev::TouchPhase phase) {
            if (phase == dev::TouchPhase::Ended)
                act();
        };
    };
    auto ok = onRelease([weak] {
        if (auto d = weak.lock(); d && isRegistered(d.get()))
            closeGroup(d);
    });
    auto emailLogs = onRelease([weak] { askCodeThen(weak, sendLogNow); });
    auto sendJournal = onRelease([weak] { askCodeThen(weak, sendJournalsNow); });

    const std::vector<std::pair<std::string, ButtonHandler>> buttons = {
        { "OK", ok }, { "Send Journal", sendJournal }, { "Email Logs", emailLogs }
    };
    if (dw > dh) {
        // One row of thirds: OK, Send Journal, Email Logs.
        const double w = (dw - 4 * margin) / 3;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            buttonParams b;
            b.dialog = &dialog;
            b.buttonType = buttons[i].first;
            b.handler = buttons[i].second;
            b.buttonWidth = std::string("exact");
            b.width = w;
            const double left = -dw / 2 + margin + static_cast<double>(i) * (w + margin);
            b.x = left + w / 2;
            auto made = doDialogButton(b);
            if (!modern)
                made->setX(left);
        }
        return;
    }
    // Upright: OK and Email Logs share the bottom row; Send Journal stands above Email Logs.
    for (const auto& [type, handler] : buttons) {
        buttonParams b;
        b.dialog = &dialog;
        b.buttonType = type;
        b.handler = handler;
        b.buttonWidth = std::string("half");
        if (type == "Send Journal")
            b.position = "right";
        auto made = doDialogButton(b);
        if (type == "Send Journal")
            made->setY(made->y() - made->height() - 10);
    }
}

} // namespace

DialogRef ShowInfoWindow(const lib::Value&)
{
    lib::ScopedTrace trace("ShowInfoWindow", kTag);
    calcSizes();
    DialogRef dialog = openGroup(kInfoDialogId);
    dialog->overlay = doDialogOverlay(*dialog, false);
    std::weak_ptr<DialogGroup> weak = dialog;
    dialog->redraw = [weak]() {
        if (auto d = weak.lock(); d && isRegistered(d.get()))
            drawInfo(*d);
    };
    dialog->redraw();
    return dialog;
}

std::vector<std::string> infoWindowRows()
{
    return infoRows();
}

} // namespace dlgs
