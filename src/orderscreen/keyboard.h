#pragma once
// `kb`: the product keyboard, from the keyboard top (Globals.nTopOfKeyboard) down to the
// menu bar. Its group page holds one key per product group of the till's programming (or,
// for a group of one item, that item's own key); a level holds the keys of one group in
// the till's order, then one row's worth of blank filler keys so the last keys can scroll
// up from under the floating price-shift toolbar that lies along the level's foot.
//
// Keys stand in a grid of Globals.nButtonWidth by Globals.nButtonHeight cells, filled row
// by row from the top left of the safe area. Keys come in the classic look (the till's
// colours on the whole key) and the modern look (a dark key with a band of the till's
// colour along its foot and a white label); in both the label's font shrinks to fit.
#include "core/settings/globaldata.h"
#include "device/color.h"
#include "device/display.h"
#include "device/events.h"
#include "device/scrollview.h"
#include "orderscreen/newMenuBar.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class tGroupKey;

namespace kb {

// The description of one key.
struct keyParams {
    double x = 0;  // top-left of the key's cell in the page's scrolling content
    double y = 0;
    dev::Color color { 1, 1, 1, 1 };
    dev::Color textColor { 1, 1, 1, 1 };
    std::string text;
    std::string alignment = "left";  // "left", "center", "right"
    std::string vAlign = "top";      // "top", "center", "bottom"
    std::optional<std::string> Type; // "PLU", "ListPLU", "PLUNumber", "Filler"; none on group keys
    std::optional<long long> PLUNumber;
    int levelNumber = 0;
    int groupNumber = 0;
    std::optional<bool> WindowsTillEscape;
    dev::ScrollView* DisplayGroupToAddTo = nullptr;
};

// The touch target of a key, covering its whole cell; it carries what a touch needs.
class tTouchRect final : public dev::Rectangle {
public:
    tTouchRect(double width, double height) : dev::Rectangle(width, height) {}
    int groupNumber = 0;
    std::optional<long long> PLUNumber;
    std::optional<std::string> Type;
    int levelNumber = 0;
    std::optional<bool> WindowsTillEscape;
    // Shows the key pressed (true) or released.
    std::function<void(bool pressed)> touched;
};

// How a label was fitted into its key.
struct tFittedLabel {
    double fontSize = 10;
    double wrapWidth = 0;
};

// While one lives, the keys being built count what each would have written to the debug
// log (its label shrunk to fit, its colours too close), and the page writes one line for
// them all: a level of 200 keys would otherwise write hundreds of lines every time it opens.
class KeyBuildNotes {
public:
    KeyBuildNotes();
    ~KeyBuildNotes();
    KeyBuildNotes(const KeyBuildNotes&) = delete;
    KeyBuildNotes& operator=(const KeyBuildNotes&) = delete;
    void labelShrunk(double size);
    void coloursTooClose() { ++m_similar; }
    int shrunk() const { return m_shrunk; }
    int similar() const { return m_similar; }
    // "Keyboard level 3 built: 12 keys and 5 fillers, 4 labels shrunk to fit (smallest size 8.2)".
    void write(const std::string& page, int keys, int fillers) const;

private:
    KeyBuildNotes* m_outer;
    int m_shrunk = 0;
    double m_smallest = 0;
    int m_similar = 0;
};

class KeyboardBuilder {
public:
    // Empties the page and fills it with the group page.
    void BuildGroupBoxes(const DisplayRef& groupsGroup);
};

// An entry of the price-shift toolbar.
struct tToolbarEntry {
    std::string label;
    std::optional<int> tag;  // the price shift; none on the back entry
    std::function<void(const dev::TouchEvent& event)> onRelease;
    dev::ColorPair labelColor;
    dev::ColorPair fillColor;
    std::optional<dev::ColorPair> strokeColor;
    double strokeWidth = 0;
    std::optional<std::string> icon;
};

// Size of the group page at the last rebuild: width, height and top.
extern std::string sizeRef;
// The floating toolbar of the open level, or none.
extern DisplayRef MenuToolbar;

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();
KeyboardBuilder NewKeyboardBuilder();
void RebuildKeyboard();
// Without product groups the group page shows where the programming comes from.
void showNoProgrammingHint();
// Opens level n (0 the lone group, n the n-th group), normalised as the programming allows.
void showKeyBoardLevel(int level);
// Closes the open level; with keepScreen the level stays remembered and the group page
// is not touched. The level's keys are kept off the stage: opening that level again while
// nothing they show has changed shows them again rather than building them anew.
void unshowKeyboard(bool keepScreen = false);
// Drops the kept keys: the next opening builds its keys.
void forgetKeptLevel();

// Builds the key of one child of a product group into the page at that slot; false when
// the child gives no key.
bool BuildKeyFromProduct(const tGroupKey& key, int slot, int level, dev::ScrollView& page);
// The description of that key, without its page; none when the child gives no key.
std::optional<keyParams> describeKeyFromProduct(const tGroupKey& key, int slot, int level);
// Whether two descriptions give the same key (the page they go to aside).
bool sameKey(const keyParams& a, const keyParams& b);
DisplayRef buildKey(const keyParams& params);
// Six hexadecimal digits as red, green and blue; white for anything else.
dev::Color hexToColour(std::optional<std::string_view> text);
// The font size and wrap width that fit the label into a key of that size; the alignment
// is the label's own, which changes no size.
tFittedLabel fitLabel(std::string_view label, double keyWidth, double keyHeight,
                      dev::TextAlign align = dev::TextAlign::Left);
// The name of an alignment setting (1 to 3) in its table of names.
std::string alignmentName(const std::array<const char*, 3>& names, double value);
// The label colour after the contrast check of the classic look.
dev::Color readableLabelColour(const dev::Color& key, const dev::Color& label);

// Touch listeners of the keys' touch targets.
bool keyGroupBackgroundTouch(const dev::TouchEvent& event);
bool keyGroupPLUTouch(const dev::TouchEvent& event);

// The price-shift toolbar and the back action.
std::vector<tToolbarEntry> toolbarEntries(std::optional<int> level);
void createFloatingMenuToolbar(std::optional<int> level);
// A row of buttons; the last, at the right end, may be narrower than the others.
DisplayRef createHorizontalFloatingButtons(const std::vector<tToolbarEntry>& entries, double left, double bottom,
                                           double totalWidth, double buttonHeight, double buttonWidth,
                                           std::optional<double> lastButtonWidth = std::nullopt);
void destroyFloatingMenuToolbar();
DisplayRef createBackButton();
void PressBackButton();

// The keyboard frame shared by the group page and the levels, in content points.
dev::Rect keyboardFrame();
// The left inset of the safe area from the visible area.
double leftInset();

} // namespace kb

// The keyboard builder made at start.
extern std::optional<kb::KeyboardBuilder> Keyboard;
// The toolbar's entries as last built.
extern std::vector<kb::tToolbarEntry> tToolBarOptions;
