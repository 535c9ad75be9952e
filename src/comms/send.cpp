// Sending a sale (SENDSALE), the clean-up after the till accepted it, and the till's
// mix-and-match processing of a table.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/sale.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/sale/money.h"
#include "core/sale/salerecords.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/platform.h"

#include <array>
#include <cmath>

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// Formats the plain numbers of a message; ints convert to double on the way in. Money goes through
// lib::currencyText instead.
std::string num(double value)
{
    return lib::numberText(value);
}

// An unknown clerk gives an empty name, so the CASHIER element still goes out with its number.
std::string clerkName(int clerk)
{
    const tClerk* c = findClerk(clerk);
    return c ? c->Name : std::string();
}

// Built from the globals and the current sale at the time of the call. Optional parts are left out
// when they have no value, but a value of 0 that is present is sent.
std::string header()
{
    std::string h = "<HEADER>";
    // The number moves on in CleanUpSentSale, so a sale kept after a failure goes out again under
    // the same number.
    h += "<CONSEC>" + num(Globals.nConsecutiveNumber) + "</CONSEC>";
    h += "<MCID>" + esc(Globals.szMachineName) + "</MCID>";
    h += "<CASHIER number=\"" + num(Globals.nCurrentClerk) + "\">" + esc(clerkName(Globals.nCurrentClerk)) + "</CASHIER>";
    h += "<KPREROUTE>";
    // Holds pointers, so each optional is read in place. The position in the array decides the
    // element name, so the order must stay as it is.
    const std::array<const std::optional<double>*, 12> redirects = {
        &Globals.KP1Redirect, &Globals.KP2Redirect, &Globals.KP3Redirect,  &Globals.KP4Redirect,
        &Globals.KP5Redirect, &Globals.KP6Redirect, &Globals.KP7Redirect,  &Globals.KP8Redirect,
        &Globals.KP9Redirect, &Globals.KP10Redirect, &Globals.KP11Redirect, &Globals.KP12Redirect,
    };
    for (std::size_t k = 0; k < redirects.size(); ++k) {
        if (*redirects[k]) {
            // Names count from 1: a KP3Redirect of 5 sits at index 2 and becomes <3>5</3>.
            // Printers without a redirect add nothing.
            const std::string tag = std::to_string(k + 1);
            h += "<" + tag + ">" + num(**redirects[k]) + "</" + tag + ">";
        }
    }
    h += "</KPREROUTE>";
    if (Globals.setLocationToFloorplanLevel)
        h += "<LOCATION>" + num(Globals.nFloorplanLevelTableWasFrom) + "</LOCATION>";
    const auto& sale = g_tCurrentSale;
    if (sale.covers)
        h += "<COVERS>" + num(*sale.covers) + "</COVERS>";
    if (sale.orderNumber)
        h += "<ORDERNUMBER>" + num(*sale.orderNumber) + "</ORDERNUMBER>";
    if (sale.eita)
        h += "<EATINTAKEOUT>" + num(*sale.eita) + "</EATINTAKEOUT>";
    h += "</HEADER>";
    return h;
}

// Values are for the whole line, not for one unit: a quantity of 2 at a unit price of 1.5 passes 3
// to currencyText. Attributes without a value are omitted.
std::string productElement(const tSaleItem& line)
{
    std::string p = "<PRODUCT number=\"" + num(line.number) + "\" quantity=\"" + lib::fixedText(line.qty, 2)
                    + "\" value=\"" + lib::currencyText(line.qty * line.unitPrice) + "\"";
    // Without a net price of its own the line's net value equals its value.
    p += " netvalue=\"" + lib::currencyText(line.qty * line.netPrice.value_or(line.unitPrice)) + "\"";
    // The programmed name for this price shift and level comes first, and the name stored on the
    // line is the fallback. If both are empty there is no text attribute.
    const std::string name = PluNameAtPriceName(line.number, line.priceShift, line.priceLevel).value_or(line.name);
    if (!name.empty())
        p += " text=\"" + esc(name) + "\" ";
    // The terminal counts shifts from 1 and the message from 0, so shift 1 goes out as "0".
    if (line.priceShift)
        p += " priceshift=\"" + num(*line.priceShift - 1) + "\" ";
    if (line.condiment.value_or(false))
        p += " condiment=\"true\" ";
    // A line without its own level takes the level of the sale.
    p += " Pricelevel=\"" + num(line.priceLevel.value_or(g_tCurrentSale.nPriceLevel)) + "\" ";
    if (line.listnumber)
        p += " fromlistplu=\"" + num(*line.listnumber) + "\" ";
    if (line.fromSetMenu)
        p += " fromsetmenu=\"" + num(*line.fromSetMenu) + "\" ";
    // Counted from 0 in the message as well: item 3 of a set menu is sent as "2".
    if (line.setMenuItemNumber)
        p += " setmenuitem=\"" + num(*line.setMenuItemNumber - 1) + "\" ";
    // Seat 0 means that no seat is given.
    if (line.seat != 0)
        p += "seat=\"" + num(line.seat) + "\"";
    p += "/>";
    return p;
}

