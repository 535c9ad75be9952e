/*
 * Turns the till's XML replies and program files into the tables the terminal sells from, and
 * answers lookups on those tables. The readers return a fresh table, or fill the one passed in for
 * products, and leave it to the caller to put it in the globals below; resetProgramming is what
 * sets those globals here. Products come by two roads, a node tree or the raw reply text, which
 * meet in ProductParts and are then built by the same code. The lookups hand out pointers into the
 * globals, so a pointer must not outlive a change of its table. Price levels are kept in one
 * compact block in which levels with alike prices share a record.
 */
#include "core/programming/programming.h"

#include "core/lib/lib.h"
#include "core/programming/productreply.h"
#include "core/sale/salerecords.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

// An optional without a value means that no table has been set yet, which is different from a
// table with nothing in it. The lookups answer "not found" in both cases.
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
tStockTable g_tOutOfStockProducts;
// The two bytes are the pound sign in UTF-8.
std::string g_szCurrency = "\xC2\xA3";

namespace {

// A missing text and an unreadable one both come back absent, so a caller that must tell them
// apart has to test the attribute itself.
std::optional<double> number(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    // A reply's numbers are mostly plain, and read here they take no call.
    if (double plain = 0; readPlainDecimal(*text, plain))
        return plain;
    return readNumber(*text);
}

// A product's number as the product holds it: the compact form comes back in a register,
// where an optional's flag took a trip through memory.
tNumber productNumber(std::optional<std::string_view> text)
{
    if (!text)
        return tNumber();
    if (double plain = 0; readPlainDecimal(*text, plain))
        return tNumber(plain);
    return tNumber(readNumber(*text));
}

// Takes a null node as an absent number, so that the result of a child lookup can be passed
// straight in.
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
    // NaN fails the floor comparison, as it equals nothing, and infinity fails the size test. Up
    // to 9.0e15 a double still holds each whole number exactly, so the cast below loses nothing:
    // "12" gives 12, "12.5" gives none.
    if (!n || std::floor(*n) != *n || std::fabs(*n) > 9.0e15)
        return std::nullopt;
    return static_cast<long long>(*n);
}

std::optional<int> smallInt(std::optional<double> n)
{
    // The size test is symmetric, so the lowest int, -2147483648, is refused along with the values
    // that would overflow. NaN and fractions fail the floor test.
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
    return readHex(text);
}

