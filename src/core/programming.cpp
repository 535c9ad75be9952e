/*
 * Turns the till's XML replies and program files into typed tables, and answers lookups in the
 * tables held as globals. The readers return a new table or add to the one they are handed; they
 * do not store into the globals themselves. Most find their section either as the top element or
 * as a child of the tree, and give an empty result without it. A record whose number cannot be
 * read is skipped, while an unreadable field usually becomes absent, zero or false. Price levels
 * share equal records, so writing to one goes through a step that first separates it.
 */
#include "core/programming.h"

#include "core/language.h"
#include "core/lib.h"
#include "core/numbertext.h"
#include "core/salerecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

// These optionals are absent until something assigns them, and present but empty after
// resetProgramming. The find functions answer null in both cases, so code that must tell them
// apart has to test the optional itself.
std::optional<tGroups> g_tGroups;
std::optional<tPLUTable> g_tPLUs;
std::optional<tClerkTable> g_tClerks;
std::optional<tListPLUTable> g_tListPLUs;
std::optional<tFixedCharacters> g_tFixedCharacters;
std::optional<tTables> g_tTables;
std::optional<std::vector<std::string>> g_tPresetMessages;
std::optional<tSetMenuTable> g_tSetMenus;
std::optional<tSchedule> g_tSchedule;
std::optional<std::vector<tKPCategory>> g_tKPCategories;
std::map<std::string, std::string> g_tLogo;
// Not optional, so findStock looks straight into it; a product without an entry simply has no
// stock record.
tStockTable g_tOutOfStockProducts;
std::string g_szCurrency = "\xC2\xA3";

namespace {

// Uses readNumber with its default, so hexadecimal is accepted too: "0x10" reads as 16.
std::optional<double> number(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    return readNumber(*text);
}

std::optional<double> number(const XmlNode* node)
{
    if (!node)
        return std::nullopt;
    return readNumber(node->text());
}

// A key read as a number; record numbers are whole, so a fraction or a huge value is no key.
std::optional<long long> key(std::optional<std::string_view> text)
{
    auto n = number(text);
    // The limit lies below 2^53, where a double still holds each whole number exactly, so the
    // conversion loses nothing. "12.0" gives 12 and "12.5" gives none; negative numbers pass.
    if (!n || std::floor(*n) != *n || std::fabs(*n) > 9.0e15)
        return std::nullopt;
    return static_cast<long long>(*n);
}

std::optional<int> smallInt(std::optional<double> n)
{
    // The range test comes before the cast because converting a double that does not fit an int is
    // undefined.
    if (!n || std::floor(*n) != *n || std::fabs(*n) > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

// Hexadecimal digits with blanks around them; absent for anything else.
std::optional<std::uint64_t> hexNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // A "0x" prefix is refused here, as x is no hexadecimal digit; "1F" gives 31.
    return readHex(text);
}

std::optional<std::uint64_t> octalNumber(std::string_view text)
{
    // Twenty-one octal digits are 63 bits, so the sum below cannot overflow. "17" gives 1 * 8 + 7
    // = 15. Blanks are not trimmed, unlike in hexNumber.
    if (text.empty() || text.size() > 21)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        v = v * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool isTrue(std::optional<std::string_view> text)
{
    // Missing text and text that toBoolean cannot read both count as false.
    return text && lib::toBoolean(*text).value_or(false);
}

std::string str(std::optional<std::string_view> text)
{
    return text ? std::string(*text) : std::string();
}

// A flag child's bits, or none when the child is missing or not hexadecimal.
std::optional<std::uint64_t> flagBits(const XmlNode& product, const XmlNode* child, std::string_view tag)
{
    if (!child)
        return std::nullopt;
    auto bits = hexNumber(child->text());
    // Answering none rather than 0 matters: the caller then leaves the product's settings as they
    // were instead of clearing them.
    if (!bits)
        lib::print("Product", str(product.attr("number")), "has a", std::string(tag), "that is not hexadecimal:",
                   std::string(child->text()), "- ignored");
    return bits;
}

std::vector<const XmlNode*> elementChildren(const XmlNode& node)
{
    // Nameless nodes, such as text between tags, are left out, so a position in the result counts
    // elements alone. The price schedule and the drawer names rely on that. The pointers lead into
    // the node's own children and are good only while the tree lives.
    std::vector<const XmlNode*> out;
    for (const XmlNode& c : node.children())
        if (c.name())
            out.push_back(&c);
    return out;
}

} // namespace

// ---- records ----

std::optional<double> tPriceRecord::atShift(int shift) const
{
    switch (shift) {
    case 1: return Price1;
    case 2: return Price2;
    case 3: return Price3;
    case 4: return Price4;
    default: return std::nullopt;
    }
}

// The writable counterpart of atShift, null outside 1 to 4. The pointer leads into this record, so
// it goes stale when the record moves.
tPrice* tPriceRecord::slot(int shift)
{
    switch (shift) {
    case 1: return &Price1;
    case 2: return &Price2;
    case 3: return &Price3;
    case 4: return &Price4;
    default: return nullptr;
    }
}

std::size_t tPriceLevels::indexOf(int level) const
{
    // Needs m_levels sorted by level, which the insertions keep. With levels 1, 2 and 5, asking
    // for 3 gives index 2, the place where 3 would go, and asking for 9 gives 3, the end. Callers
    // must therefore still compare the level found.
    auto it = std::lower_bound(m_levels.begin(), m_levels.end(), level, [](const Level& e, int l) { return e.level < l; });
    return static_cast<std::size_t>(it - m_levels.begin());
}

tPriceLevels::const_iterator tPriceLevels::find(int level) const
{
    const std::size_t i = indexOf(level);
    return i < m_levels.size() && m_levels[i].level == level ? const_iterator(this, i) : end();
}

// Gives a level a record of its own before it is written to. If levels 2 and 3 both point to
// record 0, asking for level 2 appends a copy and points level 2 at it, while level 3 keeps record
// 0. A record used by one level is returned as it is. The reference holds until m_records next
// grows.
tPriceRecord& tPriceLevels::ownRecord(std::size_t index)
{
    const std::uint32_t record = m_levels[index].record;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        if (i != index && m_levels[i].record == record) {
            m_records.push_back(m_records[record]);
            m_levels[index].record = static_cast<std::uint32_t>(m_records.size() - 1);
            break;
        }
    }
    return m_records[m_levels[index].record];
}

// Adds the level when it is not there, with no prices, so use find or at to read without changing
// the table. The insertion goes in at the index found, which keeps the order that indexOf needs.
tPriceRecord& tPriceLevels::operator[](int level)
{
    std::size_t i = indexOf(level);
    if (i == m_levels.size() || m_levels[i].level != level) {
        m_records.emplace_back();
        m_levels.insert(m_levels.begin() + static_cast<std::ptrdiff_t>(i),
                        Level {level, static_cast<std::uint32_t>(m_records.size() - 1)});
    }
    return ownRecord(i);
}

// Reads without separating shared records, so the record returned may serve several levels.
const tPriceRecord& tPriceLevels::at(int level) const
{
    auto it = find(level);
    if (it == end())
        throw std::out_of_range("no price level " + std::to_string(level));
    return it->second;
}

// Separates the record first, so a change through the result does not show in levels that shared
// it. Unlike operator[] it adds no level but throws.
tPriceRecord& tPriceLevels::at(int level)
{
    const std::size_t i = indexOf(level);
    if (i == m_levels.size() || m_levels[i].level != level)
        throw std::out_of_range("no price level " + std::to_string(level));
    return ownRecord(i);
}

// Answers the number of levels removed, 0 or 1, as std::map does. Records are addressed by index,
// so leaving the record in place keeps the other levels' indices right.
std::size_t tPriceLevels::erase(int level)
{
    const std::size_t i = indexOf(level);
    if (i == m_levels.size() || m_levels[i].level != level)
        return 0;
    // The record stays until the next shrink_to_fit; another level may share it.
    m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(i));
    return 1;
}

