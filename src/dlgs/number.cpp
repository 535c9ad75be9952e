// The number pad: ten digit keys, OK and ESC under a display field, with the hardware
// digits and Enter routed to the pad opened last that is still open.
#include "core/lib/keyslots.h"
#include "core/lib/lib.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "device/platform.h"
#include "device/utf8.h"
#include "dlgs/frame.h"

#include <algorithm>
#include <cmath>

namespace dlgs {

using namespace frame;

namespace {

// One open pad. text holds the digits as typed, also for a password; an empty minValue means no
// lower bound, and once answered is set pressKey ignores further keys.
struct NumberPad {
    tGetNumberParams params;
    int maxLength = 8;
    std::optional<double> minValue;
    std::string text;
    std::weak_ptr<DialogGroup> group;
    std::shared_ptr<dev::Text> field;
    bool answered = false;
};
using PadRef = std::shared_ptr<NumberPad>;

// Every open pad in the order they opened; the last one owns the hardware keys. A pad
// leaves the stack when it closes, wherever it stands, so pads closing out of order never
// hand the keys to a pad that has already answered.
std::vector<PadRef> g_keyOwners;
KeyTextListener g_keptNumberListener;
KeyListener g_keptEnterListener;

void pressKey(const PadRef& pad, const std::string& key);

bool routeDigit(const std::string& digit)
{
    if (g_keyOwners.empty())
        return ignoreKey(digit);
    PadRef owner = g_keyOwners.back();
    pressKey(owner, digit);
    return true;
}

bool routeEnter()
{
    if (g_keyOwners.empty())
        return ignoreKey();
    // A copy, not a reference into the stack: OK closes the pad, and handKeysBack erases its entry
    // while pressKey is still using it.
    PadRef owner = g_keyOwners.back();
    pressKey(owner, "OK");
    return true;
}

void takeKeys(const PadRef& pad)
{
    // Saved for the first pad alone. A second pad would save routeDigit and routeEnter as the old
    // listeners, and closing the pads would then leave the keys routed to an empty stack.
    if (g_keyOwners.empty()) {
        g_keptNumberListener = g_NumberListener;
        g_keptEnterListener = g_EnterListener;
        g_NumberListener = routeDigit;
        g_EnterListener = routeEnter;
    }
    g_keyOwners.push_back(pad);
}

// Answering a pad and dismissing its group can both come here, so a pad no longer on the stack is
// ignored. With A and then B open, closing A leaves the keys with B; closing B restores the old
// listeners.
void handKeysBack(const NumberPad* pad)
{
    auto it = std::find_if(g_keyOwners.begin(), g_keyOwners.end(), [pad](const PadRef& p) { return p.get() == pad; });
    if (it == g_keyOwners.end())
        return;
    g_keyOwners.erase(it);
    if (g_keyOwners.empty()) {
        // An empty kept listener is replaced by one that ignores the key, so the globals can still
        // be called after the last pad is gone.
        g_NumberListener = g_keptNumberListener ? g_keptNumberListener : KeyTextListener(ignoreKey);
        g_EnterListener = g_keptEnterListener ? g_keptEnterListener : KeyListener([] { return ignoreKey(); });
        g_keptNumberListener = {};
        g_keptEnterListener = {};
    }
}

std::string fieldText(const NumberPad& pad)
{
    if (pad.params.isPassword)
        return std::string(dev::utf8::length(pad.text), '*');
    return pad.text;
}

void showField(const NumberPad& pad)
{
    if (pad.field)
        pad.field->setText(fieldText(pad));
}

// Ends the pad. It is marked answered and taken off the key stack before the callback, so a pad
// the callback opens stacks without it. Arg3 is not passed on: the callback's fourth argument is
// nil. The caller's reference must keep the pad alive after its group closes.
void answer(const PadRef& pad, const lib::Value& result)
{
    pad->answered = true;
    handKeysBack(pad.get());
    if (auto group = pad->group.lock())
        closeGroup(group);
    const ::returnDetails& rd = pad->params.returnDetails;
    if (rd.functionToCall)
        rd.functionToCall(result, rd.Arg1, rd.Arg2, lib::Value());
}

// Screen keys and hardware keys both end up here. Anything other than OK, ESC or a single digit is
// ignored.
void pressKey(const PadRef& pad, const std::string& key)
{
    if (!pad || pad->answered)
        return;
    if (key == "OK") {
        lib::Value result;
        std::optional<double> n = pad->text.empty() ? std::nullopt : readNumber(pad->text, false);
        // Empty or unreadable text counts as 0 unless nil is allowed, and is then raised to the
        // minimum: an empty field with minValue 5 answers 5. With allowedNil it answers nil, and
        // the minimum is not applied.
        if (!n && !pad->params.allowedNil)
            n = 0;
        if (n && pad->minValue && *n < *pad->minValue)
            n = pad->minValue;
        if (n)
            result = *n;
        answer(pad, result);
        return;
    }
    if (key == "ESC") {
        // The first ESC clears what is in the field; on an empty field ESC gives up and answers
        // returnOnAbort.
        if (!pad->text.empty()) {
            pad->text.clear();
            showField(*pad);
            return;
        }
        answer(pad, pad->params.returnOnAbort);
        return;
    }
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        // The limit applies to typing. A longer initial text stays whole and just takes no more
        // digits.
        if (static_cast<long>(dev::utf8::length(pad->text)) < pad->maxLength) {
            pad->text += key;
            showField(*pad);
        }
    }
}

// key is what pressKey receives and label what the user sees; they differ for translated captions
// and for the delete key, whose label is empty.
std::shared_ptr<dev::Button> makeKey(DialogGroup& dialog, const PadRef& pad, const std::string& key,
                                     const std::string& label, double x, double y, double w, double h)
{
    dev::ButtonOptions options;
    options.label = label;
    options.width = w;
    options.height = h;
    options.cornerRadius = 5;
    options.font.size = std::max(8.0, std::floor(std::min(w, h) * 0.4));
    options.font.bold = true;
    options.labelColor = { { 1, 1, 1, 1 }, { 0, 0, 0, 1 } };
    if (isModernLook()) {
        options.fillColor = { toColor(Globals.colours.newstyleDialogLightBg),
                              toColor(Globals.colours.newstyleSaleWindowSelected) };
    } else {
        options.fillColor = { dev::Color::grey(0.4), dev::Color::grey(0.2) };
        options.strokeColor = dev::ColorPair { dev::Color::grey(0.2), dev::Color::grey(0.4) };
        options.strokeWidth = 2;
    }
    auto button = dev::Button::create(options);
    button->setAnchor(0, 0);
    button->setPosition(x, y);
    button->setName("key:" + key);
    std::weak_ptr<NumberPad> weak = pad;
    button->setOnRelease([weak, key](const dev::ButtonEvent&) {
        if (auto p = weak.lock())
            pressKey(p, key);
    });
    dialog.contents->insert(button);
    return button;
}

void addDeleteIcon(dev::Button& key, double w, double h)
{
    auto icon = dev::Image::create("appicons/deleteleft.png");
    // Without a usable image the key stays blank but works; the size test also keeps the scale
    // below from dividing by zero.
    if (!icon->isLoaded() || icon->naturalWidth() <= 0 || icon->naturalHeight() <= 0)
        return;
    const double nw = icon->naturalWidth(), nh = icon->naturalHeight();
    // The longer side takes half the key: a 64 by 32 image on a 40 by 40 key becomes 20 by 10.
    const double scale = nw >= nh ? (w / 2) / nw : (h / 2) / nh;
    icon->setSize(nw * scale, nh * scale);
    icon->setTint(dev::Color { 1, 1, 1, 1 });
    icon->setAnchor(0.5, 0.5);
    icon->setPosition(w / 2, h / 2);
    key.insert(icon);
}

std::shared_ptr<dev::Text> makeFieldText(dev::Group& contents, double y, const dev::Color& colour)
{
    auto text = dev::Text::create("", titleFont());
    text->setColor(colour);
    text->setAnchor(0.5, 0.5);
    text->setPosition(0, y);
    text->setName("numberField");
    contents.insert(text);
    return text;
}

void drawClassic(DialogGroup& dialog, const PadRef& pad)
{
    beginRedraw(dialog, pad->params.forceOverlay);
    const double dw = *Globals.dialogWidth, dh = *Globals.dialogHeight;
    dialog.background = doDialogBackground(&dialog);
    auto contents = makeContents(dialog);
    const TitleInfo title = doDialogTitle(*contents, pad->params.titleString);

    const double fieldH = Globals.configOptionHeight;
    const double fieldCentre = -dh / 2 + 16 + title.height;
    auto field = dev::RoundedRect::create(dw - 20, fieldH, 5);
    field->setName("numberFieldBox");
    field->setAnchor(0.5, 0.5);
    field->setPosition(0, fieldCentre);
    field->setFill(dev::Color { 1, 1, 1, 1 });
    contents->insert(field);
    pad->field = makeFieldText(*contents, fieldCentre, { 0, 0, 0, 1 });
    showField(*pad);

    const double room = dh - title.height - fieldH;
    // Four keys and three gaps take 4.3 k in both directions, so dividing by 4.8 leaves half a key
    // to spare. With 480 free, k is 100 and g is 10, and the columns start at -220, -110, 0 and
    // 110.
    const double k = std::min(room, dw) / 4.8;
    const double g = k / 10;
    double top = fieldCentre + fieldH / 2 + 2;
    if (room > dw)
        top += (room - dw) / 2;
    auto col = [&](int c) { return (c - 2) * (k + g); };
    auto row = [&](int r) { return top + r * (k + g); };
    const char* digits[3][3] = { { "1", "2", "3" }, { "4", "5", "6" }, { "7", "8", "9" } };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            makeKey(dialog, pad, digits[r][c], digits[r][c], col(c), row(r), k, k);
    makeKey(dialog, pad, "ESC", language::get(97), col(3), row(2), k, k);
    makeKey(dialog, pad, "0", "0", col(0), row(3), k, k);
    makeKey(dialog, pad, "OK", language::get(71), col(3), row(3), k, k);
}

void drawModern(DialogGroup& dialog, const PadRef& pad)
{
    beginRedraw(dialog, true);
    const dev::Rect safe = safeRect();
    // The panel is 0.75 as wide as high and shrinks in steps of 5 until it fits 0.8 of the safe
    // width: in 400 by 800 it starts 720 high and ends at 425, which is 318.75 wide. The test
    // against 5 ends the loop on a tiny area.
    double panelH = 0.9 * safe.height;
    while (0.75 * panelH > 0.8 * safe.width && panelH > 5)
        panelH -= 5;
    const double panelW = 0.75 * panelH;
    dialog.background = doDialogBackground(&dialog, panelW, panelH);
    auto contents = makeContents(dialog, panelW, panelH);

    double k = 0.208 * panelW;
    const double g = 0.1 * k;
    const double titleH = 0.6 * k;
    const TitleInfo title = doDialogTitle(*contents, pad->params.titleString, panelH / 2, panelW, titleH);

    const double fieldW = panelW - 0.5 * k;
    double fieldCentre = -panelH / 2 + 2 * titleH;
    // A title of two lines makes its band taller than the room above the field: the field
    // moves down below it and the keys give up the height it took.
    const double lowest = title.bottom + g + titleH / 2;
    const bool shrunk = fieldCentre < lowest;
    if (shrunk) {
        // Four rows of keys share the lost height, so each gives a quarter: a field moved down by
        // 40 takes k from 100 to 90. k is not cut below half.
        k = std::max(k / 2, k - (lowest - fieldCentre) / 4);
        fieldCentre = lowest;
    }
    auto field = dev::RoundedRect::create(fieldW, titleH, 5);
    field->setName("numberFieldBox");
    field->setAnchor(0.5, 0.5);
    field->setPosition(0, fieldCentre);
    field->setFill(toColor(Globals.colours.newstyleDialogLightBg));
    contents->insert(field);
    pad->field = makeFieldText(*contents, fieldCentre, { 1, 1, 1, 1 });
    showField(*pad);

    // Smaller keys stand centred under the field.
    const double left = shrunk ? -(4 * k + 3 * g) / 2 : -fieldW / 2;
    const double top = fieldCentre + titleH / 2 + titleH / 2;
    auto col = [&](int c) { return left + c * (k + g); };
    auto row = [&](int r) { return top + r * (k + g); };
    const char* digits[3][3] = { { "1", "2", "3" }, { "4", "5", "6" }, { "7", "8", "9" } };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            makeKey(dialog, pad, digits[r][c], digits[r][c], col(c), row(r), k, k);
    auto esc = makeKey(dialog, pad, "ESC", "", col(3), row(0), k, k);
    addDeleteIcon(*esc, k, k);
    // OK covers rows 1 to 3 and the 0 key covers three columns, so both add the two gaps they
    // bridge: k 100 and g 10 make 320.
    makeKey(dialog, pad, "OK", language::get(71), col(3), row(1), k, 3 * k + 2 * g);
    makeKey(dialog, pad, "0", "0", col(0), row(3), 3 * k + 2 * g, k);
}

} // namespace

