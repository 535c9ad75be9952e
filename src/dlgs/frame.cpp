/*
 * Opens, lays out, redraws and closes the dialogs, keeping them in Globals.currentDialogs with a
 * separate count in Globals.nDialogsOnScreen. calcSizes turns the current screen into the dialog
 * size and centre, and the drawing code reads those shared values, so it has to run first. A
 * dialog starts in openGroup, gets its overlay through beginRedraw, is filled by the panel, title,
 * message and button builders, and ends in closeGroup or killDialogs. The register also decides
 * which dialog owns the dimming overlay and how high other stage objects may be placed.
 */
#include "dlgs/frame.h"
#include "dlgs/busytables.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "device/platform.h"

#include <algorithm>
#include <cmath>

namespace dlgs {

namespace {
// A copy of Globals.bEnableModernUI, refreshed by calcSizes and doDialogOverlay. A change to the
// setting therefore shows in isModernLook only after one of them has run.
bool g_modern = true;
}

// ---- the group ----

std::shared_ptr<DialogPanel> DialogPanel::make()
{
    return std::shared_ptr<DialogPanel>(new DialogPanel());
}

std::shared_ptr<DialogGroup> DialogGroup::make(std::string id)
{
    return std::shared_ptr<DialogGroup>(new DialogGroup(std::move(id)));
}

// closeGroup, killDialogs and onRemoved can all reach this for the same dialog, and the flag lets
// the hook run once. It is set before the hook is called, so a hook that closes the dialog again
// returns at once.
void DialogGroup::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    // The hook runs from a local, so clearing or replacing onDismiss meanwhile cannot destroy it
    // mid-call. The explicit clear is needed because a moved-from callable may still hold
    // something.
    auto hook = std::move(onDismiss);
    onDismiss = {};
    if (hook)
        hook();
}

// Removal that does not go through closeGroup still answers the dismiss hook this way.
void DialogGroup::onRemoved()
{
    dismiss();
}

// ---- register and geometry ----

void load()
{
    lib::ScopedTrace trace("load", frame::kTag);
    calcSizes();
    bindBusyTableReset();
}

bool isModernLook()
{
    return g_modern;
}

// Sizes come from the whole-point screen size, and dialogX and dialogY are the centre of the
// dialog, not its corner. A visible area at x -20, y 0 of 520.5 by 320 gives w 520, a dialog 442
// by 224, and a centre of 240, 160.
void calcSizes()
{
    g_modern = Globals.bEnableModernUI;
    const dev::Rect screen = frame::screenRect();
    const double w = std::floor(screen.width);
    const double h = std::floor(screen.height);
    Globals.dialogWidth = 0.85 * w;
    Globals.dialogHeight = 0.7 * h;
    Globals.dialogX = std::floor(screen.x + 0.5 * w);
    Globals.dialogY = std::floor(screen.y + 0.5 * h);
}

// New dialogs go to the back of the list, so it runs from oldest to newest; orderDialogs and
// killDialogs depend on that. Null and already listed dialogs are ignored, so the count rises once
// per entry.
void addDialog(const DialogRef& dialog)
{
    if (!dialog)
        return;
    auto& list = Globals.currentDialogs;
    if (std::find(list.begin(), list.end(), dialog) != list.end())
        return;
    list.push_back(dialog);
    ++Globals.nDialogsOnScreen;
}

namespace {
void lowerCount()
{
    --Globals.nDialogsOnScreen;
    if (Globals.nDialogsOnScreen < 0) {
        lib::print("dialogs on screen was less than 0");
        Globals.nDialogsOnScreen = 0;
    }
}
} // namespace

// The count falls only when an entry was really erased, so removing a dialog twice, or one
// killDialogs has already popped, leaves the count right.
void removeDialog(const DialogRef& dialog)
{
    auto& list = Globals.currentDialogs;
    auto it = std::find(list.begin(), list.end(), dialog);
    if (it == list.end())
        return;
    list.erase(it);
    lowerCount();
}