void tPriceLevels::addEmptyLevels(int first, int last)
{
    // Room for the empty record, the ones of level 1 and another level, without a move.
    m_records.reserve(m_records.size() + 3);
    // An upside-down range counts as no levels, so the sum cannot turn into a huge size.
    m_levels.reserve(m_levels.size() + static_cast<std::size_t>(std::max(0, last - first + 1)));
    // The new levels all point to the one empty record about to be added: levels 1 to 9 cost nine
    // small entries and a single record. Levels already present keep their own prices.
    const auto shared = static_cast<std::uint32_t>(m_records.size());
    m_records.emplace_back();
    for (int level = first; level <= last; ++level) {
        const std::size_t i = indexOf(level);
        if (i == m_levels.size() || m_levels[i].level != level)
            m_levels.insert(m_levels.begin() + static_cast<std::ptrdiff_t>(i), Level {level, shared});
    }
}

// Puts the base's prices where a record has none. With a base of 2.50 and 3.00, a record holding
// only a second price of 4.00 becomes 2.50 and 4.00. A price of 0 is present and stays, and a
// price the base lacks stays absent. The base may be one of these very records, as in
// processProduct, so it is copied before the writing starts.
void tPriceLevels::fillAbsentFrom(const tPriceRecord& base)
{
    // Filling is the same for every level that shares a record, so each record is filled
    // once in place.
    const tPriceRecord from = base;
    for (tPriceRecord& rec : m_records)
        for (int shift = 1; shift <= 4; ++shift)
            if (!rec.atShift(shift))
                *rec.slot(shift) = from.atShift(shift);
}

// Joins equal records and drops those no level points to any more. Nine levels with two different
// sets of prices end with two records. References to records taken earlier are no longer good
// afterwards.
void tPriceLevels::shrink_to_fit()
{
    std::vector<tPriceRecord> kept;
    kept.reserve(m_records.size());
    for (Level& l : m_levels) {
        const tPriceRecord& record = m_records[l.record];
        auto same = std::find(kept.begin(), kept.end(), record);
        if (same == kept.end()) {
            kept.push_back(record);
            same = kept.end() - 1;
        }
        // Each level is visited once, so its old index is read before this new one replaces it;
        // m_records itself is exchanged after the loop.
        l.record = static_cast<std::uint32_t>(same - kept.begin());
    }
    kept.shrink_to_fit();
    m_records = std::move(kept);
    m_levels.shrink_to_fit();
}

// Compares the prices each level leads to, not the record indices, so two tables that share their
// records differently can still be equal.
bool tPriceLevels::operator==(const tPriceLevels& other) const
{
    if (m_levels.size() != other.m_levels.size())
        return false;
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i].level != other.m_levels[i].level || recordAt(i) != other.recordAt(i))
            return false;
    return true;
}

std::vector<int> tAllergens::numbers() const
{
    std::vector<int> out;
    // The range matches the 32 bits of the mask, and the numbers come out in ascending order.
    for (int n = 1; n <= 32; ++n)
        if (contains(n))
            out.push_back(n);
    return out;
}

// Absent both when the product lacks the level and when the level has no price at that shift.
std::optional<double> tPLU::price(int level, int shift) const
{
    auto it = PriceLevels.find(level);
    if (it == PriceLevels.end())
        return std::nullopt;
    return it->second.atShift(shift);
}

std::optional<std::string> tFixedCharacters::at(std::size_t position) const
{
    // Positions count from 1. Zero has to be refused first, because 0 - 1 in an unsigned size
    // would wrap round. A valid position can still give none, when its entry came without text.
    if (position < 1 || position > texts.size())
        return std::nullopt;
    return texts[position - 1];
}

const std::vector<tFloorTable>& tTables::level(int level) const
{
    // Lets a level outside the plan be answered by reference with an empty list that outlives the
    // call.
    static const std::vector<tFloorTable> none;
    if (level < 1 || level > numberOfLevels())
        return none;
    return levels[static_cast<std::size_t>(level - 1)];
}

