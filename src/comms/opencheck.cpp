// Opening a table or check (OPENCHECK): what the till stores on it becomes the reopened
// check's lines and the sale's header, shown before the lines of the sale.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/sale.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/sale/salechanges.h"
#include "core/sale/salerecords.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"

#include <tuple>

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// The table or check asked for by the running opening.
struct tOpenRequest {
    // Used as the table number when the till's reply gives none, and when the till does not know
    // the table.
    std::string table;
    bool isCheck = false;
};
tOpenRequest g_request;

// What an opening sets of the sale, and a "No" to the table's text puts back.
using tSaleHeader = std::tuple<std::string, bool, std::optional<std::string>, std::optional<double>, std::optional<int>, int>;

// Returns references, not copies. Stored in a tSaleHeader it becomes a snapshot, and assigning
// such a snapshot to the result writes the values back into the sale. Its order must match
// tSaleHeader.
auto saleHeader()
{
    auto& s = g_tCurrentSale;
    return std::tie(s.nTableNumber, s.bTableIsCheck, s.serialNumber, s.covers, s.eita, Globals.nSelectedItem);
}

// Empty for both a missing and an unreadable attribute, so each caller chooses its own default.
std::optional<double> numberAttr(const XmlNode& node, std::string_view name)
{
    const auto text = node.attr(name);
    return text ? readNumber(*text, false) : std::nullopt;
}

// Accepts null, so the result of a child search can be passed in directly.
std::optional<double> numberOf(const XmlNode* node)
{
    return node ? readNumber(node->text(), false) : std::nullopt;
}

std::string textAttr(const XmlNode& node, std::string_view name)
{
    return std::string(node.attr(name).value_or(""));
}

// A missing number gives 0 and a fraction is cut off, so 2.7 becomes 2.
int wholeAttr(const XmlNode& node, std::string_view name)
{
    return static_cast<int>(numberAttr(node, name).value_or(0));
}

// An amount line (substitute, discount, mix-and-match): the value as it stands.
tSaleItem amountLine(const XmlNode& el, tLineKind kind)
{
    tSaleItem line;
    line.file = kind;
    line.name = textAttr(el, "text");
    line.unitPrice = numberAttr(el, "value").value_or(0);
    // Without a net value the line counts as not reduced.
    line.netPrice = numberAttr(el, "netvalue").value_or(line.unitPrice);
    line.qty = 1;
    return line;
}

// Turns one element of the table's content into a sale line. Elements and set menu types not known
// here give no line and are left out by the caller, so they also do not count in the number of
// lines.
std::optional<tSaleItem> oldLine(const XmlNode& el)
{
    const std::string_view tag = el.name().value_or("");
    if (tag == "PRODUCT") {
        tSaleItem line;
        line.file = tLineKind::PLU;
        line.name = textAttr(el, "text");
        line.number = wholeAttr(el, "number");
        line.qty = numberAttr(el, "quantity").value_or(1);
        // The till sends line values; a line of no quantity has no unit price to give.
        if (line.qty != 0) {
            // The value is for the whole line: 7.50 for a quantity of 3 gives a unit price of
            // 2.50, and a net value of 6.00 gives 2.00. A missing quantity was read as 1 above, so
            // only an explicit 0 reaches the other branch.
            line.unitPrice = numberAttr(el, "value").value_or(0) / line.qty;
            const auto net = numberAttr(el, "netvalue");
            line.netPrice = net ? *net / line.qty : line.unitPrice;
        } else {
            line.netPrice = 0.0;
        }
        return line;
    }
    if (tag == "SETMENU") {
        const std::string_view type = el.attr("type").value_or("");
        std::optional<tSaleItem> line;
        if (type == "DEFER") {
            line.emplace();
            // A deferred choice has no amount of its own; its net price is set to 0 so that it is
            // not left empty.
            line->file = tLineKind::Defer;
            line->name = textAttr(el, "text");
            line->netPrice = 0.0;
        } else if (type == "SUBST") {
            line = amountLine(el, tLineKind::Substitute);
        } else {
            return std::nullopt;
        }
        line->fromSetMenu = wholeAttr(el, "number");
        // The till counts the items of a set menu from 0, the sale line from 1: item 0 becomes 1
        // and item 2 becomes 3.
        line->setMenuItemNumber = wholeAttr(el, "item") + 1;
        return line;
    }
    if (tag == "DISCOUNT" || tag == "MIXMATCH") {
        tSaleItem line = amountLine(el, tag == "DISCOUNT" ? tLineKind::DiscountAmount : tLineKind::MixMatch);
        line.priceShift = 1;
        return line;
    }
    return std::nullopt;
}

// For openings that do not succeed: the follow-up must not run on a table that was not loaded, nor
// may it remain for the next opening.
void dropFollowUpAndChain()
{
    followUpSlot = nullptr;
    Globals.bDoingPayChain = false;
}

