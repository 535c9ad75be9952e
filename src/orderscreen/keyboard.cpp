// The product keyboard: the group page, the levels and the touches on keys.
#include "orderscreen/keyboard.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"
#include "sale/sale.h"

#include <cmath>

// Draws the pages of product keys on the stage and turns touches on keys into opened levels or
// sale lines. RebuildKeyboard replaces the group page and reopens the level remembered in
// Globals.nCurrentScreen; a touch on a group key leads to showKeyBoardLevel, a touch on a product
// key to AddToSale. A level is described in full before anything is built, so a closed level can
// be compared with that description and shown again instead of rebuilt. The open page and its
// description belong together: showKeyBoardLevel sets both and unshowKeyboard hands both to the
// store or clears them.
std::optional<kb::KeyboardBuilder> Keyboard;

namespace kb {

std::string sizeRef;
DisplayRef MenuToolbar;

namespace {

constexpr const char* kTag = "KEYBOARD";

// Distance after which a touch on a key becomes a scroll.
double g_dragThreshold = -1;

struct Alignments {
    std::string horizontal;
    std::string vertical;
};

Alignments currentAlignments()
{
    return { alignmentName(hAlignValues, Globals.keyboardFontHorizontalAlignment),
             alignmentName(vAlignValues, Globals.keyboardFontVerticalAlignment) };
}

double dragThreshold()
{
    return g_dragThreshold >= 0 ? g_dragThreshold : Globals.nMaxPixelDrag;
}

double keysAcrossForShape()
{
    // Taken from the visible area, not from a device orientation; a square area counts as
    // portrait.
    const dev::Rect visible = lib::visibleArea();
    return visible.width > visible.height ? Globals.nButtonsAcross_Landscape : Globals.nButtonsAcross_Portrait;
}

tGroupList productGroups()
{
    return g_tGroups ? g_tGroups->groups() : tGroupList {};
}

bool hasProductGroups()
{
    return g_tGroups && g_tGroups->PRODUCTGROUPS();
}

dev::Color pageColour(bool level)
{
    const auto& c = Globals.colours;
    if (Globals.newStyleButtons)
        return lib::toColor(c.newstyleKeyboardBackground);
    return lib::toColor(level ? c.keyboardBackground : c.grey);
}

void putOnStage(const std::shared_ptr<dev::ScrollView>& page, const dev::DisplayObject* place, bool above)
{
    // The index is used only when the place is a direct child of the stage; otherwise the page
    // goes in front of everything but the dialogs. Taking the place's own index puts the page just
    // behind it, one more puts it just in front.
    if (dev::Group* stage = lib::stage()) {
        std::size_t at = dlgs::frontIndexBelowDialogs();
        if (place && place->parent() == stage)
            if (auto i = stage->indexOf(*place))
                at = *i + (above ? 1 : 0);
        stage->insert(at, page);
    }
}

// A scroll view in the keyboard frame, inserted where `place` stands on the stage (just in
// front of it with `above`), or at the front; whatever lay in front of the old page still does.
std::shared_ptr<dev::ScrollView> makePage(bool level, const dev::DisplayObject* place, bool above = false)
{
    const dev::Rect frame = keyboardFrame();
    dev::ScrollViewOptions options;
    options.width = frame.width;
    // The frame's height goes negative when the keyboard top lies below the menu bar's top, so it
    // is held at zero here.
    options.height = std::max(0.0, frame.height);
    options.scrollVertical = true;
    options.scrollHorizontal = false;
    options.background = pageColour(level);
    auto page = dev::ScrollView::create(options);
    page->setPosition(frame.x, frame.y);
    putOnStage(page, place, above);
    return page;
}

// The rectangle of the page's colour behind all keys, as large as the page with its keys.
void layBackground(dev::ScrollView& page, bool level)
{
    // Call this after the keys are in, because the height comes from their bounds: with a page 400
    // high and keys reaching down to 620 the rectangle is 620 high. Index 0 keeps it behind the
    // keys.
    const dev::Rect keys = page.content().localBounds();
    const double height = std::max(page.height(), keys.bottom());
    auto background = dev::Rectangle::create(page.width(), height);
    background->setFill(pageColour(level));
    page.content().insert(std::size_t { 0 }, background);
}

// Everything beyond the keys' own descriptions that decides how a level's keys look and
// where the level stands.
struct LevelLook {
    double width = 0, height = 0;
    bool modern = false, rounded = false, gradient = false;
    std::string font;
    double fontSize = 0, colourEpsilon = 0;
    bool stockAfterSend = false, stockRegularly = false, stockBelowMinimum = false, inhibitX = false;
    double stockFontSize = 0;
    std::array<dev::Color, 9> colours {};
    dev::Rect frame;
    dev::Point anchor;
    int across = 0;
    std::uint64_t metrics = 0;  // the generation of the text metrics: replacing them lays labels out anew
    // Used only as an identity to compare; nothing reads through it.
    const void* platform = nullptr;
    bool operator==(const LevelLook&) const = default;
};

LevelLook currentLevelLook()
{
    const auto& g = Globals;
    const auto& c = g.colours;
    LevelLook look;
    look.width = g.nButtonWidth;
    look.height = g.nButtonHeight;
    look.modern = g.newStyleButtons;
    look.rounded = g.pluButtonsRoundedCorners;
    look.gradient = g.pluButtonsGradient;
    look.font = g.szKeyboardFont;
    look.fontSize = g.nKeyboardFontSize;
    look.colourEpsilon = g.colourEpsilon;
    look.stockAfterSend = g.updateStockAfterSend;
    look.stockRegularly = g.updateStockRegularly;
    look.stockBelowMinimum = g.showStockBelowMinimum;
    look.inhibitX = g.inhibitStockShowX;
    look.stockFontSize = g.stockFontSize;
    look.colours = { lib::toColor(c.newstyleKeyboardBackground), lib::toColor(c.newstyleButtonBackground),
                     lib::toColor(c.newstyleButtonBackgroundTouched), lib::toColor(c.newstyleOutOfStock_bg),
                     lib::toColor(c.newstyleOutOfStock_text), lib::toColor(c.outOfStock_bg),
                     lib::toColor(c.outOfStock_text), lib::toColor(c.keyboardBackground), lib::toColor(c.grey) };
    look.frame = keyboardFrame();
    look.anchor = dev::DisplayObject::defaultAnchor();
    // At least one, since showKeyBoardLevel divides by this count when it places the fillers.
    look.across = std::max(1, static_cast<int>(buttonsAcross));
    look.metrics = dev::fontMetricsGeneration();
    look.platform = dev::hasPlatform() ? &dev::platform() : nullptr;
    return look;
}

// What a level's keys show: their descriptions, the stock entry each marks, and the look.
struct LevelInputs {
    int level = 0;
    LevelLook look;
    std::vector<keyParams> keys;
    // Runs parallel to the keys: one entry per key, empty when the key shows no stock.
    std::vector<std::optional<tStockInfo>> stock;
};

bool sameInputs(const LevelInputs& a, const LevelInputs& b)
{
    // The sizes are compared before the loop, which indexes both key lists by the same number.
    if (a.level != b.level || !(a.look == b.look) || a.stock != b.stock || a.keys.size() != b.keys.size())
        return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i)
        if (!sameKey(a.keys[i], b.keys[i]))
            return false;
    return true;
}

LevelInputs levelInputs(int level, const std::optional<tProductGroup>& group)
{
    LevelInputs inputs;
    inputs.level = level;
    inputs.look = currentLevelLook();
    const bool stockShown = Globals.updateStockAfterSend || Globals.updateStockRegularly;
    int slot = 1;
    if (group) {
        inputs.keys.reserve(group->numChildren());
        for (std::size_t i = 0; i < group->numChildren(); ++i) {
            // A child that gives no key takes no slot, so the keys close up: if the second of
            // three children gives none, the third stands in slot 2.
            auto p = describeKeyFromProduct(group->child(i), slot, level);
            if (!p)
                continue;
            ++slot;
            // The stock entry is copied, not pointed to, so that a later change in the stock table
            // shows up as a difference from what the keys were built with.
            std::optional<tStockInfo> stock;
            if (stockShown && p->Type == "PLU" && p->PLUNumber)
                if (const tStockInfo* info = findStock(*p->PLUNumber))
                    stock = *info;
            inputs.stock.push_back(stock);
            inputs.keys.push_back(std::move(*p));
        }
    }
    return inputs;
}

// The level closed last, kept off the stage in a group of its own (moving it there keeps
// its keys' listeners), to be shown again while nothing its keys show has changed: going
// back and forth between the group page and a level, or choosing a price shift that
// changes no label, then costs no rebuilding.
struct KeptLevel {
    std::shared_ptr<dev::ScrollView> page;
    LevelInputs inputs;
};
std::optional<KeptLevel> g_kept;
std::shared_ptr<dev::Group> g_keptHolder;
// The inputs the open level was built from.
std::optional<LevelInputs> g_openInputs;

// Destroys the page as well as letting go of it. When the screen has already taken its objects
// down, forgetLevelsBuilt is the one to use.
void dropKeptLevel()
{
    if (g_kept)
        lib::destroyDisplayObject(g_kept->page);
    g_kept.reset();
}

// The kept level when it was built from these same inputs; it leaves the store either way.
std::shared_ptr<dev::ScrollView> takeKeptLevel(const LevelInputs& inputs)
{
    if (!g_kept)
        return nullptr;
    // A mismatch in anything compared, be it level number, look, key or stock, destroys the kept
    // page, and the caller builds a new one.
    if (!sameInputs(g_kept->inputs, inputs)) {
        dropKeptLevel();
        return nullptr;
    }
    auto page = std::move(g_kept->page);
    g_kept.reset();
    return page;
}

void keepLevel(const std::shared_ptr<dev::ScrollView>& page, LevelInputs inputs)
{
    // The earlier kept level goes first, so the store never holds two pages. Scrolling is stopped
    // before the page leaves the stage.
    dropKeptLevel();
    page->stopScrolling();
    if (!g_keptHolder)
        g_keptHolder = dev::Group::create();
    g_keptHolder->insert(page);
    g_kept = KeptLevel { page, std::move(inputs) };
}

// A kept level as a newly built one shows: at the top, every key released.
void showKeptLevel(dev::ScrollView& page)
{
    // The position is set anew because the page was placed when it was built and has since been
    // off the stage.
    page.setVisible(true);
    page.setAlpha(1);
    page.setPosition(keyboardFrame().x, keyboardFrame().y);
    if (page.scrollOffset() != dev::Point { 0, 0 })
        page.scrollTo({ 0, 0 });
    // A key is a group whose first child is its touch target; children of another make, such as
    // the background rectangle, fail the casts and are passed over.
    for (const auto& key : page.content().children())
        if (auto* group = dynamic_cast<dev::Group*>(key.get()))
            if (auto* target = dynamic_cast<tTouchRect*>(group->child(0)))
                if (target->touched)
                    target->touched(false);
}

keyParams groupKey(const tProductGroup& group, int slot, int groupNumber, const Alignments& align, int across)
{
    // Slots count from 1 and fill row by row. With 4 across, slot 6 gives column 5 % 4 = 1 and row
    // floor(5 / 4) = 1, the second cell of the second row. Type and PLUNumber stay unset on a
    // group key.
    keyParams p;
    p.x = leftInset() + Globals.nButtonWidth * ((slot - 1) % across);
    p.y = std::floor((slot - 1) / static_cast<double>(across)) * Globals.nButtonHeight;
    p.color = hexToColour(group.backcolour());
    p.textColor = hexToColour(group.textcolour());
    p.text = std::string(group.name().value_or(""));
    p.groupNumber = groupNumber;
    p.levelNumber = groupNumber;
    p.alignment = align.horizontal;
    p.vAlign = align.vertical;
    return p;
}

// Puts the banner, the menu bar and the sidebars in front of the keyboard and keeps every
// dialog in front of them.
void raiseOverKeyboard()
{
    // The order of these calls sets the stacking, as what is raised later ends up in front; the
    // dialogs therefore come last.
    if (pendingBanner)
        dlgs::toFront(pendingBanner);
    if (g_tOrderScreen.menuBarGroup)
        dlgs::toFront(g_tOrderScreen.menuBarGroup);
    for (const auto& sidebar : g_tToolBars)
        if (sidebar)
            dlgs::toFront(sidebar);
    for (const auto& dialog : Globals.currentDialogs)
        if (dialog)
            dialog->toFront();
}

dev::ScrollView* scrollViewHolding(dev::DisplayObject* object)
{
    // The search starts at the parent, so an object that is itself a scroll view does not find
    // itself. The nearest enclosing view wins; null gives null.
    for (dev::DisplayObject* o = object ? object->parent() : nullptr; o; o = o->parent())
        if (auto* view = dynamic_cast<dev::ScrollView*>(o))
            return view;
    return nullptr;
}

// The shared head of the key touches: false when the key lets the touch pass; `act` is
// called when a touch that stayed on the key ends.
bool handleKeyTouch(const dev::TouchEvent& event, const std::function<void(tTouchRect&)>& act)
{
    // Reset by every touch that arrives here, including those ignored below.
    Globals.timeOfLastTouch = 0;
    if (Globals.nDialogsOnScreen > 0)
        return false;
    // While communication runs the touch is used up without effect, so neither the key nor
    // anything behind it reacts.
    if (Globals.inComms)
        return true;
    auto* target = dynamic_cast<tTouchRect*>(event.target);
    if (!target)
        return true;
    auto& screen = dev::platform().screen();
    switch (event.phase) {
    case dev::TouchPhase::Began:
        if (target->touched)
            target->touched(true);
        // With the focus the key goes on receiving this touch after the finger has left it, which
        // the drag check below relies on.
        screen.setFocus(target, event.id);
        break;
    case dev::TouchPhase::Moved: {
        const double threshold = dragThreshold();
        // Either axis alone is enough, and the distance must exceed the threshold: with a
        // threshold of 10, a move of 10 is still a press and 11 is a scroll. The key then gives up
        // the focus to its scroll view, so the end of this touch no longer triggers the key.
        if (std::abs(event.pos.x - event.start.x) > threshold || std::abs(event.pos.y - event.start.y) > threshold) {
            if (target->touched)
                target->touched(false);
            screen.releaseFocus(event.id);
            if (auto* view = scrollViewHolding(target))
                view->takeFocus(event);
        }
        break;
    }
    case dev::TouchPhase::Ended: {
        if (target->touched)
            target->touched(false);
        // The focus is given back and the key shown released before the act runs, since the act
        // may replace the whole page.
        screen.releaseFocus(event.id);
        // The key may be rebuilt by what it starts; it lives until the act returns.
        auto keep = target->shared_from_this();
        act(*target);
        break;
    }
    // A cancelled touch restores the key like an ended one but starts nothing.
    case dev::TouchPhase::Cancelled:
        if (target->touched)
            target->touched(false);
        screen.releaseFocus(event.id);
        break;
    }
    return true;
}

// Forgets the kept level without destroying it: it went with the screen.
void forgetLevelsBuilt()
{
    g_kept.reset();
    g_keptHolder.reset();
    g_openInputs.reset();
}

} // namespace

