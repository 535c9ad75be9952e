/*
 * Builds the bar at the top of the order screen, showing price level, clerk and table, and turns
 * touches on it into actions. update() throws the whole strip away and builds a new one from the
 * globals and the current sale, so nothing in it is edited in place. load() subscribes update() to
 * sale and link changes, and g_strip holds the strip between rebuilds. Touches on the three zones
 * first pass through zoneHead(), then open a list or an alert, or hand over to the MA actions. The
 * allergen icon has a listener of its own that skips that check.
 */
#include "orderscreen/infoarea.h"

#include "core/sale/salechanges.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/text/language.h"
#include "device/display.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "orderscreen/menuActions.h"
#include "sale/clerks.h"
#include "sale/sale.h"
#include "sale/setmenus.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace infoArea {

namespace {

constexpr const char* kTag = "INFOAREA";

// The strip now on the stage; empty before the first update() and when the last one found no
// stage.
DisplayRef g_strip;

dev::Color stripColour()
{
    return lib::toColor(Globals.newStyleInfoArea ? Globals.colours.newStyleTopInfoBarBackground
                                                 : Globals.colours.topInfoBarBackground);
}

dev::Font infoFont()
{
    return { Globals.szInfoAreaFont, Globals.nInfoAreaFontSize, false };
}

// Clears a total smaller than one unit of the currency's last decimal, whichever its sign. With
// currencyDP 2, 0.004 scales to 0.4, whose floor is 0, so the total becomes 0; -0.004 goes the
// same way through ceil. A total of 0.01 or more is not rounded. This writes to the sale itself,
// not to a copy for display.
void tidyTotal()
{
    double& total = g_tCurrentSale.nTotalPrice;
    const double scale = std::pow(10.0, Globals.currencyDP);
    if ((total > 0 && std::floor(total * scale) == 0) || (total < 0 && std::ceil(total * scale) == 0))
        total = 0;
}

// The distinct allergens of the sale's own lines, in number order.
std::vector<int> saleAllergens()
{
    std::set<int> found;
    for (const tSaleItem& line : g_tCurrentSale.tItems)
        if (line.allergens && line.allergens->hasAllergens)
            for (int n : line.allergens->numbers())
                found.insert(n);
    return { found.begin(), found.end() };
}

// The listener is a plain function pointer, so it can carry no state: the touch handlers read
// everything from the globals when the touch comes.
std::shared_ptr<dev::Rectangle> zone(dev::Group& strip, double x, double width, double height,
                                     bool (*listener)(const dev::TouchEvent&))
{
    auto rect = dev::newRect(&strip, x, 0, width, height);
    rect->setFill(stripColour());
    rect->addTouchListener(listener);
    return rect;
}

void centredText(dev::Group& strip, const std::string& text, double cx, double cy)
{
    auto t = dev::newText(&strip, { .text = text, .font = infoFont(), .align = dev::TextAlign::Center });
    t->setAnchor(0.5, 0.5);
    t->setPosition(cx, cy);
}

// The head the three zones share: every phase ends a double tap; only a release acts,
// and not while a dialog is up (the touch passes) or the till link is busy.
enum class Head { Act, Pass, Swallow };
Head zoneHead(const dev::TouchEvent& event)
{
    // Cleared before the phase is looked at, so that presses and moves reset it as well as
    // releases.
    Globals.timeOfLastTouch = 0;
    if (event.phase != dev::TouchPhase::Ended)
        return Head::Swallow;
    // Tested before inComms, so with a dialog up the touch passes on even while the link is busy.
    if (Globals.nDialogsOnScreen > 0)
        return Head::Pass;
    if (Globals.inComms)
        return Head::Swallow;
    return Head::Act;
}

bool clerkSignedOn()
{
    return Globals.nCurrentClerk != 0;
}

} // namespace

// Only lets go of the reference; unlike update(), it does not destroy the strip.
void resetState()
{
    g_strip.reset();
}

DisplayRef strip()
{
    return g_strip;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    g_strip.reset();
    // The strip redraws on what the sale and the link announce; while the floor plan covers
    // the screen a link change waits for the next redraw. A second load replaces the listener.
    static dev::ListenerId listener = 0;
    // The static id outlives the call, so a repeated load() removes its earlier listener before
    // adding one; otherwise each change would rebuild the strip twice. On the first load the id is
    // still 0.
    salechanges::stopListening(listener);
    listener = salechanges::listen([](tSaleChangeKind kind) {
        if (kind == tSaleChangeKind::Info || (kind == tSaleChangeKind::CommState && !up::floorplanIsShowing()))
            update();
    });
}