const tFloorTable* tTables::find(const std::string& tableNumber) const
{
    // The first match in level order wins. Tables merged into another are not found, because
    // tablesFromReply leaves them out of the levels.
    for (const auto& lvl : levels)
        for (const auto& t : lvl)
            if (t.tableNumber == tableNumber)
                return &t;
    return nullptr;
}

bool tSchedule::empty() const
{
    for (const auto& d : days)
        if (!d.empty())
            return false;
    return true;
}

// ---- lookups ----

const tPLU* findPLU(long long number)
{
    // The pointer leads into the global table, so it must not be kept across a reset or a new
    // load. The other find functions follow the same rule.
    if (!g_tPLUs)
        return nullptr;
    auto it = g_tPLUs->find(number);
    return it == g_tPLUs->end() ? nullptr : &it->second;
}

const tClerk* findClerk(long long number)
{
    if (!g_tClerks)
        return nullptr;
    auto it = g_tClerks->find(number);
    return it == g_tClerks->end() ? nullptr : &it->second;
}

const tListPLU* findListPLU(long long number)
{
    if (!g_tListPLUs)
        return nullptr;
    auto it = g_tListPLUs->find(number);
    return it == g_tListPLUs->end() ? nullptr : &it->second;
}

const tSetMenu* findSetMenu(long long number)
{
    if (!g_tSetMenus)
        return nullptr;
    auto it = g_tSetMenus->find(number);
    return it == g_tSetMenus->end() ? nullptr : &it->second;
}

const tStockInfo* findStock(long long number)
{
    auto it = g_tOutOfStockProducts.find(number);
    return it == g_tOutOfStockProducts.end() ? nullptr : &it->second;
}

std::optional<std::string> fixedCharacter(std::size_t position)
{
    if (!g_tFixedCharacters)
        return std::nullopt;
    return g_tFixedCharacters->at(position);
}

// Leaves the tables present and empty rather than absent, so code that tests an optional sees
// programming that holds nothing. Pointers from the find functions are stale after this.
void resetProgramming()
{
    g_tGroups = tGroups {};
    g_tPLUs = tPLUTable {};
    g_tListPLUs = tListPLUTable {};
    g_tClerks = tClerkTable {};
    g_tPresetMessages = std::vector<std::string> {};
    g_tFixedCharacters = tFixedCharacters {};
    g_tLogo.clear();
    g_tSetMenus = tSetMenuTable {};
    g_tOutOfStockProducts.clear();
    g_tTables = tTables {};
    g_tSchedule = tSchedule {};
    // The category list keeps one entry even now; kpCategoriesFromReply also never gives an empty
    // list.
    g_tKPCategories = std::vector<tKPCategory> { { "No Category", "0" } };
    g_szCurrency = "\xC2\xA3";
}

// Accepts either the element itself or a nameless holder around it, and in the holder takes the
// first named child.
const XmlNode* topElement(const XmlNode& tree)
{
    if (tree.name())
        return &tree;
    for (const XmlNode& c : tree.children())
        if (c.name())
            return &c;
    return nullptr;
}

// ---- products ----

tPLU processProduct(const XmlNode& product)
{
    return processProduct(product, Globals.usePrice1WhenNoPrice);
}

namespace {

// What a product reads of its element, found in one pass over its attributes and one over
// its children: the first of each attribute and of each child, as the lookups by name give
// them. A large reply holds thousands of products, and a lookup for each name walked the
// attributes or the children anew.
struct ProductParts {
    // These views and the pointers below lead into the product element, so the parts must not
    // outlive it.
    std::optional<std::string_view> name, randomcode, dept, plugroup, enablepresetoveride, condiment, allowzeroprice,
        negativeprice, windowstillescape;
    std::array<std::optional<std::string_view>, 4> price;
    const XmlNode* altText2 = nullptr;
    const XmlNode* altText3 = nullptr;
    const XmlNode* category = nullptr;
    const XmlNode* setMenu = nullptr;
    bool premiumItem = false;
    std::array<const XmlNode*, 3> qty {};
    const XmlNode* allergens = nullptr;
    std::array<const XmlNode*, 3> flag {};

    static void keepFirst(std::optional<std::string_view>& slot, std::string_view value)
    {
        if (!slot)
            slot = value;
    }
    static void keepFirst(const XmlNode*& slot, const XmlNode& node)
    {
        if (!slot)
            slot = &node;
    }

    explicit ProductParts(const XmlNode& product)
    {
        for (const XmlProperty& a : product.properties()) {
            const std::string_view n = a.name;
            // The length is tested before the sixth character is read. "price3" goes to index 2,
            // while "price5" and "price12" match nothing here and are ignored.
            if (n.size() == 6 && n.starts_with("price") && n[5] >= '1' && n[5] <= '4')
                keepFirst(price[static_cast<std::size_t>(n[5] - '1')], a.value);
            else if (n == "name")
                keepFirst(name, a.value);
            else if (n == "randomcode")
                keepFirst(randomcode, a.value);
            else if (n == "dept")
                keepFirst(dept, a.value);
            else if (n == "plugroup")
                keepFirst(plugroup, a.value);
            else if (n == "enablepresetoveride")
                keepFirst(enablepresetoveride, a.value);
            else if (n == "condiment")
                keepFirst(condiment, a.value);
            else if (n == "allowzeroprice")
                keepFirst(allowzeroprice, a.value);
            else if (n == "negativeprice")
                keepFirst(negativeprice, a.value);
            else if (n == "windowstillescape")
                keepFirst(windowstillescape, a.value);
        }
        for (const XmlNode& c : product.children()) {
            // A nameless child becomes an empty name, which matches none of the branches.
            const std::string_view t = c.name().value_or(std::string_view());
            // The arrays start at the lowest digit the till uses: QTY2 goes to index 0 and so does
            // FLAG1.
            if (t.size() == 4 && t.starts_with("QTY") && t[3] >= '2' && t[3] <= '4')
                keepFirst(qty[static_cast<std::size_t>(t[3] - '2')], c);
            else if (t.size() == 5 && t.starts_with("FLAG") && t[4] >= '1' && t[4] <= '3')
                keepFirst(flag[static_cast<std::size_t>(t[4] - '1')], c);
            else if (t == "ALTMODTEXT2")
                keepFirst(altText2, c);
            else if (t == "ALTMODTEXT3")
                keepFirst(altText3, c);
            else if (t == "KPCATEGORY")
                keepFirst(category, c);
            else if (t == "SETMENU")
                keepFirst(setMenu, c);
            else if (t == "SETMENU_PREMIUMITEM")
                premiumItem = true;
            else if (t == "ALLERGENS")
                keepFirst(allergens, c);
        }
    }
};

} // namespace

