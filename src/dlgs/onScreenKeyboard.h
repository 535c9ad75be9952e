#pragma once
// The app's own touch keyboard: five layouts of keys across the lower part of the screen,
// the text typed so far, and one listener told of every key that changes or completes the
// text. It shows no text field; its owner (the text entry dialog) shows the text and ends
// the entry.
#include "core/lib/dialogtypes.h"
#include "core/lib/libvalue.h"
#include "device/display.h"
#include "device/events.h"
#include "device/listeners.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dlgs {
class DialogGroup;
}

class tOnScreenKeyboard;

// One key: a rectangle and its label, drawn at the keyboard's key opacity.
class tKeyboardKey final : public dev::Group {
public:
    static std::shared_ptr<tKeyboardKey> make();

    std::string label;
    // What the key types: a letter, digit or sign, " " for space, "\n" for ENTER, "" for
    // DEL and OK.
    std::string character;
    bool inputCompleted = false;
    std::optional<int> nextKeyboardStyle;  // the layout a layout key switches to
    std::shared_ptr<dev::Rectangle> rect;
    std::shared_ptr<dev::Text> labelText;

private:
    tKeyboardKey() = default;
};

// What the listener is told when a key is released; the text has changed already.
struct tKeyboardEvent {
    dev::TouchPhase phase = dev::TouchPhase::Ended;
    tKeyboardKey* target = nullptr;
    std::string key;  // the key's character
    dev::Point pos;
};
using KeyboardListener = std::function<bool(const tKeyboardEvent&)>;

// The construction parameters. A field that is present but fails its test is ignored
// (the default stays) and reported in the debug log.
struct tKeyboardParams {
    std::optional<lib::Value> BGCOLOR;  // three numbers 0..1
    std::optional<lib::Value> FGCOLOR;  // three numbers 0..1
    std::optional<lib::Value> ALPHA;    // 0..1
    std::optional<lib::Value> START_X;
    std::optional<lib::Value> START_X_num;
    std::optional<lib::Value> START_Y;
    std::optional<lib::Value> START_Y_num;
    std::optional<lib::Value> KEY_SPACE;      // 0 or more
    std::optional<lib::Value> MAX_TEXT_SIZE;  // above 0
    std::optional<std::shared_ptr<dev::Group>> PARENT;
    std::optional<lib::Value> IGNORE_ORIENTATION_CHANGES;  // a flag
    std::optional<lib::Value> ANIMATIONDURATION;           // milliseconds
};

// The layouts by number.
struct tKeyBoardMode {
    int letters_small = 1;
    int letters_large = 2;
    int numbers = 3;
    int signs = 4;
    int colActivate = 5;
};

class tOnScreenKeyboard : public std::enable_shared_from_this<tOnScreenKeyboard> {
public:
    // `new` of the module: the defaults, then init with the parameters.
    static std::shared_ptr<tOnScreenKeyboard> create(const tKeyboardParams& params = {});
    ~tOnScreenKeyboard();
    tOnScreenKeyboard(const tOnScreenKeyboard&) = delete;
    tOnScreenKeyboard& operator=(const tOnScreenKeyboard&) = delete;

    void init(const tKeyboardParams& params);
    // An empty function is ignored; the old listener stays.
    void setListener(KeyboardListener listener);
    const std::string& getText() const { return text; }
    void setText(std::string newText) { text = std::move(newText); }

    void drawKeyBoard(int mode);
    bool orientationChange(const dev::OrientationEvent& event);
    std::shared_ptr<tKeyboardKey> createButton(const std::string& label, double width, double height);
    void clearCurrentKeyBoard();
    void drawLetterKeyboard(bool small);
    void drawNumberKeyboard();
    void drawSignsKeyboard();
    void drawActivateKeyboard();
    void hide();
    void show();
    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // The key of the layout on screen with this label, for the owner's tests and tools.
    tKeyboardKey* findKey(const std::string& label) const;
    std::vector<tKeyboardKey*> keys() const;

    std::string text;
    KeyboardListener listener;
    std::shared_ptr<dev::Group> displayGroup;
    std::shared_ptr<dev::Group> parent;
    std::array<double, 3> btnBgColor { 0.5, 0.5, 0.5 };
    double btnBgAlpha = 0.6;
    std::array<double, 3> btnFgColor { 1, 1, 1 };
    tKeyBoardMode keyBoardMode;
    std::size_t maxTextLength = 0;  // 0: no limit
    double startX = 0;
    double startY = 0;
    double startX_num = 0;
    double startY_num = 0;
    std::string breakerItem = "BREAK";
    double keySpace = 5;
    double animationDuration = 0;
    std::optional<int> currentKeyboardMode;
    bool followsOrientation = true;
    // Set by the owning text entry; read by CANCEL only.
    std::shared_ptr<dlgs::DialogGroup> dialog;
    ::returnDetails returnDetails;

private:
    tOnScreenKeyboard();

    struct Geometry {
        double x, y, w, h, s;
        std::size_t n, r;
    };
    Geometry geometry(std::size_t n, std::size_t r, bool numbersLayout) const;
    void drawBackground(const Geometry& g);
    // Character keys from a flat list in which breakerItem ends a row; a row's start comes
    // from rowStarts (in key widths and gaps past X) when given.
    void drawRows(const Geometry& g, const std::vector<std::string>& keys,
                  const std::vector<std::pair<double, double>>& rowStarts, bool upper);
    tKeyboardKey& placeKey(const std::string& label, double x, double y, double width, double height);
    void wireKey(const std::shared_ptr<tKeyboardKey>& key);
    bool keyReleased(tKeyboardKey& key, const dev::TouchEvent& event);
    void pressFeedback(const std::shared_ptr<tKeyboardKey>& key);
    void completeSwitch();
    void insertDisplayGroup();

    std::optional<int> m_pendingMode;
    bool m_destroyed = false;
    dev::ListenerId m_orientationListener = 0;
};

namespace onScreenKeyboard {

std::shared_ptr<tOnScreenKeyboard> create(const tKeyboardParams& params = {});

// The smallest font size a key's label shrinks to.
inline constexpr double kMinLabelSize = 6;

} // namespace onScreenKeyboard