std::optional<std::uint64_t> octalNumber(std::string_view text)
{
    // Twenty-one octal digits are 63 bits, so the sum below cannot overflow. Signs and blanks are
    // refused: nothing is trimmed here, unlike in hexNumber.
    if (text.empty() || text.size() > 21)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        // "17" gives 1 * 8 + 7 = 15.
        v = v * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

bool isTrue(std::optional<std::string_view> text)
{
    // Missing and unreadable both count as false. Where that difference matters, as in the set
    // menu items, lib::toBoolean is used directly.
    return text && lib::toBoolean(*text).value_or(false);
}

std::string str(std::optional<std::string_view> text)
{
    return text ? std::string(*text) : std::string();
}

// The children that have a name, in document order. Nameless nodes are left out, so a position in
// this list counts elements alone, which the schedule and the drawer names rely on. The pointers
// lead into the tree and last no longer than it does.
std::vector<const XmlNode*> elementChildren(const XmlNode& node)
{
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

// The address of a price to write to, or null for a shift outside 1 to 4, so the caller has to
// test it.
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

tPriceLevels::tPriceLevels(const tPriceLevels& other)
{
    // The copy keeps the record numbering, including records that no level uses any more. replace
    // frees whatever m_block holds, so the member has to start out null.
    if (other.m_block)
        replace({other.levelData(), other.size()}, {other.recordData(), other.m_block->records});
}

tPriceLevels& tPriceLevels::operator=(const tPriceLevels& other)
{
    if (this != &other) {
        // The copy is made before anything of this object is touched: if the allocation throws,
        // the old levels are still in place.
        tPriceLevels copy(other);
        *this = std::move(copy);
    }
    return *this;
}

tPriceLevels& tPriceLevels::operator=(tPriceLevels&& other) noexcept
{
    // Without this test a move onto itself would free the block and then keep the pointer to it.
    // The source is left null, so its destructor frees nothing.
    if (this != &other) {
        ::operator delete(m_block);
        m_block = std::exchange(other.m_block, nullptr);
    }
    return *this;
}

// Gives back the memory alone; no destructor runs for the levels or records, so both types have to
// stay trivially destructible.
tPriceLevels::~tPriceLevels()
{
    ::operator delete(m_block);
}

// Puts the given lists in place of the present ones. The levels must be in ascending order,
// because indexOf searches by halves, and each must name a record within `records`. With no levels
// the block goes altogether, and the records with it.
void tPriceLevels::replace(std::span<const Level> levels, std::span<const tPriceRecord> records)
{
    // The new block is filled before the old one goes, which the lists may lie in.
    Block* block = nullptr;
    if (!levels.empty()) {
        // One allocation holds the header with its two counts, then the levels, then the records,
        // each part starting where the last one ends. There is no padding between them, so a type
        // that needs stricter alignment would break the layout.
        void* memory = ::operator new(sizeof(Block) + levels.size() * sizeof(Level) + records.size() * sizeof(tPriceRecord));
        block = new (memory) Block {static_cast<std::uint32_t>(levels.size()), static_cast<std::uint32_t>(records.size())};
        auto* levelsAt = reinterpret_cast<Level*>(block + 1);
        std::uninitialized_copy(levels.begin(), levels.end(), levelsAt);
        std::uninitialized_copy(records.begin(), records.end(), reinterpret_cast<tPriceRecord*>(levelsAt + levels.size()));
    }
    ::operator delete(m_block);
    m_block = block;
}

// Copies of both lists, to be edited and given back to replace. The block has no spare room, so
// adding or removing a level or record goes this way and costs a new block.
std::pair<std::vector<tPriceLevels::Level>, std::vector<tPriceRecord>> tPriceLevels::lists() const
{
    if (!m_block)
        return {};
    return { std::vector<Level>(levelData(), levelData() + size()),
             std::vector<tPriceRecord>(recordData(), recordData() + m_block->records) };
}

std::size_t tPriceLevels::indexOf(int level) const
{
    const Level* first = m_block ? levelData() : nullptr;
    const Level* last = first + size();
    // Finds the first level not below the one asked for. With levels 1, 2 and 5, asking for 3 or
    // for 5 gives index 2, and asking for 9 gives 3, the size. So callers compare the level found
    // before they use it; for a missing level the index is where it belongs.
    auto it = std::lower_bound(first, last, level, [](const Level& e, int l) { return e.level < l; });
    return static_cast<std::size_t>(it - first);
}

tPriceLevels::const_iterator tPriceLevels::find(int level) const
{
    const std::size_t i = indexOf(level);
    return i < size() && levelAt(i).level == level ? const_iterator(this, i) : end();
}

// The record of one level, made its own before it is written to. If levels 1, 2 and 3 share record
// 0, asking for index 1 appends a copy as record 1 and points level 2 at it, while levels 1 and 3
// keep record 0. The reference lasts until the next change that replaces the block.
tPriceRecord& tPriceLevels::ownRecord(std::size_t index)
{
    const std::uint32_t record = levelAt(index).record;
    for (std::size_t i = 0; i < size(); ++i) {
        if (i != index && levelAt(i).record == record) {
            auto [levels, records] = lists();
            records.push_back(records[record]);
            levels[index].record = static_cast<std::uint32_t>(records.size() - 1);
            replace(levels, records);
            // One sharer is enough to need a copy. Going on would make a further copy for each
            // other level that still holds the old record.
            break;
        }
    }
    return recordData()[levelAt(index).record];
}

// Adds a missing level with an empty record, much as std::map does. Even a caller that just reads
// through it may cause a new block, since a shared record is split off first; find and the const
// at() change nothing.
tPriceRecord& tPriceLevels::operator[](int level)
{
    const std::size_t i = indexOf(level);
    if (i == size() || levelAt(i).level != level) {
        auto [levels, records] = lists();
        records.emplace_back();
        // Inserted at the place indexOf gave, which keeps the order and leaves `i` the index of
        // the new level for the line after this block.
        levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(i), Level {level, static_cast<std::uint32_t>(records.size() - 1)});
        replace(levels, records);
    }
    return ownRecord(i);
}

const tPriceRecord& tPriceLevels::at(int level) const
{
    auto it = find(level);
    if (it == end())
        throw std::out_of_range("no price level " + std::to_string(level));
    return it->second;
}

// Throws for a missing level where operator[] would add one, but still splits off a shared record,
// as the caller may write to it.
tPriceRecord& tPriceLevels::at(int level)
{
    const std::size_t i = indexOf(level);
    if (i == size() || levelAt(i).level != level)
        throw std::out_of_range("no price level " + std::to_string(level));
    return ownRecord(i);
}

// Returns the number of levels removed, 0 or 1. Removing the last level frees the block.
std::size_t tPriceLevels::erase(int level)
{
    const std::size_t i = indexOf(level);
    if (i == size() || levelAt(i).level != level)
        return 0;
    // The record stays until the next shrink_to_fit; another level may share it.
    auto [levels, records] = lists();
    levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(i));
    replace(levels, records);
    return 1;
}

namespace {

// Records that compare equal. Most alike records are the same bits, which compare without
// a branch for each price; only 0 and -0 are alike in other bits.
bool alike(const tPriceRecord& a, const tPriceRecord& b)
{
    // The byte comparison has to cover the four prices and nothing else. With padding, equal
    // records could differ in stray bytes and fall through to the slower comparison.
    static_assert(sizeof(tPriceRecord) == 4 * sizeof(tPrice));
    return std::memcmp(&a, &b, sizeof a) == 0 || a == b;
}

} // namespace

