/*
 * Draws a touch keyboard and edits a text as its keys are released. drawKeyBoard records the
 * wanted layout and fades out the group on screen, if there is one; completeSwitch then replaces
 * that group, draws the new layout and fades it in. The draw methods take key sizes from geometry,
 * lay out character keys through drawRows and add special keys through placeKey, adjusting the key
 * it returns. wireKey sends a release to keyReleased, which switches layout, cancels, or handles
 * the text and tells the listener. m_pendingMode and m_destroyed decide whether a late fade
 * callback still draws.
 */
#include "dlgs/onScreenKeyboard.h"

#include "core/lib/lib.h"
#include "device/platform.h"
#include "device/utf8.h"
#include "dlgs/dialogs.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTag = "KEYBOARD";
constexpr dev::Ms kPressFeedbackMs = 250;

// Fades an object to an opacity. The end is also applied by a timer, so a transition that
// the shell cancels (its layout pass stops every running transition) still ends where it
// should; a 0 ms fade applies at once.
void fadeTo(const std::shared_ptr<dev::DisplayObject>& object, double alpha, double ms, std::function<void()> done = {})
{
    if (ms <= 0) {
        object->setAlpha(alpha);
        if (done)
            done();
        return;
    }
    // Shared by the transition's completion and the timer, because both call a copy of the same
    // finish function.
    struct State {
        bool finished = false;
        dev::TransitionHandle handle = 0;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<dev::DisplayObject> weak = object;
    auto finish = [weak, alpha, state, done]() {
        // Whichever of the two arrives second stops here, so done runs once per fade.
        if (state->finished)
            return;
        state->finished = true;
        // When the timer wins, the transition may still be running and could overwrite the final
        // opacity, so it is cancelled first.
        if (state->handle && dev::hasPlatform())
            dev::screen().transitions().cancel(state->handle);
        // The fade does not keep the object alive. If it is gone, only the opacity is skipped;
        // done still runs.
        if (auto o = weak.lock())
            o->setAlpha(alpha);
        if (done)
            done();
    };
    dev::TransitionParams params;
    params.time = static_cast<dev::Ms>(ms);
    params.alpha = alpha;
    params.onComplete = [finish](dev::DisplayObject&) { finish(); };
    state->handle = dev::screen().transitions().to(object, params);
    dev::loop().setTimeout(static_cast<dev::Ms>(ms), finish);
}

dev::Color colourOf(const std::array<double, 3>& c, double alpha = 1)
{
    return { c[0], c[1], c[2], alpha };
}

// Accepts a table of exactly three numbers, each from 0 to 1 inclusive. The entry count is checked
// besides the length, so a table with three list items and an extra named field is refused.
std::optional<std::array<double, 3>> colourParam(const lib::Value& v)
{
    if (!v.isTable() || v.length() != 3 || v.asTable()->entries().size() != 3)
        return std::nullopt;
    std::array<double, 3> out {};
    for (int i = 0; i < 3; ++i) {
        // Table items count from 1, the array from 0.
        const lib::Value c = v.get(i + 1);
        if (!c.isNumber() || c.asNumber() < 0 || c.asNumber() > 1)
            return std::nullopt;
        out[static_cast<std::size_t>(i)] = c.asNumber();
    }
    return out;
}

// The word that ends a row must equal breakerItem, or drawRows would draw it as a key. These rows
// hold 10, 9 and 7 keys; the gaps beside the third are filled by SHIFT and DEL in
// drawLetterKeyboard.
const std::vector<std::string> kLetterRows = { "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "BREAK",
                                               "a", "s", "d", "f", "g", "h", "j", "k", "l", "BREAK",
                                               "z", "x", "c", "v", "b", "n", "m", "BREAK" };
const std::vector<std::string> kNumberRows = { "7", "8", "9", "BREAK", "4", "5", "6", "BREAK",
                                               "1", "2", "3", "BREAK", "0", ".", "BREAK" };
const std::vector<std::string> kSignRows = { "!", "?", "&", "$", "@", "%", "[", "]", "BREAK",
                                             "(", ")", "{", "}", "/", "\\", "\"", ",", "BREAK",
                                             ";", ":", ".", "~", "#", "'", "`", "*", "BREAK",
                                             "+", "-", "=", "<", ">", "|", "_", "BREAK" };
// Written in capitals because drawActivateKeyboard draws the rows as they stand, without the
// upper-case step.
const std::vector<std::string> kActivateRows = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "BREAK",
                                                 "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "BREAK",
                                                 "A", "S", "D", "F", "G", "H", "J", "K", "L", "BREAK",
                                                 "Z", "X", "C", "V", "B", "N", "M", "BREAK" };

