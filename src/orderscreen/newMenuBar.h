#pragma once
// `menubar`: the main menu bar along the bottom of the order screen and its sidebars.
//
// The menus are data: a fixed catalogue of 34 buttons, each bound to one menu action, and
// a list of menus in use (`customMenu`), each a button of the main bar owning a sidebar of
// catalogue buttons. The menus are read from and written to "menuSettings.txt" in the
// documents folder, made from five default menus when that file does not exist.
//
// The bar and the sidebars have one layout for both orientations: menu 1 is rightmost on
// the bar and the menus run leftwards; each sidebar stands on the bar's right-hand end,
// its last entry directly on the bar.
#include "core/settings/globaldata.h"
#include "device/color.h"
#include "device/display.h"
#include "device/events.h"
#include "device/json.h"
#include "device/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace menubar {

class tSideBarButton;

using ButtonAction = std::function<void(tSideBarButton& button)>;
using ButtonHandler = std::function<bool(const dev::TouchEvent& event)>;

// One entry of the catalogue, or a menu's main-bar button, as createSideBarButton takes it.
struct tButtonDef {
    std::string name;                    // the key; "BLANK" is an inert spacer
    std::optional<std::string> label;    // a second name, never shown
    std::string text;                    // the label shown
    std::string image;                   // icon base name or file name under "appicons/"
    std::optional<std::string> altImage; // a second icon (the receipt button's)
    ButtonAction action;                 // called with the button on release
    ButtonHandler handler;               // receives every touch event of the button
    std::optional<int> ID;               // finalise key 1 to 4; menu number on the main bar
    bool showButton = true;              // false: no place in a sidebar, not in the defaults
    std::optional<int> tag;              // price shift 2 to 4
    std::optional<int> fixcharacter;     // fixed character that replaces text when set

    // Layout, added by whoever makes the button.
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> fontsize;
    double y = 0;
    bool isFloorplan = false;
    bool toggledState = false;
};

// One menu of the main bar.
struct tMenuDef {
    std::string name;
    std::string label;
    std::string text;
    std::string image;
    std::vector<int> order;  // catalogue indexes 1 to 34, top to bottom
    bool openBigSaleWindow = false;
    bool operator==(const tMenuDef&) const = default;
};

// The button object of the bar, the sidebars and the floor plan's navigation buttons.
// Children, in order: background, icon, alternative icon, label.
class tSideBarButton : public dev::Group {
public:
    static std::shared_ptr<tSideBarButton> create();
    const char* kindName() const override { return "sideBarButton"; }

    std::string name;
    std::optional<int> tag;
    std::optional<int> ID;
    ButtonAction action;
    bool isFloorplan = false;
    bool pressed = false;
    bool toggledState = false;
    std::shared_ptr<dev::Rectangle> background;
    std::shared_ptr<dev::Image> icon;
    std::shared_ptr<dev::Image> altIcon;
    std::shared_ptr<dev::Text> txtObj;
    // The style's colours, chosen when the button was made.
    dev::Color pressedColour;
    dev::Color unpressedColour;

    // Only on a button with an alternative icon and icons shown: a flag sets the state,
    // none flips it; the icon shows while the state is false, the alternative while true.
    bool canToggle() const { return m_canToggle; }
    void toggle(std::optional<bool> state = std::nullopt);
    void setPressed();
    void setUnPressed();

private:
    friend std::shared_ptr<tSideBarButton> createSideBarButton(const tButtonDef& definition);
    tSideBarButton() = default;
    bool m_canToggle = false;
};

// ---- the catalogue and the menu file ----

inline constexpr std::size_t kCatalogueSize = 34;
// The longest order list a menu may hold; the rest of a longer one is dropped.
inline constexpr std::size_t kMaxOrderLength = 34;

// The catalogue built afresh from the current UI texts and settings.
std::vector<tButtonDef> getAllButtons();
// The five default menus.
extern std::vector<tMenuDef> defaultMenu;
// The menus in use.
extern std::vector<tMenuDef> customMenu;
// The finalise keys (1 to 4) the user took out of every menu with the menu editor, sorted;
// kept in the menu file with the menus, so that such a key never comes back on its own.
extern std::vector<int> removedFinaliseKeys;

bool checkMenuFile();
// Reads the menu file into customMenu. A file that cannot be decoded, is not a list, or
// holds a menu without an order list is kept aside as "<name>.bad" and reported; false then,
// and customMenu stays as it was.
bool loadMenuFile();
// Writes customMenu to the menu file atomically; a failure is reported and returned.
dev::Status saveMenuFile();
// The default menus without their hidden entries.
std::vector<tMenuDef> customFromLegacy();
// The menus as the file holds them, and back; fromJson fails for what loadMenuFile rejects.
// The removed finalise keys ride on the first menu as "removedFinaliseKeys", a key that
// readers of the plain format pass over; a file without it has none removed.
dev::Json menusToJson(const std::vector<tMenuDef>& menus, const std::vector<int>& removedKeys = {});
dev::Result<std::vector<tMenuDef>> menusFromJson(const dev::Json& json);
std::vector<int> removedFinaliseKeysFromJson(const dev::Json& json);

// The finalise key (1 to 4) a catalogue index stands for, or 0.
int finaliseKeyOf(int index);
// Whether some menu's order holds the catalogue index.
bool menusHold(const std::vector<tMenuDef>& menus, int index);
// A finalise key that the settings make usable (a totaliser other than 0), that no menu
// holds and that is not among the removed keys joins the Final menu: the menu holding the
// most finalise keys, or else the one named "Final"; it takes the place the default order
// gives it among the keys there (4 at the top, 1 at the bottom). Gives whether any joined.
bool joinUsableFinaliseKeys(std::vector<tMenuDef>& menus, const std::vector<int>& removedKeys);

// The menus of a menu file's text as a start reads them, or why a start would refuse it.
dev::Result<std::vector<tMenuDef>> menusFromText(const std::string& text);

// ---- the bar ----

void load();
// The module's state back as at the start of the run; its objects went with the screen.
void resetState();
// Builds the bar and the sidebars from the menu file (or the defaults); also stored in
// g_tOrderScreen.menuBarGroup.
DisplayRef createMenuBar();
void destroyMenuBar();
void createMainMenuBar(dev::Group& group);
void createSideBars();
void setOrderMenu();
// A button placed on screen with its right edge on the safe area's right edge; the caller
// inserts it and moves it where it belongs.
std::shared_ptr<tSideBarButton> createSideBarButton(const tButtonDef& definition);
// The icon of that name from our own set under "appicons/", 20 points high, tinted in the
// unpressed colour of the last style used; a name outside the set gets "InfoButtonIcon".
std::shared_ptr<dev::Image> loadButtonIcon(dev::Group* group, const std::optional<std::string>& name);
// The file under the resource folder that a name resolves to.
std::string resolveIconName(const std::optional<std::string>& name);
void ResizeSquareIcon(dev::DisplayObject* object, std::optional<double> width, std::optional<double> height);

// The width of one main-bar slot for n menus on a safe area this wide.
double slotWidth(double safeWidth, std::size_t menus);

} // namespace menubar

// The sidebars, one per menu, index = menu number - 1.
extern std::vector<DisplayRef> g_tToolBars;