// Every ending: the link is free and the screen shows the sale as it now is.
void endOpening()
{
    SetCommState({ .inComms = false });
    up::refresh();
}

void alertError(const std::string& text)
{
    lib::showAlert({ .title = language::get(65), .msg = text, .buttons = std::vector<std::string> { language::get(71) },
                     .handler = nullOnComplete });
}

// The covers the floor plan's last check list holds for the table; -1 when it is not
// listed, which keeps the sale's own.
void takeCoversFromCheckList(const std::string& table)
{
    const lib::Value covers = up::propertyLookup(table, "COVERS");
    // Returns without touching covers, so what the clerk entered is kept.
    if (covers.isNumber() && covers.asNumber() == -1)
        return;
    // The list may hold covers as text or as a number. Unreadable text and other types leave the
    // sale without covers.
    g_tCurrentSale.covers = covers.isString() ? readNumber(covers.asString(), false)
                            : covers.isNumber() ? std::optional<double>(covers.asNumber())
                                                : std::nullopt;
}

// Fills the sale's header and the old lines first, announces both, and only then asks the clerk if
// the till wants that. The sale therefore already shows the table while the question is open, and
// a refusal has to undo it from the snapshot.
void loadTable(const XmlNode& table, bool isCheck)
{
    lib::ScopedTrace trace("loadTable", kTag);
    auto& sale = g_tCurrentSale;
    const XmlNode* header = table.child("HEADER");
    // Must be taken before the first assignment below, or a refusal would bring back values of the
    // new table.
    const tSaleHeader before = saleHeader();

    sale.bTableIsCheck = isCheck;
    const XmlNode* number = header ? header->child("NUMBER") : nullptr;
    // The till's own number wins; the one asked for is used when the header or its number is
    // missing or empty.
    sale.nTableNumber = number && !number->text().empty() ? std::string(number->text()) : g_request.table;
    journal::addEntry("Open Table " + sale.nTableNumber, std::string("openTable"), 0, 0);

    auto& old = g_tOldCheckItems;
    if (header) {
        old.nTotalPrice = numberOf(header->child("TOTAL")).value_or(0);
        old.nNumberOfItems = numberOf(header->child("ITEMS")).value_or(0);
        if (const XmlNode* charge = header->child("SERVICECHARGE"))
            old.nServiceCharge = numberOf(charge).value_or(0);
        if (const XmlNode* tax = header->child("ADDONTAX"))
            old.nTaxAmount = numberOf(tax).value_or(0);
    }
    const XmlNode* text = header ? header->child("TEXT") : nullptr;
    if (text)
        old.text = std::string(text->text());
    const bool askToConfirm = text && text->attr("prompt") == std::optional<std::string_view>("true");
    const XmlNode* serial = header ? header->child("SERIALNUMBER") : nullptr;
    // A reply without a serial number clears the sale's. The payment lock then has nothing to
    // compare and skips its serial check.
    sale.serialNumber = serial ? std::optional<std::string>(std::string(serial->text())) : std::nullopt;

    // Cleared even when the reply has no content, so lines of the table opened before do not stay.
    old.lines.clear();
    if (const XmlNode* content = table.child("CONTENT")) {
        takeCoversFromCheckList(sale.nTableNumber);
        sale.eita = 0;
        for (const XmlNode& el : content->children())
            if (auto line = oldLine(el))
                old.lines.push_back(std::move(*line));
    }
    old.nNumOfLines = static_cast<int>(old.lines.size());
    // The old lines stand before the sale's own, so the selection moves down by their number to
    // stay on the same line: position 2 with 3 old lines becomes 5.
    Globals.nSelectedItem += old.nNumOfLines;
    salechanges::announce(tSaleChangeKind::Lines);
    salechanges::announce(tSaleChangeKind::Info);

    // Moved out of the shared slot because the alert's handler may need it much later, when
    // another opening could have filled the slot again.
    std::function<void()> followUp = std::move(followUpSlot);
    followUpSlot = nullptr;
    // In a pay chain nobody is asked and the table is taken as loaded.
    if (askToConfirm && !Globals.bDoingPayChain) {
        lib::showAlert({ .title = std::string(),
                         .msg = old.text,
                         .buttons = std::vector<std::string> { language::get(33), language::get(34) },
                         .handler = [followUp, before](const tAlertEvent& e) {
                             // Index 1 accepts the table, and the follow-up runs only then. Any
                             // other answer takes the way back below.
                             if (e.index == 1) {
                                 endOpening();
                                 if (followUp)
                                     followUp();
                                 return;
                             }
                             // Not the table the clerk meant: the sale goes back as it was.
                             g_tOldCheckItems.clear();
                             // Writes through the references into the sale. It includes the
                             // selected position, so the shift by the old lines is undone together
                             // with their removal.
                             saleHeader() = before;
                             salechanges::announce(tSaleChangeKind::Lines);
                             salechanges::announce(tSaleChangeKind::Info);
                             endOpening();
                         } });
        return;
    }
    if (followUp)
        followUp();
}

} // namespace