// The brackets make a blank key visible. The result is only a label: callers set the typed
// character to a single space, however many blanks are shown.
std::string spaceLabel(int blanks)
{
    return "[" + std::string(static_cast<std::size_t>(blanks), ' ') + "]";
}

} // namespace

std::shared_ptr<tKeyboardKey> tKeyboardKey::make()
{
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<tKeyboardKey>(new tKeyboardKey());
}

tOnScreenKeyboard::tOnScreenKeyboard()
{
    const dev::Rect visible = dev::screen().visibleArea();
    // By default both kinds of layout begin a third of the way down: a visible height of 900 gives
    // 300. init may then replace either value.
    startY = visible.height / 3;
    startY_num = visible.height / 3;
}

tOnScreenKeyboard::~tOnScreenKeyboard()
{
    // The id is 0 if no listener was added or destroy already removed it. The platform check
    // covers a keyboard that outlives the platform.
    if (m_orientationListener && dev::hasPlatform())
        dev::screen().removeListener(m_orientationListener);
}

std::shared_ptr<tOnScreenKeyboard> tOnScreenKeyboard::create(const tKeyboardParams& params)
{
    auto keyboard = std::shared_ptr<tOnScreenKeyboard>(new tOnScreenKeyboard());
    // init runs after the shared pointer exists because it calls weak_from_this, which would yield
    // an empty pointer inside the constructor.
    keyboard->init(params);
    return keyboard;
}

void tOnScreenKeyboard::init(const tKeyboardParams& params)
{
    lib::ScopedTrace trace("init", kTag);
    auto wrong = [](const char* name) { lib::print(std::string("param ") + name + " is wrong"); };
    // Dereferences the optional, so callers test for presence first.
    auto number = [](const std::optional<lib::Value>& v) { return v->isNumber(); };

    if (params.BGCOLOR) {
        if (auto c = colourParam(*params.BGCOLOR))
            btnBgColor = *c;
        else
            wrong("BGCOLOR");
    }
    if (params.FGCOLOR) {
        if (auto c = colourParam(*params.FGCOLOR))
            btnFgColor = *c;
        else
            wrong("FGCOLOR");
    }
    if (params.ALPHA) {
        if (number(params.ALPHA) && params.ALPHA->asNumber() >= 0 && params.ALPHA->asNumber() <= 1)
            btnBgAlpha = params.ALPHA->asNumber();
        else
            wrong("ALPHA");
    }
    // The letter and number positions are separate fields: giving only START_Y leaves the number
    // layout at its default height.
    auto place = [&](const std::optional<lib::Value>& v, double& field, const char* name) {
        if (!v)
            return;
        if (number(v) && std::isfinite(v->asNumber()))
            field = v->asNumber();
        else
            wrong(name);
    };
    place(params.START_X, startX, "START_X");
    place(params.START_X_num, startX_num, "START_X_num");
    place(params.START_Y, startY, "START_Y");
    place(params.START_Y_num, startY_num, "START_Y_num");
    if (params.KEY_SPACE) {
        if (number(params.KEY_SPACE) && params.KEY_SPACE->asNumber() >= 0)
            keySpace = params.KEY_SPACE->asNumber();
        else
            wrong("KEY_SPACE");
    }
    if (params.MAX_TEXT_SIZE) {
        // The cap keeps the conversion to an integer in range, and fractions are cut: 20.7 gives
        // 20. Values below 1 are refused, so a parameter cannot ask for the 0 that means no limit.
        if (number(params.MAX_TEXT_SIZE) && params.MAX_TEXT_SIZE->asNumber() >= 1)
            maxTextLength = static_cast<std::size_t>(std::min(params.MAX_TEXT_SIZE->asNumber(), 1e9));
        else
            wrong("MAX_TEXT_SIZE");
    }
    if (params.PARENT) {
        if (*params.PARENT)
            parent = *params.PARENT;
        else
            wrong("PARENT");
    }
    if (params.IGNORE_ORIENTATION_CHANGES) {
        if (params.IGNORE_ORIENTATION_CHANGES->isBool())
            followsOrientation = !params.IGNORE_ORIENTATION_CHANGES->asBool();
        else
            wrong("IGNORE_ORIENTATION_CHANGES");
    }
    if (params.ANIMATIONDURATION) {
        // A negative duration becomes 0, which makes layouts switch without a fade.
        if (number(params.ANIMATIONDURATION) && std::isfinite(params.ANIMATIONDURATION->asNumber()))
            animationDuration = std::max(0.0, params.ANIMATIONDURATION->asNumber());
        else
            wrong("ANIMATIONDURATION");
    }

    // The id check keeps a second call to init from adding a second listener. The callback holds a
    // weak pointer, so being registered does not keep the keyboard alive.
    if (followsOrientation && !m_orientationListener) {
        std::weak_ptr<tOnScreenKeyboard> weak = weak_from_this();
        m_orientationListener = dev::screen().addOrientationListener([weak](const dev::OrientationEvent& e) {
            if (auto self = weak.lock())
                self->orientationChange(e);
        });
    }
    // This first group is a placeholder not attached to the scene here; completeSwitch swaps it
    // for a filled one.
    displayGroup = dev::Group::create();
}