// Replaces all levels and stores alike records once. The levels must come in ascending order
// without repeats; nothing here sorts or checks them. They are read again after the old block is
// freed, so they must not refer into it.
void tPriceLevels::assignAscending(std::span<const value_type> levels)
{
    // Each level takes the record of the first level alike to it; the distinct records are
    // numbered in the order they first appear, and each is found again by looking back over
    // those so far. A product has about ten levels; for many more the lists go to the heap.
    constexpr std::size_t kOnStack = 32;
    // Left uninitialised on purpose: recordOf is read for levels already handled, and firstOf for
    // records below `distinct`, so an entry is written before it is read.
    std::array<std::uint32_t, kOnStack> recordOfOnStack;
    std::array<std::uint32_t, kOnStack> firstOfOnStack;  // the level that first holds each record
    std::vector<std::uint32_t> recordOfOnHeap, firstOfOnHeap;
    std::uint32_t* recordOf = recordOfOnStack.data();
    std::uint32_t* firstOf = firstOfOnStack.data();
    if (levels.size() > kOnStack) {
        recordOfOnHeap.resize(levels.size());
        firstOfOnHeap.resize(levels.size());
        recordOf = recordOfOnHeap.data();
        firstOf = firstOfOnHeap.data();
    }
    std::uint32_t distinct = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::uint32_t record = 0;
        // If level 1 has prices and levels 2 to 9 are empty, level 1 becomes record 0, level 2
        // finds nothing alike and becomes record 1, and the other seven find record 1. Nine levels
        // are then stored with two records.
        while (record < distinct && !alike(levels[firstOf[record]].second, levels[i].second))
            ++record;
        if (record == distinct)
            firstOf[distinct++] = static_cast<std::uint32_t>(i);
        recordOf[i] = record;
    }
    ::operator delete(m_block);
    // Cleared before the allocation below: if that throws, the destructor must not free the old
    // block a second time.
    m_block = nullptr;
    if (levels.empty())
        return;
    void* memory = ::operator new(sizeof(Block) + levels.size() * sizeof(Level) + distinct * sizeof(tPriceRecord));
    m_block = new (memory) Block {static_cast<std::uint32_t>(levels.size()), distinct};
    // Both addresses are worked out from m_block, so the new header has to be in place first.
    Level* levelsAt = levelData();
    tPriceRecord* recordsAt = recordData();
    for (std::size_t i = 0; i < levels.size(); ++i)
        new (levelsAt + i) Level {levels[i].first, recordOf[i]};
    for (std::uint32_t r = 0; r < distinct; ++r)
        new (recordsAt + r) tPriceRecord(levels[firstOf[r]].second);
}

void tPriceLevels::shrink_to_fit()
{
    // The records are copied out in full because assignAscending frees the block before it builds
    // the new one. Records left behind by erase have no level, so they are not copied, and levels
    // that have become alike share again.
    std::vector<value_type> levels;
    levels.reserve(size());
    for (Entry e : *this)
        levels.emplace_back(e.first, e.second);
    assignAscending(levels);
}

// Compares the prices each level leads to, not the record numbers, so two lists are equal even if
// one shares records and the other does not.
bool tPriceLevels::operator==(const tPriceLevels& other) const
{
    if (size() != other.size())
        return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (levelAt(i).level != other.levelAt(i).level || recordAt(i) != other.recordAt(i))
            return false;
    return true;
}

std::vector<int> tAllergens::numbers() const
{
    std::vector<int> out;
    // 32 is the width of the mask that buildProduct fills; the numbers come out in ascending
    // order.
    for (int n = 1; n <= 32; ++n)
        if (contains(n))
            out.push_back(n);
    return out;
}

std::optional<double> tPLU::price(int level, int shift) const
{
    // There is no falling back to level 1 here. Where the till's setting asks for that,
    // setPriceLevels has already copied the prices into the record.
    auto it = PriceLevels.find(level);
    if (it == PriceLevels.end())
        return std::nullopt;
    return it->second.atShift(shift);
}

std::optional<std::string> tFixedCharacters::at(std::size_t position) const
{
    // Positions count from 1. A position within the list can still be absent, when its FIXEDCHAR
    // came without a text.
    if (position < 1 || position > texts.size())
        return std::nullopt;
    return texts[position - 1];
}

const std::vector<tFloorTable>& tTables::level(int level) const
{
    // One shared empty list, so that the reference returned for a level out of range stays valid
    // after the call.
    static const std::vector<tFloorTable> none;
    if (level < 1 || level > numberOfLevels())
        return none;
    return levels[static_cast<std::size_t>(level - 1)];
}

const tFloorTable* tTables::find(const std::string& tableNumber) const
{
    // Compares the table number as text, so "07" and "7" are different tables. The first match in
    // level order wins. Tables merged into another are not in these lists and are not found.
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
    // Null stands both for no table and for an unknown number. The pointer leads into g_tPLUs, so
    // replacing that table, as resetProgramming does, leaves it dangling.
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
    // Null means that nothing is recorded for this product, which is not the same as a stock of
    // zero.
    auto it = g_tOutOfStockProducts.find(number);
    return it == g_tOutOfStockProducts.end() ? nullptr : &it->second;
}

std::optional<std::string> fixedCharacter(std::size_t position)
{
    if (!g_tFixedCharacters)
        return std::nullopt;
    return g_tFixedCharacters->at(position);
}

// Puts everything back to "programmed, but empty": the optionals receive empty tables rather than
// losing their values, so code that tests them sees programming as present. Pointers taken from
// the lookups before this call are no longer valid.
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
    // The list starts with one entry, so that there is a category to show before any reply is
    // read.
    g_tKPCategories = std::vector<tKPCategory> { { "No Category", "0" } };
    g_szCurrency = "\xC2\xA3";
}