void resets::openCheck()
{
    g_request = {};
}

// Any of the three blocks a new exchange. The unlock and the list of open tables wait or give up
// on it; the payment lock tests only the last two, since its caller may hold the comm flag
// already.
bool isLinkBusy()
{
    return AreWeInComms() || isSyncInProgress() || isReceiving();
}

std::string OpenCheckXML(const std::string& tableNumber, bool isCheck)
{
    lib::ScopedTrace trace("OpenCheckXML", kTag);
    const char* tag = isCheck ? "CHECK" : "TABLE";
    return std::string("<OPENCHECK><") + tag + ">" + esc(tableNumber) + "</" + tag + "></OPENCHECK>";
}

// False means that no exchange was started: no table number, demo mode or a failure known at once.
// In these cases the follow-up is dropped without being run. True means that processGetTableReply,
// or a later connection failure, will end the opening.
bool GetTableContentFromTill(const std::string& tableNumber, std::function<void()> followUp, bool isCheck)
{
    lib::ScopedTrace trace("GetTableContentFromTill", kTag);
    followUpSlot = std::move(followUp);
    // Table 0 counts as no table, like an empty number.
    if (tableNumber.empty() || tableNumber == "0") {
        dropFollowUpAndChain();
        SetCommState({ .inComms = false });
        return false;
    }
    g_request = { tableNumber, isCheck };
    if (Globals.demoModeNoComms) {
        // Without a till every table is a new one.
        followUpSlot = nullptr;
        // The sale takes the number without any old lines being loaded, as for a table the till
        // does not know.
        g_tCurrentSale.nTableNumber = tableNumber;
        g_tCurrentSale.bTableIsCheck = isCheck;
        salechanges::announce(tSaleChangeKind::Info);
        return false;
    }
    // Whether the request went out is known at once unless the loop awaits the till; then
    // the exchange has started and ends in its own time.
    auto sent = std::make_shared<std::optional<bool>>();
    connectToTill([sent, message = OpenCheckXML(tableNumber, isCheck)](dev::Result<SocketRef> connected) {
        if (!connected) {
            *sent = false;
            alertError(connected.error());
            dropFollowUpAndChain();
            endOpening();
            return;
        }
        const SocketRef socket = *connected;
        if (auto st = sendLine(socket, message); !st) {
            *sent = false;
            // Dropped before the error is handled, so that the failed opening leaves no pay chain
            // running.
            dropFollowUpAndChain();
            handleErrorMessage(socket, st.error());
            up::refresh();
            return;
        }
        *sent = true;
        armExchangeReceive(socket, Globals.nGetDataTimeout, processGetTableReply);
    });
    // If the connection was settled within the call, sent holds the outcome. Otherwise it is still
    // empty and counts as true. It is shared because the connection handler can outlive this
    // function.
    return sent->value_or(true);
}

// Ends the opening. A table or check is loaded, a table unknown to the till becomes a new one, and
// other failures are reported or traced. Apart from the connection error, which has its own
// handling, each final reply reaches endOpening.
void processGetTableReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                          const std::any&)
{
    lib::ScopedTrace trace("processGetTableReply", kTag);
    if (error) {
        dropFollowUpAndChain();
        handleErrorMessage(socket, *error);
        up::refresh();
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::KeepAlive) {
        armExchangeReceive(socket, Globals.nGetDataTimeout, processGetTableReply);
        return;
    }
    closeSocket(socket);
    const XmlNode* top = parsed.top;
    const std::string_view tag = top ? top->name().value_or("") : std::string_view();
    // The reply's own element decides whether a check or a table was opened, whatever had been
    // asked for.
    if (tag == "TABLE" || tag == "CHECK") {
        loadTable(*top, tag == "CHECK");
    } else if (parsed.kind == ReplyKind::Failed) {
        // The follow-up is dropped even when the table is merely unknown, so it runs only for a
        // table that was really loaded.
        dropFollowUpAndChain();
        if (top->attr("error") == std::optional<std::string_view>("EDOESNOTEXIST")) {
            // A table the till does not know: the sale's lines will open it.
            g_tCurrentSale.nTableNumber = g_request.table;
            g_tCurrentSale.bTableIsCheck = g_request.isCheck;
            salechanges::announce(tSaleChangeKind::Info);
        } else {
            alertError(parsed.error.empty() ? language::get(57) : parsed.error);
        }
    } else {
        lib::print("Open table: reply not understood:", replyForTrace(reply));
        dropFollowUpAndChain();
    }
    // Also reached while a question about the table is still open, so the link is already free as
    // the clerk decides.
    endOpening();
}

} // namespace comms