// The value is inserted as it is, so callers pass text already formatted as money. A missing set
// menu number goes out as 0, and a missing item number counts as 1, which is sent as 0.
std::string setMenuElement(const std::string& value, int textId, const tSaleItem& line, const char* type)
{
    return "<SETMENU value=\"" + value + "\" text=\"" + esc(language::get(textId)) + "\" number=\""
           + num(line.fromSetMenu.value_or(0)) + "\" item=\"" + num(line.setMenuItemNumber.value_or(1) - 1)
           + "\" type=\"" + type + "\"/>";
}

// Turns one sale line into its element by kind. A kind without a branch gives an empty string and
// adds nothing to CONTENT, though GenerateSendSaleXML still counts its amount in the total.
std::string lineElement(const tSaleItem& line)
{
    const tLineKind kind = line.file;
    if (kind == tLineKind::PLU)
        return productElement(line);
    if (kind == tLineKind::Message || kind == tLineKind::PresetMessage)
        return "<TEXTMESSAGE>" + esc(line.name) + "</TEXTMESSAGE>";
    // The amount is sent without its sign, as the element itself marks a discount: 1 at -2.5
    // passes 2.5 to currencyText. The sale's total keeps the sign.
    if (kind == tLineKind::DiscountAmount) {
        return "<DISCOUNT type=\"amount\" text=\"" + esc(language::get(64)) + "\" value=\""
               + lib::currencyText(std::fabs(line.qty * line.unitPrice)) + "\"/>";
    }
    if (kind == tLineKind::DiscountPercent) {
        return "<DISCOUNT type=\"percent\" text=\"" + esc(language::get(308)) + "\" value=\""
               + lib::currencyText(std::fabs(line.qty * line.unitPrice)) + "\"/>";
    }
    // A deferred item goes out at a fixed "0.00", whatever price the line holds; a substitute
    // below sends its unit price.
    if (kind == tLineKind::Defer)
        return setMenuElement("0.00", 29, line, "DEFER");
    if (kind == tLineKind::Substitute)
        return setMenuElement(lib::currencyText(line.unitPrice), 30, line, "SUBST");
    if (kind == tLineKind::CategoryShift) {
        // The line holds a position counted from 1, so number 3 reads entry 2 of the list. If the
        // list is not loaded or the position is outside it, "0" is sent.
        std::string category = "0";
        if (g_tKPCategories && line.number >= 1 && line.number <= static_cast<int>(g_tKPCategories->size()))
            category = (*g_tKPCategories)[static_cast<std::size_t>(line.number - 1)].number;
        return "<KPCATSHIFT value=\"" + esc(category) + "\">" + esc(line.name) + "</KPCATSHIFT>";
    }
    return {};
}

// Looks up the drawer set for one of the four finalise keys, for money going in or out. Key 2 with
// out set reads the second entry of outs. Other keys give 0, which the caller treats as no drawer
// set.
int keyTotaliser(int key, bool out)
{
    const std::array<double, 4> in = { Globals.finaliseKey1Totaliser, Globals.finaliseKey2Totaliser,
                                       Globals.finaliseKey3Totaliser, Globals.finaliseKey4Totaliser };
    const std::array<double, 4> outs = { Globals.finaliseKey1OutTotaliser, Globals.finaliseKey2OutTotaliser,
                                         Globals.finaliseKey3OutTotaliser, Globals.finaliseKey4OutTotaliser };
    if (key < 1 || key > 4)
        return 0;
    return static_cast<int>((out ? outs : in)[static_cast<std::size_t>(key - 1)]);
}