// A document node has no name, so its first named child is the top element; a node that has a name
// is itself the top. This lets the readers below accept a whole document or just the element. Null
// when there is no element.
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

// The parts of a PRODUCT element in one pass over its attributes and one over its
// children.
void gatherParts(const XmlNode& product, ProductParts& parts)
{
    // `parts` may still hold the last product, and attributeSlot refuses a slot that is filled, so
    // old values would block the new ones. The slots hold views into the node, so the parts must
    // be used while the tree lives.
    parts.clear();
    for (const XmlProperty& a : product.properties())
        if (ProductParts::Text* slot = parts.attributeSlot(a.name))
            *slot = a.value;
    auto attributes = [](const XmlNode& node, auto& into) {
        for (const XmlProperty& a : node.properties())
            if (ProductParts::Text* slot = into.slot(a.name))
                *slot = a.value;
    };
    for (const XmlNode& c : product.children()) {
        // A nameless child gets the empty tag, for which childSlot has no slot, so it is passed
        // over.
        const std::string_view t = c.name().value_or(std::string_view());
        if (t == "PRICELEVEL")
            attributes(c, parts.priceLevels.emplace_back());
        else if (t == "LISTPLU")
            attributes(c, parts.listPLUs.emplace_back());
        else if (ProductParts::Text* slot = parts.childSlot(t))
            *slot = c.text();
    }
}

tPriceRecord priceRecord(const std::array<ProductParts::Text, 4>& price)
{
    return { productNumber(price[0]), productNumber(price[1]), productNumber(price[2]), productNumber(price[3]) };
}

// The levels in place: 1 to 9 always, each PRICELEVEL replacing the whole record of its
// level, then with the till's setting every absent price taken from level 1.
void setPriceLevels(tPLU& p, const ProductParts& parts, bool usePrice1WhenNoPrice)
{
    using Level = tPriceLevels::value_type;
    // Kept from product to product, so that a product's levels cost no allocation of their own.
    static thread_local std::vector<Level> levels;
    // Made once: levels 1 to 9 in ascending order with no prices, as the starting point for every
    // product.
    static const std::array<Level, 9> kFirstNine = [] {
        std::array<Level, 9> nine;
        for (int level = 1; level <= 9; ++level)
            nine[static_cast<std::size_t>(level - 1)] = Level {level, tPriceRecord {}};
        return nine;
    }();
    // The list outlives the call, so this assignment is also what removes the levels of the
    // product before.
    levels.assign(kFirstNine.begin(), kFirstNine.end());
    // The first entry is level 1 here, and the product's own price1 to price4 belong to it. A
    // PRICELEVEL for level 1 further on replaces them as a whole.
    levels.front().second = priceRecord(parts.price);
    for (const ProductParts::PriceLevel& pl : parts.priceLevels) {
        auto level = smallInt(number(pl.level));
        if (!level) {
            lib::print("Product", p.Name, "has a PRICELEVEL without a usable level - ignored");
            continue;
        }
        // Inserting at the lower bound keeps the ascending order that assignAscending needs: a
        // level 12 goes after 9, a level 0 before 1.
        auto at = std::lower_bound(levels.begin(), levels.end(), *level, [](const Level& l, int n) { return l.first < n; });
        if (at != levels.end() && at->first == *level)
            at->second = priceRecord(pl.price);
        else
            levels.emplace(at, *level, priceRecord(pl.price));
    }
    if (usePrice1WhenNoPrice) {
        // Level 1 is found by its number, since a level 0 may stand in front of it. It is there
        // from kFirstNine, so the result needs no test. Taken after the PRICELEVELs, it includes
        // what they changed, and it is a copy because the loop below also passes over level 1.
        const tPriceRecord base =
            std::find_if(levels.begin(), levels.end(), [](const Level& l) { return l.first == 1; })->second;
        auto fill = [](tPrice& price, tPrice from) {
            if (!price)
                price = from;
        };
        // Each shift is filled from the same shift of level 1, not from its first price. With 2.50
        // as Price1 alone in level 1, a level 3 that has just a Price2 of 1.20 ends with 2.50 and
        // 1.20, and its other two stay absent.
        for (Level& l : levels) {
            fill(l.second.Price1, base.Price1);
            fill(l.second.Price2, base.Price2);
            fill(l.second.Price3, base.Price3);
            fill(l.second.Price4, base.Price4);
        }
    }
    // With the prices filled in, levels that had none of their own are alike to level 1 and share
    // its record.
    p.PriceLevels.assignAscending(levels);
}

// A flag child's bits, or none when the child is missing or not hexadecimal. Most products
// have no flag children, so that test is made without a call.
std::optional<std::uint64_t> flagBitsOf(const ProductParts& parts, std::string_view child, std::string_view tag);

inline std::optional<std::uint64_t> flagBits(const ProductParts& parts, ProductParts::Text child, std::string_view tag)
{
    return child ? flagBitsOf(parts, *child, tag) : std::nullopt;
}

std::optional<std::uint64_t> flagBitsOf(const ProductParts& parts, std::string_view child, std::string_view tag)
{
    auto bits = hexNumber(child);
    if (!bits)
        lib::print("Product", str(parts.number), "has a", std::string(tag), "that is not hexadecimal:", std::string(child),
                   "- ignored");
    return bits;
}