// Goes further than load, which leaves the builder and the toolbar entries as they are.
void resetState()
{
    forgetLevelsBuilt();
    g_dragThreshold = -1;
    sizeRef.clear();
    MenuToolbar.reset();
    Keyboard.reset();
    tToolBarOptions.clear();
}

dev::Rect keyboardFrame()
{
    // The frame spans the full visible width but keeps to the safe area vertically. With the safe
    // area at y 40 and 800 high, a keyboard top of 120 and a toolbar height of 60, the top is 160,
    // the bottom 780 and the height 620.
    const dev::Rect visible = lib::visibleArea();
    const dev::Rect safe = lib::safeArea();
    const double top = safe.y + Globals.nTopOfKeyboard;
    const double bottom = safe.y + safe.height - Globals.nToolbarButtonHeight;
    return { visible.x, top, visible.width, bottom - top };
}

double leftInset()
{
    // Pages begin at the visible area's left edge, so keys add this to their x to begin at the
    // safe area's edge: visible x 0 and safe x 44 give 44.
    return lib::safeArea().x - lib::visibleArea().x;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    forgetLevelsBuilt();
    g_dragThreshold = -1;
    sizeRef.clear();
    MenuToolbar.reset();
}

KeyboardBuilder NewKeyboardBuilder()
{
    lib::ScopedTrace trace("NewKeyboardBuilder", kTag);
    Globals.newStyleButtons = Globals.bEnableModernUI;
    const double across = keysAcrossForShape();
    // Without a positive count the button width stays as it was, which also avoids a division by
    // zero. A safe width of 375 with 4 across gives 93.
    if (across > 0)
        Globals.nButtonWidth = std::floor(lib::safeArea().width / across);
    return KeyboardBuilder {};
}