void tOnScreenKeyboard::setListener(KeyboardListener newListener)
{
    if (newListener)
        listener = std::move(newListener);
}

bool tOnScreenKeyboard::orientationChange(const dev::OrientationEvent&)
{
    if (m_destroyed)
        return false;
    // A full redraw is needed because key sizes come from the safe area at drawing time. The start
    // positions and the typed text are kept, and a keyboard that has drawn nothing yet gets the
    // small letters.
    drawKeyBoard(currentKeyboardMode.value_or(keyBoardMode.letters_small));
    return false;
}

void tOnScreenKeyboard::insertDisplayGroup()
{
    if (parent)
        parent->insert(displayGroup);
    else
        dev::screen().stage().insert(displayGroup);
}

void tOnScreenKeyboard::drawKeyBoard(int mode)
{
    lib::ScopedTrace trace("drawKeyBoard", kTag);
    if (m_destroyed)
        return;
    // A second request during a fade overwrites the first, so the first fade to end draws the
    // latest mode and the later one finds nothing waiting.
    m_pendingMode = mode;
    // Only a group that is in the scene is worth fading out; otherwise the switch happens within
    // this call. With a duration of 200, a switch on screen takes 200 ms out and then 200 ms in.
    if (animationDuration <= 0 || !displayGroup || displayGroup->isRemoved() || !displayGroup->parent()) {
        completeSwitch();
    } else {
        std::weak_ptr<tOnScreenKeyboard> weak = weak_from_this();
        fadeTo(displayGroup, 0, animationDuration, [weak]() {
            if (auto self = weak.lock())
                self->completeSwitch();
        });
    }
}