// Into a product record as it is made, so that a product is built where the table keeps it.
void buildProduct(const ProductParts& parts, bool usePrice1WhenNoPrice, tPLU& p)
{
    // The record must come in fresh: several fields below are set only when the reply has them,
    // and the list links are appended, so a used record would keep parts of its old product.
    p.Name = parts.name.value_or(std::string_view());
    p.RandomCode = parts.randomcode.value_or(std::string_view());
    p.Dept = productNumber(parts.dept);
    p.Group = productNumber(parts.plugroup);
    p.AllowOveride = isTrue(parts.enablepresetoveride);
    p.Condiment = isTrue(parts.condiment);
    p.AllowZero = isTrue(parts.allowzeroprice);
    p.Negative = isTrue(parts.negativeprice);
    p.WindowsTillEscape = isTrue(parts.windowstillescape);

    if (parts.altText2)
        p.AltText2 = *parts.altText2;
    if (parts.altText3)
        p.AltText3 = *parts.altText3;
    if (parts.category)
        p.Category = *parts.category;

    // The name has to be set by now, as the message about an unusable level prints it.
    setPriceLevels(p, parts, usePrice1WhenNoPrice);

    for (const ProductParts::ListPLU& l : parts.listPLUs) {
        auto n = key(l.number);
        if (!n)
            continue;
        // Compared as exact text and not through isTrue, so any other spelling counts as false.
        p.ListPLUs.push_back({ *n, l.zeroprice && *l.zeroprice == "true" });
    }

    if (parts.setMenu)
        p.SetMenu = key(*parts.setMenu);
    if (parts.premiumItem)
        p.SMPremiumItem = true;
    // The first of the three is QTY2: shift 1 has no quantity, so index 0 belongs to shift 2.
    p.Qty2 = productNumber(parts.qty[0]);
    p.Qty3 = productNumber(parts.qty[1]);
    p.Qty4 = productNumber(parts.qty[2]);

    // An empty ALLERGENS means none and gets no message.
    if (parts.allergens && !parts.allergens->empty()) {
        if (auto bits = hexNumber(*parts.allergens)) {
            // The low 32 bits are kept, and hasAllergens follows from what is left: "100000000"
            // has only the bit above them and ends as no allergens.
            p.allergens.mask = static_cast<std::uint32_t>(*bits & 0xFFFFFFFFu);
            p.allergens.hasAllergens = p.allergens.mask != 0;
        } else {
            lib::print("Product", p.Name, "has ALLERGENS that are not hexadecimal - none taken");
        }
    }

    auto bit = [](std::uint64_t bits, std::uint64_t b) { return (bits & b) != 0; };
    // The text is hexadecimal and the masks below are decimal. A FLAG1 of "9" is 8 + 1, so it sets
    // PromptWithPicture and SelectiveItemiser1 and clears the other six. A missing or unreadable
    // flag leaves its fields as they are.
    if (auto f1 = flagBits(parts, parts.flag[0], "FLAG1")) {
        p.PromptWithPicture = bit(*f1, 1);
        p.PromptWithNotes = bit(*f1, 2);
        p.SingleItemSale = bit(*f1, 4);
        p.SelectiveItemiser1 = bit(*f1, 8);
        p.SelectiveItemiser2 = bit(*f1, 16);
        p.SelectiveItemiser3 = bit(*f1, 32);
        p.SelectiveItemiser4 = bit(*f1, 64);
        p.SelectiveItemiser5 = bit(*f1, 128);
    }
    // Has to come after the attributes, because a readable FLAG2 overrules five of them and clears
    // as well as sets. "5" is 4 + 1: AllowZero and AllowOveride become true, while Negative,
    // Condiment and WindowsTillEscape become false whatever their attributes said.
    if (auto f2 = flagBits(parts, parts.flag[1], "FLAG2")) {
        p.AllowZero = bit(*f2, 1);
        p.Negative = bit(*f2, 2);
        p.AllowOveride = bit(*f2, 4);
        p.Condiment = bit(*f2, 8);
        p.DoNotPrint = bit(*f2, 16);
        p.WeightPLU = bit(*f2, 32);
        p.ManualWeight = bit(*f2, 64);
        p.WindowsTillEscape = bit(*f2, 128);
    }
    if (auto f3 = flagBits(parts, parts.flag[2], "FLAG3")) {
        p.Commision1 = bit(*f3, 1);
        p.Commision2 = bit(*f3, 2);
        p.Commision3 = bit(*f3, 4);
        p.Commision4 = bit(*f3, 8);
        p.ListLink6Items = bit(*f3, 16);
        // Overrules the SETMENU_PREMIUMITEM child taken above: a FLAG3 without this bit,
        // hexadecimal 20, turns the mark off again.
        p.SMPremiumItem = bit(*f3, 32);
    }
}