// Builds one product in steps whose order counts. Attributes come first, and the flag children,
// read last, replace some of the values the attributes set. Prices go in as empty levels, then
// level 1, then the PRICELEVEL children, then the optional fill from level 1, and last the joining
// of equal records.
tPLU processProduct(const XmlNode& product, bool usePrice1WhenNoPrice)
{
    const ProductParts parts(product);
    tPLU p;
    p.Name = str(parts.name);
    p.RandomCode = str(parts.randomcode);
    p.Dept = number(parts.dept);
    p.Group = number(parts.plugroup);
    p.AllowOveride = isTrue(parts.enablepresetoveride);
    p.Condiment = isTrue(parts.condiment);
    p.AllowZero = isTrue(parts.allowzeroprice);
    p.Negative = isTrue(parts.negativeprice);
    p.WindowsTillEscape = isTrue(parts.windowstillescape);
    // Makes levels 1 to 9 exist for each product, so a lookup finds the level even when it has no
    // price there.
    p.PriceLevels.addEmptyLevels(1, 9);
    // The index operator first gives level 1 a record of its own, so levels 2 to 9 stay empty.
    p.PriceLevels[1] = { number(parts.price[0]), number(parts.price[1]), number(parts.price[2]), number(parts.price[3]) };

    if (parts.altText2)
        p.AltText2 = std::string(parts.altText2->text());
    if (parts.altText3)
        p.AltText3 = std::string(parts.altText3->text());
    if (parts.category)
        p.Category = std::string(parts.category->text());

    // Each PRICELEVEL replaces the whole record of its level, so a price it leaves out becomes
    // absent. One for level 1 replaces the prices from the attributes, a repeated level keeps the
    // last, and a level beyond 9 is added.
    for (const XmlNode& pl : product.all("PRICELEVEL")) {
        auto level = smallInt(number(pl.attr("level")));
        if (!level) {
            lib::print("Product", p.Name, "has a PRICELEVEL without a usable level - ignored");
            continue;
        }
        p.PriceLevels[*level] = { number(pl.attr("price1")), number(pl.attr("price2")), number(pl.attr("price3")),
                                  number(pl.attr("price4")) };
    }

    // Has to follow the PRICELEVEL children, so that they are filled too and level 1 is in its
    // final state. With 3.00 as the first price of level 1, a level 4 without one gets 3.00.
    if (usePrice1WhenNoPrice)
        p.PriceLevels.fillAbsentFrom(p.PriceLevels.at(1));

    // Runs after the fill, when the most records are equal. A product with prices on level 1 alone
    // ends with one record for its nine levels when filled, and with two when not.
    p.PriceLevels.shrink_to_fit();

    for (const XmlNode& l : product.all("LISTPLU")) {
        auto n = key(l.attr("number"));
        if (!n)
            continue;
        // Takes the exact text "true" and nothing else, which is narrower than isTrue.
        auto zp = l.attr("zeroprice");
        p.ListPLUs.push_back({ *n, zp && *zp == "true" });
    }

    if (parts.setMenu)
        p.SetMenu = key(parts.setMenu->text());
    if (parts.premiumItem)
        p.SMPremiumItem = true;
    // Index 0 holds QTY2. A product without the child gets an absent quantity, which later means
    // that the shift is not offered.
    p.Qty2 = number(parts.qty[0]);
    p.Qty3 = number(parts.qty[1]);
    p.Qty4 = number(parts.qty[2]);

    // An empty element counts as no allergens and is passed over without a log line.
    if (const XmlNode* a = parts.allergens; a && !a->text().empty()) {
        if (auto bits = hexNumber(a->text())) {
            // Keeps the low 32 bits. The flag below follows the mask, so a value of 0 means no
            // allergens although the element was there.
            p.allergens.mask = static_cast<std::uint32_t>(*bits & 0xFFFFFFFFu);
            p.allergens.hasAllergens = p.allergens.mask != 0;
        } else {
            lib::print("Product", p.Name, "has ALLERGENS that are not hexadecimal - none taken");
        }
    }

    auto bit = [](std::uint64_t bits, std::uint64_t b) { return (bits & b) != 0; };
    // A readable flag sets each member listed here, clearing those whose bit is off. "0C" is 12,
    // or 4 + 8, so SingleItemSale and SelectiveItemiser1 are on and the other six off.
    if (auto f1 = flagBits(product, parts.flag[0], "FLAG1")) {
        p.PromptWithPicture = bit(*f1, 1);
        p.PromptWithNotes = bit(*f1, 2);
        p.SingleItemSale = bit(*f1, 4);
        p.SelectiveItemiser1 = bit(*f1, 8);
        p.SelectiveItemiser2 = bit(*f1, 16);
        p.SelectiveItemiser3 = bit(*f1, 32);
        p.SelectiveItemiser4 = bit(*f1, 64);
        p.SelectiveItemiser5 = bit(*f1, 128);
    }
    // Five of these also came from attributes, and the bits win: a FLAG2 of "0" turns off a
    // condiment that its attribute had turned on. Without a readable FLAG2 the attribute values
    // stand.
    if (auto f2 = flagBits(product, parts.flag[1], "FLAG2")) {
        p.AllowZero = bit(*f2, 1);
        p.Negative = bit(*f2, 2);
        p.AllowOveride = bit(*f2, 4);
        p.Condiment = bit(*f2, 8);
        p.DoNotPrint = bit(*f2, 16);
        p.WeightPLU = bit(*f2, 32);
        p.ManualWeight = bit(*f2, 64);
        p.WindowsTillEscape = bit(*f2, 128);
    }
    // Bit 32 replaces the premium mark taken from the SETMENU_PREMIUMITEM child, whether it is on
    // or off.
    if (auto f3 = flagBits(product, parts.flag[2], "FLAG3")) {
        p.Commision1 = bit(*f3, 1);
        p.Commision2 = bit(*f3, 2);
        p.Commision3 = bit(*f3, 4);
        p.Commision4 = bit(*f3, 8);
        p.ListLink6Items = bit(*f3, 16);
        p.SMPremiumItem = bit(*f3, 32);
    }
    return p;
}