void tOnScreenKeyboard::completeSwitch()
{
    // Also reached by the fade's timer after a transition was cancelled, and possibly after
    // the keyboard was destroyed: only a live keyboard with a switch waiting draws.
    if (m_destroyed || !m_pendingMode)
        return;
    const int mode = *m_pendingMode;
    m_pendingMode.reset();
    // Must come before drawing, since the draw methods insert into displayGroup and would
    // otherwise add keys to the old layout.
    clearCurrentKeyBoard();
    bool drawn = true;
    if (mode == keyBoardMode.letters_small || mode == keyBoardMode.letters_large)
        drawLetterKeyboard(mode == keyBoardMode.letters_small);
    else if (mode == keyBoardMode.numbers)
        drawNumberKeyboard();
    else if (mode == keyBoardMode.signs)
        drawSignsKeyboard();
    else if (mode == keyBoardMode.colActivate)
        drawActivateKeyboard();
    else
        drawn = false;
    // An unknown mode leaves an empty group on screen and keeps the last valid mode, which the
    // next orientation change draws again.
    if (drawn)
        currentKeyboardMode = mode;
    insertDisplayGroup();
    if (animationDuration > 0) {
        displayGroup->setAlpha(0);
        fadeTo(displayGroup, 1, animationDuration);
    } else {
        displayGroup->setAlpha(1);
    }
}

void tOnScreenKeyboard::clearCurrentKeyBoard()
{
    // Raw key pointers obtained from findKey or keys must not be used past this point, as the old
    // group was holding those keys.
    if (displayGroup)
        displayGroup->removeSelf();
    displayGroup = dev::Group::create();
}

// Computes the key size for a grid of n columns and r rows. The left margin is repeated on the
// right, hence the factor 2. With a safe area 1000 wide and 600 high starting at 0, x 0, y 200,
// gap 5 and a 10 by 4 grid, a key is (1000 - 45) / 10 = 95.5 wide and (600 - 200 - 20) / 4 = 95
// high. The floor of 1 keeps sizes positive when margins and gaps use up the space.
tOnScreenKeyboard::Geometry tOnScreenKeyboard::geometry(std::size_t n, std::size_t r, bool numbersLayout) const
{
    const dev::Rect safe = dev::screen().safeArea();
    Geometry g {};
    g.x = numbersLayout ? startX_num : startX;
    g.y = numbersLayout ? startY_num : startY;
    g.s = keySpace;
    g.n = n;
    g.r = r;
    const double nn = static_cast<double>(n), rr = static_cast<double>(r);
    g.w = std::max(1.0, (safe.width - 2 * (g.x - safe.x) - (nn - 1) * g.s) / nn);
    g.h = std::max(1.0, (safe.height - (g.y - safe.y) - rr * g.s) / rr);
    return g;
}

void tOnScreenKeyboard::drawBackground(const Geometry& g)
{
    const double nn = static_cast<double>(g.n), rr = static_cast<double>(g.r);
    auto bg = dev::newRect(displayGroup.get(), g.x - g.s, g.y - g.s, nn * (g.w + g.s) + 2 * g.s, rr * (g.h + g.s));
    bg->setFill(dev::Color::grey(0.2));
    bg->setName("keyboardBackground");
    // Touches that land between keys end here instead of reaching what lies under the keyboard.
    // Drawing the background before the keys keeps it behind them.
    bg->addTouchListener([](const dev::TouchEvent& e) {
        if (e.phase == dev::TouchPhase::Began)
            lib::print("Keyboard BG swallowing Touches!");
        return true;
    });
    bg->addTapListener([](const dev::TapEvent&) { return true; });
}

// Builds a key at its own origin without inserting or wiring it; placeKey does both. The label
// starts at half the key height, so a key 95 high begins with size 47.
std::shared_ptr<tKeyboardKey> tOnScreenKeyboard::createButton(const std::string& label, double width, double height)
{
    auto key = tKeyboardKey::make();
    key->label = label;
    key->rect = dev::newRect(key.get(), 0, 0, width, height);
    key->rect->setFill(colourOf(btnBgColor));
    key->rect->setStroke(dev::Color::grey(0.3), 1);
    dev::Font font;
    font.size = std::max(onScreenKeyboard::kMinLabelSize, std::floor(height / 2));
    key->labelText = dev::Text::create(label, font);
    key->labelText->setColor(colourOf(btnFgColor));
    // The shrink stops at a floor, so a key too small for any label still gets drawn.
    while (font.size > onScreenKeyboard::kMinLabelSize
           && (key->labelText->textWidth() > width || key->labelText->textWidth() > height)) {
        font.size = std::max(onScreenKeyboard::kMinLabelSize, font.size - 1);
        key->labelText->setFontSize(font.size);
    }
    key->labelText->setAnchor(0.5, 0.5);
    key->labelText->setPosition(width / 2, height / 2);
    key->insert(key->labelText);
    key->setAlpha(btnBgAlpha);
    // Keys keep taking touches while the press feedback has them transparent.
    key->setHitTestable(true);
    return key;
}