void KeyboardBuilder::BuildGroupBoxes(const DisplayRef& groupsGroup)
{
    lib::ScopedTrace trace("BuildGroupBoxes", kTag);
    auto* page = dynamic_cast<dev::ScrollView*>(groupsGroup.get());
    if (!page) {
        return;
    }
    const double across = keysAcrossForShape();
    const Alignments align = currentAlignments();
    page->content().removeAll();
    // Must come before any key is placed, because groupKey computes positions from this shared
    // width.
    if (across > 0)
        Globals.nButtonWidth = lib::safeArea().width / across;
    const tGroupList groups = productGroups();
    if (g_tGroups)
        g_tGroups->numberOfGroups = static_cast<int>(groups.size());
    // The page has already been emptied at this point, so a programming without groups leaves it
    // blank.
    if (groups.empty()) {
        return;
    }
    // Level numbers follow the keys' own rule for across, so group keys and levels agree.
    const double savedAcross = buttonsAcross;
    // buttonsAcross is shared, so the page's own count is only lent to it while the keys are
    // built. A return added between here and the restoring line would leave the wrong count behind
    // for the levels.
    buttonsAcross = across;
    const int a = std::max(1, static_cast<int>(across));
    // Has to exist before the first key is built, as it only counts notes from keys built during
    // its lifetime.
    KeyBuildNotes notes;
    int built = 0;
    auto buildSlot = [&](const tProductGroup& group, int slot, int number) {
        // A group without a name builds nothing but its slot stays blank, because slots follow the
        // group's place in the list; the later groups do not move up.
        if (!group.name())
            return;
        if (group.numChildren() == 1 && Globals.showSingleItemGroupsDirect) {
            built += BuildKeyFromProduct(group.child(0), slot, number, *page) ? 1 : 0;
            return;
        }
        page->content().insert(buildKey(groupKey(group, slot, number, align, a)));
        ++built;
    };
    // A lone group gets number 0 and several groups count from 1, the same numbering by which
    // showKeyBoardLevel picks the group.
    if (groups.size() == 1) {
        buildSlot(groups.front(), 1, 0);
    } else {
        for (std::size_t n = 1; n <= groups.size(); ++n)
            buildSlot(groups[n - 1], static_cast<int>(n), static_cast<int>(n));
    }
    buttonsAcross = savedAcross;
    layBackground(*page, false);
    notes.write("group page", built, 0);
}