// Opens a connection, sends the message and waits for the reply with the handler. A
// connection or send that fails is shown and ends the exchange; the sale stays for another
// try. `sent` is told when the whole request went out.
void sendAndWait(const std::string& message, ReplyHandler handler, std::function<void()> sent = nullptr)
{
    lib::ScopedTrace trace("sendAndWait", kTag);
    // The callback may run after this function has returned, so it owns its copies of the message
    // and the handlers.
    connectToTill([message, handler = std::move(handler), sent = std::move(sent)](dev::Result<SocketRef> connected) {
        if (!connected) {
            lib::showAlert({ .title = language::get(65), .msg = connected.error(), .buttons = std::nullopt, .handler = {} });
            endFailedExchange();
            return;
        }
        const SocketRef socket = *connected;
        // A send that fails has not passed the line's end to the system, so the till cannot
        // have taken the request.
        if (auto st = sendLine(socket, message); !st) {
            closeSocket(socket);
            lib::showAlert({ .title = language::get(65), .msg = st.error(), .buttons = std::nullopt, .handler = {} });
            endFailedExchange();
            return;
        }
        // Reached only after the whole line was sent. A connection or send that fails never calls
        // sent, so it does not open an attempt whose outcome would later count as unknown.
        armSaleReceive(socket, handler);
        if (sent)
            sent();
    });
}

// Sends the sale's request; from then on only a final reply tells what the till did.
void sendSale(const std::string& message)
{
    lib::ScopedTrace trace("sendSale", kTag);
    // The note is passed as the sent callback and not made here, because the connection may still
    // fail. Noted too early, a sale that never left the terminal could be reported as perhaps
    // booked.
    sendAndWait(message, processReply, [message] { noteSaleRequestSent(message); });
}

} // namespace

std::string printerChoice()
{
    // Tested first, so the second printer wins when both settings are on.
    if (Globals.bUseReceiptPrinter2)
        return "<USEPRINTER2/>";
    if (Globals.bUseLocalReceiptPrinter)
        return "<LOCAL/><DEVICETYPE>" + num(Globals.nLocalPrinterType) + "</DEVICETYPE>";
    return {};
}

// Builds the request as header, content and final part. It also writes the recomputed item count
// and total back to the current sale, so calling it is not free of side effects.
std::string GenerateSendSaleXML(std::optional<std::int64_t> payment, std::optional<std::int64_t> change,
                                std::optional<int> finaliseKey)
{
    auto& sale = g_tCurrentSale;
    std::string m = "<SENDSALE>" + header() + "<CONTENT>";

    // Numbers the used defers in the order they are found, counting only those. The second one,
    // with set menu item 3, is sent with item="2" and defercount="2".
    int deferCount = 0;
    for (const auto& old : g_tOldCheckItems.lines) {
        if (old.file != tLineKind::UsedDefer)
            continue;
        ++deferCount;
        m += "<SETMENU value=\"0.00\" text=\"" + esc(language::get(63)) + "\" number=\"" + num(old.fromSetMenu.value_or(0))
             + "\" item=\"" + num(old.setMenuItemNumber.value_or(1) - 1) + "\" type=\"USEDDEFER\" defercount=\""
             + num(deferCount) + "\" />";
    }

    // Recomputed from the lines, so that FINAL agrees with CONTENT even if the stored figures have
    // drifted.
    double items = 0;
    double total = 0;
    // Lines count from 1. The second bound stops the loop from reading past the stored items if
    // the line count is too high.
    for (int p = 1; p <= sale.nNumOfLines && p <= static_cast<int>(sale.tItems.size()); ++p) {
        const tSaleItem& line = sale.line(p);
        // Only PLU lines count as items, while every line counts in the total. Two at 3.00 and a
        // discount of one at -1.00 give 2 items and a total of 5.00.
        if (line.file == tLineKind::PLU)
            items += line.qty;
        total += line.qty * line.unitPrice;
        m += lineElement(line);
    }
    m += "</CONTENT>";
    // Written back before FINAL is built; onResponse later journals these same fields.
    if (items != sale.nNumberOfItems)
        sale.nNumberOfItems = items;
    // The tolerance keeps floating-point noise from replacing the stored total: a difference of
    // 0.00005 is ignored, one of 0.01 is taken over.
    if (std::fabs(total - sale.nTotalPrice) > 0.0001)
        sale.nTotalPrice = total;

    m += "<FINAL quantity=\"" + lib::fixedText(sale.nNumberOfItems, 2) + "\" total=\"" + lib::currencyText(sale.nTotalPrice)
         + "\">";
    if (sale.hasTable()) {
        const char* tag = sale.bTableIsCheck ? "SENDTOCHECK" : "SENDTOTABLE";
        m += std::string("<") + tag + ">" + esc(sale.nTableNumber) + "</" + tag + ">";
    }
    if (Globals.bPrintReceipt)
        m += "<PRINTRECEIPT>" + printerChoice() + "</PRINTRECEIPT>";
    // The till is asked to open a check only when the sale has neither a table nor a payment.
    // onResponse reads the number from the element of the same name in the reply.
    if (Globals.autoNewCheckEnabled && !sale.hasTable() && !payment)
        m += "<AUTONEWCHECK />";
    if (payment) {
        // Drawer 1 is used when no finalise key is given or the key has no drawer set.
        int payDrawer = 1;
        int changeDrawer = 1;
        if (finaliseKey) {
            if (const int t = keyTotaliser(*finaliseKey, false); t != 0)
                payDrawer = t;
            // Change comes from the drawer that took the payment unless the key names another: in
            // 3 and out 0 use drawer 3 for both, in 3 and out 2 pay change from drawer 2.
            const int o = keyTotaliser(*finaliseKey, true);
            changeDrawer = o != 0 ? o : payDrawer;
        }
        // Payment and change are whole numbers sent as they are, not passed through currencyText
        // like the line values. Change and the drawer command go out only along with a payment.
        m += "<PAYMENT Drawer=\"" + num(payDrawer) + "\">" + num(static_cast<double>(*payment)) + "</PAYMENT>";
        if (change)
            m += "<CHANGE Drawer=\"" + num(changeDrawer) + "\">" + num(static_cast<double>(*change)) + "</CHANGE>";
        if (Globals.bFireDrawer)
            m += "<FIRECASHDRAWER>" + printerChoice() + "</FIRECASHDRAWER>";
    }
    m += "</FINAL></SENDSALE>";
    return m;
}