tKeyboardKey& tOnScreenKeyboard::placeKey(const std::string& label, double x, double y, double width, double height)
{
    auto key = createButton(label, width, height);
    key->setPosition(x, y);
    // By default a key types its label. Special keys overwrite this through the returned
    // reference, which works after wiring because the handler reads the fields only on release.
    key->character = label;
    displayGroup->insert(key);
    wireKey(key);
    return *key;
}

void tOnScreenKeyboard::wireKey(const std::shared_ptr<tKeyboardKey>& key)
{
    // The key owns this handler, so a strong pointer to the key would form a cycle and keep it
    // alive forever.
    std::weak_ptr<tOnScreenKeyboard> weakSelf = weak_from_this();
    std::weak_ptr<tKeyboardKey> weakKey = key;
    key->addTouchListener([weakSelf, weakKey](const dev::TouchEvent& e) {
        auto self = weakSelf.lock();
        // Holds the key for the whole call, because an unanimated layout switch drops the group
        // that contains it.
        auto k = weakKey.lock();
        if (!self || !k)
            return true;
        switch (e.phase) {
        case dev::TouchPhase::Began:
            dev::screen().setFocus(k.get(), e.id);
            self->pressFeedback(k);
            return true;
        case dev::TouchPhase::Moved:
            return true;
        case dev::TouchPhase::Ended:
            // Focus is given back before the key acts, since the action may remove the layout. The
            // release position is not checked, so sliding off a key does not by itself cancel it.
            dev::screen().releaseFocus(e.id);
            return self->keyReleased(*k, e);
        case dev::TouchPhase::Cancelled:
            // A cancelled touch types nothing and does not reach the listener.
            dev::screen().releaseFocus(e.id);
            return true;
        }
        return true;
    });
}

void tOnScreenKeyboard::pressFeedback(const std::shared_ptr<tKeyboardKey>& key)
{
    // Jumps to the extreme farther from the resting opacity so the flash is noticeable: the
    // default 0.6 drops to 0, while 0.3 rises to 1.
    key->setAlpha(btnBgAlpha <= 0.5 ? 1 : 0);
    fadeTo(key, btnBgAlpha, kPressFeedbackMs);
}

// Layout keys and CANCEL return early and do not reach the listener. DEL, OK and character keys
// do, even when DEL finds an empty text or the limit blocks a character.
bool tOnScreenKeyboard::keyReleased(tKeyboardKey& key, const dev::TouchEvent& e)
{
    if (m_destroyed)
        return true;
    // Cancelling or the listener may drop the owner's reference to this keyboard while the method
    // still runs.
    auto keepAlive = shared_from_this();
    if (key.nextKeyboardStyle) {
        drawKeyBoard(*key.nextKeyboardStyle);
        return true;
    }
    if (key.label == "CANCEL") {
        lib::print("Keyboard: CANCEL input");
        // Ending the entry destroys this keyboard and drops these fields.
        const auto owner = dialog;
        const auto answer = returnDetails;
        dlgs::GetText_cancelButtonTouch(owner, answer);
        return true;
    }
    if (key.label == "DEL") {
        const std::size_t len = dev::utf8::length(text);
        // Cuts from the byte where the last character starts, so a character of several bytes is
        // removed whole.
        if (len > 0)
            text.erase(dev::utf8::byteOffset(text, len - 1));
        lib::print("DEL pressed");
    } else if (!key.inputCompleted) {
        // A text set longer than the limit by the owner is held at its length.
        if (maxTextLength == 0 || dev::utf8::length(text) < maxTextLength)
            text += key.character;
    }
    if (!listener)
        return true;
    tKeyboardEvent event;
    event.phase = dev::TouchPhase::Ended;
    // A raw pointer meant for the duration of the listener call, not for keeping.
    event.target = &key;
    event.key = key.character;
    event.pos = e.pos;
    return listener(event);
}

