/*
 * Answers a terminal's XML requests as a till would, keeping open tables and checks, stock,
 * payments and saved files in memory. A request enters through handle, which takes the lock,
 * refuses tags newer than the protocol version set, and passes the rest to one private method per
 * request that returns the reply text. Those methods rely on the lock being held and don't take it
 * themselves, while the public accessors lock for themselves. Amounts are whole minor units and
 * quantities are hundredths. Programming supplies the fixed data, and reset builds the changing
 * state from it again.
 */
#include "tillservice.h"

#include "receipt.h"
#include "wire.h"

#include <algorithm>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>

namespace sampletill {

namespace {

const std::string kOk = "<RESPONSE>OK</RESPONSE>";

// Escapes the result but inserts the second argument as it stands, so that must already be
// finished markup.
std::string resultReply(const std::string& result, const std::string& more = "")
{
    return "<RESPONSE><RESULT>" + escapeXml(result) + "</RESULT>" + more + "</RESPONSE>";
}

// An empty string counts as not numeric.
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Which table or check a request names: its TABLE or CHECK child.
struct Target {
    // Empty when the request named neither a table nor a check, or named one without text.
    std::string number;
    // Tables and checks are numbered separately, so table 5 and check 5 can both be open; this
    // tells them apart.
    bool isCheck = false;
    bool given() const { return !number.empty(); }
};

// CHECK wins when both children are present. Numbers are brought to the form used as map keys: " 1
// 2a " becomes "12A".
Target targetOf(const pugi::xml_node& request)
{
    Target t;
    if (pugi::xml_node c = request.child("CHECK")) {
        t.number = upper(trim(c.text().get()));
        t.isCheck = true;
    } else if (pugi::xml_node tb = request.child("TABLE")) {
        t.number = upper(trim(tb.text().get()));
    }
    t.number.erase(std::remove(t.number.begin(), t.number.end(), ' '), t.number.end());
    return t;
}

// The lowest protocol version that knows each request; an older till refuses it as unknown.
double introducedIn(const std::string& tag)
{
    if (tag == "GETSETMENU")
        return 1.8;
    if (tag == "GETCHECKLIST" || tag == "SAVECONFIG")
        return 2.2;
    if (tag == "PROCESSMIXMATCH")
        return 2.7;
    if (tag == "LOCKCHECK" || tag == "GETOUTOFSTOCKITEMS")
        return 2.8;
    // Tags without an entry count as version 0 and pass the version test; handle refuses the ones
    // it doesn't know at its end.
    return 0;
}

} // namespace

// Sorts tables before checks, then numeric names by value, then the names with letters. For digits
// the shorter string comes first, so "9" precedes "10" without any conversion that could overflow.
// Names of equal length compare as text, which for digits gives the same order as their values.
// "7" and "07" remain different keys.
bool TillService::KeyOrder::operator()(const Key& a, const Key& b) const
{
    if (a.first != b.first)
        return a.first < b.first;
    const bool an = allDigits(a.second);
    const bool bn = allDigits(b.second);
    if (an && bn && a.second.size() != b.second.size())
        return a.second.size() < b.second.size();
    if (an != bn)
        return an;
    return a.second < b.second;
}

// The programming must be in place before reset, which reads the open checks and the stock from
// it.
TillService::TillService(Programming programming) : m_programming(std::move(programming))
{
    reset();
}

// Goes back to the programmed state. The serial and check counters run on, and the protocol, the
// upload folder, the listener and the reference setting stay as they were. Files already written
// to the upload folder are not removed.
void TillService::reset()
{
    std::lock_guard lock(m_mutex);
    m_checks.clear();
    // Works on a copy, so a serial can be filled in where the data gives none while the
    // programming stays unchanged.
    for (OpenCheck check : m_programming.openChecks()) {
        if (check.serial.empty())
            check.serial = std::to_string(m_nextSerial++);
        m_checks[{ check.isCheck, check.number }] = check;
    }
    m_stock = m_programming.stock();
    m_configs.clear();
    m_uploads.clear();
    // The empty name is the root folder; without it handleUpload would refuse files sent with no
    // folder.
    m_folders = { "", "Socket Config" };
    m_referenceReplies.clear();
    m_bookings.clear();
}

// Kept as text, because syncReply sends it back as written; protocolAtLeast turns it into a
// number.
void TillService::setProtocol(std::string version)
{
    std::lock_guard lock(m_mutex);
    m_protocol = std::move(version);
}

std::string TillService::protocol() const
{
    std::lock_guard lock(m_mutex);
    return m_protocol;
}

void TillService::setRememberReferences(bool remember)
{
    std::lock_guard lock(m_mutex);
    m_rememberReferences = remember;
}

bool TillService::remembersReferences() const
{
    std::lock_guard lock(m_mutex);
    return m_rememberReferences;
}

void TillService::setUploadFolder(std::filesystem::path folder)
{
    std::lock_guard lock(m_mutex);
    m_uploadFolder = std::move(folder);
}

void TillService::setNoteListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(m_mutex);
    m_noteListener = std::move(listener);
}

// Callers hold the lock, so the listener runs inside it and holds up other requests until it
// returns.
void TillService::note(const std::string& text) const
{
    if (m_noteListener)
        m_noteListener(text);
}