// Starts the exchange and returns before the till has answered; the result arrives in
// processReply. While the clerk is being asked about an earlier attempt, inComms stays set until
// the sale is sent or endFailedExchange clears it.
void SendSaleToTill(std::optional<std::int64_t> payment, std::optional<std::int64_t> change,
                    std::optional<int> finaliseKey, std::function<void()> followUp)
{
    lib::ScopedTrace trace("SendSaleToTill", kTag);
    SetCommState({ .inComms = true });
    // Stored before any branch below, since the replies made up locally reach onResponse within
    // this call.
    followUpSlot = std::move(followUp);

    if (g_tCurrentSale.nNumOfLines == 0) {
        SetCommState({ .inComms = false });
        // With no lines nothing is sent. The made-up OK takes the same path as a real acceptance,
        // so the clean-up and the follow-up still happen; there is no socket.
        processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
        return;
    }
    // Generated before the demo check, so the sale's count and total are brought up to date in
    // demo mode too.
    const std::string message = GenerateSendSaleXML(payment, change, finaliseKey);
    if (Globals.demoModeNoComms) {
        processReply("<RESPONSE>OK</RESPONSE>", nullptr, std::nullopt);
        return;
    }
    // The till may already hold this sale from an attempt whose reply was lost: the clerk
    // decides, with the till in view, whether it goes again.
    if (!askBeforeSendingAgain(message, [message] { sendSale(message); }))
        sendSale(message);
}

// With no payment the message has no PAYMENT, CHANGE or FIRECASHDRAWER; a sale without a table may
// ask for a new check.
void SendTableToTill(std::optional<int> finaliseKey, std::function<void()> followUp)
{
    SendSaleToTill(std::nullopt, std::nullopt, finaliseKey, std::move(followUp));
}

// Callers that still need the table, totals or clerk must copy them first, as onResponse does.
void CleanUpSentSale()
{
    lib::ScopedTrace trace("CleanUpSentSale", kTag);
    if (Globals.nCurrentClerk != 0) {
        // Rule 2 signs every clerk off after a sale, rule 1 only those marked AutoSignOff, and
        // other values nobody. A clerk who is not found stays signed on under rule 1.
        const int rule = static_cast<int>(Globals.newEnableAutoLogoff);
        const tClerk* clerk = findClerk(Globals.nCurrentClerk);
        if (rule == 2 || (rule == 1 && clerk && clerk->AutoSignOff))
            Globals.nCurrentClerk = 0;
    }
    emptySale();
    // The new number also keeps isThatSale from matching the next sale to an earlier lost attempt
    // by number.
    Globals.nConsecutiveNumber += 1;
    Globals.billData.clear();

    journal::flushJournal();
    up::refresh();
}

