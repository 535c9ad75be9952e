// The reply handler of a sale: the till's answer, its refusal, and the questions it may ask
// on the same connection before it answers (a number, a text, a choice, a yes or no, a
// retry), each answered with one line on that connection.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/sale.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/money.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/saledialogs.h"

#include <memory>

namespace comms {

// Work to run once the till has taken the sale. SendSaleToTill fills it, the paths that end an
// exchange without success empty it, and it is moved out before it runs, so one sale runs it at
// most once.
std::function<void()> followUpSlot;
// Undo step for a sale the till did not take. saleNotTaken runs it; an accepted reply drops it
// unrun in onResponse.
std::function<void()> notTakenSlot;
// Check number from the latest RESPONSE that named one. A reply without a number leaves the
// earlier value in place.
std::optional<std::string> LastAutoCheck;

// The two callbacks are dropped without being run.
void resets::questions()
{
    followUpSlot = nullptr;
    notTakenSlot = nullptr;
    LastAutoCheck.reset();
}

namespace {

constexpr const char* kTag = "COMMS";

// Gives no value when the attribute is missing, does not start with a number or does not fit an
// int. std::stoi stops at the first character that is not a digit, so "12x" reads as 12.
std::optional<int> maxLengthOf(const XmlNode& node)
{
    const auto attr = node.attr("maxlength");
    if (!attr)
        return std::nullopt;
    try {
        return std::stoi(std::string(*attr));
    } catch (...) {
        return std::nullopt;
    }
}

// Sends one answer line and waits again on the same connection.
void answer(const SocketRef& socket, const std::string& line)
{
    lib::ScopedTrace trace("answer", kTag);
    // The sale's request went out before the till asked its question, so a lost answer leaves the
    // outcome open: it is recorded as unknown, not as refused. The follow-up is dropped first,
    // since it may run only after an accepted sale.
    if (auto sent = sendLine(socket, line); !sent) {
        Globals.bDoingPayChain = false;
        followUpSlot = nullptr;
        saleNotTaken();
        handleErrorMessage(socket, saleOutcomeUnknown(sent.error()));
        up::refresh();
        return;
    }
    // The same handler waits again, so the till can ask several questions in a row before its
    // final reply.
    armSaleReceive(socket, processReply);
}

// Every kind of value yields some text, because the till is waiting for a line: nil and values
// that are neither number nor string become "0". Strings are escaped here, so callers pass them
// raw.
std::string answerText(const lib::Value& v)
{
    if (v.isNil())
        return "0";
    if (v.isNumber())
        return lib::numberText(v.asNumber());
    return v.isString() ? esc(v.asString()) : std::string("0");
}

void onResponse(const XmlNode& response, const SocketRef& socket)
{
    lib::ScopedTrace trace("onResponse", kTag);
    closeSocket(socket);
    // Any text other than exactly CANCEL counts as acceptance, and the rest of the function
    // follows the same rule.
    saleOutcomeKnown(response.text() != "CANCEL");
    std::optional<std::string> newCheck;
    // An empty check number names no check.
    if (const XmlNode* autoCheck = response.child("AUTONEWCHECK"); autoCheck && !autoCheck->text().empty()) {
        newCheck = std::string(autoCheck->text());
        LastAutoCheck = newCheck;
    }
    // A cancel keeps the sale on the terminal: nothing is printed, journalled or cleaned up, and
    // the put-back in notTakenSlot runs.
    if (response.text() == "CANCEL") {
        SetCommState({ .inComms = false });
        Globals.bDoingPayChain = false;
        up::refresh();
        followUpSlot = nullptr;
        saleNotTaken();
        return;
    }
    // The till has the sale from here on, so the put-back must not run any more.
    notTakenSlot = nullptr;
    const XmlNode* receipt = response.child("RECEIPTDATA");
    const XmlNode* drawer = response.child("CASHDRAWER");
    if (receipt || drawer) {
        std::string data = receipt ? std::string(receipt->text()) : std::string();
        // Drawer data is added after the receipt text, and only when the drawer is to fire, so
        // both go to the printer as one job.
        if (drawer && Globals.bFireDrawer)
            data += drawer->text();
        strPrinterData = data;
        DoPrinting(data);
    }
    // The table, check flag and totals have to be read before CleanUpSentSale empties the sale. A
    // new check number from the till takes precedence over the sale's own table and makes it a
    // check.
    const auto& sale = g_tCurrentSale;
    const std::string table = newCheck ? *newCheck : sale.nTableNumber;
    const bool isCheck = newCheck ? true : sale.bTableIsCheck;
    journal::addEntry("Send To Table " + table, "Send", lib::Value(sale.nNumberOfItems),
                      lib::Value(lib::fixedText(sale.nTotalPrice, Globals.currencyDP)));
    journal::flushJournal();
    // Kept aside because CleanUpSentSale may sign the clerk off and set the current clerk to 0,
    // while the mix-and-match request below still needs the number.
    const int clerk = Globals.nCurrentClerk;

    CleanUpSentSale();
    SetCommState({ .inComms = false });
    up::refresh();

    // The stock query only takes a free slot; a follow-up given by the caller has priority.
    if (Globals.updateStockAfterSend && Globals.nProtocolInUse >= 2.8 && !followUpSlot)
        followUpSlot = GetOutOfStockFromTill;
    if (newCheck) {
        lib::showAlert({ .title = std::string(), .msg = language::get(70) + *newCheck, .buttons = std::nullopt, .handler = {} });
    }
    if (Globals.processMixMatchAfterTableSend && Globals.nProtocolInUse >= 2.7) {
        if (lockTableForPaymentParam.lockedTable)
            return;
        if (!table.empty() && table != "0") {
            tMixMatchRequest request;
            request.tableNumber = table;
            request.clerkNumber = clerk;
            request.isCheck = isCheck;
            // The follow-up moves into the request, which puts it back in the slot and runs it
            // after the mix-and-match reply instead of now.
            RequestMixMatchProcessing(request, std::move(followUpSlot));
            return;
        }
    }
    if (followUpSlot) {
        // The slot is emptied before the follow-up runs, so a follow-up that starts another sale
        // can fill it again. Running it from the loop lets this reply handler finish first.
        std::function<void()> followUp = std::move(followUpSlot);
        followUpSlot = nullptr;
        dev::loop().setTimeout(Globals.receiveTimerInterval, followUp);
    }
}

void onFailed(const XmlNode& failed, const SocketRef& socket)
{
    lib::ScopedTrace trace("onFailed", kTag);
    closeSocket(socket);
    saleOutcomeKnown(false);
    SetCommState({ .inComms = false });
    Globals.bDoingPayChain = false;
    saleNotTaken();
    lib::showAlert({ .title = std::nullopt,
                     .msg = std::string(failed.text()),
                     .buttons = std::vector<std::string> { "OK" },
                     .handler = [](const tAlertEvent&) {
                         SetCommState({ .inComms = false });
                         up::refresh();
                         Globals.bDoingPayChain = false;
                         followUpSlot = nullptr;
                     } });
    // A missing error attribute compares unequal, so only a refusal naming ESHORTSTOCK fetches the
    // stock.
    if (failed.attr("error") == std::optional<std::string_view>("ESHORTSTOCK") && Globals.updateStockAfterSend)
        GetOutOfStockFromTill();
}

} // namespace

std::string esc(std::string_view text)
{
    return replyReader().ToXmlString(text);
}

void saleNotTaken()
{
    lib::ScopedTrace trace("saleNotTaken", kTag);
    // Moved out and cleared before the call, so a put-back that leads here again cannot run twice.
    std::function<void()> putBack = std::move(notTakenSlot);
    notTakenSlot = nullptr;
    if (putBack)
        putBack();
}

// Neither closes the connection nor records the outcome; callers with an open socket do both
// beforehand. It also serves when no connection was made.
void endFailedExchange()
{
    lib::ScopedTrace trace("endFailedExchange", kTag);
    followUpSlot = nullptr;
    saleNotTaken();
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
    up::refresh();
}

void armSaleReceive(const SocketRef& socket, ReplyHandler handler)
{
    armExchangeReceive(socket, Globals.nSendSaleTimeout, std::move(handler));
}

void armExchangeReceive(const SocketRef& socket, double timeoutSeconds, ReplyHandler handler)
{
    armReceiveLoop(socket, timeoutSeconds, std::move(handler));
}

// A nil number goes out as <NUMBER>0</NUMBER>.
void SendNumberReplyToTill(const lib::Value& number, const SocketRef& socket)
{
    answer(socket, "<NUMBER>" + answerText(number) + "</NUMBER>");
}

void SendTextReplyToTill(const lib::Value& text, const SocketRef& socket)
{
    // The text dialog hands its text over escaped; it is taken back to the typed text and
    // escaped once here, so the answer is escaped exactly once whatever the dialog did.
    std::string typed = text.isString() ? replyReader().FromXmlString(text.asString()) : std::string();
    answer(socket, "<TEXT>" + esc(typed) + "</TEXT>");
}

// Carries list choices as well as yes, no and OK answers: "YES" becomes <REPLY>YES</REPLY>.
void SendMessageReplyToTill(const lib::Value& reply, const SocketRef& socket)
{
    answer(socket, "<REPLY>" + answerText(reply) + "</REPLY>");
}

// Dispatches on the name of the top element. Final replies close the socket and settle the sale;
// questions leave it open, and their dialog callbacks hold the socket until the answer is sent. No
// receive is armed while a dialog is up; answer does that after sending.
void processReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                  const std::any&)
{
    lib::ScopedTrace trace("processReply", kTag);
    if (error) {
        followUpSlot = nullptr;
        Globals.bDoingPayChain = false;
        saleNotTaken();
        handleErrorMessage(socket, saleOutcomeUnknown(*error));
        up::refresh();
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    const XmlNode* top = parsed.top;
    // A reply that does not parse leaves the tag empty and so lands in the last branch. Inside a
    // named branch, top is therefore not null.
    const std::string tag = top && top->name() ? std::string(*top->name()) : std::string();

    if (tag == "RETRYERROR") {
        lib::showAlert({ .title = language::get(69),
                         .msg = std::string(top->text()),
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [socket](const tAlertEvent& e) {
                             // Index 1 answers YES and any other index NO, so closing the alert
                             // sends a line either way.
                             answer(socket, e.index == 1 ? "<RETRY>YES</RETRY>" : "<RETRY>NO</RETRY>");
                         } });
    } else if (tag == "RESPONSE") {
        onResponse(*top, socket);
    } else if (tag == "GETNUMBER") {
        saledlg::NumberDialog dialog;
        dialog.title = std::string(top->text());
        dialog.maxLength = maxLengthOf(*top);
        dialog.returnOnAbort = 0;
        dialog.details.functionToCall = [socket](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
            SendNumberReplyToTill(r, socket);
        };
        saledlg::showNumber(dialog);
    } else if (tag == "ITEMLIST") {
        saledlg::ListDialog dialog;
        dialog.title = std::string(top->text());
        for (const XmlNode& item : top->all("ITEM"))
            dialog.options.emplace_back(std::string(item.text()));
        dialog.details.functionToCall = [socket](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
            SendMessageReplyToTill(r.isNil() ? lib::Value(0) : r, socket);
        };
        saledlg::showList(dialog);
    } else if (tag == "GETTEXT") {
        saledlg::TextDialog dialog;
        dialog.title = std::string(top->text());
        // Without a readable maxlength the text is limited to 40 characters, whereas the number
        // dialog is given no limit.
        dialog.maxLength = maxLengthOf(*top).value_or(40);
        dialog.details.functionToCall = [socket](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
            SendTextReplyToTill(r, socket);
        };
        saledlg::showText(dialog);
    } else if (tag == "MESSAGEDIALOG") {
        const std::string kind = std::string(top->attr("kind").value_or(""));
        // Checked before the pay chain's automatic answer, so a kind with no known answer ends the
        // exchange there too.
        if (kind != "yesno" && kind != "ok") {
            lib::print("MESSAGEDIALOG of kind", kind, "not answered; the exchange ends");
            closeSocket(socket);
            lib::showAlert({ .title = std::nullopt, .msg = saleOutcomeUnknown(language::get(57)), .buttons = std::nullopt, .handler = {} });
            endFailedExchange();
        } else if (Globals.bDoingPayChain) {
            // A pay chain runs without stopping for the clerk: yesno is answered YES and ok is
            // answered OK, with no dialog shown.
            SendMessageReplyToTill(kind == "yesno" ? "YES" : "OK", socket);
        } else {
            saledlg::MessageReplyDialog dialog;
            dialog.message = std::string(top->text());
            dialog.kind = kind;
            dialog.details.functionToCall = [socket](const lib::Value& r, const lib::Value&, const lib::Value&, const lib::Value&) {
                SendMessageReplyToTill(r, socket);
            };
            saledlg::showMessageReply(dialog);
        }
    } else if (tag == "FAILEDERROR") {
        onFailed(*top, socket);
    } else if (tag == "DISPLAYMESSAGE") {
        // Copied out because the parsed reply is gone by the time the timer fires. Listening
        // resumes only when the clerk presses OK.
        const std::string message(top->text());
        dev::loop().setTimeout(100, [socket, message] {
            lib::showAlert({ .title = language::get(69),
                             .msg = message,
                             .buttons = std::vector<std::string> { "OK" },
                             .handler = [socket](const tAlertEvent&) { armSaleReceive(socket, processReply); } });
        });
    } else if (tag == "KEEPALIVE") {
        // Needs no answer; the wait for the real reply simply starts again.
        armSaleReceive(socket, processReply);
    } else {
        // A line the link cannot read: whether the till took the sale is unknown, so the
        // sale stays on the terminal to be sent again.
        lib::print("reply not understood:", replyForTrace(reply), parsed.error);
        closeSocket(socket);
        lib::showAlert({ .title = std::nullopt, .msg = saleOutcomeUnknown(language::get(57)), .buttons = std::nullopt, .handler = {} });
        endFailedExchange();
    }
}

} // namespace comms
