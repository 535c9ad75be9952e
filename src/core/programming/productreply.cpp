#include "core/programming/productreply.h"

#include "core/xml/xmlscan.h"
#include "core/xml/xmlSimple.h"
#include "core/xml/xmltext.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// The eight-byte steps below read the first byte as the lowest.
static_assert(std::endian::native == std::endian::little);

// A name compared by its length first: most names the product reads differ in length, so
// a mismatch seldom reaches the letters, and those of a known length compare in place.
template <std::size_t N>
bool is(std::string_view name, const char (&wanted)[N])
{
    constexpr std::size_t size = N - 1;
    if (name.size() != size)
        return false;
    // A name of four to sixteen letters compares as its first and last words, which may
    // overlap; the wanted name's words are constants.
    auto same = [&](std::size_t at, auto word) {
        decltype(word) a, b;
        std::memcpy(&a, name.data() + at, sizeof a);
        std::memcpy(&b, wanted + at, sizeof b);
        return a == b;
    };
    if constexpr (size >= 8 && size <= 16)
        return same(0, std::uint64_t {}) && same(size - 8, std::uint64_t {});
    else if constexpr (size >= 4 && size < 8)
        return same(0, std::uint32_t {}) && same(size - 4, std::uint32_t {});
    else
        return std::memcmp(name.data(), wanted, size) == 0;
}

void keepFirst(ProductParts::Text*& found, ProductParts::Text& slot)
{
    found = slot ? nullptr : &slot;
}

// "price1" to "price4", as an index from 0; -1 for any other name.
int priceIndex(std::string_view name)
{
    if (name.size() == 6 && name.starts_with("price") && name[5] >= '1' && name[5] <= '4')
        return name[5] - '1';
    return -1;
}

} // namespace

void ProductParts::clear()
{
    number = name = randomcode = dept = plugroup = enablepresetoveride = condiment = allowzeroprice = negativeprice =
        windowstillescape = altText2 = altText3 = category = setMenu = allergens = std::nullopt;
    price = {};
    qty = {};
    flag = {};
    premiumItem = false;
    priceLevels.clear();
    listPLUs.clear();
}

// Both lookups go by the name's length first, which leaves one or two names to compare.
ProductParts::Text* ProductParts::attributeSlot(std::string_view n)
{
    Text* found = nullptr;
    switch (n.size()) {
    case 4:
        if (is(n, "name"))
            keepFirst(found, name);
        else if (is(n, "dept"))
            keepFirst(found, dept);
        break;
    case 6:
        if (const int i = priceIndex(n); i >= 0)
            keepFirst(found, price[static_cast<std::size_t>(i)]);
        else if (is(n, "number"))
            keepFirst(found, number);
        break;
    case 8:
        if (is(n, "plugroup"))
            keepFirst(found, plugroup);
        break;
    case 9:
        if (is(n, "condiment"))
            keepFirst(found, condiment);
        break;
    case 10:
        if (is(n, "randomcode"))
            keepFirst(found, randomcode);
        break;
    case 13:
        if (is(n, "negativeprice"))
            keepFirst(found, negativeprice);
        break;
    case 14:
        if (is(n, "allowzeroprice"))
            keepFirst(found, allowzeroprice);
        break;
    case 17:
        if (is(n, "windowstillescape"))
            keepFirst(found, windowstillescape);
        break;
    case 19:
        if (is(n, "enablepresetoveride"))
            keepFirst(found, enablepresetoveride);
        break;
    default:
        break;
    }
    return found;
}

ProductParts::Text* ProductParts::childSlot(std::string_view t)
{
    Text* found = nullptr;
    switch (t.size()) {
    case 4:
        if (t.starts_with("QTY") && t[3] >= '2' && t[3] <= '4')
            keepFirst(found, qty[static_cast<std::size_t>(t[3] - '2')]);
        break;
    case 5:
        if (t.starts_with("FLAG") && t[4] >= '1' && t[4] <= '3')
            keepFirst(found, flag[static_cast<std::size_t>(t[4] - '1')]);
        break;
    case 7:
        if (is(t, "SETMENU"))
            keepFirst(found, setMenu);
        break;
    case 9:
        if (is(t, "ALLERGENS"))
            keepFirst(found, allergens);
        break;
    case 10:
        if (is(t, "KPCATEGORY"))
            keepFirst(found, category);
        break;
    case 11:
        if (is(t, "ALTMODTEXT2"))
            keepFirst(found, altText2);
        else if (is(t, "ALTMODTEXT3"))
            keepFirst(found, altText3);
        break;
    case 19:
        if (is(t, "SETMENU_PREMIUMITEM"))
            premiumItem = true;
        break;
    default:
        break;
    }
    return found;
}

