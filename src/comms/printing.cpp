// Printing: on the terminal's own receipt printer (a network printer in ESC/POS or the
// print service on the device), on a printer of the till (PRINTING), and a table's or
// check's bill (PRINTBILL), printed at the till or fetched as receipt data.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/receive.h"
#include "comms/sale.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/receipttext.h"
#include "device/coroutine.h"
#include "device/platform.h"

namespace comms {

tPrintForm strPrinterForm = tPrintForm::Hex;
tLastPrintOnAmbrel lastPrintOnAmbrel;

namespace {

constexpr const char* kTag = "COMMS";
constexpr int kStatusTries = 5;
constexpr double kStatusTimeoutSeconds = 15;
constexpr double kPrinterConnectSeconds = 1;
constexpr double kPayloadSendSeconds = 5;
constexpr dev::Ms kJobWaitStep = 100;

// The local print job's state, apart from the till's: where the print service listens,
// the printer's receive loop and the running job.
struct PrinterState {
    std::string serviceHost = "127.0.0.1";
    int servicePort = 9101;
    tReceiveState receive;
    std::shared_ptr<dev::Coroutine<std::string>> printerThread;
};

PrinterState& printer()
{
    static PrinterState state;
    return state;
}

tReceiveState& printerReceive()
{
    return printer().receive;
}

void stopPrinterReceive()
{
    auto& r = printerReceive();
    if (r.timer && dev::hasPlatform())
        dev::loop().cancel(r.timer);
    r.timer = {};
}

// Hands the job waiting for its printer what it waits for; a job that is not waiting (one
// told an outcome while it runs) takes nothing.
void resumePrinterJob(const std::string& value)
{
    lib::ScopedTrace trace("resumePrinterJob", kTag);
    auto& job = printer().printerThread;
    if (job && job->status() == dev::CoStatus::Suspended)
        job->resume(value);
}

void showPrinterOffline()
{
    lib::showAlert({ .title = std::string(),
                     .msg = language::get(309),
                     .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                     .handler = [](const tAlertEvent& e) { printerOfflineAnswer(e); } });
}

// The job's bytes as the printer takes them, with its status request.
struct PrinterTarget {
    std::string host;
    int port = 0;
    std::string request;
    std::string payload;
};

PrinterTarget targetFor(const std::string& data, tPrintForm form)
{
    if (Globals.szPrinterIP == "127.0.0.1")
        return { printer().serviceHost, printer().servicePort, "100402\n", data };
    // A network printer takes bytes: the till's hexadecimal data, or text in its code page.
    std::string bytes = form == tPrintForm::Hex ? lib::hexDataToString(data) : lib::codepage::CP858().fromUTF8(data);
    return { Globals.szPrinterIP, static_cast<int>(Globals.nPrinterPort), std::string("\x10\x04\x02", 3), std::move(bytes) };
}

std::string_view tagOf(const tParsedReply& parsed)
{
    return parsed.top ? parsed.top->name().value_or("") : std::string_view();
}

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
// exchange with the error shown. False when it failed at once; a connect that the loop
// awaits has started the exchange.
bool sendPrintRequest(const std::string& message, ReplyHandler handler)
{
    auto sent = std::make_shared<std::optional<bool>>();
    connectToTill([sent, message, handler = std::move(handler)](dev::Result<SocketRef> connected) {
        if (!connected) {
            *sent = false;
            SetCommState({ .inComms = false });
            alertError(connected.error());
            up::refresh();
            return;
        }
        const SocketRef socket = *connected;
        socket->setTimeout(Globals.nSendSaleTimeout);
        if (auto st = sendLine(socket, message); !st) {
            *sent = false;
            handleErrorMessage(socket, st.error());
            up::refresh();
            return;
        }
        *sent = true;
        armExchangeReceive(socket, Globals.nGetDataTimeout, handler);
    });
    return sent->value_or(true);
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

// Ends an exchange on a printer of the till, or for receipt data, that went wrong in a way
// the till did not say: the link is free again.
void endUnread(const SocketRef& socket, const std::string& reply)
{
    lib::print("Print exchange: reply not understood:", replyForTrace(reply));
    closeSocket(socket);
    SetCommState({ .inComms = false });
}

ReceiptDataCallback g_receiptDataCallBack;

void answerReceiptData(tReceiptDataResult result)
{
    ReceiptDataCallback callback = std::move(g_receiptDataCallBack);
    g_receiptDataCallBack = nullptr;
    if (callback)
        callback(result);
}

tReceiptDataResult receiptDataError(std::string text)
{
    return { std::move(text), std::nullopt };
}

// Every ending of a fetch after its connection opened: the link is free and the caller has
// its answer.
void endReceiptData(const SocketRef& socket, tReceiptDataResult result)
{
    closeSocket(socket);
    SetCommState({ .inComms = false });
    answerReceiptData(std::move(result));
}

// A keep-alive, or the till's question whether to try its printer again, keeps the
// exchange waiting on the same connection; true when either came.
bool waitsAgain(std::string_view tag, const tParsedReply& parsed, const SocketRef& socket, ReplyHandler handler)
{
    if (tag == "KEEPALIVE")
        armExchangeReceive(socket, Globals.nSendSaleTimeout, std::move(handler));
    else if (tag == "RETRYERROR")
        askRetry(*parsed.top, socket, std::move(handler));
    else
        return false;
    return true;
}

} // namespace

void resets::printing()
{
    strPrinterForm = tPrintForm::Hex;
    lastPrintOnAmbrel = {};
    printer() = {};
    g_receiptDataCallBack = nullptr;
}

// ---- the terminal's receipt printer ----

void setPrintServiceAddressForTests(std::string host, int port)
{
    lib::ScopedTrace trace("setPrintServiceAddressForTests", kTag);
    printer().serviceHost = std::move(host);
    printer().servicePort = port;
}

SocketRef currentPrinterSocket()
{
    return printerReceive().socket.lock();
}

void DoPrinting(std::optional<std::string> data, tPrintForm form)
{
    lib::ScopedTrace trace("DoPrinting", kTag);
    auto& job = printer().printerThread;
    if (job && !job->isDead()) {
        dev::loop().setTimeout(kJobWaitStep, [data, form] { DoPrinting(data, form); });
        return;
    }
    SetCommState({ .inPrinterComms = true });
    if (data) {
        strPrinterData = *data;
        strPrinterForm = form;
    }
    PrinterTarget target = targetFor(strPrinterData, strPrinterForm);
    lib::print("print job of", strPrinterData.size(), "bytes to", target.host + ":" + std::to_string(target.port));
    job = dev::Coroutine<std::string>::create([target = std::move(target)](auto& ctx) -> dev::CoBody {
        auto socket = std::make_shared<dev::net::TcpSocket>();
        socket->setTimeout(kPrinterConnectSeconds);
        printerReceive().socket = socket;
        // The loop carries the connect, and the job waits for its outcome as it waits for the
        // printer's status; an outcome known at once needs no wait.
        auto connectError = std::make_shared<std::optional<std::string>>();
        (void)dev::net::connectOnLoop(
            dev::loop(), socket, target.host, target.port, kPrinterConnectSeconds,
            [connectError](const dev::Status& st) {
                *connectError = st ? std::string() : st.error();
                resumePrinterJob(**connectError);
            },
            std::max(1, Globals.receiveTimerInterval));
        if (!*connectError)
            (void)co_await ctx.yield();
        bool online = false;
        if (!(*connectError)->empty()) {
            lib::print("Receipt printer: cannot connect:", **connectError);
        } else {
            for (int attempt = 0; attempt < kStatusTries && !online; ++attempt) {
                GetPrinterStatus(socket, target.request);
                const std::string answer = co_await ctx.yield();
                online = answer.size() == 1 && static_cast<unsigned char>(answer[0]) == Globals.nLocalPrinterOnline;
            }
        }
        if (online) {
            socket->setTimeout(kPayloadSendSeconds);
            // A job that does not reach the printer is offered again, not taken as printed.
            if (auto sent = socket->send(target.payload); !sent.ok()) {
                lib::print("Receipt printer: sending the job failed:", sent.error);
                online = false;
            }
        }
        socket->close();
        if (online)
            SetCommState({ .inPrinterComms = false });
        else
            dev::loop().setTimeout(10, showPrinterOffline);
    });
    job->resume({});
}

bool printerOfflineAnswer(const tAlertEvent& event)
{
    lib::ScopedTrace trace("printerOfflineAnswer", kTag);
    if (event.action == "clicked" && event.index == 1)
        dev::loop().setTimeout(10, [] { DoPrinting(); });
    else
        SetCommState({ .inPrinterComms = false });
    return true;
}

void GetPrinterStatus(const SocketRef& socket, const std::string& request)
{
    lib::ScopedTrace trace("GetPrinterStatus", kTag);
    // A request that cannot be sent shows as a read that fails.
    (void)socket->send(request);
    socket->setTimeout(0);
    auto& r = printerReceive();
    r.buffer.clear();
    r.tickCount = 0;
    r.socket = socket;
    stopPrinterReceive();
    r.timer = dev::loop().setInterval(std::max(1, Globals.receiveTimerInterval), [socket] {
        printerGetData(socket, kStatusTimeoutSeconds, ProcessPrinterStatus, 1);
    });
}

void printerGetData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler, std::size_t readBytes)
{
    auto& r = printerReceive();
    r.tickCount += 1;
    const dev::net::ReadResult read = socket->receiveBytes(readBytes);
    r.buffer += read.data;
    if (read.complete) {
        stopPrinterReceive();
        handler(r.buffer, socket, std::nullopt, {});
        return;
    }
    if (r.tickCount > timeoutSeconds * Globals.receiveTimerMultiplier || (!read.error.empty() && read.error != dev::net::kTimeout)) {
        stopPrinterReceive();
        handler(r.buffer, socket, read.error.empty() || read.error == dev::net::kTimeout ? language::get(66) : read.error, {});
    }
}

void ProcessPrinterStatus(const std::string& reply, const SocketRef&, const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("ProcessPrinterStatus", kTag);
    resumePrinterJob(error ? std::string() : reply);
}

// ---- the till's printers ----

std::string PrintJobXML(const std::string& receiptText, const std::string& device)
{
    lib::ScopedTrace trace("PrintJobXML", kTag);
    // The closing tags stand in the order the till reads them.
    return "<PRINTING><PRINT><TARGET><TYPE>PRINTER</TYPE><DEVICE>" + esc(device) + "</DEVICE></TARGET><DATA>"
           + replyReader().ToSocketXmlString(receiptText) + "</DATA></PRINTING></PRINT>";
}

bool PrintOnAmbrel(const std::string& receiptText, const std::string& printerDevice)
{
    lib::ScopedTrace trace("PrintOnAmbrel", kTag);
    const std::string device = printerDevice == "1" && Globals.bUseReceiptPrinter2 ? "11" : printerDevice;
    lib::print("print job of", receiptText.size(), "bytes for device", device);
    SetCommState({ .inComms = true });
    lastPrintOnAmbrel = { device, receiptText };
    return sendPrintRequest(PrintJobXML(receiptText, device), processPrintReceiptOnAmbrelReply);
}

void processPrintReceiptOnAmbrelReply(const std::string& reply, const SocketRef& socket,
                                      const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("processPrintReceiptOnAmbrelReply", kTag);
    if (error) {
        handleErrorMessage(socket, *error);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    const std::string_view tag = tagOf(parsed);
    if (waitsAgain(tag, parsed, socket, processPrintReceiptOnAmbrelReply)) {
        return;
    } else if (tag == "RESPONSE") {
        closeSocket(socket);
        SetCommState({ .inComms = false });
    } else if (tag == "FAILEDERROR") {
        closeSocket(socket);
        SetCommState({ .inComms = false });
        if (parsed.top->attr("error") != std::optional<std::string_view>("EDEVICE")) {
            alertError(parsed.error);
            return;
        }
        lib::showAlert({ .title = language::get(65),
                         .msg = parsed.error + "\n" + language::get(381),
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [](const tAlertEvent& e) {
                             if (e.index != 1)
                                 return;
                             const tLastPrintOnAmbrel job = lastPrintOnAmbrel;
                             dev::loop().setTimeout(Globals.receiveTimerInterval,
                                                    [job] { PrintOnAmbrel(job.szReceiptData, job.deviceNumber); });
                         } });
    } else {
        endUnread(socket, reply);
        alertError(language::get(57));
    }
}

// ---- the bill as receipt data ----

void getReceiptData(const std::string& tableNumber, bool isCheck, const std::string& deviceType, ReceiptDataCallback callback)
{
    lib::ScopedTrace trace("getReceiptData", kTag);
    if (!callback)
        return;
    if (Globals.demoModeNoComms) {
        callback(receiptDataError("No till to print the bill in the offline demonstration"));
        return;
    }
    SetCommState({ .inComms = true });
    std::string message = "<PRINTBILL>" + targetElement(tableNumber, isCheck) + "<LOCAL/>";
    if (!deviceType.empty())
        message += "<DEVICETYPE>" + esc(deviceType) + "</DEVICETYPE>";
    message += "</PRINTBILL>";
    connectToTill([message, callback = std::move(callback)](dev::Result<SocketRef> connected) mutable {
        if (!connected) {
            SetCommState({ .inComms = false });
            callback(receiptDataError(connected.error()));
            return;
        }
        const SocketRef socket = *connected;
        g_receiptDataCallBack = std::move(callback);
        socket->setTimeout(Globals.nSendSaleTimeout);
        if (auto sent = sendLine(socket, message); !sent) {
            endReceiptData(socket, receiptDataError(sent.error()));
            return;
        }
        armExchangeReceive(socket, Globals.nGetDataTimeout, processGetReceiptDataResponse);
    });
}

void processGetReceiptDataResponse(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                                   const std::any&)
{
    lib::ScopedTrace trace("processGetReceiptDataResponse", kTag);
    tReceiptDataResult result;
    if (error) {
        result = receiptDataError(*error);
    } else {
        const tParsedReply parsed = parseReply(reply);
        const std::string_view tag = tagOf(parsed);
        if (tag == "KEEPALIVE") {
            armExchangeReceive(socket, Globals.nSendSaleTimeout, processGetReceiptDataResponse);
            return;
        }
        if (tag == "RETRYERROR") {
            // The caller waits for data, not for the clerk: the till is told not to retry.
            auto sent = sendLine(socket, "<RETRY>NO</RETRY>");
            if (sent) {
                armExchangeReceive(socket, Globals.nGetDataTimeout, processGetReceiptDataResponse);
                return;
            }
            result = receiptDataError(sent.error());
        } else if (tag == "RESPONSE") {
            const XmlNode* data = parsed.top->child("RECEIPTDATA");
            result = data ? tReceiptDataResult { std::nullopt, std::string(data->text()) }
                          : receiptDataError("The till's reply held no receipt data");
        } else if (tag == "FAILEDERROR") {
            result = receiptDataError(parsed.error.empty() ? language::get(57) : parsed.error);
        } else {
            lib::print("Receipt data: reply not understood:", replyForTrace(reply));
            result = receiptDataError(language::get(57));
        }
    }
    endReceiptData(socket, std::move(result));
}

// ---- the bill on the till ----

std::string PrintBillXML(const std::string& tableNumber, bool isCheck)
{
    lib::ScopedTrace trace("PrintBillXML", kTag);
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
    const std::string_view tag = tagOf(parsed);
    if (waitsAgain(tag, parsed, socket, processBillResponse))
        return;
    closeSocket(socket);
    SetCommState({ .inComms = false });
    if (tag == "RESPONSE") {
        if (const XmlNode* data = parsed.top->child("RECEIPTDATA"))
            DoPrinting(std::string(data->text()));
    } else if (tag == "FAILEDERROR") {
        alertError(parsed.error.empty() ? language::get(57) : parsed.error);
    } else {
        lib::print("Bill print: reply not understood:", replyForTrace(reply));
        alertError(language::get(57));
    }
    up::refresh();
}

} // namespace comms