// Reads back what toValue wrote, with the callback details supplied separately. An absent or nil
// returnOnAbort becomes -1.
tGetNumberParams tGetNumberParams::fromValue(const lib::Value& record, const ::returnDetails& details)
{
    tGetNumberParams p;
    p.returnDetails = details;
    if (record.get("titleString").isString())
        p.titleString = record.get("titleString").asString();
    p.intialValue = record.get("intialValue");
    p.allowedNil = record.get("allowedNil").truthy();
    p.maxLength = record.get("maxLength");
    p.minValue = record.get("minValue");
    p.isPassword = record.get("isPassword").truthy();
    p.forceOverlay = record.get("forceOverlay").truthy();
    const lib::Value abort = record.get("returnOnAbort");
    p.returnOnAbort = abort.isNil() ? lib::Value(-1) : abort;
    return p;
}

// The keys, odd spelling included, must stay the ones fromValue reads. returnDetails is left out;
// pendingNumber carries it in the queue entry.
lib::Value tGetNumberParams::toValue() const
{
    lib::Value v = lib::Value::table();
    v.set("titleString", titleString);
    v.set("intialValue", intialValue);
    v.set("allowedNil", allowedNil);
    v.set("maxLength", maxLength);
    v.set("minValue", minValue);
    v.set("isPassword", isPassword);
    v.set("forceOverlay", forceOverlay);
    v.set("returnOnAbort", returnOnAbort);
    return v;
}