namespace {

void addProduct(const XmlNode& el, tPLUTable& table, bool fallback)
{
    auto n = key(el.attr("number"));
    if (!n) {
        lib::print("A PRODUCT without a usable number was skipped:", str(el.attr("name")));
        return;
    }
    // A number already in the table gets the new product whole; nothing of the old record is
    // merged in.
    table.insert_or_assign(*n, processProduct(el, fallback));
}

} // namespace

// Adds to the table it is given: products the reply does not mention stay, which suits a reply
// holding changes only.
void addProductsFromReply(const XmlNode& tree, tPLUTable& table)
{
    const XmlNode* top = topElement(tree);
    const XmlNode* products = top && top->name() == std::optional<std::string_view>("PRODUCTS") ? top : tree.child("PRODUCTS");
    if (!products)
        return;
    // The setting is read once, so one reply is handled the same way throughout.
    const bool fallback = Globals.usePrice1WhenNoPrice;
    table.reserve(table.size() + products->all("PRODUCT").size());
    for (const XmlNode& el : products->all("PRODUCT"))
        addProduct(el, table, fallback);
}

// Fills the table from the parser's callback, one record at a time. Nothing is taken back when the
// result is an error, so products already handed over remain in the table.
dev::Result<std::optional<std::string>> addProductsFromReplyText(std::string_view text, tPLUTable& table)
{
    const bool fallback = Globals.usePrice1WhenNoPrice;
    // Room for every product the text may hold, so the table is not rebuilt as it grows.
    std::size_t tags = 0;
    // A rough count, good enough for reserving. "<PRODUCTS" matches as well, so a section of two
    // products counts 3, while closing tags do not match because of their slash. The step of 8 is
    // the length of the searched text.
    for (std::size_t at = text.find("<PRODUCT"); at != std::string_view::npos; at = text.find("<PRODUCT", at + 8))
        ++tags;
    table.reserve(table.size() + tags);
    // The products are those of the first top-level PRODUCTS, as in a tree of the reply.
    const XmlNode* products = nullptr;
    return xmlSimple::newParser().ReadRecords(text, [&](const XmlNode& top, const XmlNode& record) {
        if (!products && top.name() == std::optional<std::string_view>("PRODUCTS"))
            products = &top;
        // Compares addresses, not names, so records under a second PRODUCTS section are passed
        // over.
        if (&top == products && record.name() == std::optional<std::string_view>("PRODUCT"))
            addProduct(record, table, fallback);
    });
}

// ---- list PLUs ----

tListPLUTable listPLUsFromReply(const XmlNode& tree)
{
    tListPLUTable table;
    const XmlNode* top = topElement(tree);
    const XmlNode* lists = top && top->name() == std::optional<std::string_view>("LISTPLUS") ? top : tree.child("LISTPLUS");
    // The section must hold at least one LISTPLU, but after that each named child with a usable
    // number is read as a list.
    if (!lists || !lists->has("LISTPLU"))
        return table;
    for (const XmlNode* el : elementChildren(*lists)) {
        auto n = key(el->attr("number"));
        if (!n) {
            lib::print("A list PLU without a usable number was skipped");
            continue;
        }
        tListPLU l;
        l.name = str(el->attr("name"));
        // Without the attribute the two options keep their initial values; with unreadable text
        // both become false. "3" sets both.
        if (auto flag = el->attr("flag")) {
            auto bits = hexNumber(*flag);
            if (!bits)
                lib::print("List PLU", *n, "has a flag that is not hexadecimal - no flags taken");
            l.repeatOptions.stayTilEsc = bits && (*bits & 1);
            l.repeatOptions.forceZeroPrice = bits && (*bits & 2);
        }
        // Missing or unreadable values become 0 in these five fields, so 0 cannot be told from
        // "not given".
        l.repeatOptions.priceShift = number(el->attr("priceshift")).value_or(0);
        l.repeatOptions.minRepeat = number(el->attr("min")).value_or(0);
        l.repeatOptions.maxRepeat = number(el->attr("max")).value_or(0);
        l.repeatOptions.priceLevel = number(el->attr("pricelevel")).value_or(0);
        l.repeatOptions.repeatsAtZero = number(el->attr("zeroqty")).value_or(0);
        // The products keep the order of the reply. An item without a usable number is left out
        // without a log line.
        for (const XmlNode* item : elementChildren(*el)) {
            auto pn = key(item->attr("number"));
            if (pn)
                l.products.push_back({ *pn });
        }
        table.insert_or_assign(*n, std::move(l));
    }
    return table;
}

// ---- clerks ----