// Price level names start at fixed character 22 for level 1, hence the offset of 21; level 3 reads
// entry 24. A missing or empty name gives a single space.
std::string priceLevelText()
{
    auto text = fixedCharacter(static_cast<std::size_t>(g_tCurrentSale.nPriceLevel + 21));
    return text && !text->empty() ? *text : std::string(" ");
}

// Falls back to text 190 when no clerk is signed on, the clerk is not found or the name is empty.
std::string clerkText()
{
    if (Globals.nCurrentClerk > 0)
        if (const tClerk* clerk = findClerk(Globals.nCurrentClerk); clerk && !clerk->Name.empty())
            return clerk->Name;
    return language::get(190);
}

// The table number is appended to text 396 for a check or 193 for a table; without a table, text
// 193 stands alone.
std::string tableText()
{
    const auto& sale = g_tCurrentSale;
    if (!sale.hasTable())
        return language::get(193);
    return language::get(sale.bTableIsCheck ? 396 : 193) + sale.nTableNumber;
}

void update()
{
    lib::ScopedTrace trace("update", kTag);
    // The new strip takes the old one's place in the stacking, so a rebuild never lifts it
    // over a dialog.
    std::optional<std::size_t> place;
    // The place must be read before the old strip is destroyed, and only counts if that strip is
    // still a child of this stage.
    if (dev::Group* s = lib::stage(); s && g_strip && g_strip->parent() == s)
        place = s->indexOf(*g_strip);
    lib::destroyAndClear(g_strip);
    tidyTotal();
    dev::Group* stage = lib::stage();
    // Without a stage the old strip is already gone and g_strip stays empty, but the total has
    // been tidied.
    if (!stage) {
        return;
    }
    const dev::Rect safe = lib::safeArea();
    const dev::Rect visible = lib::visibleArea();
    const double W = safe.width;
    const double h = Globals.topBarHeight;
    const double insetX = safe.x - visible.x;
    const double insetY = safe.y - visible.y;

    auto group = dev::newGroup();
    // Removing the old strip shortened the stage, so the remembered index is capped at the current
    // number of children. With no place to reuse, the strip goes in below the dialogs.
    if (place)
        stage->insert(std::min(*place, stage->numChildren()), group);
    else
        dlgs::insertBelowDialogs(group);
    group->setName("infoArea");
    group->setPosition(safe.x, safe.y);
    // The group's origin is the safe area's corner, so the margin starts at negative offsets to
    // reach the edges of the visible area. With insetY 20 and a bar height of 40 it runs from -20
    // for 60 units and ends at 40, level with the zones.
    auto margin = dev::newRect(group.get(), -insetX, -insetY, visible.width, h + insetY);
    margin->setFill(stripColour());
    // The zones split the safe width into a quarter, a half and a quarter; the texts below are
    // centred on them at 0.125, 0.5 and 0.875 of W.
    zone(*group, 0, 0.25 * W, h, priceLevelTouch);
    zone(*group, 0.25 * W, 0.5 * W, h, clerkTouch);
    zone(*group, 0.75 * W, 0.25 * W, h, tableTouch);
    centredText(*group, clerkText(), 0.5 * W, h / 2);
    centredText(*group, priceLevelText(), 0.125 * W, h / 2);
    centredText(*group, tableText(), 0.875 * W, h / 2);

    auto link = dev::newImage(group.get(), "appicons/commsStatus.png", W - 15, 0, 15, 13);
    link->setName("commsStatus");
    const bool talking = Globals.inComms || Globals.inBackgroundComms || Globals.inPrinterComms;
    // The image is always created and is merely tinted transparent when none of the three links is
    // active.
    link->setTint(talking ? lib::toColor(Globals.unPressedColour).withAlpha(1) : dev::Color::transparent());

    if (Globals.showAllergenWarningIconSale && !saleAllergens().empty()) {
        const double side = 0.75 * h;
        // Two bar heights left of the table text's centre. With W 800 and h 40, cx is 620 and side
        // is 30: the touch area spans 590 to 650 and the icon 605 to 635. The area is added after
        // the zones, so it lies over them and takes the touch there.
        const double cx = W - 0.125 * W - 2 * h;
        auto area = dev::newRect(group.get(), cx - side, 0, 2 * side, h);
        area->setFill(stripColour());
        area->addTouchListener(allergenSaleIconTouch);
        auto icon = dev::newImage(group.get(), Globals.allergenWarningImage, cx - side / 2, h / 2 - side / 2, side, side);
        icon->setName("allergenSaleIcon");
    }
    g_strip = group;
    // Raised only when no dialog is up, as it would otherwise cover one.
    if (Globals.nDialogsOnScreen <= 0)
        group->toFront();
}

