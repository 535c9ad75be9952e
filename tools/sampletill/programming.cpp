/*
 * Turns a data folder into a Programming value and answers lookups on it. load first stores the
 * sync replies as single lines, then parses those stored lines again for settings, products,
 * clerks and the receipt header, and last reads the till's own files for offers, stock and open
 * checks. The order matters: money needs the currency decimals from the settings, and check lines
 * need the products. An absent file costs at most a warning, while a file that is not well-formed
 * XML fails the whole load.
 */
#include "programming.h"

#include "device/files.h"
#include "wire.h"

#include <pugixml.hpp>

namespace fs = std::filesystem;

namespace sampletill {

// load reads just these names as replies, so a file left off this list is not found by reply()
// even when it lies in the folder.
const std::vector<std::string> kReplyFiles = {
    "Settings.xml", "ProductGroups.xml", "ProductsInGroups.xml", "ProductsInLists.xml", "Clerks.xml",
    "ListPLUs.xml", "FixedCharacter.xml", "PGMFile32.xml", "Tables.xml", "PresetMessages.xml",
    "SetMenus.xml", "Schedule.xml", "KPCategories.xml", "PGMFile50.xml", "PGMFile53.xml",
};

namespace {

std::optional<long long> moneyAttribute(const pugi::xml_node& node, const char* name, int decimals)
{
    const pugi::xml_attribute a = node.attribute(name);
    // An absent attribute gives none rather than zero, so callers can tell a missing price from a
    // price of 0.
    if (!a)
        return std::nullopt;
    return parseMoney(a.value(), decimals);
}

void readPrices(const pugi::xml_node& node, int decimals, std::map<int, long long>& into)
{
    // The map is replaced, not merged. Attributes price1 to price4 become keys 1 to 4, and a shift
    // without a price gets no entry, so Plu::price can report it as missing.
    into.clear();
    for (int shift = 1; shift <= 4; ++shift) {
        const std::string name = "price" + std::to_string(shift);
        if (auto v = moneyAttribute(node, name.c_str(), decimals))
            into[shift] = *v;
    }
}

bool truthy(const pugi::xml_attribute& a)
{
    // An absent attribute counts as false, and so does a value like "1" or "yes".
    return a && upper(a.value()) == "TRUE";
}

} // namespace

// Level and shift must both match; there is no fallback here. The open-check part of load chooses
// its own.
std::optional<long long> Plu::price(int level, int shift) const
{
    auto lv = prices.find(level);
    if (lv != prices.end()) {
        if (auto p = lv->second.find(shift); p != lv->second.end())
            return p->second;
    }
    return std::nullopt;
}

// The first match wins when a name occurs twice. An absent name gives an empty string, so the
// caller cannot tell it from an empty value.
std::string CheckLine::attribute(const std::string& name) const
{
    for (const auto& [k, v] : attributes) {
        if (k == name)
            return v;
    }
    return "";
}

long long OpenCheck::linesTotal() const
{
    long long total = 0;
    for (const auto& line : lines) {
        // PAYMENT lines are left out because balance() takes payments off through the paid field.
        // Values are signed, so lines of 500 and -50 give 450.
        if (line.tag != "PAYMENT")
            total += line.value;
    }
    return total;
}

long long OpenCheck::items() const
{
    long long n = 0;
    for (const auto& line : lines) {
        // The sum stays in hundredths: quantities of 1 and 1.5 give 100 + 150 = 250.
        if (line.tag == "PRODUCT")
            n += line.quantity;
    }
    return n;
}

dev::Result<Programming> Programming::load(const fs::path& folder)
{
    using R = dev::Result<Programming>;
    // The error_code overload keeps is_directory from throwing; a path that cannot be examined is
    // reported as no folder.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return R::failure("no data folder at " + folder.string());
    Programming p;
    p.m_folder = folder;

    for (const auto& name : kReplyFiles) {
        auto text = dev::readWholeFile(folder / name);
        if (!text) {
            p.m_warnings.push_back("missing " + name + ": that step is answered with a refusal");
            continue;
        }
        std::string line = oneLine(*text);
        pugi::xml_document doc;
        // The check runs on the flattened text, the same text that is stored and parsed again
        // further down.
        if (!doc.load_string(line.c_str()))
            return R::failure(name + " is not well-formed XML");
        p.m_replies[name] = std::move(line);
    }

    // One document serves all the sections below. Each load_string discards the former tree, so
    // what is needed later has to be copied out of the nodes first.
    pugi::xml_document doc;
    if (auto it = p.m_replies.find("Settings.xml"); it != p.m_replies.end() && doc.load_string(it->second.c_str())) {
        const pugi::xml_node s = doc.child("GLOBALSETTINGS");
        // A value outside 0 to 4, or one that is not a number, leaves the default of 2 decimals.
        if (auto dp = parseInteger(s.child("CURRENCYDP").text().get()); dp && *dp >= 0 && *dp <= 4)
            p.m_currencyDecimals = static_cast<int>(*dp);
        // The presence of the element switches this on; its content is not looked at.
        p.m_alphaChecks = bool(s.child("ALPHACHECKS"));
    }
    const int dp = p.m_currencyDecimals;

    // A product in both files ends up with its entry from ProductsInLists.xml, the later one.
    // Entries are replaced whole, so prices are not combined across the files.
    for (const char* file : { "ProductsInGroups.xml", "ProductsInLists.xml" }) {
        auto it = p.m_replies.find(file);
        if (it == p.m_replies.end() || !doc.load_string(it->second.c_str()))
            continue;
        for (const pugi::xml_node prod : doc.child("PRODUCTS").children("PRODUCT")) {
            Plu plu;
            plu.number = prod.attribute("number").as_int();
            plu.name = prod.attribute("name").value();
            // Prices on the PRODUCT element itself are level 1. A PRICELEVEL child for level 1
            // replaces them completely, because readPrices clears the map first.
            readPrices(prod, dp, plu.prices[1]);
            for (const pugi::xml_node lv : prod.children("PRICELEVEL")) {
                const int level = lv.attribute("level").as_int();
                // as_int gives 0 for an absent or non-numeric level, and such an element is
                // skipped.
                if (level >= 1)
                    readPrices(lv, dp, plu.prices[level]);
            }
            p.m_plus[plu.number] = std::move(plu);
        }
    }

    if (auto it = p.m_replies.find("Clerks.xml"); it != p.m_replies.end() && doc.load_string(it->second.c_str())) {
        for (const pugi::xml_node c : doc.child("CLERKS").children("CLERK")) {
            Clerk clerk { c.attribute("number").as_int(), c.attribute("name").value() };
            p.m_clerks[clerk.number] = clerk;
        }
    }

    if (auto it = p.m_replies.find("PGMFile32.xml"); it != p.m_replies.end() && doc.load_string(it->second.c_str())) {
        // The map sorts by record number: records 2, 10 and 1 are printed as 1, 2 and 10. Of two
        // records with the same number the later one stays, and one without a numeric RECORD is
        // dropped.
        std::map<long long, std::string> byRecord;
        for (const pugi::xml_node rec : doc.first_child().children()) {
            if (auto n = parseInteger(rec.child("RECORD").text().get()))
                byRecord[*n] = rec.child("TEXT").text().get();
        }
        for (const auto& [n, text] : byRecord)
            p.m_receiptHeader.push_back(text);
    }

    // The till's own files, from here on, may be absent without a warning, unlike the replies
    // above.
    if (auto text = dev::readWholeFile(folder / kMixMatchFile)) {
        if (!doc.load_string(text->c_str()))
            return R::failure(std::string(kMixMatchFile) + " is not well-formed XML");
        for (const pugi::xml_node o : doc.child("MIXMATCH").children("OFFER")) {
            MixMatchOffer offer;
            offer.text = o.attribute("text").value();
            // An absent quantity means 2, and zero or less is raised to 1, so a deal takes at
            // least one item.
            offer.quantity = std::max(1LL, o.attribute("quantity").as_llong(2));
            offer.discount = moneyAttribute(o, "discount", dp).value_or(0);
            for (const pugi::xml_node prod : o.children("PRODUCT"))
                offer.products.push_back(prod.attribute("number").as_int());
            p.m_offers.push_back(std::move(offer));
        }
    }

    if (auto text = dev::readWholeFile(folder / kStockFile)) {
        if (!doc.load_string(text->c_str()))
            return R::failure(std::string(kStockFile) + " is not well-formed XML");
        for (const pugi::xml_node item : doc.child("ITEMS").children()) {
            StockRecord rec;
            rec.error = truthy(item.attribute("error"));
            rec.inhibit = truthy(item.attribute("inhibit"));
            rec.minimum = item.attribute("minimum").as_llong(0);
            // Set only when the attribute is there: stock="0" is a count of none left, while no
            // attribute leaves the product uncounted.
            if (item.attribute("stock"))
                rec.stock = item.attribute("stock").as_llong(0);
            p.m_stock[item.attribute("number").as_int()] = rec;
        }
    }

    if (auto text = dev::readWholeFile(folder / kOpenChecksFile)) {
        if (!doc.load_string(text->c_str()))
            return R::failure(std::string(kOpenChecksFile) + " is not well-formed XML");
        for (const pugi::xml_node t : doc.child("OPENCHECKS").children()) {
            OpenCheck check;
            // An element named CHECK is a check; one with another name is taken as a table.
            check.isCheck = std::string_view(t.name()) == "CHECK";
            // The lock, unlock and reopen commands turn their number to upper case too, so both
            // sides match.
            check.number = upper(t.attribute("number").value());
            check.serial = t.attribute("serial").value();
            check.clerk = t.attribute("clerk").as_int();
            if (t.attribute("covers"))
                check.covers = t.attribute("covers").as_llong();
            check.text = t.attribute("text").value();
            check.promptText = truthy(t.attribute("prompt"));
            check.busy = t.attribute("busy").as_int(0);
            check.billPrinted = truthy(t.attribute("billprinted"));
            for (const pugi::xml_node l : t.children()) {
                CheckLine line;
                line.tag = l.name();
                if (line.tag == "PRODUCT") {
                    const int number = l.attribute("number").as_int();
                    const Plu* plu = p.plu(number);
                    // Only the line is dropped; the check itself is kept with its other lines.
                    if (!plu) {
                        p.m_warnings.push_back(std::string(kOpenChecksFile) + ": product " + std::to_string(number) + " is not programmed");
                        continue;
                    }
                    line.quantity = parseQuantity(l.attribute("quantity").as_string("1")).value_or(100);
                    const int level = l.attribute("level").as_int(1);
                    const int shift = l.attribute("shift").as_int(1);
                    // An unpriced level falls back to level 1 at the same shift, and then to a
                    // price of 0.
                    const long long unit = plu->price(level, shift).value_or(plu->price(1, shift).value_or(0));
                    // The quantity is in hundredths: a unit price of 250 and a quantity of 150
                    // give 250 * 150 / 100 = 375 minor units. A remainder is dropped, so 333 at a
                    // quantity of 50 gives 166.
                    line.value = unit * line.quantity / 100;
                    // formatMoney with 2 decimals serves for the quantity as well, since that is
                    // held in hundredths whatever the currency uses.
                    line.attributes = { { "number", std::to_string(number) },
                                        { "text", plu->name },
                                        { "quantity", formatMoney(line.quantity, 2) },
                                        { "value", formatMoney(line.value, dp) },
                                        { "netvalue", formatMoney(line.value, dp) } };
                } else if (line.tag == "TEXTMESSAGE") {
                    // The value stays 0, so a message does not change the check's total.
                    line.text = l.text().get();
                } else {
                    p.m_warnings.push_back(std::string(kOpenChecksFile) + ": line " + line.tag + " is not understood");
                    continue;
                }
                check.lines.push_back(std::move(line));
            }
            if (check.number.empty())
                p.m_warnings.push_back(std::string(kOpenChecksFile) + ": an entry without a number is left out");
            else
                p.m_openChecks.push_back(std::move(check));
        }
    }
    return p;
}

std::optional<std::string> Programming::reply(const std::string& file) const
{
    auto it = m_replies.find(file);
    if (it == m_replies.end())
        return std::nullopt;
    return it->second;
}

// Null means the number is not programmed. The pointer refers to the entry inside m_plus and must
// not outlive this object.
const Plu* Programming::plu(int number) const
{
    auto it = m_plus.find(number);
    return it == m_plus.end() ? nullptr : &it->second;
}

const Clerk* Programming::clerk(int number) const
{
    auto it = m_clerks.find(number);
    return it == m_clerks.end() ? nullptr : &it->second;
}

} // namespace sampletill