std::string TillService::money(long long minor) const
{
    return formatMoney(minor, m_programming.currencyDecimals());
}

// Versions compare as decimal numbers, so "2.10" reads as 2.1 and lies below 2.2. Text that isn't
// a number reads as 0, which shuts out the requests listed in introducedIn. The small addend
// absorbs rounding in the conversion.
bool TillService::protocolAtLeast(double version) const
{
    return std::strtod(m_protocol.c_str(), nullptr) + 1e-9 >= version;
}

// A cancelled sale has a reply form of its own; other requests get the ordinary failure. Touches
// no shared state and so needs no lock.
std::string TillService::cancelReply(std::string_view tag) const
{
    if (tag == "SENDSALE")
        return "<RESPONSE>CANCEL</RESPONSE>";
    return failedReply("Cancelled at the till");
}

// Holds the lock for the whole request, so two terminals can't interleave their changes to a
// check, such as a balance read by one and paid by the other.
std::string TillService::handle(std::string_view line, const std::string& terminal)
{
    const std::string tag = rootTag(line);
    std::lock_guard lock(m_mutex);
    if (tag.empty())
        return failedReply("Malformed request");
    if (!protocolAtLeast(introducedIn(tag)))
        return failedReply("Unknown request " + tag);

    // The two exceptions also begin with GET but are answered from live state, not from a
    // programming file. GETCHECKLIST goes on to the parsed requests below, since it has a child to
    // read.
    if (tag.rfind("GET", 0) == 0 && tag != "GETCHECKLIST" && tag != "GETOUTOFSTOCKITEMS")
        return syncReply(tag, line);
    if (tag == "GETOUTOFSTOCKITEMS")
        return stockReply();
    // This and NEWFOLDER work on the raw text and must be dispatched before the parser, which
    // would reject a print job for its misplaced closing tags.
    if (tag == "PRINTING")
        return printJob(line);
    if (tag == "NEWFOLDER")
        return newFolder(line);

    pugi::xml_document doc;
    // The parser wants a null-terminated string, which a string_view doesn't promise.
    const std::string text(line);
    if (!doc.load_string(text.c_str()))
        return failedReply("Malformed request");
    // Nodes belong to doc, so the methods below may use them only during the call.
    const pugi::xml_node root = doc.first_child();
    if (tag == "SENDSALE")
        return sendSale(root);
    if (tag == "OPENCHECK")
        return openCheckReply(root);
    // Any other FLOORPLAN value, or none, lists checks as well as tables.
    if (tag == "GETCHECKLIST")
        return checkList(std::string_view(root.child("FLOORPLAN").text().get()) == "ALL");
    if (tag == "LOCKCHECK")
        return lockCheck(root, terminal);
    if (tag == "CHECKPAYMENT")
        return checkPayment(root, terminal);
    if (tag == "PRINTBILL")
        return printBill(root);
    if (tag == "PROCESSMIXMATCH")
        return mixMatch(root);
    if (tag == "SAVECONFIG")
        return saveConfig(root);
    if (tag == "LOADCONFIG")
        return loadConfig(root);
    return failedReply("Unknown request " + tag);
}

// ---- Sync steps ----

std::string TillService::syncReply(const std::string& tag, std::string_view line) const
{
    // Each sync request is answered with one file of the programming; the chain below only picks
    // its name. GETPRODUCT has two, chosen by whether the Listplu attribute is there.
    std::string file;
    if (tag == "GETSETTINGS")
        file = "Settings.xml";
    else if (tag == "GETPRODUCTGROUP")
        file = "ProductGroups.xml";
    else if (tag == "GETPRODUCT")
        file = rawAttribute(line, "Listplu") ? "ProductsInLists.xml" : "ProductsInGroups.xml";
    else if (tag == "GETCLERK")
        file = "Clerks.xml";
    else if (tag == "GETLISTPLU")
        file = "ListPLUs.xml";
    else if (tag == "GETFIXEDCHAR")
        file = "FixedCharacter.xml";
    else if (tag == "GETTABLE")
        file = "Tables.xml";
    else if (tag == "GETPRESETMESSAGE")
        file = "PresetMessages.xml";
    else if (tag == "GETSETMENU")
        file = "SetMenus.xml";
    else if (tag == "GETPRICESCHEDULER")
        file = "Schedule.xml";
    else if (tag == "GETPROGRAMDATA") {
        const auto number = parseInteger(rawAttribute(line, "file").value_or(""));
        if (!number)
            return failedReply("Program file number missing");
        // Number 47 has a file name of its own, while 12, say, would give "PGMFile12.xml". The
        // name must then appear in kReplyFiles, so a request can't ask for arbitrary files.
        file = *number == 47 ? "KPCategories.xml" : "PGMFile" + std::to_string(*number) + ".xml";
        if (std::find(kReplyFiles.begin(), kReplyFiles.end(), file) == kReplyFiles.end())
            return failedReply("Program file " + std::to_string(*number) + " is not kept", "EDOESNOTEXIST");
    } else {
        return failedReply("Unknown request " + tag);
    }
    auto reply = m_programming.reply(file);
    if (!reply)
        return failedReply("No programming for " + file, "EDOESNOTEXIST");
    // Only the settings carry the protocol version, so other files go out unchanged.
    if (file != "Settings.xml")
        return *reply;
    // The version the till speaks is its own, whatever the data folder says.
    const std::string open = "<PROTOCOLVERSION>";
    const std::string close = "</PROTOCOLVERSION>";
    std::string s = *reply;
    const std::size_t at = s.find(open);
    const std::size_t end = at == std::string::npos ? at : s.find(close, at);
    // Swaps just the text between the tags. With "2.2" there, end - at is 20, and taking off the
    // 17 characters of the opening tag leaves the 3 to replace.
    if (at != std::string::npos && end != std::string::npos)
        return s.replace(at + open.size(), end - at - open.size(), escapeXml(m_protocol));
    const std::size_t root = s.find("<GLOBALSETTINGS>");
    // Without a version element one is added as the first child; 16 is the length of
    // "<GLOBALSETTINGS>". If that tag is missing too, the settings go out as they are.
    if (root != std::string::npos)
        s.insert(root + 16, open + escapeXml(m_protocol) + close);
    return s;
}