ProductParts::Text* ProductParts::PriceLevel::slot(std::string_view n)
{
    Text* found = nullptr;
    if (const int i = priceIndex(n); i >= 0)
        keepFirst(found, price[static_cast<std::size_t>(i)]);
    else if (is(n, "level"))
        keepFirst(found, level);
    return found;
}

ProductParts::Text* ProductParts::ListPLU::slot(std::string_view n)
{
    Text* found = nullptr;
    if (is(n, "number"))
        keepFirst(found, number);
    else if (is(n, "zeroprice"))
        keepFirst(found, zeroprice);
    return found;
}

namespace {

// The reader of a product reply, driven by the tag scan. It follows the nesting only as far
// as a product reads it: the top-level element, the products in it and their children.
class ProductReplyReader {
public:
    explicit ProductReplyReader(const ProductHandler& handler) : m_handler(handler) {}

    std::optional<std::string> firstTop;

    // The pieces of the scan (xmlscan::read).
    void text(std::string_view raw)
    {
        if (m_textSlot && m_depth == kChildLevel + 1)
            appendText(raw);
    }
    void leaf(std::string_view name, std::string_view args)
    {
        element(name, args);
        finish();
    }
    void open(std::string_view name, std::string_view args)
    {
        element(name, args);
        m_names[m_depth++] = name;
    }
    void close()
    {
        --m_depth;
        finish();
    }
    std::string_view openName() const { return m_names[m_depth - 1]; }

private:
    // The levels below the document: the top-level element, a product, a product's child.
    static constexpr std::size_t kTopLevel = 0;
    static constexpr std::size_t kProductLevel = 1;
    static constexpr std::size_t kChildLevel = 2;

    // An element starts at the level m_depth.
    void element(std::string_view name, std::string_view args)
    {
        switch (m_depth) {
        case kTopLevel:
            if (!firstTop)
                firstTop = std::string(name);
            // The products are those of the first top-level PRODUCTS, as in a tree of the reply.
            m_inProducts = !m_productsSeen && is(name, "PRODUCTS");
            m_productsSeen |= m_inProducts;
            break;
        case kProductLevel:
            m_inProduct = m_inProducts && is(name, "PRODUCT");
            if (m_inProduct) {
                m_parts.clear();
                m_usedTexts = 0;
                attributes(args, [this](std::string_view n) { return m_parts.attributeSlot(n); });
            }
            break;
        case kChildLevel:
            if (m_inProduct)
                child(name, args);
            break;
        default:
            break;
        }
    }

    // The element at level m_depth ends.
    void finish()
    {
        if (m_depth == kChildLevel) {
            m_textSlot = nullptr;
        } else if (m_depth == kProductLevel && m_inProduct) {
            m_inProduct = false;
            m_handler(m_parts);
        } else if (m_depth == kTopLevel) {
            m_inProducts = false;
        }
    }

    void child(std::string_view name, std::string_view args)
    {
        if (is(name, "PRICELEVEL")) {
            auto& level = m_parts.priceLevels.emplace_back();
            attributes(args, [&level](std::string_view n) { return level.slot(n); });
        } else if (is(name, "LISTPLU")) {
            auto& list = m_parts.listPLUs.emplace_back();
            attributes(args, [&list](std::string_view n) { return list.slot(n); });
        } else if (ProductParts::Text* slot = m_parts.childSlot(name)) {
            // Present, and empty until a run of text comes.
            *slot = std::string_view();
            m_textSlot = slot;
            m_hasRun = false;
            m_joined = nullptr;
        }
    }