void showKeyBoardLevel(int level)
{
    lib::ScopedTrace trace("showKeyBoardLevel", kTag, lib::Value(level));
    const tGroupList groups = productGroups();
    const bool lone = groups.size() == 1;
    int n = level;
    // With three groups, 0 and 5 both become 1 while 2 stays 2; a negative level turns into a huge
    // unsigned number and so also becomes 1. A lone group that has a number turns any other level
    // into 0.
    if (n == 0 && groups.size() > 1)
        n = 1;
    else if (n != 0 && (lone || static_cast<std::size_t>(n) > groups.size()))
        n = (lone && groups.front().number()) ? 0 : 1;
    Globals.nCurrentScreen = n;
    // The open level has to be closed before the store is asked below: closing puts it there, so
    // reopening the same unchanged level gets its own page back. The screen number just set
    // survives because of the true.
    if (g_tKeyboard)
        unshowKeyboard(true);

    std::optional<tProductGroup> group;
    if (n == 0 && lone)
        group = groups.front();
    else if (n >= 1 && !lone && static_cast<std::size_t>(n) <= groups.size())
        group = groups[static_cast<std::size_t>(n) - 1];
    // Worked out even when a kept page will be used, as this description is what the kept page is
    // checked against.
    LevelInputs inputs = levelInputs(n, group);
    const int across = inputs.look.across;
    const std::string name = "level " + std::to_string(n);
    std::shared_ptr<dev::ScrollView> page = takeKeptLevel(inputs);
    if (page) {
        putOnStage(page, GroupsGroup.get(), true);
        showKeptLevel(*page);
        lib::print("Keyboard " + name + " shown again as built: " + std::to_string(inputs.keys.size()) + " keys and "
                   + std::to_string(across) + " fillers");
    } else {
        page = makePage(true, GroupsGroup.get(), true);
        page->setName(name);
        KeyBuildNotes notes;
        for (keyParams& p : inputs.keys) {
            // The page pointer is lent for the build only. The descriptions live on in
            // g_openInputs and later in the store, and must not hold a pointer to a page that may
            // be destroyed first.
            p.DisplayGroupToAddTo = page.get();
            page->content().insert(buildKey(p));
            p.DisplayGroupToAddTo = nullptr;
        }
        // The fillers carry on right after the last key, as many as one row holds. With 7 keys and
        // 4 across they take slots 8 to 11: the last cell of the second row and three cells of the
        // third.
        int slot = static_cast<int>(inputs.keys.size()) + 1;
        // Key and label both take the page's colour, so a filler does not show.
        const dev::Color fill = pageColour(true);
        for (int i = 0; i < across; ++i, ++slot) {
            keyParams p;
            p.Type = "Filler";
            p.PLUNumber = 0;
            p.color = fill;
            p.textColor = fill;
            p.x = leftInset() + Globals.nButtonWidth * ((slot - 1) % across);
            p.y = std::floor((slot - 1) / static_cast<double>(across)) * Globals.nButtonHeight;
            page->content().insert(buildKey(p));
        }
        notes.write(name, static_cast<int>(inputs.keys.size()), across);
        layBackground(*page, true);
    }
    g_tKeyboard = page;
    // Moved last, since the key count is still read from it above. unshowKeyboard needs these
    // inputs to keep the page rather than destroy it.
    g_openInputs = std::move(inputs);
    if (GroupsGroup)
        GroupsGroup->setVisible(false);
    // The toolbar and the raised bars come after the page is on the stage, so that they lie in
    // front of it.
    createFloatingMenuToolbar(n);
    raiseOverKeyboard();
}