void tOnScreenKeyboard::drawRows(const Geometry& g, const std::vector<std::string>& list,
                                 const std::vector<std::pair<double, double>>& rowStarts, bool upper)
{
    std::size_t row = 0, col = 0;
    for (const std::string& item : list) {
        if (item == breakerItem) {
            ++row;
            col = 0;
            continue;
        }
        double start = g.x;
        // With keys 95.5 wide and gap 5, the start { 0.5, 1 } shifts a row by 47.75 + 5 = 52.75,
        // and its third key lies a further 2 * 100.5 to the right. Rows without an entry begin at
        // X.
        if (row < rowStarts.size())
            start += rowStarts[row].first * g.w + rowStarts[row].second * g.s;
        const std::string label = upper ? dev::utf8::upper(item) : item;
        placeKey(label, start + static_cast<double>(col) * (g.w + g.s), g.y + static_cast<double>(row) * (g.h + g.s),
                 g.w, g.h);
        ++col;
    }
}

void tOnScreenKeyboard::drawLetterKeyboard(bool small)
{
    const Geometry g = geometry(10, 4, false);
    drawBackground(g);
    drawRows(g, kLetterRows, { { 0, 0 }, { 0.5, 1 }, { 1.5, 2 } }, !small);
    // The full row is 10w + 9s wide. SHIFT covers 1.5w + s, the seven letters run from 1.5w + 2s
    // to 8.5w + 8s, and DEL starts one gap later. Any change to a width or to the row starts must
    // keep these sums matching.
    const double w = g.w, s = g.s, x = g.x;
    const double y2 = g.y + 2 * (g.h + s), y3 = g.y + 3 * (g.h + s);
    auto& shift = placeKey("SHIFT", x, y2, 1.5 * w + s, g.h);
    shift.character = "";
    shift.nextKeyboardStyle = small ? keyBoardMode.letters_large : keyBoardMode.letters_small;
    placeKey("DEL", x + 8.5 * w + 9 * s, y2, 1.5 * w, g.h).character = "";
    auto& numbers = placeKey("123...", x, y3, 1.5 * w + s, g.h);
    numbers.character = "";
    numbers.nextKeyboardStyle = keyBoardMode.numbers;
    placeKey(spaceLabel(17), x + 1.5 * w + 2 * s, y3, 5 * w + 4 * s, g.h).character = " ";
    placeKey("CANCEL", x + 6.5 * w + 7 * s, y3, 2 * w + s, g.h).character = "";
    auto& ok = placeKey("OK", x + 8.5 * w + 9 * s, y3, 1.5 * w, g.h);
    ok.character = "";
    ok.inputCompleted = true;
}

void tOnScreenKeyboard::drawNumberKeyboard()
{
    const Geometry g = geometry(3, 5, true);
    drawBackground(g);
    // The last entry moves the fourth row one column right, placing 0 under 2 and the point under
    // 3.
    drawRows(g, kNumberRows, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 1 } }, false);
    const double w = g.w, s = g.s, x = g.x, y4 = g.y + 4 * (g.h + s);
    auto& signs = placeKey("?!(...", x, y4, w / 2, g.h);
    signs.character = "";
    signs.nextKeyboardStyle = keyBoardMode.signs;
    // Half a key less one gap can reach zero or below when the gap is wide, so the width is held
    // at 1 or more.
    placeKey(spaceLabel(9), x + w / 2 + s, y4, std::max(1.0, w / 2 - s), g.h).character = " ";
    placeKey("DEL", x + w + s, y4, w, g.h).character = "";
    placeKey("CANCEL", x + 2 * w + 2 * s, y4, w / 2, g.h).character = "";
    auto& ok = placeKey("OK", x + 2.5 * w + 3 * s, y4, w / 2, g.h);
    ok.character = "";
    ok.inputCompleted = true;
}