// The flags are written only when set, and stock only when the item is counted, so a missing stock
// attribute means no count and not zero.
std::string TillService::stockReply() const
{
    std::string out = "<ITEMS>";
    for (const auto& [number, rec] : m_stock) {
        out += "<ITEM number=\"" + std::to_string(number) + "\"";
        if (rec.error)
            out += " error=\"true\"";
        if (rec.inhibit)
            out += " inhibit=\"true\"";
        out += " minimum=\"" + std::to_string(rec.minimum) + "\"";
        if (rec.stock)
            out += " stock=\"" + std::to_string(*rec.stock) + "\"";
        out += "/>";
    }
    return out + "</ITEMS>";
}

// ---- Tables and checks ----

OpenCheck* TillService::find(const std::string& number, bool isCheck)
{
    // The pointer refers to the entry inside the map and is good until that entry is erased or
    // reset clears the map. The number must already be in key form, as targetOf gives it.
    auto it = m_checks.find({ isCheck, number });
    return it == m_checks.end() ? nullptr : &it->second;
}

const OpenCheck* TillService::find(const std::string& number, bool isCheck) const
{
    auto it = m_checks.find({ isCheck, number });
    return it == m_checks.end() ? nullptr : &it->second;
}

// The counter is not rewound by reset, so a serial it gave out before is not given out again
// after.
std::string TillService::newSerial()
{
    return std::to_string(m_nextSerial++);
}

// Writes only the attribute list, not the line's value or quantity fields. Code that changes those
// has to change the matching attributes too, or the terminal sees old figures.
std::string TillService::lineXml(const CheckLine& line) const
{
    std::string out = "<" + line.tag;
    for (const auto& [k, v] : line.attributes)
        out += " " + k + "=\"" + escapeXml(v) + "\"";
    if (line.tag == "TEXTMESSAGE" || line.tag == "KPCATSHIFT")
        return out + ">" + escapeXml(line.text) + "</" + line.tag + ">";
    return out + "/>";
}