// Has its own short header because the clerk is passed in: after a sale the current clerk may
// already be 0.
std::string GenerateMixMatchXML(const std::string& tableNumber, int clerkNumber, bool isCheck)
{
    std::string m = "<PROCESSMIXMATCH><HEADER>";
    m += "<CONSEC>" + num(Globals.nConsecutiveNumber) + "</CONSEC>";
    m += "<MCID>" + esc(Globals.szMachineName) + "</MCID>";
    m += "<CASHIER number=\"" + num(clerkNumber) + "\">" + esc(clerkName(clerkNumber)) + "</CASHIER>";
    m += "</HEADER>";
    const char* tag = isCheck ? "CHECK" : "TABLE";
    m += std::string("<") + tag + ">" + esc(tableNumber) + "</" + tag + ">";
    m += "</PROCESSMIXMATCH>";
    return m;
}

namespace {
// Set anew by each request and read only when the till refuses it.
bool g_suppressMixMatchErrors = false;

void runFollowUpLater()
{
    // Taken out of the slot before it is scheduled, so the follow-up may start an exchange that
    // fills the slot again. With an empty slot nothing is scheduled.
    std::function<void()> followUp = std::move(followUpSlot);
    followUpSlot = nullptr;
    if (followUp)
        dev::loop().setTimeout(Globals.receiveTimerInterval, followUp);
}
} // namespace

void resets::send()
{
    g_suppressMixMatchErrors = false;
}

void RequestMixMatchProcessing(const tMixMatchRequest& request, std::function<void()> followUp)
{
    lib::ScopedTrace trace("RequestMixMatchProcessing", kTag);
    // Missing fields fall back to the current sale and clerk. After a sent sale both may be
    // cleared already, so onResponse passes the table, clerk and check flag itself.
    const std::string table = request.tableNumber.value_or(g_tCurrentSale.nTableNumber);
    const int clerk = request.clerkNumber.value_or(Globals.nCurrentClerk);
    const bool isCheck = request.isCheck.value_or(false);
    g_suppressMixMatchErrors = request.suppressErrors.value_or(false);
    // The follow-up arrives by value, so a caller may move it out of this very slot.
    followUpSlot = std::move(followUp);
    SetCommState({ .inComms = true });
    const std::string message = GenerateMixMatchXML(table, clerk, isCheck);
    if (Globals.demoModeNoComms) {
        runFollowUpLater();
        return;
    }
    // A connection that fails leaves the sale as it is: the sale on the terminal is not the
    // one this request is about (it was cleaned up already, or the floor plan asks before
    // opening a table).
    sendAndWait(message, processMixMatchRequestReply);
}

// Leaves the sale outcome record alone, even on an error: this request books no sale.
void processMixMatchRequestReply(const std::string& reply, const SocketRef& socket,
                                 const std::optional<std::string>& error, const std::any&)
{
    lib::ScopedTrace trace("processMixMatchRequestReply", kTag);
    if (error) {
        followUpSlot = nullptr;
        Globals.bDoingPayChain = false;
        handleErrorMessage(socket, *error);
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    const std::string tag = parsed.top && parsed.top->name() ? std::string(*parsed.top->name()) : std::string();
    if (tag == "KEEPALIVE") {
        // Waits on with this handler; processReply would treat the RESPONSE as the end of a sale.
        armSaleReceive(socket, processMixMatchRequestReply);
    } else if (tag == "RESPONSE") {
        closeSocket(socket);
        SetCommState({ .inComms = false });
        const XmlNode* result = parsed.top->child("RESULT");
        std::string text = result ? std::string(result->text()) : std::string();
        // Makes the comparison ignore case, so "Ok" counts as OK. The cast to unsigned char is
        // needed because std::toupper is undefined for negative values.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A missing RESULT leaves the text empty and counts as not OK: the follow-up and the pay
        // chain are dropped without an alert.
        if (text == "OK") {
            runFollowUpLater();
        } else {
            followUpSlot = nullptr;
            Globals.bDoingPayChain = false;
        }
    } else if (tag == "FAILEDERROR") {
        closeSocket(socket);
        SetCommState({ .inComms = false });
        // With errors suppressed a refusal does not stop the work: the follow-up runs just as it
        // does after OK, and no alert is shown.
        if (g_suppressMixMatchErrors) {
            runFollowUpLater();
        } else {
            followUpSlot = nullptr;
            Globals.bDoingPayChain = false;
            CleanUpSentSale();
            lib::showAlert({ .title = std::nullopt, .msg = parsed.error, .buttons = std::nullopt, .handler = {} });
        }
    } else {
        // Neither an answer nor a refusal: the reading stops and the exchange ends.
        lib::print("mix-and-match: reply not understood:", replyForTrace(reply));
        closeSocket(socket);
        followUpSlot = nullptr;
        Globals.bDoingPayChain = false;
        SetCommState({ .inComms = false });
        up::refresh();
    }
}

} // namespace comms