void addProduct(const ProductParts& parts, tPLUTable& table, bool fallback)
{
    auto n = key(parts.number);
    if (!n) {
        lib::print("A PRODUCT without a usable number was skipped:", str(parts.name));
        return;
    }
    // The record is made or found first and then filled where it lies. A repeated number is
    // emptied before that, because buildProduct expects a fresh record.
    auto [at, added] = table.try_emplace(*n);
    // A later product of the same number replaces the earlier.
    if (!added)
        at->second = tPLU {};
    buildProduct(parts, fallback, at->second);
}

} // namespace

tPLU processProduct(const XmlNode& product, bool usePrice1WhenNoPrice)
{
    ProductParts parts;
    gatherParts(product, parts);
    tPLU p;
    buildProduct(parts, usePrice1WhenNoPrice, p);
    return p;
}

void addProductsFromReply(const XmlNode& tree, tPLUTable& table)
{
    const XmlNode* top = topElement(tree);
    // Used when the tree is the PRODUCTS element itself or has it as its first element; otherwise
    // the element is looked for among the tree's children. Most readers below find their element
    // the same way.
    const XmlNode* products = top && top->name() == std::optional<std::string_view>("PRODUCTS") ? top : tree.child("PRODUCTS");
    if (!products)
        return;
    // Read once, so that one setting applies to the whole reply.
    const bool fallback = Globals.usePrice1WhenNoPrice;
    table.reserve(table.size() + products->all("PRODUCT").size());
    ProductParts parts;
    for (const XmlNode& el : products->all("PRODUCT")) {
        gatherParts(el, parts);
        addProduct(parts, table, fallback);
    }
}

dev::Result<std::optional<std::string>> addProductsFromReplyText(std::string_view text, tPLUTable& table)
{
    return addProductsFromReplyText(text, table, Globals.usePrice1WhenNoPrice);
}

dev::Result<std::optional<std::string>> addProductsFromReplyText(std::string_view text, tPLUTable& table,
                                                                 bool fallback)
{
    // Room for about as many products as the text can hold, guessed from its length (a
    // product takes a couple of hundred bytes; counting them took a pass over the text): at
    // a start every rebuild of the table as it grows walks nodes not yet in the cache.
    constexpr std::size_t kShortestProduct = 160;
    // A text of 1,600,000 bytes makes room for 10,000 more products. The figure is just a guess at
    // the size: the table still grows if there are more.
    table.reserve(table.size() + text.size() / kShortestProduct);
    // The views in `parts` last no longer than the reader's call, so each product is built at
    // once. Products read before a fault in the text are already in the table when the failure is
    // returned; a caller that wants all or nothing should pass a table of its own and swap it in
    // on success.
    return readProductReply(text, [&](const ProductParts& parts) { addProduct(parts, table, fallback); });
}

// ---- list PLUs ----