// Works in two stages. Everything that can refuse the sale comes first and changes nothing but
// notes; only then are stock, checks and payments touched. A new test that can fail belongs in the
// first stage, or a refused sale would leave part of itself behind.
std::string TillService::sendSale(const pugi::xml_node& sale)
{
    const int dp = m_programming.currencyDecimals();
    const pugi::xml_node header = sale.child("HEADER");
    // A sale without a cashier counts as clerk 0, which must then be programmed like any other.
    const int clerk = header.child("CASHIER").attribute("number").as_int(0);
    if (!m_programming.clerk(clerk))
        return failedReply("Clerk " + std::to_string(clerk) + " is not programmed");

    std::vector<CheckLine> lines;
    std::vector<std::pair<std::string, std::string>> usedDefers;  // set menu, item
    // Quantity per PLU over the whole sale, in hundredths, so that several lines of one item are
    // checked against stock together: 1.00 and 2.00 give 300.
    std::map<int, long long> sold;
    for (const pugi::xml_node el : sale.child("CONTENT").children()) {
        const std::string tag = el.name();
        CheckLine line;
        line.tag = tag;
        if (tag == "PRODUCT") {
            const int number = el.attribute("number").as_int(-1);
            const Plu* plu = m_programming.plu(number);
            if (!plu)
                return failedReply("PLU " + std::string(el.attribute("number").value()) + " is not programmed");
            const auto qty = parseQuantity(el.attribute("quantity").value());
            const auto value = parseMoney(el.attribute("value").value(), dp);
            if (!qty || !value)
                return failedReply("Bad quantity or value for PLU " + std::to_string(number));
            // A missing or unreadable net value falls back to the gross value, whereas a bad value
            // or quantity refuses the sale.
            const auto net = parseMoney(el.attribute("netvalue").value(), dp).value_or(*value);
            line.quantity = *qty;
            line.value = *value;
            const std::string text = el.attribute("text") ? el.attribute("text").value() : plu->name;
            // The programmed name stands in both when the text attribute is absent and when it is
            // empty.
            line.attributes = { { "number", std::to_string(number) },
                                { "text", text.empty() ? plu->name : text },
                                { "quantity", formatMoney(*qty, 2) },
                                { "value", money(*value) },
                                { "netvalue", money(net) } };
            // These are carried over unread and only if sent; product attributes not named here or
            // above are dropped from the check.
            for (const char* keep : { "priceshift", "Pricelevel", "condiment", "fromlistplu", "fromsetmenu", "setmenuitem", "seat" }) {
                if (pugi::xml_attribute a = el.attribute(keep))
                    line.attributes.emplace_back(keep, a.value());
            }
            sold[number] += *qty;
        } else if (tag == "TEXTMESSAGE" || tag == "KPCATSHIFT") {
            line.text = el.text().get();
            if (tag == "KPCATSHIFT")
                line.attributes = { { "value", el.attribute("value").value() } };
        } else if (tag == "DISCOUNT") {
            const auto value = parseMoney(el.attribute("value").value(), dp);
            if (!value)
                return failedReply("Bad discount value");
            // Makes the discount negative whichever sign the terminal sent: with two decimals,
            // "5.00" and "-5.00" both become -500.
            line.value = -std::llabs(*value);
            line.attributes = { { "type", el.attribute("type").value() },
                                { "text", el.attribute("text").value() },
                                { "value", money(line.value) },
                                { "netvalue", money(line.value) } };
        } else if (tag == "SETMENU") {
            const std::string type = el.attribute("type").value();
            if (type == "USEDDEFER") {
                // Adds no line to the sale. It names a deferred item already on the check, which
                // is taken off once the sale is accepted.
                usedDefers.emplace_back(el.attribute("number").value(), el.attribute("item").value());
                continue;
            }
            if (type != "DEFER" && type != "SUBST")
                return failedReply("Unknown set menu line " + type);
            line.value = parseMoney(el.attribute("value").value(), dp).value_or(0);
            line.attributes = { { "value", money(line.value) },
                                { "netvalue", money(line.value) },
                                { "text", el.attribute("text").value() },
                                { "number", el.attribute("number").value() },
                                { "item", el.attribute("item").value() },
                                { "type", type } };
        } else {
            // An unknown element doesn't fail the sale; the other lines are still booked.
            note("sale line " + tag + " not understood; left out");
            continue;
        }
        lines.push_back(std::move(line));
    }

    // Tests each item before any stock is taken, so a refusal over the last one leaves the counts
    // of the others alone.
    for (const auto& [number, qty] : sold) {
        auto rec = m_stock.find(number);
        if (rec == m_stock.end())
            continue;
        // The lookup can't fail here, as only PLUs found in the programming were added to sold.
        const std::string name = m_programming.plu(number)->name;
        if (rec->second.inhibit)
            return failedReply(name + " is out of stock", "ESHORTSTOCK");
        // Stock counts whole units and sales hundredths: a stock of 3 becomes 300, so a sale of
        // 350 is refused. A count below zero is reported as 0 left.
        if (rec->second.stock && *rec->second.stock * 100 < qty)
            return failedReply("Only " + std::to_string(std::max(0LL, *rec->second.stock)) + " of " + name + " left", "ESHORTSTOCK");
    }

    const pugi::xml_node fin = sale.child("FINAL");
    Target target;
    if (pugi::xml_node t = fin.child("SENDTOCHECK")) {
        // Unlike targetOf, this keeps spaces inside the number, and the character test further
        // down then refuses it.
        target.number = upper(trim(t.text().get()));
        target.isCheck = true;
    } else if (pugi::xml_node tb = fin.child("SENDTOTABLE")) {
        target.number = upper(trim(tb.text().get()));
    }
    std::optional<long long> payment;
    if (pugi::xml_node p = fin.child("PAYMENT")) {
        // The payment arrives as a plain integer in minor units, not as a decimal like the line
        // values: with two decimals, 1250 is 12.50.
        payment = parseInteger(p.text().get());
        if (!payment || *payment < 0)
            return failedReply("Bad payment amount");
    }
    long long saleTotal = 0;
    for (const auto& l : lines)
        saleTotal += l.value;
    // The lines decide the total; a different stated total is only noted.
    if (auto stated = parseMoney(fin.attribute("total").value(), dp); stated && *stated != saleTotal)
        note("sale total " + money(*stated) + " differs from its lines, " + money(saleTotal));

    // A new check is opened only if the sale names no table or check and isn't being paid on the
    // spot.
    const bool autoCheck = fin.child("AUTONEWCHECK") && !target.given() && !payment;
    if (target.given()) {
        // The cast is needed because isalnum is undefined for negative char values.
        if (target.number.size() > 10 || !std::all_of(target.number.begin(), target.number.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })
            || (!m_programming.alphaChecks() && !allDigits(target.number)))
            return failedReply("Invalid " + kindWord(target.isCheck) + " number " + target.number);
        // Any busy state blocks the sale, a terminal's own lock included, since this method isn't
        // told which terminal is asking.
        if (const OpenCheck* existing = find(target.number, target.isCheck); existing && existing->busy)
            return failedReply(kindWord(target.isCheck) + " " + target.number + " is in use", "EINUSE");
    } else if (payment && saleTotal > 0 && *payment < saleTotal) {
        // Applies only to sales without a table or check, where nothing could carry the rest. On a
        // table a smaller amount is a part payment. Totals of zero or below are exempt, so a
        // refund can go through.
        return failedReply("Amount tendered is short by " + money(saleTotal - *payment));
    }

    // Accepted from here on.
    for (const auto& [number, qty] : sold) {
        // Only counted items go down: a sold quantity of 300 takes 3 off.
        if (auto rec = m_stock.find(number); rec != m_stock.end() && rec->second.stock)
            *rec->second.stock -= qty / 100;
    }
    std::string extra;
    std::string title;
    if (autoCheck) {
        target.number = std::to_string(m_nextCheck++);
        // Passes over numbers already open, for example from the programming or opened by name.
        // The one chosen goes back in the reply, as the terminal can't know it otherwise.
        while (find(target.number, true))
            target.number = std::to_string(m_nextCheck++);
        target.isCheck = true;
        extra += "<AUTONEWCHECK>" + target.number + "</AUTONEWCHECK>";
    }
    std::optional<long long> change;
    if (target.given()) {
        // Finds the entry or makes an empty one in a single step; isNew then tells whether its
        // number, serial and clerk must be filled in. An existing check keeps the clerk who opened
        // it.
        auto [it, isNew] = m_checks.try_emplace({ target.isCheck, target.number });
        OpenCheck& check = it->second;
        if (isNew) {
            check.number = target.number;
            check.isCheck = target.isCheck;
            check.serial = newSerial();
            check.clerk = clerk;
        }
        // The latest count sent replaces the earlier one; a sale without COVERS leaves it alone.
        if (pugi::xml_node covers = header.child("COVERS"))
            check.covers = parseInteger(covers.text().get());
        for (const auto& defer : usedDefers) {
            const std::string& menu = defer.first;
            const std::string& item = defer.second;
            // Takes off one matching line for each used item, so two equal deferrals need two
            // uses. This happens before the new lines are added, so a sale can't use up a deferral
            // it brings itself.
            auto used = std::find_if(check.lines.begin(), check.lines.end(), [&](const CheckLine& l) {
                return l.tag == "SETMENU" && l.attribute("type") == "DEFER" && l.attribute("number") == menu && l.attribute("item") == item;
            });
            if (used != check.lines.end())
                check.lines.erase(used);
            else
                note("no deferred item " + item + " of set menu " + menu + " on " + kindWord(check.isCheck) + " " + check.number);
        }
        // Copied and not moved, because the receipt below still needs the lines.
        check.lines.insert(check.lines.end(), lines.begin(), lines.end());
        title = kindWord(check.isCheck) + " " + check.number;
        note("sale of " + money(saleTotal) + " to " + title + ", which now owes " + money(check.balance()));
        if (payment) {
            // Read after the new lines are on the check, so the payment covers the earlier sales
            // as well as this one. Paying 5000 on 4200 owed gives 800 change.
            const long long owed = check.balance();
            if (*payment >= owed) {
                change = *payment - owed;
                note(title + " paid in full and closed");
                // From here check refers to a removed entry and must not be used; the title was
                // made earlier for that reason.
                m_checks.erase(it);
            } else {
                // A part payment is recorded twice, in the paid sum and as a line with a negative
                // value that shows up in the check's content.
                check.paid += *payment;
                CheckLine paidLine;
                paidLine.tag = "PAYMENT";
                paidLine.value = -*payment;
                paidLine.attributes = { { "text", "Payment" }, { "value", money(-*payment) } };
                check.lines.push_back(paidLine);
            }
        }
    } else {
        title = "Sale";
        if (payment) {
            // A refund works through the same sum: a total of -300 with 0 tendered gives 300 to
            // hand back.
            change = *payment - saleTotal;
            note("sale of " + money(saleTotal) + " finalised, tendered " + money(*payment) + ", change " + money(*change));
        } else {
            note("sale of " + money(saleTotal) + " taken without a table or payment");
        }
    }

    if (pugi::xml_node receipt = fin.child("PRINTRECEIPT")) {
        if (receipt.child("LOCAL")) {
            // Covers this sale only: its own lines and total, not what was on the table before.
            // The bytes go back as hex for the terminal to print.
            ReceiptParts parts { m_programming.receiptHeader(), title, lines, saleTotal, payment, change, dp };
            extra += "<RECEIPTDATA>" + toHex(receiptBytes(parts)) + "</RECEIPTDATA>";
        } else {
            note(std::string("receipt printed on the till's printer ") + (receipt.child("USEPRINTER2") ? "2" : "1"));
        }
    }
    if (pugi::xml_node drawer = fin.child("FIRECASHDRAWER")) {
        // LOCAL means the terminal's own drawer, so the opening bytes travel in the reply;
        // otherwise only a note is made.
        if (drawer.child("LOCAL"))
            extra += "<CASHDRAWER>" + toHex(drawerBytes()) + "</CASHDRAWER>";
        else
            note("cash drawer opened");
    }
    return "<RESPONSE>OK" + extra + "</RESPONSE>";
}