// If changing the level is allowed, a signed-on clerk gets a list of levels, and without a clerk
// the touch is taken with no effect. If it is not allowed, an alert shows text 189, or 190 when no
// clerk is signed on.
bool priceLevelTouch(const dev::TouchEvent& event)
{
    const Head head = zoneHead(event);
    if (head == Head::Pass)
        return false;
    if (head == Head::Swallow || !g_tFixedCharacters)
        return true;
    lib::ScopedTrace trace("priceLevelTouch", kTag);
    if (Globals.allowPriceLevelChange) {
        if (clerkSignedOn()) {
            std::vector<std::string> names;
            // A level without a name still adds an empty entry, so that list position and level
            // number stay in step.
            for (int level = 1; level <= 9; ++level)
                names.push_back(fixedCharacter(static_cast<std::size_t>(level + 21)).value_or(""));
            returnDetails details;
            details.functionToCall = [](const lib::Value& answer, const lib::Value&, const lib::Value&, const lib::Value&) {
                // An answer that is not a number is passed on as level 0.
                ChangePriceLevel(answer.isNumber() ? static_cast<int>(answer.asNumber()) : 0, true);
            };
            dlgs::GetListOption(details, language::get(217), dlgs::optionsFromTexts(names));
        }
    } else {
        returnDetails details;
        details.functionToCall = [](const lib::Value&, const lib::Value&, const lib::Value&, const lib::Value&) {
            doNothingHandler({});
        };
        dlgs::Alert(details, language::get(65), language::get(clerkSignedOn() ? 189 : 190), { "OK" });
    }
    return true;
}

bool clerkTouch(const dev::TouchEvent& event)
{
    const Head head = zoneHead(event);
    if (head == Head::Pass)
        return false;
    if (head == Head::Swallow)
        return true;
    if (clerkSignedOn())
        MA::signOffButtonAction();
    else
        MA::signOnButtonAction();
    return true;
}

bool tableTouch(const dev::TouchEvent& event)
{
    const Head head = zoneHead(event);
    if (head == Head::Pass)
        return false;
    if (head == Head::Swallow)
        return true;
    const auto& sale = g_tCurrentSale;
    // With items in the sale, a table or automatic new checks lead to the send action, unless the
    // link is busy; otherwise a table must be opened first. An empty sale opens a table if it has
    // none, and goes to the send action if it has one.
    if (sale.nNumberOfItems > 0) {
        if (sale.hasTable() || Globals.autoNewCheckEnabled) {
            if (!AreWeInComms())
                MA::tablesendButtonTouch(MA::releasedTouch());
        } else {
            MA::openTableButtonAction();
        }
    } else if (!sale.hasTable()) {
        MA::openTableButtonAction();
    } else {
        MA::tablesendButtonTouch(MA::releasedTouch());
    }
    return true;
}

bool allergenSaleIconTouch(const dev::TouchEvent& event)
{
    if (event.phase != dev::TouchPhase::Ended)
        return true;
    // Collected afresh, since the sale may have changed after the icon was drawn; an empty result
    // opens no list.
    const std::vector<int> allergens = saleAllergens();
    if (allergens.empty())
        return true;
    lib::Value options = lib::Value::table();
    int i = 1;
    for (int n : allergens) {
        // Allergen names start at text 330 for number 1, so allergen 5 reads text 334. The ID
        // keeps the allergen's own number, while the key i merely counts the options from 1
        // without gaps.
        lib::Value option = lib::Value::record({ { "text", language::get(329 + n) }, { "ID", n } });
        // The till knows 32 allergens; those without an image of ours show none.
        if (n >= 1 && static_cast<std::size_t>(n) <= Globals.allergenImage.size())
            option.set("image", Globals.allergenImage[static_cast<std::size_t>(n) - 1]);
        options.set(i++, option);
    }
    returnDetails details;
    details.functionToCall = [](const lib::Value& answer, const lib::Value&, const lib::Value&, const lib::Value&) {
        HandleAllergenPrompt(answer, lib::Value(), "show");
    };
    dlgs::GetListOption(details, language::get(365), options, false,
                        lib::Value::record({ { "showSingleItem", true } }), lib::Value(1));
    return true;
}

bool doNothingHandler(const tAlertEvent&)
{
    return true;
}

} // namespace infoArea