tListPLUTable listPLUsFromReply(const XmlNode& tree)
{
    tListPLUTable table;
    const XmlNode* top = topElement(tree);
    const XmlNode* lists = top && top->name() == std::optional<std::string_view>("LISTPLUS") ? top : tree.child("LISTPLUS");
    // One LISTPLU is enough to go on; the loop then takes every child element, whatever its name.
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
        if (auto flag = el->attr("flag")) {
            auto bits = hexNumber(*flag);
            if (!bits)
                lib::print("List PLU", *n, "has a flag that is not hexadecimal - no flags taken");
            // `bits` is tested first, so an unreadable flag turns both options off. "3" turns both
            // on.
            l.repeatOptions.stayTilEsc = bits && (*bits & 1);
            l.repeatOptions.forceZeroPrice = bits && (*bits & 2);
        }
        // Zero stands for a missing or unreadable number in all five of these options, so they
        // cannot be told from a zero that was sent.
        l.repeatOptions.priceShift = number(el->attr("priceshift")).value_or(0);
        l.repeatOptions.minRepeat = number(el->attr("min")).value_or(0);
        l.repeatOptions.maxRepeat = number(el->attr("max")).value_or(0);
        l.repeatOptions.priceLevel = number(el->attr("pricelevel")).value_or(0);
        l.repeatOptions.repeatsAtZero = number(el->attr("zeroqty")).value_or(0);
        for (const XmlNode* item : elementChildren(*el)) {
            auto pn = key(item->attr("number"));
            // An item without a usable number is dropped without a message, and the rest keep
            // their order.
            if (pn)
                l.products.push_back({ *pn });
        }
        // A later list with the same number replaces the earlier one.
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
        // Being there is what counts, whatever the value: autosignoff="false" also turns it on.
        c.AutoSignOff = el.attr("autosignoff").has_value();
        if (auto oc = el.attr("oc")) {
            auto bits = hexNumber(*oc);
            if (!bits)
                lib::print("Clerk", *n, "has operation flags that are not hexadecimal - none taken");
            // An unreadable text is taken as no bits, so the flags are still stored below, all of
            // them false. Without the attribute the field stays as a new clerk has it.
            const std::uint64_t b = bits.value_or(0);
            tClerkOperationFlags f;
            // The masks are decimal while the attribute is hexadecimal: "9" is 8 + 1 and gives
            // signOffAtCloseOfSale and manager.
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
            // Bit 1024 is not read, so the weights jump from 512 to 2048, which is hexadecimal
            // 800.
            f.nonTurnover = b & 2048;
            c.flags.operation = f;
        }
        if (auto cc = el.attr("cc")) {
            auto bits = hexNumber(*cc);
            if (!bits)
                lib::print("Clerk", *n, "has compulsion flags that are not hexadecimal - none taken");
            const std::uint64_t b = bits.value_or(0);
            tClerkCompulsionFlags f;
            // Read as the operation flags are: "24" in hexadecimal is 32 + 4 and gives customer
            // and checkNumber.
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
        // An entry without a text still takes its place in the list. Leaving it out would move
        // each later character to a wrong position.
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
    // An infinite value is turned into NaN as well, so one test for a finite number is enough
    // later on.
    return n && std::isfinite(*n) ? *n : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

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
    // NaN as a key would break the ordering the map depends on, so it is kept out both here and at
    // the lookup further down.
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
        // Counts merged tables too, so it can be greater than the number of tables in the levels.
        ++out.numberOfTables;
        // The presence of the attribute decides. A merged table gets no entry of its own and shows
        // only in the box of the table it belongs to.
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

        // The merged boxes are matched by the `number` attribute, not by `tablenumber`, which is
        // the text kept in t.tableNumber.
        auto own = number(el->attr("number"));
        auto merged = own && !std::isnan(*own) ? mergedInto.find(*own) : mergedInto.end();
        if (merged != mergedInto.end()) {
            // The box is worked out by its edges. A table at 10,10 of 20 by 20 and a merged one at
            // 30,10 of the same size give left 10, right 50, top 10 and bottom 30, so 40 by 20.
            double left = t.left, top = t.top, right = t.left + t.width, bottom = t.top + t.height;
            bool any = false;
            for (const Box& b : merged->second) {
                // A merged table without a usable place adds nothing to the box.
                if (!std::isfinite(b.left + b.top + b.width + b.height))
                    continue;
                // The table's own edge must stay the first argument. If it is NaN, std::min and
                // std::max return the first one, so the table keeps its NaN and can still be left
                // out of the plan.
                left = std::min(left, b.left);
                top = std::min(top, b.top);
                right = std::max(right, b.left + b.width);
                bottom = std::max(bottom, b.top + b.height);
                any = true;
            }
            // Without a usable merged box the size stays just as the till sent it, rather than
            // being added and subtracted again.
            if (any) {
                t.left = left;
                t.top = top;
                t.width = right - left;
                t.height = bottom - top;
            }
        }

        // A table the till gives no usable level belongs on the first, where it can be seen.
        int level = smallInt(number(el->attr("level"))).value_or(1);
        if (level < 1) {
            lib::print("Table", t.tableNumber, "has level", level, "- placed on level 1");
            level = 1;
        }
        // Levels are added up to the one needed, so a first table on level 3 leaves levels 1 and 2
        // present and empty.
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
    // A day is known by its position, whatever its element is called: the first element fills
    // days[0], and those past the seventh are ignored.
    for (std::size_t d = 0; d < dayNodes.size() && d < 7; ++d) {
        for (const XmlNode* entry : elementChildren(*dayNodes[d])) {
            const std::string time = str(entry->attr("time"));
            // Two digits at a position, or none. The length is tested before the characters are
            // read, and the cast is needed because isdigit is undefined for a negative char.
            auto digits = [&](std::size_t at) -> std::optional<int> {
                if (time.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(time[at]))
                    || !std::isdigit(static_cast<unsigned char>(time[at + 1])))
                    return std::nullopt;
                return (time[at] - '0') * 10 + (time[at + 1] - '0');
            };
            auto hour = digits(0);
            auto minute = digits(3);
            // "09:30" gives 9 and 30. "9:30" is refused, since its second character is no digit.
            // Only the first five characters are looked at, so "09:30:15" also counts as 09:30.
            if (time.size() < 5 || time[2] != ':' || !hour || !minute || *hour > 23 || *minute > 59) {
                lib::print("Schedule entry with time", time, "is not HH:MM - skipped");
                continue;
            }
            tScheduleEntry e;
            e.hourToChange = *hour;
            e.minuteToChange = *minute;
            // An entry without a usable level is kept with level 0.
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
    // A message without a text is left out and the later ones move up, unlike the fixed
    // characters, where each place is kept.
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
    // The inner elements bear the same name as the outer one, so only the top element is taken,
    // with no search among the children as in the other readers.
    const XmlNode* outer = top && top->name() == std::optional<std::string_view>("SETMENU") ? top : nullptr;
    if (!outer)
        return out;
    // Keeps three answers apart: true, false, and absent for a missing or unreadable text, which
    // isTrue would turn into false.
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
            // An item without a usable number stays in the menu as number 0, whereas a set menu
            // without one is skipped.
            item.number = key(it.attr("number")).value_or(0);
            item.itemType = str(it.attr("type"));
            // The sign is turned round: "1.50" is stored as -1.5. Subtracting from 0 makes a zero
            // price plain 0, where a minus sign in front would give -0. An unreadable price also
            // ends as 0.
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
            const XmlNode* text = child->child("TEXT");
            out.push_back({ text ? std::string(text->text()) : std::string(), std::string(record->text()) });
        }
    }
    // The list is never returned empty: with no usable category it gets one entry, numbered "0"
    // and named in the terminal's language.
    if (out.empty())
        out.push_back({ language::get(62), "0" });
    return out;
}

