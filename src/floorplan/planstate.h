#pragma once
// What the floor plan keeps between calls while it is built: the screen and its parts, the
// table shapes of each level, the info box, the style and the state colours. Shared by the
// plan's own files only.
#include "core/lib/libvalue.h"
#include "core/programming/programming.h"
#include "core/settings/globaldata.h"
#include "device/display.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace floorplan {

// One table of the plan: its shape with the texts and icons that stand on it.
class tTableShape {
public:
    std::string tableNumber;
    // The layout entry the shape was built from, its geometry checked.
    tFloorTable tParams;
    bool modern = false;

    std::shared_ptr<dev::Shape> shape;
    std::shared_ptr<dev::Text> numberText;
    // Classic: the seat count (only with seats), the preset text and the live text.
    std::shared_ptr<dev::Text> seatText;
    std::shared_ptr<dev::Text> presetText;
    std::shared_ptr<dev::Text> tableText;
    // The preset text as shown: the layout's, or a blank when it has none.
    std::string presetLabel;
    // The live text in full, before it was fitted onto the table.
    std::string liveLabel = " ";
    // Modern: the state shown, its count and the three state icons. An icon is made when its
    // state is first shown, so a plan of many tables reads few images; until then it is null.
    std::optional<std::string> type;
    int nCovers = 0;
    std::shared_ptr<dev::Text> tableSeatCountText;
    std::shared_ptr<dev::Image> chairIcon;
    std::shared_ptr<dev::Image> occupiedIcon;
    std::shared_ptr<dev::Image> billIcon;

    // The shape's centre and drawn size in the level group.
    dev::Point centre;
    double drawnWidth = 0;
    double drawnHeight = 0;

    void setEmpty();
    void setOccupied(const std::optional<std::string>& covers);
    void setBillPrinted(const std::optional<std::string>& covers);

private:
    enum class Icon { Chair, Occupied, Bill };
    std::shared_ptr<dev::Image>& iconSlot(Icon icon);
    // The icon, made where the build placed every icon when it does not exist yet; the
    // others are hidden.
    dev::Image& showOnly(Icon icon);
    void showState(const char* state, Icon icon, const std::optional<std::string>& covers);
    int seats() const;
};

using TableShapeRef = std::shared_ptr<tTableShape>;

struct tLevelLayout {
    std::shared_ptr<dev::Group> group;
    std::vector<TableShapeRef> tables;
};

enum class PlanStyle { Classic, Modern };

struct tPlanState {
    std::shared_ptr<dev::Group> floorPlanScene;
    std::shared_ptr<dev::Rectangle> sceneBackground;
    std::shared_ptr<dev::Group> floorPlanNavBar;
    std::map<int, tLevelLayout> layoutGroups;
    std::shared_ptr<dev::Text> levelText;
    std::shared_ptr<dev::Text> lastUpdateText;
    std::shared_ptr<dev::Group> tableInfoBox;
    std::weak_ptr<tTableShape> prevSelectedTable;
    PlanStyle style = PlanStyle::Classic;
    // The state colours in use.
    tColour emptyColour = Globals.colours.tableZhushEmptyTableColor;
    tColour selectedColour = Globals.colours.tableSelectedFillColor;
    tColour occupiedColour = Globals.colours.tableOpenFillColor;
    tColour billPrintedColour = Globals.colours.tableBillPrintedColor;
    // The plan's share of Globals.nDialogsOnScreen is held while this is true.
    bool counted = false;
};

tPlanState& plan();
bool modernStyle();
// The plan is held to the fixed level: the setting is on and the level is in the layout.
bool levelFixed();

// ---- the tables (tableshapes.cpp) ----

// The layout entry with its geometry fit to draw: nothing when a coordinate or size is not
// a finite number, sizes at least 1.
std::optional<tFloorTable> drawableTable(const tFloorTable& table);
// The vertices of the ellipse that stands for a round table of that drawn size.
std::vector<dev::Point> ellipseVertices(double width, double height);
TableShapeRef createTableClassic(dev::Group& levelGroup, const tFloorTable& table);
// Sets a classic table's live text (the till's text of the open table) and fits it above
// the number.
void setClassicLiveText(tTableShape& table, const std::string& text);
TableShapeRef createTableZhush(dev::Group& levelGroup, const tFloorTable& table);
// Every table of that level of g_tTables, built into the group in the style of the plan.
tLevelLayout buildTableLayout(std::shared_ptr<dev::Group> levelGroup, int level);

// ---- colouring and selection (selection.cpp) ----

void colorAllTablesClassic(bool bCalledFromTableSelection);
void colorAllTablesZhush(bool bCalledFromTableSelection, int nLevel = 0);
// The pass of the plan's style.
void colorAllTables(bool bCalledFromTableSelection);
void removeInfoBox();
// The last-update line's text.
std::string lastUpdateLabel();

// ---- the navigation bar (navbar.cpp) ----

// The height of each navigation button on the current screen.
double navButtonHeight();
std::shared_ptr<dev::Group> createFloorPlanNavFunctionButtons();
std::shared_ptr<dev::Group> createFloorPlanNavFunctionButtonsZhush();
// The level label's text.
std::string levelLabel();

// ---- the lifecycle (floorplan.cpp) ----

// Shows only the level group of Globals.floorPlanLevel and names the level on its label.
void showCurrentLevel();

} // namespace floorplan