// Reads a table or check without locking it, so a busy one can still be shown.
std::string TillService::openCheckReply(const pugi::xml_node& request)
{
    Target t = targetOf(request);
    if (!t.given())
        return failedReply("No table or check number");
    const OpenCheck* check = find(t.number, t.isCheck);
    if (!check && !t.isCheck)
        check = find(t.number, true);  // a number typed as a table may be a check
    if (!check)
        return failedReply(kindWord(t.isCheck) + " " + t.number + " does not exist", "EDOESNOTEXIST");
    // Taken from what was found and not from what was asked, since a table number may have led to
    // a check.
    const std::string tag = check->isCheck ? "CHECK" : "TABLE";
    std::string out = "<" + tag + "><HEADER><NUMBER>" + escapeXml(check->number) + "</NUMBER><TOTAL>" + money(check->balance())
        + "</TOTAL><ITEMS>" + formatQuantity(check->items()) + "</ITEMS>";
    if (!check->text.empty())
        out += std::string("<TEXT prompt=\"") + (check->promptText ? "true" : "false") + "\">" + escapeXml(check->text) + "</TEXT>";
    out += "<SERIALNUMBER>" + check->serial + "</SERIALNUMBER></HEADER><CONTENT>";
    for (const auto& line : check->lines)
        out += lineXml(line);
    return out + "</CONTENT></" + tag + ">";
}

