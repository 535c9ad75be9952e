#pragma once
// What a product is built from, gathered from its PRODUCT element, and the reader that
// gathers it straight from a product reply's text. The reader takes the text in one pass
// and builds no node of it: at start-up it reads thousands of products from the cache, and
// a node tree for each of them cost more than the products themselves.
#include "device/result.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts of one PRODUCT element that its record is built from: the first of each
// attribute and of each child, as the lookups by name in a node give them. A child's text
// is present, possibly empty, when the child is.
struct ProductParts {
    using Text = std::optional<std::string_view>;

    struct PriceLevel {
        Text level;
        std::array<Text, 4> price;
        // The slot of an attribute, or none for one it does not read or has already.
        Text* slot(std::string_view name);
    };

    struct ListPLU {
        Text number;
        Text zeroprice;
        Text* slot(std::string_view name);
    };

    Text number, name, randomcode, dept, plugroup, enablepresetoveride, condiment, allowzeroprice, negativeprice,
        windowstillescape;
    std::array<Text, 4> price;
    Text altText2, altText3, category, setMenu, allergens;
    std::array<Text, 3> qty;
    std::array<Text, 3> flag;
    bool premiumItem = false;
    // Every PRICELEVEL and every LISTPLU child, in reply order.
    std::vector<PriceLevel> priceLevels;
    std::vector<ListPLU> listPLUs;

    // Empties it for the next product, keeping the room of its lists.
    void clear();
    // The slot of a PRODUCT element's attribute by its name, or none for an attribute the
    // product does not read or has already: the first of a name counts.
    Text* attributeSlot(std::string_view name);
    // The slot of a child's text by its tag, the same way. SETMENU_PREMIUMITEM, which
    // counts whatever it holds, is taken here and has none.
    Text* childSlot(std::string_view tag);
};

// Reads a product reply: the products of its first top-level PRODUCTS element, each
// handed to `product` as soon as it closes, with views that last until the call returns.
// The text is read with the rules and faults of XmlParser::ReadRecords: the result is the
// name of the first top-level element (absent when there is none) or the fault of a
// malformed text, found only when it is reached, after the products before it.
using ProductHandler = std::function<void(const ProductParts&)>;
dev::Result<std::optional<std::string>> readProductReply(std::string_view text, const ProductHandler& product);