tClerkTable clerksFromReply(const XmlNode& tree)
{
    tClerkTable table;
    const XmlNode* top = topElement(tree);
    const XmlNode* clerks = top && top->name() == std::optional<std::string_view>("CLERKS") ? top : tree.child("CLERKS");
    if (!clerks)
        return table;
    for (const XmlNode& el : clerks->all("CLERK")) {
        auto n = key(el.attr("number"));
        if (!n) {
            lib::print("A CLERK without a usable number was skipped");
            continue;
        }
        tClerk c;
        c.Name = str(el.attr("name"));
        c.SignOn = number(el.attr("signon"));
        c.PriceLevel = smallInt(number(el.attr("defaultpricelevel")));
        // The presence of the attribute decides, whatever its text.
        c.AutoSignOff = el.attr("autosignoff").has_value();
        if (auto oc = el.attr("oc")) {
            auto bits = hexNumber(*oc);
            if (!bits)
                lib::print("Clerk", *n, "has operation flags that are not hexadecimal - none taken");
            // Unreadable text counts as 0, so each operation flag comes out false. "18" is 24, or
            // 8 + 16, which makes the clerk a manager and a trainee. Without the attribute this
            // whole block is skipped and the flags stay as tClerk starts them.
            const std::uint64_t b = bits.value_or(0);
            tClerkOperationFlags f;
            f.signOffAtCloseOfSale = b & 1;
            f.allowedToOpenOtherClerksChecks = b & 2;
            f.useDrawer2 = b & 4;
            f.manager = b & 8;
            f.trainee = b & 16;
            f.defaultToFloorplan = b & 32;
            f.allowedToCorrectItemsFromChecks = b & 64;
            f.lastItemCorrectOnly = b & 128;
            f.promptToClockIn = b & 256;
            f.compulsoryClockedIn = b & 512;
            // Bit 1024 is not read, so the values step from 512 to 2048.
            f.nonTurnover = b & 2048;
            c.flags.operation = f;
        }
        if (auto cc = el.attr("cc")) {
            auto bits = hexNumber(*cc);
            if (!bits)
                lib::print("Clerk", *n, "has compulsion flags that are not hexadecimal - none taken");
            // Works like the operation flags: "5" is 1 + 4 and asks for an order number and a
            // check number.
            const std::uint64_t b = bits.value_or(0);
            tClerkCompulsionFlags f;
            f.orderNumber = b & 1;
            f.covers = b & 2;
            f.checkNumber = b & 4;
            f.promptForCustomer = b & 8;
            f.promptForEatInTakeOut = b & 16;
            f.customer = b & 32;
            c.flags.compulsions = f;
        }
        table.insert_or_assign(*n, std::move(c));
    }
    return table;
}

// ---- fixed characters ----

tFixedCharacters fixedCharactersFromReply(const XmlNode& tree)
{
    tFixedCharacters out;
    const XmlNode* top = topElement(tree);
    const XmlNode* fixed = top && top->name() == std::optional<std::string_view>("FIXEDCHARS") ? top : tree.child("FIXEDCHARS");
    if (!fixed)
        return out;
    for (const XmlNode& el : fixed->all("FIXEDCHAR")) {
        auto t = el.attr("text");
        // An entry without text still takes its place, since these are looked up by position.
        // Dropping it would move each later character up by one.
        out.texts.push_back(t ? std::optional<std::string>(std::string(*t)) : std::nullopt);
    }
    return out;
}

// ---- floor-plan tables ----