// Follows the map's order, so tables come first and numbers run by value. TOTAL is what is still
// owed, and optional elements are left out instead of being sent empty.
std::string TillService::checkList(bool tablesOnly) const
{
    std::string out = "<RESPONSE>";
    for (const auto& [key, check] : m_checks) {
        if (tablesOnly && check.isCheck)
            continue;
        const std::string tag = check.isCheck ? "CHECK" : "TABLE";
        out += "<" + tag + "><NUMBER>" + escapeXml(check.number) + "</NUMBER><ITEMS>" + formatQuantity(check.items()) + "</ITEMS><TOTAL>"
            + money(check.balance()) + "</TOTAL><CLERK>" + std::to_string(check.clerk) + "</CLERK>";
        if (check.covers)
            out += "<COVERS>" + std::to_string(*check.covers) + "</COVERS>";
        if (!check.text.empty())
            out += "<TEXT>" + escapeXml(check.text) + "</TEXT>";
        out += "<SERIALNUMBER>" + check.serial + "</SERIALNUMBER>";
        if (check.busy)
            out += "<BUSY>" + std::to_string(check.busy) + "</BUSY>";
        if (check.billPrinted)
            out += "<BILLPRINTED/>";
        out += "</" + tag + ">";
    }
    return out + "</RESPONSE>";
}

// Busy is 0 for free, 1 for open at the till and 2 for locked by a terminal, with lockedBy naming
// it. A lock that can't be had is answered with a RESULT text; a missing table or a malformed
// request gets a failure reply.
std::string TillService::lockCheck(const pugi::xml_node& request, const std::string& terminal)
{
    Target t = targetOf(request);
    const bool lock = bool(request.child("LOCK"));
    // Equal flags mean that both LOCK and UNLOCK were sent or neither, and both cases are refused.
    if (!t.given() || (lock == bool(request.child("UNLOCK"))))
        return failedReply("Lock request needs LOCK or UNLOCK and a table or check");
    OpenCheck* check = find(t.number, t.isCheck);
    const std::string name = kindWord(t.isCheck) + " " + t.number;
    if (!check)
        return failedReply(name + " does not exist", "EDOESNOTEXIST");
    const bool lockedHere = check->busy == 2 && check->lockedBy == terminal;
    if (lock) {
        if (check->busy == 1)
            return resultReply(name + " is open at the till");
        if (check->busy == 2 && !lockedHere)
            return resultReply(name + " is in use on " + check->lockedBy);
        // A terminal that already holds the lock gets it again with the same reply, so repeating a
        // request does no harm. The serial lets it prove in checkPayment that it is paying the
        // same opening of the table.
        check->busy = 2;
        check->lockedBy = terminal;
        note(name + " locked by " + terminal);
        return resultReply("OK", "<CHECKINFO><SERIALNUMBER>" + check->serial + "</SERIALNUMBER></CHECKINFO>");
    }
    if (check->busy == 1)
        return failedReply(name + " is open at the till", "EBUSY");
    // Any terminal may release a terminal's lock: that is how a lock left by a terminal
    // that went away is cleared.
    if (check->busy == 2 && !lockedHere)
        note(name + " lock of " + check->lockedBy + " released by " + terminal);
    // Also reached for a table that wasn't locked, so unlocking twice still answers OK.
    check->busy = 0;
    check->lockedBy.clear();
    note(name + " unlocked");
    return resultReply("OK");
}

// Records repeats along with real bookings, so anyone adding up m_bookings must leave out entries
// with repeat set. The balance is what remains after the booking.
void TillService::noteBooking(const Booking& booking, long long balance)
{
    m_bookings.push_back(booking);
    note(std::string(booking.repeat ? "REPEAT " : "BOOKED ") + (booking.isCheck ? "CHECK " : "TABLE ") + booking.number + " "
         + money(booking.amount) + " REF " + (booking.reference.empty() ? "-" : booking.reference) + " BALANCE "
         + money(balance));
}

