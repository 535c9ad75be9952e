// Printing on the till: a table's or check's bill (PRINTBILL).
#include "comms/communications.h"
#include "comms/sale.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/language.h"
#include "core/lib.h"
#include "core/upcalls.h"

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

std::string targetElement(const std::string& tableNumber, bool isCheck)
{
    const char* tag = isCheck ? "CHECK" : "TABLE";
    return std::string("<") + tag + ">" + esc(tableNumber) + "</" + tag + ">";
}

void alertError(const std::string& text)
{
    lib::showAlert({ .title = language::get(65), .msg = text, .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
}

// Sends the message and waits with the handler; a connection or send that fails ends the
// exchange with the error shown.
bool sendPrintRequest(const std::string& message, ReplyHandler handler)
{
    auto connected = connectToTill();
    if (!connected) {
        SetCommState({ .inComms = false });
        alertError(connected.error());
        up::refresh();
        return false;
    }
    const SocketRef socket = *connected;
    socket->setTimeout(Globals.nSendSaleTimeout);
    if (auto sent = sendLine(socket, message); !sent) {
        handleErrorMessage(socket, sent.error());
        up::refresh();
        return false;
    }
    armExchangeReceive(socket, Globals.nGetDataTimeout, std::move(handler));
    return true;
}

// The till asks whether to try its printer again; the clerk's answer goes back on the
// same connection.
void askRetry(const XmlNode& question, const SocketRef& socket, ReplyHandler handler)
{
    lib::showAlert({ .title = language::get(69),
                     .msg = std::string(question.text()),
                     .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                     .handler = [socket, handler](const tAlertEvent& e) {
                         if (auto sent = sendLine(socket, e.index == 1 ? "<RETRY>YES</RETRY>" : "<RETRY>NO</RETRY>"); !sent) {
                             handleErrorMessage(socket, sent.error());
                             return;
                         }
                         armExchangeReceive(socket, Globals.nGetDataTimeout, handler);
                     } });
}

} // namespace

std::string PrintBillXML(const std::string& tableNumber, bool isCheck)
{
    return "<PRINTBILL>" + targetElement(tableNumber, isCheck) + printerChoice() + "</PRINTBILL>";
}

void PrintBill(const std::string& tableNumber, bool isCheck)
{
    lib::ScopedTrace trace("PrintBill", kTag);
    SetCommState({ .inComms = true });
    if (Globals.demoModeNoComms)
        return;
    sendPrintRequest(PrintBillXML(tableNumber, isCheck), processBillResponse);
}

void processBillResponse(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any&)
{
    lib::ScopedTrace trace("processBillResponse", kTag);
    if (error) {
        handleErrorMessage(socket, *error);
        up::refresh();
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    const std::string_view tag = parsed.top ? parsed.top->name().value_or("") : std::string_view();
    if (tag == "KEEPALIVE") {
        armExchangeReceive(socket, Globals.nSendSaleTimeout, processBillResponse);
        return;
    }
    if (tag == "RETRYERROR") {
        askRetry(*parsed.top, socket, processBillResponse);
        return;
    }
    closeSocket(socket);
    SetCommState({ .inComms = false });
    if (tag == "RESPONSE") {
        if (const XmlNode* data = parsed.top->child("RECEIPTDATA"))
            DoPrinting(std::string(data->text()));
    } else if (tag == "FAILEDERROR") {
        alertError(parsed.error.empty() ? language::get(57) : parsed.error);
    } else {
        lib::print("Bill print: reply not understood:", reply);
        alertError(language::get(57));
    }
    up::refresh();
}

} // namespace comms