namespace {
// A table's coordinate or size: 0 when the till leaves it out, not a number (NaN) when it
// sends something else, so the floor plan can leave that table out rather than draw it at
// a made-up place.
double geometry(std::optional<std::string_view> text)
{
    if (!text)
        return 0;
    const auto n = readNumber(*text);
    return n && std::isfinite(*n) ? *n : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

// Places each unmerged table on its level and widens it to cover the tables merged into it. Merged
// tables are counted but not listed, so numberOfTables can be larger than the number of tables in
// the levels.
tTables tablesFromReply(const XmlNode& tree)
{
    tTables out;
    const XmlNode* top = topElement(tree);
    const XmlNode* tables = top && top->name() == std::optional<std::string_view>("TABLES") ? top : tree.child("TABLES");
    if (!tables)
        return out;
    const std::vector<const XmlNode*> all = tables->all("TABLE").toVector();
    // The boxes of merged tables by the number of the table they are merged into, found in
    // one pass: a search through every table for each table grows with the square of a
    // large floor.
    struct Box {
        double left, top, width, height;
    };
    // The keys are doubles, and a NaN among them would break the map's ordering, so both the
    // filling and the lookup keep it out.
    std::map<double, std::vector<Box>> mergedInto;
    for (const XmlNode* other : all) {
        auto into = number(other->attr("merged"));
        // Not a number equals no table's number.
        if (!into || std::isnan(*into))
            continue;
        mergedInto[*into].push_back({ geometry(other->attr("left")), geometry(other->attr("top")),
                                      geometry(other->attr("width")), geometry(other->attr("height")) });
    }
    for (const XmlNode* el : all) {
        // Counted before the test for merged tables, so they are included.
        ++out.numberOfTables;
        if (el->attr("merged"))
            continue;
        tFloorTable t;
        t.tableNumber = str(el->attr("tablenumber"));
        t.shape = str(el->attr("shape"));
        t.left = geometry(el->attr("left"));
        t.top = geometry(el->attr("top"));
        t.width = geometry(el->attr("width"));
        t.height = geometry(el->attr("height"));
        if (auto text = el->attr("text"))
            t.presetText = std::string(*text);
        t.seats = number(el->attr("seats"));

        auto own = number(el->attr("number"));
        auto merged = own && !std::isnan(*own) ? mergedInto.find(*own) : mergedInto.end();
        if (merged != mergedInto.end()) {
            // The box grows to hold both tables: a left of 10 with width 40 joined by a left of 60
            // with width 30 gives left 10, right 90 and width 80. If the table's own place is NaN,
            // min and max keep that first argument, so it stays marked as unusable.
            double left = t.left, top = t.top, right = t.left + t.width, bottom = t.top + t.height;
            bool any = false;
            for (const Box& b : merged->second) {
                // A merged table without a usable place adds nothing to the box.
                if (!std::isfinite(b.left + b.top + b.width + b.height))
                    continue;
                left = std::min(left, b.left);
                top = std::min(top, b.top);
                right = std::max(right, b.left + b.width);
                bottom = std::max(bottom, b.top + b.height);
                any = true;
            }
            if (any) {
                t.left = left;
                t.top = top;
                t.width = right - left;
                t.height = bottom - top;
            }
        }

        // A table the till gives no usable level belongs on the first, where it can be seen.
        int level = smallInt(number(el->attr("level"))).value_or(1);
        // The level less one is an index below, so it must be at least 1.
        if (level < 1) {
            lib::print("Table", t.tableNumber, "has level", level, "- placed on level 1");
            level = 1;
        }
        // Grows to the highest level met. A first table on level 3 makes three lists, the first
        // two empty until tables arrive for them.
        if (static_cast<int>(out.levels.size()) < level)
            out.levels.resize(static_cast<std::size_t>(level));
        out.levels[static_cast<std::size_t>(level - 1)].push_back(std::move(t));
    }
    return out;
}

// ---- price schedule ----

tSchedule scheduleFromReply(const XmlNode& tree)
{
    tSchedule out;
    const XmlNode* top = topElement(tree);
    const XmlNode* sched = top && top->name() == std::optional<std::string_view>("PRICESCHEDULER") ? top : tree.child("PRICESCHEDULER");
    if (!sched)
        return out;
    const auto dayNodes = elementChildren(*sched);
    // The day is the element's position, not its name, and elements after the seventh are ignored.
    // A day without entries still needs its element, or the later days would move up.
    for (std::size_t d = 0; d < dayNodes.size() && d < 7; ++d) {
        for (const XmlNode* entry : elementChildren(*dayNodes[d])) {
            const std::string time = str(entry->attr("time"));
            // Reads two digits at a position, checking the length first: in "09:30", position 0
            // gives 9 and position 3 gives 30.
            auto digits = [&](std::size_t at) -> std::optional<int> {
                if (time.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(time[at]))
                    || !std::isdigit(static_cast<unsigned char>(time[at + 1])))
                    return std::nullopt;
                return (time[at] - '0') * 10 + (time[at + 1] - '0');
            };
            auto hour = digits(0);
            auto minute = digits(3);
            // The length is tested before the colon is looked at. "9:30" is refused, as the hour
            // needs two digits; text after the fifth character is not examined.
            if (time.size() < 5 || time[2] != ':' || !hour || !minute || *hour > 23 || *minute > 59) {
                lib::print("Schedule entry with time", time, "is not HH:MM - skipped");
                continue;
            }
            tScheduleEntry e;
            e.hourToChange = *hour;
            e.minuteToChange = *minute;
            e.level = smallInt(number(entry->attr("level"))).value_or(0);
            out.days[d].push_back(e);
        }
    }
    return out;
}

// ---- preset messages, set menus, categories ----

std::vector<std::string> presetMessagesFromReply(const XmlNode& tree)
{
    std::vector<std::string> out;
    const XmlNode* top = topElement(tree);
    const XmlNode* msgs = top && top->name() == std::optional<std::string_view>("PRESETMESSAGES") ? top : tree.child("PRESETMESSAGES");
    if (!msgs)
        return out;
    // Messages without text are left out, so a position here counts only those that have one.
    for (const XmlNode& el : msgs->all("PRESETMESSAGE"))
        if (auto t = el.attr("text"))
            out.emplace_back(*t);
    return out;
}

tSetMenuTable setMenusFromReply(const XmlNode& tree)
{
    tSetMenuTable out;
    // The reply's element is SETMENU, holding one SETMENU per set menu.
    const XmlNode* top = topElement(tree);
    // The section and its records have the same name, so only the top element is taken as the
    // section; there is no search among the tree's children as in the other readers.
    const XmlNode* outer = top && top->name() == std::optional<std::string_view>("SETMENU") ? top : nullptr;
    if (!outer)
        return out;
    // Keeps "not given" or unreadable apart from an explicit false, which isTrue would merge.
    auto strictFlag = [](std::optional<std::string_view> text) -> std::optional<bool> {
        if (!text)
            return std::nullopt;
        return lib::toBoolean(*text);
    };
    for (const XmlNode& sm : outer->all("SETMENU")) {
        auto n = key(sm.attr("number"));
        if (!n) {
            lib::print("A set menu without a usable number was skipped");
            continue;
        }
        tSetMenu m;
        m.name = str(sm.attr("name"));
        for (const XmlNode& it : sm.all("ITEM")) {
            tSetMenuItem item;
            // An item without a usable number stays in the menu with number 0.
            item.number = key(it.attr("number")).value_or(0);
            item.itemType = str(it.attr("type"));
            // The sign is turned round: "1.50" is stored as -1.50. Subtracting from 0 keeps a
            // price of zero from becoming negative zero.
            if (auto sp = it.attr("subsprice"))
                item.subsPrice = 0 - readNumber(*sp).value_or(0);
            item.noDefer = strictFlag(it.attr("nodefer"));
            item.noSubst = strictFlag(it.attr("nosubst"));
            m.items.push_back(std::move(item));
        }
        out.insert_or_assign(*n, std::move(m));
    }
    return out;
}

std::vector<tKPCategory> kpCategoriesFromReply(const XmlNode& tree)
{
    std::vector<tKPCategory> out;
    if (const XmlNode* file = topElement(tree)) {
        for (const XmlNode* child : elementChildren(*file)) {
            const XmlNode* record = child->child("RECORD");
            if (!record) {
                lib::print("A kitchen-printer category without RECORD was skipped");
                continue;
            }
            // TEXT may be missing, which gives an empty name, while an entry without RECORD was
            // skipped above.
            const XmlNode* text = child->child("TEXT");
            out.push_back({ text ? std::string(text->text()) : std::string(), std::string(record->text()) });
        }
    }
    // Guarantees at least one entry, with record "0" and its name from the language table.
    if (out.empty())
        out.push_back({ language::get(62), "0" });
    return out;
}

// ---- program files ----

std::map<std::string, std::string> logoFromProgramFile(const XmlNode& file)
{
    std::map<std::string, std::string> logo;
    for (const XmlNode* child : elementChildren(file)) {
        const XmlNode* text = child->child("TEXT");
        const XmlNode* record = child->child("RECORD");
        // The record text is the key as it stands, so "1" and "01" are different lines; a repeated
        // record keeps its last text.
        if (text && record)
            logo.insert_or_assign(std::string(record->text()), std::string(text->text()));
    }
    return logo;
}

std::array<std::string, 9> drawerTotalNamesFromProgramFile(const XmlNode& file)
{
    // Index 0 is not filled, so a drawer total's number is its index. names[1] comes from the
    // fourth element, children[3], and names[8] from the eleventh. A shorter file leaves the rest
    // empty.
    std::array<std::string, 9> names;
    const auto children = elementChildren(file);
    for (std::size_t i = 1; i <= 8; ++i) {
        const std::size_t pos = i + 3;  // children 4 to 11, counted from 1
        if (pos <= children.size())
            if (const XmlNode* name = children[pos - 1]->child("NAME"))
                names[i] = std::string(name->text());
    }
    return names;
}

std::map<int, tStatusKey> statusKeysFromProgramFile(const XmlNode& file)
{
    std::map<int, tStatusKey> keys;
    for (const XmlNode* child : elementChildren(file)) {
        const XmlNode* record = child->child("RECORD");
        const XmlNode* name = child->child("NAME");
        if (!record || !name)
            continue;
        // The record number becomes the map key, so a key without a whole number is left out and a
        // repeated one replaces the earlier.
        auto rec = smallInt(readNumber(record->text()));
        if (!rec)
            continue;
        tStatusKey k;
        k.text = std::string(name->text());
        k.number = *rec;
        k.keytype = smallInt(number(child->child("KEYTYPE"))).value_or(0);
        k.value = number(child->child("VALUE")).value_or(0);
        // The flag is octal here, unlike the hexadecimal flags of products and clerks: "17" is 15.
        // Unreadable text gives 0.
        if (const XmlNode* flag = child->child("FLAG"))
            k.flag = static_cast<int>(octalNumber(flag->text()).value_or(0));
        keys.insert_or_assign(k.number, std::move(k));
    }
    return keys;
}

tStockTable stockFromItems(const XmlNode& items)
{
    tStockTable table;
    for (const XmlNode* child : elementChildren(items)) {
        auto n = key(child->attr("number"));
        if (!n)
            continue;
        tStockInfo s;
        s.error = isTrue(child->attr("error"));
        s.inhibit = isTrue(child->attr("inhibit"));
        // Missing or unreadable amounts become 0, while an item without a usable number is left
        // out altogether.
        s.minimum = number(child->attr("minimum")).value_or(0);
        s.stock = number(child->attr("stock")).value_or(0);
        table.insert_or_assign(*n, s);
    }
    return table;
}

// Shift 1 has no quantity of its own, so it answers none just as a shift outside the range does.
std::optional<double> qtyForShift(const tPLU& plu, int shift)
{
    switch (shift) {
    case 2: return plu.Qty2;
    case 3: return plu.Qty3;
    case 4: return plu.Qty4;
    default: return std::nullopt;
    }
}

namespace {

int fixedCharacterOfShift(int shift)
{
    // Shift 2 uses position 1 and shift 3 position 2. Anything else gets 80, which for the callers
    // here means shift 4, as they have ruled out the rest.
    return shift == 2 ? 1 : shift == 3 ? 2 : 80;
}

} // namespace

// Two answers look alike but differ: none means an unknown product or a shift it does not offer,
// while an empty string means there is no text to put in front.
std::optional<std::string> GetPluAltText(int pluNumber, std::optional<int> shift)
{
    const tPLU* plu = findPLU(pluNumber);
    if (!plu)
        return std::nullopt;
    if (!shift || *shift <= 1)
        return std::string();
    if (*shift > 4 || !qtyForShift(*plu, *shift))
        return std::nullopt;
    // Only shifts 2 and 3 have a text of the product's own, so shift 4 goes on to the fixed
    // character.
    const std::string_view alt = *shift == 2 ? plu->AltText2.view() : *shift == 3 ? plu->AltText3.view() : std::string_view();
    if (!alt.empty())
        return std::string(alt);
    return fixedCharacter(fixedCharacterOfShift(*shift)).value_or(std::string());
}

// Gives the name as sold at a shift, or none when the product is unknown or not offered at that
// shift. A shift that is absent or 1 and below gives the plain name, and so does one above 4,
// where GetPluAltText answers none.
std::optional<std::string> PluNameAtPriceName(int pluNumber, std::optional<int> shift, std::optional<int> priceLevel,
                                              const std::optional<std::string>& nameOverride)
{
    const tPLU* plu = findPLU(pluNumber);
    if (!plu)
        return std::nullopt;
    int level = priceLevel.value_or(g_tCurrentSale.nPriceLevel);
    // Level 0 means no level chosen: the terminal's current level is used next, and level 1 if
    // that is 0 too.
    if (level == 0)
        level = Globals.nCurrentPriceLevel != 0 ? Globals.nCurrentPriceLevel : 1;
    const std::string base = (nameOverride && !nameOverride->empty()) ? *nameOverride : plu->Name.str();
    if (!shift || *shift <= 1)
        return base;
    const int s = *shift;
    if (s > 4)
        return base;
    // From protocol 2.8 on, a quantity decides whether the shift is offered, and the level plays
    // no part. Before that a price at the level decides, and a price of 0 counts as present.
    if (Globals.nProtocolInUse >= 2.8) {
        if (!qtyForShift(*plu, s))
            return std::nullopt;
    } else {
        auto it = plu->PriceLevels.find(level);
        if (it == plu->PriceLevels.end() || !it->second.atShift(s))
            return std::nullopt;
    }
    // The product's own text is joined as it stands, so any space must be part of it, while a
    // fixed character gets one added: "Dbl" and "Gin" give "Dbl Gin".
    const std::string_view alt = s == 2 ? plu->AltText2.view() : s == 3 ? plu->AltText3.view() : std::string_view();
    if (!alt.empty())
        return std::string(alt) + base;
    if (auto fc = fixedCharacter(fixedCharacterOfShift(s)))
        return *fc + " " + base;
    return base;
}
