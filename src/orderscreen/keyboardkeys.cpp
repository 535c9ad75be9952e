// Drawing one key from its description, and the description of a product group's child.
#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "orderscreen/keyboard.h"
#include "sale/sale.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kb {

namespace {

// Turns a product group's child into a description of one key and draws the key from it. The
// description holds the text, cell position, colours and touch data; drawing adds the global
// settings and builds a display group in a fixed order: touch target, body, fitted label, stock
// marks, touch listener. Label fitting and the colour check report to the innermost live
// KeyBuildNotes, which this pointer names, so a page build can end in one summary line; while it
// is null they print their message at once. Two descriptions can be compared without drawing
// either.
KeyBuildNotes* g_notes = nullptr;

// Takes an unsigned char because std::isalnum and std::ispunct are undefined for negative values,
// which a plain char may hold for bytes from 0x80 up. Spaces and control characters are what
// separates words.
bool isWordByte(unsigned char c)
{
    // Letters, digits and punctuation; bytes of multi-byte characters count as letters.
    return c >= 0x80 || std::isalnum(c) || std::ispunct(c);
}

std::size_t codePoints(std::string_view s)
{
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such
    // as é counts once.
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The longest word of the label followed by one space; a later word replaces it only when
// it has more characters than the candidate with its space.
std::string longestWordCandidate(std::string_view label)
{
    std::string candidate;
    std::size_t candidateLength = 0;
    std::size_t i = 0;
    while (i < label.size()) {
        while (i < label.size() && !isWordByte(static_cast<unsigned char>(label[i])))
            ++i;
        const std::size_t start = i;
        while (i < label.size() && isWordByte(static_cast<unsigned char>(label[i])))
            ++i;
        // No word was found after the separators, so the label ended in them or is empty.
        if (i == start)
            break;
        const std::string_view word = label.substr(start, i - start);
        const std::size_t length = codePoints(word);
        if (length > candidateLength) {
            candidate.assign(word);
            candidate += ' ';
            // The space counts towards the length to beat: in "Fish and Chips" the candidate "Fish
            // " has length 5, so "Chips" with 5 characters does not replace it.
            candidateLength = length + 1;
        }
    }
    return candidate;
}

dev::Font keyFont(double size)
{
    return { Globals.szKeyboardFont, size, false };
}

// Where a label may go, 3 points inside the room on every side: the whole key in the
// classic look; in the modern look the face (inset 2) above the colour band (from h - 6),
// so that a label of several lines keeps 2 points clear of both.
struct LabelRoom {
    double x, y, width, height;
};

LabelRoom labelRoom(double w, double h, bool modern)
{
    // With h = 60 the modern room runs from 1 to 55, so its middle is 28, halfway between the top
    // of the face at 2 and the start of the visible band at 54.
    return modern ? LabelRoom { 1, 1, w - 2, h - 6 } : LabelRoom { 0, 0, w, h };
}

// The text's own alignment within its box of the room's width less 6 places it across;
// this places it down.
void placeLabel(dev::Text& label, const std::string& vAlign, const LabelRoom& room, bool modern)
{
    // The anchor is set to the top left before the position, since the y worked out below is that
    // of the label's upper edge.
    label.setAnchor(0, 0);
    const double height = label.height();
    double y = room.y + 3;
    if (vAlign == "center")
        y = room.y + room.height / 2 + (modern ? 0 : 1.5) - height / 2;
    else if (vAlign == "bottom")
        y = room.y + room.height - 3 - height;
    label.setPosition(room.x + 3, y);
}

dev::TextAlign textAlignOf(const std::string& hAlign)
{
    if (hAlign == "center")
        return dev::TextAlign::Center;
    if (hAlign == "right")
        return dev::TextAlign::Right;
    // An alignment name other than "center" or "right" falls back to left.
    return dev::TextAlign::Left;
}

void addStockMarks(dev::Group& key, const keyParams& p, double w, double h, bool modern,
                   const std::shared_ptr<dev::Shape>& body, const std::shared_ptr<dev::Text>& label)
{
    const auto& g = Globals;
    // Stock marks apply to product keys with a number, and then just when one of the two stock
    // update settings is on.
    if (p.Type != "PLU" || !p.PLUNumber || !(g.updateStockAfterSend || g.updateStockRegularly))
        return;
    const tStockInfo* stock = findStock(*p.PLUNumber);
    if (!stock)
        return;
    // In the classic look the figure needs a corner away from the label, so it is left out when
    // the label is centred in either direction.
    if (g.showStockBelowMinimum && (modern || (p.alignment != "center" && p.vAlign != "center"))) {
        // The figure takes the side opposite the label's: a label aligned right sends it to the
        // left edge, any other alignment to the right.
        const bool rightEdge = p.alignment != "right";
        auto figure = dev::Text::create(lib::numberText(stock->stock), { g.szKeyboardFont, g.stockFontSize, false }, w - 6,
                                        0, rightEdge ? dev::TextAlign::Right : dev::TextAlign::Left);
        figure->setColor(lib::toColor(modern ? g.colours.newstyleOutOfStock_text : g.colours.outOfStock_text));
        double y = (p.vAlign == "bottom") ? 0 : h - figure->height();
        if (modern)
            y -= 6;
        figure->setPosition(3, y);
        key.insert(figure);
    }
    // The modern look adds a translucent or solid cover of the face's size, as its colour setting
    // says, after the label and figure. The classic look recolours the existing body and label
    // instead, which is why both are passed in.
    if (modern) {
        auto overlay = dev::newRoundedRect(&key, 2, 2, w - 4, h - 4, 6);
        overlay->setFill(lib::toColor(g.colours.newstyleOutOfStock_bg));
    } else {
        const dev::Color bg = lib::toColor(g.colours.outOfStock_bg);
        if (g.pluButtonsGradient)
            body->setFill(dev::Gradient { bg, lib::scaled(g.colours.outOfStock_bg, 0.6), dev::GradientDirection::Down });
        else
            body->setFill(bg);
        label->setColor(lib::toColor(g.colours.outOfStock_text));
    }
    if (stock->inhibit && g.inhibitStockShowX)
        dev::newImage(&key, modern ? "appicons/newStockInhibit.png" : "appicons/StockInhibit.png", 0, 0, w, h);
}

} // namespace

// Notes nest: the constructor remembers the notes that were current and the destructor puts them
// back. Objects must therefore be destroyed in the reverse order of their creation, as local
// variables are.
KeyBuildNotes::KeyBuildNotes() : m_outer(g_notes)
{
    g_notes = this;
}

KeyBuildNotes::~KeyBuildNotes()
{
    g_notes = m_outer;
}

void KeyBuildNotes::labelShrunk(double size)
{
    // The first report sets the smallest size outright, so the member's starting value does not
    // take part in the comparison.
    m_smallest = m_shrunk == 0 ? size : std::min(m_smallest, size);
    ++m_shrunk;
}

// Parts with a zero count are left out: 40 keys, no fillers and 2 similar colours on page 3 give
// "Keyboard 3 built: 40 keys, 2 keys with label colours too close to the key colour".
void KeyBuildNotes::write(const std::string& page, int keys, int fillers) const
{
    std::string line = "Keyboard " + page + " built: " + std::to_string(keys) + " keys";
    if (fillers > 0)
        line += " and " + std::to_string(fillers) + " fillers";
    if (m_shrunk > 0)
        line += ", " + std::to_string(m_shrunk) + " labels shrunk to fit (smallest size " + lib::numberText(m_smallest) + ")";
    if (m_similar > 0)
        line += ", " + std::to_string(m_similar) + " keys with label colours too close to the key colour";
    lib::print(line);
}

std::string alignmentName(const std::array<const char*, 3>& names, double value)
{
    // Settings outside 1 to 3 read as the first name.
    const int i = static_cast<int>(value);
    return names[(i >= 1 && i <= 3) ? static_cast<std::size_t>(i - 1) : 0];
}

// Missing or unreadable text gives opaque white, and a colour that is read is opaque too. A key
// with neither colour set is thus white on white until readableLabelColour steps in.
dev::Color hexToColour(std::optional<std::string_view> text)
{
    const auto rgb = text ? lib::convertHexToRGB(*text) : std::nullopt;
    if (!rgb)
        return { 1, 1, 1, 1 };
    return { (*rgb)[0], (*rgb)[1], (*rgb)[2], 1 };
}

// Finds the font size in two steps, starting from the configured size as the maximum: first the
// longest word must fit on one line, then the wrapped text must fit the height. With size 20 and w
// = 86, W is 80; a word measuring 100 gives 20 * 80 / 100 = 16. If the text then stands 50 high
// where H is 40, the size becomes 16 * 40 / 50 = 12.8.
tFittedLabel fitLabel(std::string_view label, double w, double h, dev::TextAlign align)
{
    const double m = 3;
    const double W = std::floor(w - 2 * m);
    const double H = std::floor(h - 2 * m);
    const double maxSize = Globals.nKeyboardFontSize;
    auto& metrics = dev::fontMetrics();
    tFittedLabel fit { maxSize, w - 6 };
    const std::string candidate = longestWordCandidate(label);
    const double candidateWidth = metrics.advance(keyFont(maxSize), candidate);
    // The second test guards the division: W is negative for a width under 6, and a zero text
    // width would then pass the first test.
    if (candidateWidth > W && candidateWidth > 0) {
        const double size = maxSize * W / candidateWidth;
        // The size reported is the one the longest word asks for; the height step below can still
        // lower it.
        if (g_notes)
            g_notes->labelShrunk(size);
        else
            lib::print("WARNING: changing font size from " + lib::numberText(fit.fontSize) + " to " + lib::numberText(size));
        fit.fontSize = size;
        fit.wrapWidth = W;
    }
    // Laid out as the label will be, so that its own layout is found in the cache.
    const double height = dev::layoutText(metrics, label, keyFont(fit.fontSize), fit.wrapWidth, 0, align).height;
    if (height > H && height > 0) {
        // Scaled in one step from the measured height; the text is not laid out again at the new
        // size.
        fit.fontSize = std::min(maxSize, fit.fontSize * H / height);
        fit.wrapWidth = w - 6;
    }
    return fit;
}

// Keeps the wanted label colour when it stands out from the key, otherwise picks black or white.
// The difference is the sum over red, green and blue, from 0 to 3 for channels within 0 to 1, and
// leaves alpha out. Grey 0.5 against the same grey with red 0.6 differs by 0.1, so a colourEpsilon
// of 2, a threshold of 0.2, replaces it.
dev::Color readableLabelColour(const dev::Color& key, const dev::Color& label)
{
    const double difference = std::abs(key.r - label.r) + std::abs(key.g - label.g) + std::abs(key.b - label.b);
    if (difference >= Globals.colourEpsilon * 0.1)
        return label;
    if (g_notes)
        g_notes->coloursTooClose();
    else
        lib::print("selected colours for this key are excessively similar");
    // Lightness is the midpoint of the smallest and largest channel. Pure blue has (0 + 1) / 2 =
    // 0.5, which is not below 0.5 and so gets a black label.
    const double lightness = (std::min({ key.r, key.g, key.b }) + std::max({ key.r, key.g, key.b })) / 2;
    return lightness < 0.5 ? dev::Color { 1, 1, 1, 1 } : dev::Color { 0, 0, 0, 1 };
}

// Returns a group placed at the description's position, with its children at coordinates relative
// to the key. The caller inserts the group into the page.
DisplayRef buildKey(const keyParams& p)
{
    const auto& g = Globals;
    const double w = g.nButtonWidth;
    const double h = g.nButtonHeight;
    const bool modern = g.newStyleButtons;
    auto key = dev::newGroup();
    key->setPosition(p.x, p.y);

    // A filler is a bare rectangle that returns before the touch target is made, so it has no
    // listener. The width and height less 1 leave a thin gap to the next key.
    if (p.Type == "Filler") {
        auto filler = dev::newRect(key.get(), 0, 0, w - 1, h - 1);
        filler->setFill(modern ? lib::toColor(g.colours.newstyleKeyboardBackground) : p.color);
        return key;
    }

    // Keys are many and seldom change: the painter may keep a picture of each.
    key->setDrawnAsPicture(true);
    // The target covers the whole cell, gaps included, and goes in first so that the body and
    // label are added after it.
    auto target = std::make_shared<tTouchRect>(w, h);
    target->setFill(lib::toColor(g.colours.newstyleKeyboardBackground));
    key->insert(target);

    std::shared_ptr<dev::Shape> body;
    if (modern) {
        const dev::Color normal = lib::toColor(g.colours.newstyleButtonBackground);
        const dev::Color touched = lib::toColor(g.colours.newstyleButtonBackgroundTouched);
        auto face = dev::newRoundedRect(key.get(), 2, 2, w - 4, h - 4, 6);
        face->setFill(normal);
        face->setName("face");
        // The colour band is 16 high with round corners, and the square cover hides its upper 12.
        // With h = 60 the band runs from 42 to 58 and the cover to 54, leaving a strip of 4 that
        // keeps the round lower corners.
        auto band = dev::newRoundedRect(key.get(), 2, h - 18, w - 4, 16, 6);
        band->setFill(p.color.withAlpha(1));
        band->setName("band");
        auto cover = dev::newRect(key.get(), 2, h - 18, w - 4, 12);
        cover->setFill(normal);
        cover->setName("bandCover");
        body = face;
        // Weak references keep the touch callback from prolonging the life of the shapes; a shape
        // that is gone is skipped.
        std::weak_ptr<dev::Shape> wf = face, wc = cover;
        target->touched = [wf, wc, normal, touched](bool pressed) {
            // The cover changes together with the face, or it would show as a strip in the
            // untouched colour across a pressed key.
            for (const auto& weak : { wf, wc })
                if (auto s = weak.lock())
                    s->setFill(pressed ? touched : normal);
        };
    } else {
        std::shared_ptr<dev::Rectangle> face;
        if (g.pluButtonsRoundedCorners)
            face = dev::newRoundedRect(key.get(), 0, 0, w - 1, h - 1, 8);
        else
            face = dev::newRect(key.get(), 0, 0, w - 1, h - 1);
        if (g.pluButtonsGradient)
            face->setFill(dev::Gradient { p.color, { p.color.r * 0.6, p.color.g * 0.6, p.color.b * 0.6, p.color.a },
                                          dev::GradientDirection::Down });
        else
            face->setFill(p.color);
        face->setStroke({ p.color.r * 0.5, p.color.g * 0.5, p.color.b * 0.5, 1 }, 1);
        face->setName("face");
        body = face;
        std::weak_ptr<dev::Shape> wf = face;
        target->touched = [wf](bool pressed) {
            if (auto s = wf.lock())
                s->setAlpha(pressed ? 0.5 : 1);
        };
        // The 32 by 32 corner picture ends flush with the square lower right corner of the face,
        // so it is left out when corners are rounded.
        if (!g.pluButtonsRoundedCorners) {
            auto corner = dev::newImage(key.get(), "corner.png", w - 1 - 32, h - 1 - 32, 32, 32);
            corner->setTint(p.color.withAlpha(0.5));
        }
    }

    // The modern look centres its labels whatever alignment the description carries.
    const std::string hAlign = modern ? "center" : p.alignment;
    const std::string vAlign = modern ? "center" : p.vAlign;
    const LabelRoom room = labelRoom(w, h, modern);
    // The fit is used for its font size. The label below takes the same text, alignment and width
    // less 6, so the measured layout matches the drawn one.
    const tFittedLabel fit = fitLabel(p.text, room.width, room.height, textAlignOf(hAlign));
    auto label = dev::Text::create(p.text, keyFont(fit.fontSize), room.width - 6, 0, textAlignOf(hAlign));
    label->setColor(modern ? dev::Color { 1, 1, 1, 1 } : readableLabelColour(p.color, p.textColor));
    placeLabel(*label, vAlign, room, modern);
    key->insert(label);

    // Has to follow the label, because marking a key in the classic look changes the label's
    // colour.
    addStockMarks(*key, p, w, h, modern, body, label);

    target->groupNumber = p.groupNumber;
    // Tests whether a number is present, not its value: a key with number 0 still gets the product
    // listener, and one without a number is treated as background.
    if (p.PLUNumber) {
        target->PLUNumber = p.PLUNumber;
        target->Type = p.Type;
        target->levelNumber = p.levelNumber;
        target->WindowsTillEscape = p.WindowsTillEscape;
        target->addTouchListener(keyGroupPLUTouch);
    } else {
        target->addTouchListener(keyGroupBackgroundTouch);
    }
    return key;
}

// Builds the description for the 1-based slot, or returns nothing when the child has no usable
// name, or when it is a product without a number and such keys are to be skipped.
std::optional<keyParams> describeKeyFromProduct(const tGroupKey& key, int slot, int level)
{
    keyParams p;
    switch (key.kind()) {
    case tGroupKeyKind::Product: p.Type = "PLU"; break;
    case tGroupKeyKind::ListPLU: p.Type = "ListPLU"; break;
    case tGroupKeyKind::PLUNumber: p.Type = "PLUNumber"; break;
    case tGroupKeyKind::Unnamed:
        lib::print("WARNING: thisProduct has no name field, skipping");
        return std::nullopt;
    case tGroupKeyKind::Other:
        lib::print("WARNING: product has unrecognised name field, skipping");
        return std::nullopt;
    }
    p.WindowsTillEscape = key.staysUntilEsc();

    const auto text = key.text();
    if (*p.Type == "PLU") {
        const long long number = key.number().value_or(0);
        p.PLUNumber = number;
        // A number missing from the programming leaves the text empty, but the key is still
        // described.
        if (number != 0 && findPLU(number)) {
            std::optional<std::string> override;
            if (text)
                override = std::string(*text);
            // The name depends on the at-shift and price level of the moment, so a page must be
            // described again when either changes. The key's own text goes in as an override
            // rather than replacing the result here.
            auto name = PluNameAtPriceName(static_cast<int>(number), g_tCurrentSale.nCurrentAtShift, g_tCurrentSale.nPriceLevel,
                                           override);
            p.text = name.value_or("");
        }
    } else if (*p.Type == "ListPLU") {
        const long long number = key.number().value_or(0);
        p.PLUNumber = number;
        if (number != 0)
            if (const tListPLU* list = findListPLU(number))
                p.text = list->name;
        // For a list the key's own text simply wins over the list's name, even when the list is
        // not found.
        if (text)
            p.text = std::string(*text);
    } else {
        // Zero rather than no number, so that buildKey attaches the product listener to this key.
        p.PLUNumber = 0;
        p.text = language::get(3);
    }

    // At least one column, since the count divides below. With 5 across, slot 7 gives 6 % 5 = 1
    // and floor(6 / 5) = 1, the second key of the second row.
    const int across = std::max(1, static_cast<int>(buttonsAcross));
    p.x = leftInset() + Globals.nButtonWidth * ((slot - 1) % across);
    p.y = std::floor((slot - 1) / static_cast<double>(across)) * Globals.nButtonHeight;
    p.color = hexToColour(key.backcolour());
    p.textColor = hexToColour(key.textcolour());
    p.levelNumber = level;
    p.groupNumber = level;
    p.alignment = alignmentName(hAlignValues, Globals.keyboardFontHorizontalAlignment);
    p.vAlign = alignmentName(vAlignValues, Globals.keyboardFontVerticalAlignment);

    // Applies to products alone; a list key with number 0 stays.
    if (Globals.skipNoPLUButtons && *p.Type == "PLU" && p.PLUNumber == 0)
        return std::nullopt;
    return p;
}

// Returns true just when a key was added, so the caller can tell a skipped child from a drawn one.
bool BuildKeyFromProduct(const tGroupKey& key, int slot, int level, dev::ScrollView& page)
{
    auto p = describeKeyFromProduct(key, slot, level);
    if (!p)
        return false;
    p->DisplayGroupToAddTo = &page;
    page.content().insert(buildKey(*p));
    return true;
}

// Compares what the description holds and leaves out the page it belongs to. Key size, font, look
// and stock come from elsewhere, so equal descriptions can still draw differently after those
// change. A new field that affects drawing or touch has to be added here.
bool sameKey(const keyParams& a, const keyParams& b)
{
    return a.x == b.x && a.y == b.y && a.color == b.color && a.textColor == b.textColor && a.text == b.text
        && a.alignment == b.alignment && a.vAlign == b.vAlign && a.Type == b.Type && a.PLUNumber == b.PLUNumber
        && a.levelNumber == b.levelNumber && a.groupNumber == b.groupNumber && a.WindowsTillEscape == b.WindowsTillEscape;
}

} // namespace kb