void GetNumber(const tGetNumberParams& params)
{
    lib::ScopedTrace trace("GetNumber", kTag);
    calcSizes();
    auto pad = std::make_shared<NumberPad>();
    pad->params = params;
    // Rounded down and held between 0 and kMaxNumberPadDigits: 3.9 gives 3, and a value that is
    // not a number gives 8.
    const std::optional<double> maxLength = numberOf(params.maxLength);
    // Longer entries would not come back as the number typed.
    pad->maxLength = maxLength ? static_cast<int>(std::clamp(std::floor(*maxLength), 0.0,
                                                             static_cast<double>(kMaxNumberPadDigits)))
                               : 8;
    // No minValue means a floor of 0; one that is given but is not a number means no floor.
    pad->minValue = params.minValue.isNil() ? std::optional<double>(0) : numberOf(params.minValue);
    if (params.intialValue.isNumber())
        pad->text = lib::numberText(params.intialValue.asNumber());
    else if (params.intialValue.isString())
        pad->text = params.intialValue.asString();
    takeKeys(pad);

    DialogRef dialog = openGroup(kNumberPadDialogId);
    pad->group = dialog;
    const NumberPad* raw = pad.get();
    std::weak_ptr<DialogGroup> weakDialog = dialog;
    std::weak_ptr<NumberPad> weakPad = pad;
    dialog->redraw = [weakDialog, weakPad]() {
        auto d = weakDialog.lock();
        auto p = weakPad.lock();
        if (!d || !p || p->answered)
            return;
        if (isModernLook())
            drawModern(*d, p);
        else
            drawClassic(*d, p);
    };
    // The pad's state lives as long as its group.
    dialog->onDismiss = [raw, keep = pad]() {
        // For a pad dismissed without an answer, this gives its keys back and does not call the
        // callback. After a normal answer both steps change nothing.
        keep->answered = true;
        handKeysBack(raw);
    };
    dialog->redraw();
}

// Null when no pad is open, or when the newest pad's group is gone.
DialogRef hardwareKeyOwner()
{
    if (g_keyOwners.empty())
        return nullptr;
    return g_keyOwners.back()->group.lock();
}

// Each pass removes the last pad, so the loop ends, and the final one restores the old listeners.
// No callback runs.
void frame::resetNumberPads()
{
    // A pad killDialogs could not reach (never registered) still hands the keys back.
    while (!g_keyOwners.empty())
        handKeysBack(g_keyOwners.back().get());
}

} // namespace dlgs