void forgetKeptLevel()
{
    dropKeptLevel();
}

void unshowKeyboard(bool keepScreen)
{
    lib::ScopedTrace trace("unshowKeyboard", kTag, lib::Value(keepScreen));
    // Running transitions are cancelled first, before the page they may be moving is stored or
    // destroyed.
    if (dev::hasPlatform())
        dev::platform().screen().transitions().cancelAll();
    auto* level = dynamic_cast<dev::ScrollView*>(g_tKeyboard.get());
    // Only a page that is still alive and whose inputs are known can be kept; anything else is
    // destroyed. The dynamic cast just above is what permits the static one here.
    if (level && g_openInputs && !level->isRemoved())
        keepLevel(std::static_pointer_cast<dev::ScrollView>(g_tKeyboard), std::move(*g_openInputs));
    else
        lib::destroyDisplayObject(g_tKeyboard);
    g_tKeyboard.reset();
    g_openInputs.reset();
    destroyFloatingMenuToolbar();
    // Clearing nCurrentScreen is what makes the closing lasting: as long as it is set,
    // RebuildKeyboard opens that level again.
    if (!keepScreen) {
        Globals.nCurrentScreen.reset();
        if (GroupsGroup)
            GroupsGroup->setVisible(true);
        up::orderWindows();
    }
}