// ---- program files ----

std::map<std::string, std::string> logoFromProgramFile(const XmlNode& file)
{
    std::map<std::string, std::string> logo;
    // Goes through the children of `file` itself, so the caller has to pass the file's element and
    // not the document around it. The same holds for the two readers after this one.
    for (const XmlNode* child : elementChildren(file)) {
        const XmlNode* text = child->child("TEXT");
        const XmlNode* record = child->child("RECORD");
        if (text && record)
            logo.insert_or_assign(std::string(record->text()), std::string(text->text()));
    }
    return logo;
}

std::array<std::string, 9> drawerTotalNamesFromProgramFile(const XmlNode& file)
{
    // Index 0 stays empty so that a name is found under its drawer number, 1 to 8.
    std::array<std::string, 9> names;
    const auto children = elementChildren(file);
    for (std::size_t i = 1; i <= 8; ++i) {
        // Drawer 1 is the fourth child, children[3], and drawer 8 the eleventh, children[10]. In a
        // shorter file the remaining names stay empty.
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
        auto rec = smallInt(readNumber(record->text()));
        if (!rec)
            continue;
        tStatusKey k;
        k.text = std::string(name->text());
        k.number = *rec;
        k.keytype = smallInt(number(child->child("KEYTYPE"))).value_or(0);
        k.value = number(child->child("VALUE")).value_or(0);
        // This flag is octal, unlike the hexadecimal flags of products, lists and clerks: "17" is
        // 15. An unreadable one counts as 0.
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
        // An item without a usable number is skipped without a message; a missing minimum or stock
        // is taken as 0.
        auto n = key(child->attr("number"));
        if (!n)
            continue;
        tStockInfo s;
        s.error = isTrue(child->attr("error"));
        s.inhibit = isTrue(child->attr("inhibit"));
        s.minimum = number(child->attr("minimum")).value_or(0);
        s.stock = number(child->attr("stock")).value_or(0);
        table.insert_or_assign(*n, s);
    }
    return table;
}

// Shift 1 has no quantity field and comes back absent like an unknown shift, so callers deal with
// shift 1 before they ask.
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
    // The position in the fixed characters, counted from 1. Whatever is not shift 2 or 3 gets 80;
    // both callers have ruled out all but 2 to 4 by then.
    return shift == 2 ? 1 : shift == 3 ? 2 : 80;
}

} // namespace

// The text that marks a product at a shift. Absent means that the product is unknown or not sold
// at that shift; an empty text means that it is, with nothing to add, as at shift 1.
std::optional<std::string> GetPluAltText(int pluNumber, std::optional<int> shift)
{
    const tPLU* plu = findPLU(pluNumber);
    if (!plu)
        return std::nullopt;
    if (!shift || *shift <= 1)
        return std::string();
    if (*shift > 4 || !qtyForShift(*plu, *shift))
        return std::nullopt;
    // The product's own text comes first and the fixed character stands in when that is empty.
    // Shift 4 has no text of its own, so it goes straight to the fixed character.
    const std::string_view alt = *shift == 2 ? plu->AltText2.view() : *shift == 3 ? plu->AltText3.view() : std::string_view();
    if (!alt.empty())
        return std::string(alt);
    return fixedCharacter(fixedCharacterOfShift(*shift)).value_or(std::string());
}

std::optional<std::string> PluNameAtPriceName(int pluNumber, std::optional<int> shift, std::optional<int> priceLevel,
                                              const std::optional<std::string>& nameOverride)
{
    const tPLU* plu = findPLU(pluNumber);
    if (!plu)
        return std::nullopt;
    // A level of 0 means none chosen: first the argument, or the current sale's level when there
    // is none, then the terminal's level, and 1 as the last resort.
    int level = priceLevel.value_or(g_tCurrentSale.nPriceLevel);
    if (level == 0)
        level = Globals.nCurrentPriceLevel != 0 ? Globals.nCurrentPriceLevel : 1;
    const std::string base = (nameOverride && !nameOverride->empty()) ? *nameOverride : plu->Name.str();
    if (!shift || *shift <= 1)
        return base;
    const int s = *shift;
    // A shift above 4 gives the plain name here, while GetPluAltText gives none for it.
    if (s > 4)
        return base;
    // Decides whether the product is sold at this shift. From protocol 2.8 on it has to have a
    // quantity for the shift; before that, a price at the chosen level, which is the only use of
    // `level`.
    if (Globals.nProtocolInUse >= 2.8) {
        if (!qtyForShift(*plu, s))
            return std::nullopt;
    } else {
        auto it = plu->PriceLevels.find(level);
        if (it == plu->PriceLevels.end() || !it->second.atShift(s))
            return std::nullopt;
    }
    const std::string_view alt = s == 2 ? plu->AltText2.view() : s == 3 ? plu->AltText3.view() : std::string_view();
    // The product's own text is joined without a space, so any gap has to be part of that text:
    // "Dbl " and "Vodka" give "Dbl Vodka". The fixed character below gets a space of its own: "*"
    // gives "* Vodka".
    if (!alt.empty())
        return std::string(alt) + base;
    if (auto fc = fixedCharacter(fixedCharacterOfShift(s)))
        return *fc + " " + base;
    return base;
}