    // Each attribute that `slotOf` has a slot for, decoded. The usual list is read in one
    // forward pass; anything else goes to the general scan, which gives the same pairs for
    // such a list.
    template <typename SlotOf>
    void attributes(std::string_view args, SlotOf&& slotOf)
    {
        auto take = [&](std::string_view n, std::string_view raw) {
            if (ProductParts::Text* slot = slotOf(n))
                *slot = decoded(raw);
        };
        const std::size_t count = plainAttributes(args);
        if (count == kNotPlain) {
            xmltext::scanAttributes(args, take);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (ProductParts::Text* slot = slotOf(m_plain[i].name))
                *slot = m_plain[i].entity ? decoded(m_plain[i].value) : m_plain[i].value;
    }

    static constexpr std::size_t kNotPlain = static_cast<std::size_t>(-1);

    // The pairs of a list of the form ( blanks name="value" )* blanks, undecoded, into
    // m_plain; kNotPlain for any other list or one longer than m_plain.
    std::size_t plainAttributes(std::string_view args)
    {
        const char* s = args.data();
        const std::size_t n = args.size();
        std::size_t count = 0;
        std::size_t i = 0;
        for (;;) {
            // Mostly one blank stands before a name.
            if (i < n && s[i] == ' ')
                ++i;
            while (i < n && xmltext::isSpace(static_cast<unsigned char>(s[i])))
                ++i;
            if (i == n)
                return count;
            const std::size_t nameStart = i;
            while (i < n && xmltext::isAlnum(static_cast<unsigned char>(s[i])))
                ++i;
            if (i == nameStart || i + 1 >= n || s[i] != '=' || (s[i + 1] != '"' && s[i + 1] != '\'') ||
                count == m_plain.size())
                return kNotPlain;
            const std::size_t nameEnd = i;
            const char quote = s[i + 1];
            i += 2;
            const std::size_t valueStart = i;
            bool entity = false;
            i = valueEnd(s, i, n, quote, entity);
            if (i == n)
                return kNotPlain;
            m_plain[count++] = Pair {std::string_view(s + nameStart, nameEnd - nameStart), std::string_view(s + valueStart, i - valueStart),
                                     entity};
            ++i;
        }
    }

    // The element's own text: its runs outside its children, each decoded, joined.
    void appendText(std::string_view raw)
    {
        if (!m_hasRun) {
            *m_textSlot = decoded(raw);
            m_hasRun = true;
            return;
        }
        if (!m_joined) {
            m_joined = &spareText();
            m_joined->assign(m_textSlot->value());
        }
        if (xmltext::needsDecoding(raw))
            m_joined->append(m_parser.FromXmlString(raw));
        else
            m_joined->append(raw);
        *m_textSlot = std::string_view(*m_joined);
    }

    std::string_view decoded(std::string_view raw)
    {
        if (!xmltext::needsDecoding(raw))
            return raw;
        std::string& text = spareText();
        text = m_parser.FromXmlString(raw);
        return text;
    }

    // A text of the product being read; a deque keeps each in place as more are added.
    std::string& spareText()
    {
        if (m_usedTexts == m_texts.size())
            m_texts.emplace_back();
        return m_texts[m_usedTexts++];
    }

    // Where the value from `at` ends at its closing quote (n when there is none), and
    // whether a reference stands before it. Eight bytes are looked at in one step: a
    // product's attributes are most of its text.
    static std::size_t valueEnd(const char* s, std::size_t at, std::size_t n, char quote, bool& entity)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        // The lowest byte of a word that equals the pattern's shows as the lowest bit set;
        // a bit above it may be set too, though no byte there matches.
        auto matches = [](std::uint64_t word, std::uint64_t pattern) {
            const std::uint64_t x = word ^ pattern;
            return (x - kOnes) & ~x & kHighs;
        };
        const std::uint64_t quotes = kOnes * static_cast<unsigned char>(quote);
        const std::uint64_t ampersands = kOnes * static_cast<unsigned char>('&');
        for (; at + 8 <= n; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, s + at, 8);
            const std::uint64_t q = matches(word, quotes);
            const std::uint64_t a = matches(word, ampersands);
            if (q) {
                // A bit of `a` below the quote's is there only for a true ampersand below it.
                entity |= (a & ((q & (~q + 1)) - 1)) != 0;
                return at + static_cast<std::size_t>(std::countr_zero(q) / 8);
            }
            entity |= a != 0;
        }
        for (; at < n && s[at] != quote; ++at)
            entity |= s[at] == '&';
        return at;
    }

    struct Pair {
        std::string_view name;
        std::string_view value;
        bool entity;  // the value holds a reference to decode
    };

    const ProductHandler& m_handler;
    XmlParser m_parser;
    std::array<Pair, 32> m_plain {};
    ProductParts m_parts;
    std::size_t m_depth = 0;  // open elements, the document not counted
    std::array<std::string_view, xmltext::kMaxDepth> m_names {};
    bool m_productsSeen = false;
    bool m_inProducts = false;
    bool m_inProduct = false;
    // The child whose text is gathered, and the text joined from its runs when it has more
    // than one.
    ProductParts::Text* m_textSlot = nullptr;
    bool m_hasRun = false;
    std::string* m_joined = nullptr;
    std::deque<std::string> m_texts;
    std::size_t m_usedTexts = 0;
};

} // namespace

dev::Result<std::optional<std::string>> readProductReply(std::string_view text, const ProductHandler& product)
{
    using Read = dev::Result<std::optional<std::string>>;
    if (auto fault = xmlscan::sizeFault(text.size()))
        return Read::failure(std::move(fault->message));
    auto reader = std::make_unique<ProductReplyReader>(product);
    if (auto fault = xmlscan::read<xmlscan::Underscore::InName>(text, *reader))
        return Read::failure(std::move(fault->message));
    return std::move(reader->firstTop);
}