// Books a payment against an open check. A repeated reference is looked for first, then come
// existence, lock, serial and amount, and the first test that fails decides the error code.
std::string TillService::checkPayment(const pugi::xml_node& request, const std::string& terminal)
{
    Target t = targetOf(request);
    if (!t.given())
        return failedReply("No table or check number");
    const std::string reference = trim(request.child("PAYMENTREFERENCE").child("REFERENCE").text().get());
    const auto amount = parseMoney(request.child("AMOUNT").text().get(), m_programming.currencyDecimals());
    // A card payment the till has booked already (its reply was lost on the way) is
    // answered as before and booked no more, when the till is set to remember references.
    if (m_rememberReferences && !reference.empty()) {
        // Must come before the check is looked up: the first payment may have closed it, and the
        // repeat would then be told it doesn't exist. For a closed check the balance is noted as
        // 0.
        if (auto seen = m_referenceReplies.find(reference); seen != m_referenceReplies.end()) {
            const OpenCheck* check = find(t.number, t.isCheck);
            noteBooking({ t.isCheck, t.number, amount.value_or(0), reference, true }, check ? check->balance() : 0);
            return seen->second;
        }
    }
    auto it = m_checks.find({ t.isCheck, t.number });
    const std::string name = kindWord(t.isCheck) + " " + t.number;
    if (it == m_checks.end())
        return failedReply(name + " does not exist", "EDOESNOTEXIST");
    OpenCheck& check = it->second;
    // Stops a payment while the till or a different terminal has the check. A check nobody has
    // locked may be paid.
    if (check.busy == 1 || (check.busy == 2 && check.lockedBy != terminal))
        return failedReply(name + " is in use", "EINUSE");
    // Only the terminal holding the lock gets this far, and it must still say with
    // IGNORESOCKETLOCK that it means to pay in spite of it.
    if (check.busy == 2 && !request.child("IGNORESOCKETLOCK"))
        return failedReply(name + " is locked", "EBUSY");
    // Compared only when the terminal sends one. It catches a number that has been opened anew
    // since the terminal read it.
    if (pugi::xml_node serial = request.child("SERIALNUMBER"); serial && trim(serial.text().get()) != check.serial)
        return failedReply(name + " has been closed and opened again", "EINVSERIAL");
    if (!amount || *amount <= 0)
        return failedReply("Invalid amount");
    const std::string how = trim(request.child("TEXT").text().get());
    const long long owed = check.balance();
    note("payment of " + money(*amount) + (how.empty() ? "" : " (" + how + ")") + " on " + name + " owing " + money(owed));
    std::string reply;
    // Paying at least what is owed closes the check: 2000 on 1750 owed returns 250 as change. With
    // 1000, the check stays open and the reply gives 750 as the new total.
    if (*amount >= owed) {
        noteBooking({ t.isCheck, t.number, *amount, reference, false }, 0);
        // Ends the life of check; owed was read earlier, so the change can still be worked out.
        m_checks.erase(it);
        reply = resultReply("OK", "<CHANGE>" + money(*amount - owed) + "</CHANGE>");
    } else {
        check.paid += *amount;
        CheckLine paidLine;
        paidLine.tag = "PAYMENT";
        paidLine.value = -*amount;
        paidLine.attributes = { { "text", how.empty() ? "Payment" : how }, { "value", money(-*amount) } };
        check.lines.push_back(paidLine);
        noteBooking({ t.isCheck, t.number, *amount, reference, false }, check.balance());
        reply = resultReply("OK", "<NEWCHECKTOTAL>" + money(check.balance()) + "</NEWCHECKTOTAL>");
    }
    // Stored even while remembering is switched off, so turning it on later covers payments
    // already booked. Refused payments never get here and can be tried again under the same
    // reference.
    if (!reference.empty())
        m_referenceReplies[reference] = reply;
    return reply;
}

// Sets or clears a lock from outside the protocol, whatever the present state: it replaces another
// terminal's lock and the till's own. No terminal means unlock; false means there is no such table
// or check.
bool TillService::setLock(const std::string& number, bool isCheck, std::optional<std::string> terminal)
{
    std::lock_guard lock(m_mutex);
    OpenCheck* check = find(number, isCheck);
    if (!check)
        return false;
    check->busy = terminal ? 2 : 0;
    check->lockedBy = terminal.value_or("");
    note(kindWord(isCheck) + " " + number + (terminal ? " locked by " + *terminal : " unlocked"));
    return true;
}

// Gives the check a new serial and leaves its lines and payments alone. A payment that quotes the
// old serial is then refused with EINVSERIAL.
std::optional<std::string> TillService::reopen(const std::string& number, bool isCheck)
{
    std::lock_guard lock(m_mutex);
    OpenCheck* check = find(number, isCheck);
    if (!check)
        return std::nullopt;
    check->serial = newSerial();
    note(kindWord(isCheck) + " " + number + " opened again as serial " + check->serial);
    return check->serial;
}

std::vector<Booking> TillService::bookings() const
{
    std::lock_guard lock(m_mutex);
    return m_bookings;
}