void orderDialogs(bool alertsOnly)
{
    lib::ScopedTrace trace("orderDialogs", frame::kTag);
    calcSizes();
    const dev::Rect screen = frame::screenRect();
    // A redraw may open or close dialogs, which would invalidate iterators into the live list. The
    // copy also holds a reference to each dialog, so the pointers stay valid to the end of the
    // loop.
    const auto dialogs = Globals.currentDialogs;
    for (const auto& dialog : dialogs) {
        if (!dialog || (alertsOnly && dialog->ID != kAlertDialogId))
            continue;
        // A redraw of an earlier dialog may have closed this one.
        if (!frame::isRegistered(dialog.get()))
            continue;
        // Raising each one in list order leaves the newest on top.
        dialog->toFront();
        if (dialog->overlay) {
            dialog->overlay->setPosition(screen.x, screen.y);
            dialog->overlay->setSize(screen.width, screen.height);
        }
        // This fits the classic background, where doDialogBackground puts the shadow at child 0
        // and the panel at child 1. The modern background is a single rounded panel, so it fails
        // the child count and is left to the redraw.
        if (dialog->background && dialog->background->numChildren() >= 2) {
            const double w = std::floor(0.7 * screen.width), h = std::floor(0.7 * screen.height);
            auto* shadow = dynamic_cast<dev::Rectangle*>(dialog->background->child(0));
            auto* panel = dynamic_cast<dev::Rectangle*>(dialog->background->child(1));
            if (shadow && panel) {
                panel->setSize(w, h);
                shadow->setSize(w, h);
                panel->setAnchor(0.5, 0.5);
                shadow->setAnchor(0.5, 0.5);
                panel->setPosition(Globals.dialogX, Globals.dialogY);
                shadow->setPosition(Globals.dialogX + 3, Globals.dialogY + 3);
            }
        }
        if (dialog->contents) {
            dialog->contents->setPosition(Globals.dialogX, Globals.dialogY);
            dialog->contents->toFront();
        }
        if (dialog->redraw) {
            // Called through a copy, because the redraw may replace or clear dialog->redraw while
            // it is running.
            auto redraw = dialog->redraw;
            redraw();
        }
    }
}

// Takes dialogs down from newest to oldest. The list is read afresh on each pass, so a dialog
// opened by a dismiss hook is taken down as well.
void killDialogs()
{
    lib::ScopedTrace trace("killDialogs", frame::kTag);
    while (!Globals.currentDialogs.empty()) {
        DialogRef last = Globals.currentDialogs.back();
        // Popped and counted out before its hook can run: a hook that calls closeGroup on the same
        // dialog then finds no entry and does not lower the count again. The local reference keeps
        // the dialog alive until it has been dismissed.
        Globals.currentDialogs.pop_back();
        lowerCount();
        if (last) {
            last->removeSelf();
            last->dismiss();
        }
    }
}

void resetState()
{
    lib::ScopedTrace trace("resetState", frame::kTag);
    // Dialogs go first, since their dismiss hooks may still use the state that the following lines
    // clear.
    killDialogs();
    Globals.dialogStack.clear();
    frame::resetNumberPads();
    frame::resetTextEntry();
    frame::resetMessage();
    BusyList.clear();
    g_modern = true;
}

// Gives the stage index of the lowest registered dialog, or the end of the stage when there is
// none. With five children and dialogs at 3 and 4 the answer is 3, so an object inserted there
// lies over the ordinary content and under both dialogs.
std::size_t frontIndexBelowDialogs()
{
    dev::Group* s = lib::stage();
    if (!s)
        return 0;
    std::size_t at = s->numChildren();
    for (const auto& dialog : Globals.currentDialogs)
        if (dialog && dialog->parent() == s)
            if (auto i = s->indexOf(*dialog))
                at = std::min(at, *i);
    return at;
}

void insertBelowDialogs(const DisplayRef& object)
{
    if (dev::Group* s = lib::stage(); s && object)
        s->insertObject(frontIndexBelowDialogs(), object);
}