void showNoProgrammingHint()
{
    auto* page = dynamic_cast<dev::ScrollView*>(GroupsGroup.get());
    if (!page)
        return;
    // Emptying the page first also keeps repeated calls from stacking one hint on another.
    page->content().removeAll();
    // A terminal that has never synced has no keys: it says where they come from.
    constexpr double margin = 20;
    // The margin is taken off both sides, so a page 320 wide wraps the text at 280; a page
    // narrower than 40 gives a width of 0, not a negative one.
    auto hint = dev::newText(&page->content(), { .text = language::get(660),
                                                  .width = std::max(0.0, page->width() - 2 * margin),
                                                  .font = { "system", 14, false },
                                                  .align = dev::TextAlign::Center,
                                                  .color = dev::Color { 0.8, 0.8, 0.8, 1 } });
    hint->setName("noProgrammingHint");
    hint->setPosition(margin, margin);
}

void RebuildKeyboard()
{
    lib::ScopedTrace trace("RebuildKeyboard", kTag);
    Globals.newStyleButtons = Globals.bEnableModernUI;
    Globals.bKeyboardNeedsRedrawing = false;
    g_dragThreshold = Globals.CalcDragHeight();
    // Without groups the existing page is kept and only its content is replaced by the hint; no
    // level is opened and the size check below is not reached.
    if (!hasProductGroups()) {
        showNoProgrammingHint();
        return;
    }
    if (dev::hasPlatform())
        dev::platform().screen().transitions().cancelAll();
    // The new page is inserted at the old one's place on the stage, so the old page must stay
    // there until makePage has returned.
    DisplayRef old = GroupsGroup;
    auto page = makePage(false, old.get());
    page->setName("GroupsGroup");
    lib::destroyDisplayObject(old);
    GroupsGroup = page;
    if (!Keyboard)
        Keyboard = KeyboardBuilder {};
    Keyboard->BuildGroupBoxes(GroupsGroup);
    // The big sale window keeps the keyboard hidden while the Order sidebar is open.
    const bool bigSaleWindow = g_tOrderScreen.orderToolBar && g_tOrderScreen.orderToolBar->isVisible();
    // A set screen number means a level was open or is remembered. It is closed and opened again
    // against the new programming; while the big sale window is up it is only closed, and the
    // number stays for a later rebuild.
    if (Globals.nCurrentScreen) {
        if (g_tKeyboard)
            unshowKeyboard(true);
        if (!bigSaleWindow)
            showKeyBoardLevel(*Globals.nCurrentScreen);
    }
    if (bigSaleWindow)
        GroupsGroup->setVisible(false);
    if (g_backButton)
        dlgs::toFront(g_backButton);
    // Width, bottom of the content and top as one text to compare. load clears sizeRef, so the
    // first rebuild after it finds a difference and redraws the sale window and the strip along
    // the top.
    const std::string size = lib::numberText(page->width()) + " " + lib::numberText(page->content().localBounds().bottom())
        + " " + lib::numberText(page->y());
    if (size != sizeRef) {
        sizeRef = size;
        lib::print("WARNING:Keyboard size has changed " + size);
        salewindow::DrawSaleWindow();
        infoArea::update();
    }
}

bool keyGroupBackgroundTouch(const dev::TouchEvent& event)
{
    return handleKeyTouch(event, [](tTouchRect& key) {
        // The key carries the level to open in groupNumber, set when the group page was built: 0
        // for a lone group, otherwise its place in the list.
        showKeyBoardLevel(key.groupNumber);
        if (GroupsGroup)
            GroupsGroup->setVisible(false);
    });
}

bool keyGroupPLUTouch(const dev::TouchEvent& event)
{
    return handleKeyTouch(event, [](tTouchRect& key) {
        const long long number = key.PLUNumber.value_or(0);
        const tLineKind kind = lineKindFromWord(key.Type.value_or(""));
        // A key without a number counts as number 0 and adds nothing, except for the PLUNumber
        // kind, which is passed on even with 0.
        if (number == 0 && kind != tLineKind::PLUNumber)
            return;
        tAddToSaleArgs a;
        a.thingToAdd = static_cast<double>(number);
        a.szType = kind;
        a.WindowsTillEscape = key.WindowsTillEscape;
        AddToSale(a);
    });
}

} // namespace kb