std::string TillService::printBill(const pugi::xml_node& request)
{
    Target t = targetOf(request);
    // A request without a number ends in the same reply as an unknown one.
    OpenCheck* check = t.given() ? find(t.number, t.isCheck) : nullptr;
    if (!check)
        return failedReply(kindWord(t.isCheck) + " " + t.number + " does not exist", "EDOESNOTEXIST");
    // Set for both printers, local and till, and shown in the check list.
    check->billPrinted = true;
    if (request.child("LOCAL")) {
        std::vector<CheckLine> lines;
        for (const auto& l : check->lines) {
            // Set menu lines without a price are left off the paper but remain on the check.
            if (l.tag != "SETMENU" || l.value != 0)
                lines.push_back(l);
        }
        // The total is the balance still owed; payment and change stay empty because a bill
        // settles nothing.
        ReceiptParts parts { m_programming.receiptHeader(), kindWord(check->isCheck) + " " + check->number, lines, check->balance(),
                             std::nullopt, std::nullopt, m_programming.currencyDecimals() };
        return "<RESPONSE>OK<RECEIPTDATA>" + toHex(receiptBytes(parts)) + "</RECEIPTDATA></RESPONSE>";
    }
    note(std::string("bill of ") + kindWord(check->isCheck) + " " + check->number + " printed on the till's printer "
         + (request.child("USEPRINTER2") ? "2" : "1"));
    return kOk;
}

std::string TillService::printJob(std::string_view line)
{
    // The job's closing tags come in the order the terminal writes them, which is not
    // well-formed XML, so the two fields are taken from the text.
    const std::string device = trim(rawElementText(line, "DEVICE").value_or(""));
    if (device != "1" && device != "2" && device != "11" && device != "12")
        return failedReply("Printer " + device + " is not available", "EDEVICE");
    // Unescaped first, so the noted length counts "&amp;" as one character. The text itself is not
    // kept.
    const std::string data = unescapeXml(rawElementText(line, "DATA").value_or(""));
    note("print job of " + std::to_string(data.size()) + " characters on printer " + device);
    return kOk;
}

void TillService::applyOffers(OpenCheck& check)
{
    // Drops the deal lines of an earlier run and works them out afresh, so asking twice doesn't
    // give the discount twice.
    check.lines.erase(std::remove_if(check.lines.begin(), check.lines.end(), [](const CheckLine& l) { return l.tag == "MIXMATCH"; }),
                      check.lines.end());
    for (const auto& offer : m_programming.offers()) {
        long long count = 0;
        for (const auto& l : check.lines) {
            // Offers are counted independently of each other, so a product listed in two of them
            // counts towards both.
            if (l.tag == "PRODUCT" && std::find(offer.products.begin(), offer.products.end(), std::atoi(l.attribute("number").c_str())) != offer.products.end())
                count += l.quantity / 100;
        }
        // Only full sets earn the discount: 7 items in an offer of 3 make 2 deals, and at 100 off
        // each the line is -200. The offer's quantity is a divisor here and has to be above zero.
        const long long deals = count / offer.quantity;
        if (deals == 0)
            continue;
        CheckLine line;
        line.tag = "MIXMATCH";
        line.value = -deals * offer.discount;
        line.attributes = { { "text", offer.text }, { "value", money(line.value) }, { "netvalue", money(line.value) } };
        check.lines.push_back(line);
    }
}

// The deal lines stay on the check, so later replies, bills and payments include them.
std::string TillService::mixMatch(const pugi::xml_node& request)
{
    Target t = targetOf(request);
    OpenCheck* check = t.given() ? find(t.number, t.isCheck) : nullptr;
    if (!check)
        return failedReply(kindWord(t.isCheck) + " " + t.number + " does not exist", "EDOESNOTEXIST");
    applyOffers(*check);
    return resultReply("OK");
}

// Gives one line of plain text per open table or check, in map order; with none open the result is
// empty.
std::string TillService::describeOpenChecks() const
{
    std::lock_guard lock(m_mutex);
    std::ostringstream out;
    for (const auto& [key, check] : m_checks) {
        out << kindWord(check.isCheck) << " " << check.number << ": " << check.lines.size() << " lines, owes " << money(check.balance())
            << ", clerk " << check.clerk << ", serial " << check.serial;
        if (check.busy)
            out << ", busy " << check.busy;
        if (!check.lockedBy.empty())
            out << " by " << check.lockedBy;
        out << "\n";
    }
    return out.str();
}

// An empty result means the item has no stock record, which differs from a record without a count.
std::optional<StockRecord> TillService::stockRecord(int plu) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_stock.find(plu); it != m_stock.end())
        return it->second;
    return std::nullopt;
}

// Passing no record removes the item from stock control, and sales of it are then no longer
// limited.
void TillService::setStock(int plu, std::optional<StockRecord> record)
{
    std::lock_guard lock(m_mutex);
    if (record)
        m_stock[plu] = *record;
    else
        m_stock.erase(plu);
}

// Returns a copy that stays valid after the lock is released. Unlike openCheckReply, it doesn't
// try a check when no table has the number.
std::optional<OpenCheck> TillService::openCheck(const std::string& number, bool isCheck) const
{
    std::lock_guard lock(m_mutex);
    if (const OpenCheck* c = find(number, isCheck))
        return *c;
    return std::nullopt;
}

} // namespace sampletill