void tOnScreenKeyboard::drawSignsKeyboard()
{
    const Geometry g = geometry(8, 5, false);
    drawBackground(g);
    drawRows(g, kSignRows, {}, false);
    const double w = g.w, s = g.s, x = g.x, y4 = g.y + 4 * (g.h + s);
    auto& letters = placeKey("abc...", x, y4, 2.5 * w, g.h);
    letters.character = "";
    letters.nextKeyboardStyle = keyBoardMode.letters_small;
    placeKey(spaceLabel(9), x + 2.5 * w + s, y4, w, g.h).character = " ";
    placeKey("DEL", x + 3.5 * w + 2 * s, y4, w, g.h).character = "";
    // The line break goes through the ordinary character path, so it counts towards the length
    // limit and does not complete the input.
    placeKey("ENTER", x + 4.5 * w + 3 * s, y4, w, g.h).character = "\n";
    auto& ok = placeKey("OK", x + 5.5 * w + 4 * s, y4, 2.5 * w + 2 * s, g.h);
    ok.character = "";
    ok.inputCompleted = true;
}

void tOnScreenKeyboard::drawActivateKeyboard()
{
    const Geometry g = geometry(10, 4, false);
    drawBackground(g);
    // The seven letters of the last row fill columns 1 to 7, counted from 0, leaving column 0
    // empty and columns 8 and 9 for DEL and OK. This layout has no key that leads to another one.
    drawRows(g, kActivateRows, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1, 1 } }, false);
    const double w = g.w, s = g.s, x = g.x, y3 = g.y + 3 * (g.h + s);
    placeKey("DEL", x + 8 * w + 8 * s, y3, w, g.h).character = "";
    auto& ok = placeKey("OK", x + 9 * w + 9 * s, y3, w, g.h);
    ok.character = "";
    ok.inputCompleted = true;
}

// The group stays in the scene with its keys and text, so show only has to raise the opacity. A
// later layout switch also ends at full opacity.
void tOnScreenKeyboard::hide()
{
    if (displayGroup)
        fadeTo(displayGroup, 0, animationDuration);
}

void tOnScreenKeyboard::show()
{
    if (displayGroup)
        fadeTo(displayGroup, 1, animationDuration);
}

void tOnScreenKeyboard::destroy()
{
    lib::ScopedTrace trace("destroy", kTag);
    if (m_destroyed)
        return;
    // Set first, so later redraws, orientation events and key releases find the keyboard closed.
    // Clearing the pending mode also stops a switch whose fade is still running.
    m_destroyed = true;
    m_pendingMode.reset();
    if (m_orientationListener) {
        dev::screen().removeListener(m_orientationListener);
        m_orientationListener = 0;
    }
    listener = {};
    dialog.reset();
    auto group = displayGroup;
    if (group) {
        // The callback owns the group, so it is still removed if the keyboard itself is freed
        // during the fade. A group outside the scene skips the fade.
        fadeTo(group, 0, group->parent() ? animationDuration : 0, [group]() { group->removeSelf(); });
    }
}

// Matches the exact label on the layout drawn now: "q" is not found while capitals are shown.
// Returns null when no key matches.
tKeyboardKey* tOnScreenKeyboard::findKey(const std::string& label) const
{
    for (auto* key : keys()) {
        if (key->label == label)
            return key;
    }
    return nullptr;
}

std::vector<tKeyboardKey*> tOnScreenKeyboard::keys() const
{
    std::vector<tKeyboardKey*> out;
    if (!displayGroup)
        return out;
    for (const auto& child : displayGroup->children()) {
        // The cast leaves out the background rectangle, which is a child of the same group.
        if (auto* key = dynamic_cast<tKeyboardKey*>(child.get()))
            out.push_back(key);
    }
    return out;
}

namespace onScreenKeyboard {

std::shared_ptr<tOnScreenKeyboard> create(const tKeyboardParams& params)
{
    return tOnScreenKeyboard::create(params);
}

} // namespace onScreenKeyboard