// Raises a stage object as far as the dialogs allow. An object with another parent cannot cover
// the dialogs by its own order on the stage, so it is simply raised within that parent.
void toFront(const DisplayRef& object)
{
    dev::Group* s = lib::stage();
    if (!s || !object || object->parent() != s) {
        if (object)
            object->toFront();
        return;
    }
    // With the object at 1 and the lowest dialog at 3, the index becomes 2: once the object is
    // out, that dialog has moved down to 2, and inserting there puts the object directly beneath
    // it. An object already above the dialogs keeps index 3.
    std::size_t at = frontIndexBelowDialogs();
    // Taken out first, the object frees the place it held below that index.
    if (auto i = s->indexOf(*object); i && *i < at)
        --at;
    s->insertObject(at, object);
}

namespace frame {

// The modern 12 is also written out in doDialogBackground and doDialogTitle, so the three have to
// change together for the title band to follow the panel's corners.
double cornerRadius()
{
    return isModernLook() ? 12 : 15;
}

dev::Color toColor(const tColour& c)
{
    return { c.r, c.g, c.b, c.a };
}

dev::Font titleFont()
{
    dev::Font f;
    f.family = Globals.szDialogTitleFont;
    f.size = Globals.DialogTitleFontSize;
    return f;
}

dev::Font listFont()
{
    dev::Font f;
    f.family = Globals.szListItemFont;
    f.size = Globals.nListItemFontSize;
    return f;
}

dev::Rect screenRect()
{
    // With no platform there is no screen to ask, so the size comes from the settings with the
    // origin at 0, 0. safeRect falls back to this same rectangle.
    if (!dev::hasPlatform())
        return { 0, 0, Globals.currentScreenWidth, Globals.currentScreenHeight };
    return dev::screen().visibleArea();
}

dev::Rect safeRect()
{
    if (!dev::hasPlatform())
        return screenRect();
    return dev::screen().safeArea();
}

// The pointer is only compared, never read.
bool isRegistered(const DialogGroup* dialog)
{
    return std::any_of(Globals.currentDialogs.begin(), Globals.currentDialogs.end(),
                       [dialog](const DialogRef& d) { return d.get() == dialog; });
}

std::optional<double> numberOf(const lib::Value& value)
{
    if (value.isNumber())
        return value.asNumber();
    if (value.isString())
        return readNumber(value.asString(), false);
    return std::nullopt;
}

std::shared_ptr<dev::Rectangle> doDialogOverlay(dev::Group& parent, bool force)
{
    g_modern = Globals.bEnableModernUI;
    // openGroup registers a dialog before its overlay is made, so a count of 1 means this dialog
    // is alone. At 2 or more an overlay is normally there already, and a second would darken the
    // screen twice; callers must accept a null result.
    if (Globals.nDialogsOnScreen > 1 && !force)
        return nullptr;
    const dev::Rect screen = screenRect();
    auto overlay = dev::Rectangle::create(screen.width, screen.height);
    overlay->setAnchor(0, 0);
    overlay->setPosition(screen.x, screen.y);
    overlay->setFill(dev::Color { 0, 0, 0, 1 });
    overlay->setAlpha(0.6);
    overlay->setName("overlay");
    // Returning true marks touches and taps on the dimmed area as handled, so they are not passed
    // on to what lies beneath.
    overlay->addTouchListener([](const dev::TouchEvent&) { return true; });
    overlay->addTapListener([](const dev::TapEvent&) { return true; });
    parent.insert(0, overlay);
    return overlay;
}

// Takes the caller's own pointer and clears it, which is how beginRedraw knows that an overlay is
// missing. A null pointer is accepted.
void removeDialogOverlay(std::shared_ptr<dev::Rectangle>& overlay)
{
    if (overlay) {
        overlay->removeAllListeners();
        overlay->removeSelf();
    }
    overlay.reset();
}

// The panel is placed by the dialog centre in screen terms, unlike the title and buttons, which
// count from the centre of the contents. With a null parent the group is returned without being
// inserted, and the caller must insert it.
std::shared_ptr<DialogPanel> doDialogBackground(dev::Group* parent, std::optional<double> width,
                                                std::optional<double> height)
{
    calcSizes();
    const double w = width.value_or(*Globals.dialogWidth);
    const double h = height.value_or(*Globals.dialogHeight);
    auto panelGroup = DialogPanel::make();
    panelGroup->setName("background");
    auto swallow = [](dev::DisplayObject& o) {
        o.addTouchListener([](const dev::TouchEvent&) { return true; });
        o.addTapListener([](const dev::TapEvent&) { return true; });
    };
    if (isModernLook()) {
        auto panel = dev::RoundedRect::create(w, h, 12);
        panel->setAnchor(0.5, 0.5);
        panel->setPosition(Globals.dialogX, Globals.dialogY);
        panel->setFill(toColor(Globals.colours.newstyleDialogBg));
        swallow(*panel);
        panelGroup->insert(panel);
    } else {
        auto shadow = dev::Rectangle::create(w, h);
        shadow->setAnchor(0.5, 0.5);
        shadow->setPosition(Globals.dialogX + 3, Globals.dialogY + 3);
        shadow->setFill(dev::Color { 0, 0, 0, 1 });
        shadow->setAlpha(0.5);
        // The shadow goes in first so that it lies behind the panel; orderDialogs also finds the
        // two by this order.
        panelGroup->insert(shadow);
        auto panel = dev::Rectangle::create(w, h);
        panel->setAnchor(0.5, 0.5);
        panel->setPosition(Globals.dialogX, Globals.dialogY);
        panel->setFill(dev::Color { Globals.dialogBackgroundRed, Globals.dialogBackgroundGreen,
                                    Globals.dialogBackgroundBlue, 1 });
        swallow(*panel);
        panelGroup->insert(panel);
    }
    // The panel is anchored at its centre, so half its size is taken off to get the corner: centre
    // 240, 160 with a 442 by 224 panel gives a rectangle starting at 19, 48.
    panelGroup->setBgRect({ Globals.dialogX - w / 2, Globals.dialogY - h / 2, w, h });
    if (parent)
        parent->insert(panelGroup);
    return panelGroup;
}

std::shared_ptr<dev::Container> makeContents(DialogGroup& dialog, std::optional<double> width,
                                             std::optional<double> height)
{
    // Needs the sizes from calcSizes, which openGroup and beginRedraw both run. The larger side is
    // used for both directions, so a 442 by 224 dialog gets a 442 square.
    const double side = std::max(*Globals.dialogWidth, *Globals.dialogHeight);
    auto contents = dev::Container::create(width.value_or(side), height.value_or(side));
    contents->setAnchor(0.5, 0.5);
    contents->setPosition(Globals.dialogX, Globals.dialogY);
    contents->setName("contents");
    dialog.insert(contents);
    // doDialogButton inserts through this pointer, so contents must exist before any button is
    // made. An earlier container is not taken off here; beginRedraw does that.
    dialog.contents = contents;
    return contents;
}

namespace {

// A title that needs more than one line is set in lines of even length, so that it breaks
// where it reads best ("Not Enough Tendered..." over "Tender Amount") rather than leaving a
// word alone on its last line: the narrowest box that keeps the number of lines.
void balanceTitleLines(dev::Text& title)
{
    const double full = title.boxWidth();
    const std::size_t lines = title.layout().lines.size();
    if (lines < 2 || full <= 0)
        return;
    auto& metrics = dev::fontMetrics();
    // Binary search in which hi is always a width known to keep the line count. Two lines in a box
    // of 400 start with lo 100 and hi 400; if 250 still gives two lines hi becomes 250, otherwise
    // lo does. The gap of 300 falls below 0.25 after 11 halvings, so the limit of 24 is just a
    // stop.
    double lo = full / static_cast<double>(lines) / 2, hi = full;
    for (int i = 0; i < 24 && hi - lo > 0.25; ++i) {
        const double mid = (lo + hi) / 2;
        if (dev::layoutText(metrics, title.text(), title.font(), mid).lines.size() <= lines)
            hi = mid;
        else
            lo = mid;
    }
    // Rounded up, because a box narrower than hi could push a word onto an extra line.
    title.setBox(std::ceil(hi), 0);
}

} // namespace

// Zero for halfHeight or width means the default, so neither can be asked for as a real zero. The
// classic look returns the bare text as the object, the modern look a group of band and label.
TitleInfo doDialogTitle(dev::Group& contents, const std::string& text, double halfHeight, double width,
                        std::optional<double> barHeight)
{
    lib::ScopedTrace trace("doDialogTitle", kTag);
    if (halfHeight == 0)
        halfHeight = *Globals.dialogHeight / 2;
    TitleInfo info;
    if (!isModernLook()) {
        auto title = dev::Text::create(text, titleFont(), *Globals.dialogWidth, 0, dev::TextAlign::Center);
        balanceTitleLines(*title);
        title->setColor({ 1, 1, 1, 1 });
        title->setAnchor(0.5, 0);
        title->setPosition(0, -halfHeight);
        title->setName("title");
        contents.insert(title);
        info.object = title;
        info.top = -halfHeight;
        info.height = title->height();
        info.bottom = info.top + info.height;
        return info;
    }
    if (width == 0)
        width = *Globals.dialogWidth;
    // A title that wraps makes its band taller, so every line stays on the band and clear
    // of its edges.
    constexpr double kSidePadding = 10;
    constexpr double kLinePadding = 5;
    auto label = dev::Text::create(text, titleFont(), std::max(1.0, width - 2 * kSidePadding), 0, dev::TextAlign::Center);
    balanceTitleLines(*label);
    // The label is wrapped and balanced before this, because the band grows with its height. With
    // a dialog height of 224 the default is 17.92, so a label 20 high gives a band of 30.
    const double bar = std::max(barHeight.value_or(0.08 * *Globals.dialogHeight), label->height() + 2 * kLinePadding);
    auto group = dev::Group::create();
    group->setName("title");
    const dev::Color light = toColor(Globals.colours.newstyleDialogLightBg);
    auto rounded = dev::RoundedRect::create(width, bar, 12);
    rounded->setAnchor(0, 0);
    rounded->setPosition(-width / 2, -halfHeight);
    rounded->setFill(light);
    rounded->setName("titleBand");
    group->insert(rounded);
    // Squares off the bar's lower corners.
    auto lower = dev::Rectangle::create(width, bar / 2);
    lower->setAnchor(0, 0);
    lower->setPosition(-width / 2, -halfHeight + bar / 2);
    lower->setFill(light);
    group->insert(lower);
    label->setColor({ 1, 1, 1, 1 });
    label->setAnchor(0.5, 0.5);
    label->setPosition(0, -halfHeight + bar / 2);
    group->insert(label);
    contents.insert(group);
    info.object = group;
    // The text is centred on the band, so its top lies below the band's own top. For halfHeight
    // 112, a band of 30 and a label 20 high, the band runs from -112 to -82 and the text starts at
    // -107.
    info.top = -halfHeight + bar / 2 - label->height() / 2;
    info.height = bar;
    info.bottom = -halfHeight + bar;
    return info;
}

std::shared_ptr<dev::Text> doDialogMessage(dev::Group& contents, const std::string& text, dev::TextAlign align)
{
    auto message = dev::Text::create(text, listFont(), 0.8 * *Globals.dialogWidth, 0.5 * *Globals.dialogHeight, align);
    message->setColor({ 1, 1, 1, 1 });
    message->setAnchor(0.5, 0.5);
    message->setPosition(0, 0);
    message->setName("message");
    contents.insert(message);
    return message;
}

// A name without a translation here is shown as it stands, so callers may pass ready-made text.
// Placement in doDialogButton goes by the name, not by this label.
std::string buttonLabel(const std::string& buttonType)
{
    if (buttonType == "OK")
        return language::get(71);
    if (buttonType == "Cancel")
        return language::get(72);
    if (buttonType == "Email Logs")
        return language::get(96);
    return buttonType;
}

std::shared_ptr<dev::DisplayObject> doDialogButton(const buttonParams& params)
{
    calcSizes();
    const double dw = *Globals.dialogWidth;
    const double margin = Globals.xMargins;
    // This width lasts only when buttonWidth holds a text other than "half" or "full"; those two
    // and any number replace it.
    double w = params.width.value_or(dw * 0.5 - 2 * margin);
    bool half = false, full = false;
    if (const auto* name = std::get_if<std::string>(&params.buttonWidth)) {
        if (*name == "half") {
            w = dw * 0.5 - 2 * margin;
            half = true;
        } else if (*name == "full") {
            w = dw - 2 * margin;
            full = true;
        }
    } else {
        // With a dialog 442 wide and margins of 10, 0.4 gives 156.8 after both margins are taken
        // off, while 120 is used as 120 points.
        const double n = std::get<double>(params.buttonWidth);
        w = (n < 0.001 || n > 2) ? n : dw * n - 2 * margin;
    }
    const double h = params.height.value_or(std::min(Globals.nButtonHeight, 0.125 * safeRect().height));
    const std::string label = buttonLabel(params.buttonType);

    // Across, as the button's left edge from the centre line.
    std::optional<double> left;
    const std::string& t = params.buttonType;
    // Half-width buttons pair up around the centre line by name. With a dialog 442 wide and
    // margins of 10, w is 201: OK spans -211 to -10 and Cancel 10 to 211, leaving 10 to each edge
    // of the dialog.
    if (half && t == "OK")
        left = -margin - w;
    else if (half && (t == "Cancel" || t == "Email Logs"))
        left = margin;
    // A given position overrides the placement by name, and "left" or "right" also overrides the
    // centring of a full-width button.
    if (params.position == "left")
        left = -margin - w;
    else if (params.position == "right")
        left = margin;
    else if (params.position == "middle" || full)
        left = -w / 2;
    if (!left)
        left = (isModernLook() && params.x) ? *params.x - w / 2 : 0.0;

    const double panelH = params.panelHeight.value_or(*Globals.dialogHeight);
    // Measured down from the panel's centre. For a panel 224 high and a button of 30, the classic
    // top is 78, which leaves 4 below the button; the modern default is 93 less a lift of 18, so
    // 75.
    double top;
    if (isModernLook())
        top = params.y.value_or(panelH / 2 - h / 2 - 4) - 0.6 * h;
    else
        top = panelH / 2 - 4 - h;

    // The listeners outlive this call and params is only a reference, so they capture a copy of
    // the handler.
    ButtonHandler handler = params.handler;
    std::shared_ptr<dev::DisplayObject> made;
    if (!isModernLook()) {
        auto box = dev::Container::create(w, h);
        box->setAnchor(0, 0);
        box->setPosition(*left, top);
        auto rect = dev::Rectangle::create(w, h);
        rect->setAnchor(0, 0);
        rect->setFill(dev::Color::grey(0.4));
        rect->setStroke(dev::Color { 0, 0, 0, 1 }, 2);
        // Inside a container children are placed from its anchor point: the top-left here.
        rect->setPosition(0, 0);
        box->insert(rect);
        auto text = dev::Text::create(label, titleFont());
        text->setColor({ 1, 1, 1, 1 });
        text->setAnchor(0.5, 0.5);
        text->setPosition(w / 2, h / 2);
        box->insert(text);
        rect->addTapListener([](const dev::TapEvent&) { return true; });
        // The rectangle owns its listener, so capturing a shared pointer to it would form a cycle
        // and neither would be freed.
        std::weak_ptr<dev::Rectangle> weak = rect;
        rect->addTouchListener([handler, weak](const dev::TouchEvent& e) {
            auto self = weak.lock();
            if (!self)
                return true;
            // Focus keeps the later phases of this touch coming here when the finger slides off
            // the button. It has to be released on both Ended and Cancelled, or the touch would
            // stay bound to the button.
            if (e.phase == dev::TouchPhase::Began)
                dev::screen().setFocus(self.get(), e.id);
            dev::TouchPhase phase = e.phase;
            if (e.phase == dev::TouchPhase::Ended || e.phase == dev::TouchPhase::Cancelled) {
                dev::screen().releaseFocus(e.id);
                // Lifting the finger outside the button is reported as Cancelled, so a handler
                // that acts on Ended does so only for a release inside.
                if (e.phase == dev::TouchPhase::Ended && !self->contentBounds().contains(e.pos))
                    phase = dev::TouchPhase::Cancelled;
            }
            if (handler)
                handler(phase);
            return true;
        });
        box->setName("button:" + label);
        made = box;
    } else {
        dev::ButtonOptions options;
        options.label = label;
        // Narrowed by 2 and shifted right by 1 when placed, which leaves one point free at each
        // side of the slot; the floor of 1 keeps very small slots from giving a zero or negative
        // width.
        options.width = std::max(1.0, w - 2);
        options.height = h;
        options.cornerRadius = 5;
        options.font = titleFont();
        options.labelColor = { { 1, 1, 1, 1 }, { 0, 0, 0, 1 } };
        const dev::Color light = toColor(Globals.colours.newstyleDialogLightBg);
        options.fillColor = { light, light };
        // The name is matched against translated texts too, since a caller may pass one as the
        // type. params.Color is read only here, so it has no effect on other buttons.
        if (t == "OK" || t == language::get(33) || t == language::get(71)) {
            options.fillColor = params.Color.value_or(dev::ColorPair { toColor(Globals.colours.affirmationBlue),
                                                                       toColor(Globals.colours.affirmationBlueHightLight) });
        }
        if (params.StrokeColor) {
            options.strokeColor = params.StrokeColor;
            options.strokeWidth = 0;
        }
        auto button = dev::Button::create(options);
        button->setAnchor(0, 0);
        button->setPosition(*left + 1, top);
        // The modern button reports a release alone, so the handler sees just Ended, whereas the
        // classic one passes on every phase its listener receives.
        button->setOnRelease([handler](const dev::ButtonEvent&) {
            if (handler)
                handler(dev::TouchPhase::Ended);
        });
        button->setName("button:" + label);
        made = button;
    }
    // Without a dialog, or before makeContents has run, the button is returned uninserted and the
    // caller has to place it.
    if (params.dialog && params.dialog->contents)
        params.dialog->contents->insert(made);
    return made;
}

DialogRef openGroup(const char* id)
{
    calcSizes();
    auto dialog = DialogGroup::make(id);
    dialog->setName(id);
    dev::screen().stage().insert(dialog);
    // Registered at once, so the overlay rule already counts this dialog when beginRedraw follows.
    // The group is still empty here.
    addDialog(dialog);
    return dialog;
}

// Leaves the dialog with no panel or contents, so the caller must build both again afterwards.
void beginRedraw(DialogGroup& dialog, bool forceOverlay)
{
    calcSizes();
    // Only a lone dialog has its overlay rebuilt. With several open an existing overlay stays as
    // it is, and orderDialogs fits it to the screen.
    if (dialog.overlay && Globals.nDialogsOnScreen == 1) {
        removeDialogOverlay(dialog.overlay);
        dialog.overlay = doDialogOverlay(dialog, true);
    }
    if (dialog.background)
        dialog.background->removeSelf();
    dialog.background.reset();
    if (dialog.contents)
        dialog.contents->removeSelf();
    dialog.contents.reset();
    if (!dialog.overlay)
        dialog.overlay = doDialogOverlay(dialog, forceOverlay);
}

// The dialog leaves the register before its hook runs, so a hook that opens another dialog sees
// the lowered count and that dialog gets its own overlay. Pass a reference of your own, not an
// element of Globals.currentDialogs: removeDialog erases that element while it is still needed
// here.
void closeGroup(const DialogRef& dialog)
{
    if (!dialog)
        return;
    removeDialogOverlay(dialog->overlay);
    removeDialog(dialog);
    dialog->removeSelf();
    dialog->dismiss();
}

} // namespace frame
} // namespace dlgs
