// The tables of one level: a shape per table of the layout, with its number, seat count and
// texts in the classic look, or its state icons and count in the modern look.
#include "floorplan/checklist.h"
#include "floorplan/floorplan.h"
#include "floorplan/planstate.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "core/text/numbertext.h"

#include <cmath>
#include <numbers>

namespace floorplan {

namespace {

constexpr const char* kTag = "FLOORPLAN";
constexpr double kCornerRadius = 5;
constexpr double kOutline = 3;
constexpr double kEllipseStep = 0.02;
constexpr double kSeatOffset = 0.65;
constexpr double kIconOffset = 0.2;
constexpr double kIconSide = 0.2;
constexpr double kCountOffset = 0.18;
// A classic table's texts stay one line each, never narrower than this share of their size
// before they are shortened, and keep this far (points) from the number's digits.
constexpr double kSmallestTextShare = 0.6;
constexpr double kNumberGap = 1;
// Digits stand this share of the font size above the baseline.
constexpr double kDigitHeight = 0.75;
// Below this height a band holds no readable text at all.
constexpr double kLeastBand = 4;

const dev::Color kPresetColour { 0.99, 0.86, 0.31, 1 };
const dev::Color kLiveColour { 0.55, 0.99, 0.31, 1 };

// A count from the till as a whole number to show: none (0) when it is not a positive
// finite number, and never more than a table can seat, so no value overflows.
int wholeCount(double value)
{
    constexpr double kMostSeats = 9999;
    if (!std::isfinite(value) || value < 1)
        return 0;
    return static_cast<int>(std::min(value, kMostSeats));
}

bool isCircle(const std::string& shape)
{
    std::string lower;
    for (unsigned char c : shape)
        lower += static_cast<char>(std::tolower(c));
    return lower == "circle";
}

std::shared_ptr<dev::Shape> makeShape(dev::Group& group, bool circle, dev::Point centre, double width, double height)
{
    std::shared_ptr<dev::Shape> shape;
    if (circle)
        shape = dev::Polygon::create(ellipseVertices(width, height));
    else
        shape = dev::RoundedRect::create(width, height, kCornerRadius);
    shape->setAnchor(0.5, 0.5);
    shape->setPosition(centre.x, centre.y);
    shape->setFill(lib::toColor(Globals.colours.tableZhushEmptyTableColor));
    group.insert(shape);
    return shape;
}

std::shared_ptr<dev::Text> centredText(dev::Group& group, const std::string& text, dev::Font font, dev::Point at,
                                       double wrapWidth = 0)
{
    auto t = dev::Text::create(text, font, wrapWidth, 0, dev::TextAlign::Center);
    t->setAnchor(0.5, 0.5);
    t->setPosition(at.x, at.y);
    group.insert(t);
    return t;
}

// The touch listener of every table: it claims the touches that begin on it, so they do not
// move the plan, and selects the table under the finger where the touch ends.
void attachTableTouch(const TableShapeRef& table)
{
    std::weak_ptr<tTableShape> weak = table;
    table->shape->addTouchListener([weak](const dev::TouchEvent& event) { return onTableTouch(weak.lock(), event); });
}

dev::Font font(double size, bool bold = false)
{
    return dev::Font { .family = "system", .size = size, .bold = bold };
}

// The room for one line of text on a classic table, above or below its number.
struct TextBand {
    double centreY = 0;
    double height = 0;
    double width = 0;
};

// The band between the number's digits and the table's inner edge: below them for the
// preset text, above them for the live text. A round table is narrower away from its
// middle, so its band is as wide as the ellipse where the band is.
TextBand classicBand(const tTableShape& t, bool above)
{
    const double h = t.drawnHeight, w = t.drawnWidth;
    const dev::Text& number = *t.numberText;
    const double top = t.centre.y - number.height() / 2;
    const double baseline = top + number.layout().metrics.ascent;
    const double digitsTop = baseline - kDigitHeight * number.font().size;
    const double innerTop = t.centre.y - h / 2 + kOutline / 2;
    const double innerBottom = t.centre.y + h / 2 - kOutline / 2;
    TextBand band;
    const double from = above ? innerTop : baseline + kNumberGap;
    const double to = above ? digitsTop - kNumberGap : innerBottom;
    band.height = std::max(0.0, to - from);
    band.centreY = (from + to) / 2;
    band.width = 0.8 * w;
    if (isCircle(t.tParams.shape)) {
        const double rx = w / 2, ry = h / 2;
        const double dy = std::min(std::abs(band.centreY - t.centre.y) / ry, 1.0);
        band.width = std::min(band.width, 2 * rx * std::sqrt(1 - dy * dy) * 0.9);
    }
    return band;
}

// One of a classic table's texts on one line in its band: smaller when the band is too
// low or the text too wide, shortened with an ellipsis when it is too wide even then, and
// hidden where the table leaves no band for it.
void fitClassicText(const tTableShape& t, dev::Text& text, const std::string& full, bool above)
{
    const TextBand band = classicBand(t, above);
    dev::Font f = text.font();
    f.size = Globals.floorplanTableNameSize;
    // A text of blanks takes no room and needs no fitting.
    if (full.find_first_not_of(' ') == std::string::npos) {
        text.setFont(f);
        text.setText(full);
        text.setY(band.centreY);
        text.setVisible(true);
        return;
    }
    if (band.height < kLeastBand || band.width <= 0 || f.size <= 0) {
        text.setText(full);
        text.setVisible(false);
        return;
    }
    const double lineHeight = dev::fontMetrics().lineMetrics(f).lineHeight;
    if (lineHeight > band.height)
        f.size *= band.height / lineHeight;
    const lib::FittedLine line = lib::fitOneLine(full, f, band.width, kSmallestTextShare * f.size);
    f.size = line.size;
    text.setFont(f);
    text.setText(line.text);
    text.setY(band.centreY);
    text.setVisible(true);
}

} // namespace

void setClassicLiveText(tTableShape& table, const std::string& text)
{
    table.liveLabel = text;
    if (table.tableText && table.numberText)
        fitClassicText(table, *table.tableText, text, true);
}

std::optional<tFloorTable> drawableTable(const tFloorTable& table)
{
    for (double v : { table.left, table.top, table.width, table.height })
        if (!std::isfinite(v))
            return std::nullopt;
    tFloorTable out = table;
    out.width = std::max(out.width, 1.0);
    out.height = std::max(out.height, 1.0);
    if (out.seats && !std::isfinite(*out.seats))
        out.seats.reset();
    return out;
}

std::vector<dev::Point> ellipseVertices(double width, double height)
{
    // The unit circle's vertices are the same for every table; only their scale differs.
    static const std::vector<dev::Point> unit = [] {
        std::vector<dev::Point> points;
        for (int i = 0; i * kEllipseStep <= 2 * std::numbers::pi; ++i) {
            const double t = i * kEllipseStep;
            points.push_back({ std::cos(t), -std::sin(t) });
        }
        return points;
    }();
    const double rx = width / 2, ry = height / 2;
    std::vector<dev::Point> points;
    points.reserve(unit.size());
    for (const dev::Point& p : unit)
        points.push_back({ rx * p.x, ry * p.y });
    return points;
}

// ---- the modern states ----

int tTableShape::seats() const
{
    return tParams.seats ? wholeCount(*tParams.seats) : 0;
}

std::shared_ptr<dev::Image>& tTableShape::iconSlot(Icon icon)
{
    switch (icon) {
    case Icon::Chair:
        return chairIcon;
    case Icon::Occupied:
        return occupiedIcon;
    case Icon::Bill:
        break;
    }
    return billIcon;
}

dev::Image& tTableShape::showOnly(Icon icon)
{
    static const char* const files[] = { "appicons/chair.png", "appicons/fp-occupied.png", "appicons/fp-bill.png" };
    auto& slot = iconSlot(icon);
    if (!slot) {
        slot = dev::Image::create(files[static_cast<int>(icon)], kIconSide * drawnHeight, kIconSide * drawnHeight);
        slot->setAnchor(0.5, 0.5);
        slot->setPosition(centre.x, centre.y + kIconOffset * drawnHeight);
        slot->setTint(dev::Color { 1, 1, 1, 1 });
        // Behind the count, as the build stacks them.
        if (dev::Group* group = tableSeatCountText->parent())
            group->insert(group->indexOf(*tableSeatCountText).value_or(group->numChildren()), slot);
    }
    for (Icon other : { Icon::Chair, Icon::Occupied, Icon::Bill })
        if (auto& image = iconSlot(other))
            image->setVisible(other == icon);
    return *slot;
}

void tTableShape::setEmpty()
{
    lib::ScopedTrace trace("setEmpty", kTag);
    if (type == "Empty")
        return;
    type = "Empty";
    dev::Image& chair = showOnly(Icon::Chair);
    if (seats() > 0) {
        chair.setX(centre.x - kCountOffset * drawnWidth);
        tableSeatCountText->setText(lib::numberText(seats()));
        tableSeatCountText->setVisible(true);
    } else {
        tableSeatCountText->setVisible(false);
    }
}

void tTableShape::showState(const char* state, Icon icon, const std::optional<std::string>& covers)
{
    int n = 0;
    if (covers)
        if (auto value = readNumber(*covers, false))
            n = wholeCount(*value);
    if (n == 0)
        n = seats();
    if (type == state && n == nCovers)
        return;
    type = state;
    nCovers = n;
    dev::Image& shown = showOnly(icon);
    if (n > 0) {
        shown.setX(centre.x - kCountOffset * drawnWidth);
        tableSeatCountText->setText(lib::numberText(n));
        tableSeatCountText->setVisible(true);
    } else {
        tableSeatCountText->setVisible(false);
    }
}

void tTableShape::setOccupied(const std::optional<std::string>& covers)
{
    lib::ScopedTrace trace("setOccupied", kTag);
    showState("Occupied", Icon::Occupied, covers);
}

void tTableShape::setBillPrinted(const std::optional<std::string>& covers)
{
    lib::ScopedTrace trace("setBillPrinted", kTag);
    showState("BillPrinted", Icon::Bill, covers);
}

// ---- the builders ----

TableShapeRef createTableClassic(dev::Group& group, const tFloorTable& table)
{
    lib::ScopedTrace trace("createTableClassic", kTag);
    auto t = std::make_shared<tTableShape>();
    t->tableNumber = table.tableNumber;
    t->tParams = table;
    t->centre = { table.left + table.width / 2 + 1.5, table.top + table.height / 2 + 1.5 };
    t->drawnWidth = std::max(table.width - 4, 1.0);
    t->drawnHeight = std::max(table.height - 4, 1.0);
    t->shape = makeShape(group, isCircle(table.shape), t->centre, t->drawnWidth, t->drawnHeight);
    t->shape->setStroke(lib::toColor(Globals.colours.tableSelectedFillColor), kOutline);
    attachTableTouch(t);

    const double h = t->drawnHeight;
    const double nameSize = Globals.floorplanTableNameSize;
    t->numberText = centredText(group, table.tableNumber, font(Globals.floorplanTableNumberSize), t->centre);
    if (table.seats) {
        t->seatText = centredText(group, lib::numberText(*table.seats), font(Globals.floorplanSeatNumSize),
                                  { t->centre.x, t->centre.y + kSeatOffset * h });
        t->seatText->setColor({ 0, 0, 0, 1 });
    }
    // The preset text below the number and the live text above it, each on one line that
    // fits the table, so neither covers the number.
    t->presetLabel = table.presetText && !table.presetText->empty() ? *table.presetText : " ";
    t->presetText = centredText(group, t->presetLabel, font(nameSize, true), t->centre);
    t->presetText->setColor(kPresetColour);
    fitClassicText(*t, *t->presetText, t->presetLabel, false);
    t->tableText = centredText(group, " ", font(nameSize), t->centre);
    t->tableText->setColor(kLiveColour);
    setClassicLiveText(*t, " ");
    return t;
}

TableShapeRef createTableZhush(dev::Group& group, const tFloorTable& table)
{
    lib::ScopedTrace trace("createTableZhush", kTag);
    auto t = std::make_shared<tTableShape>();
    t->modern = true;
    t->tableNumber = table.tableNumber;
    t->tParams = table;
    const bool circle = isCircle(table.shape);
    if (circle) {
        t->centre = { table.left + table.width / 2 + 1.5, table.top + table.height / 2 + 1.5 };
        t->drawnWidth = std::max(table.width - 4, 1.0);
        t->drawnHeight = std::max(table.height - 4, 1.0);
    } else {
        t->centre = { table.left + table.width / 2 - 1, table.top + table.height / 2 - 1 };
        t->drawnWidth = std::max(table.width - 1, 1.0);
        t->drawnHeight = std::max(table.height - 1, 1.0);
    }
    t->shape = makeShape(group, circle, t->centre, t->drawnWidth, t->drawnHeight);
    t->shape->setStroke(lib::toColor(Globals.colours.tableZhushEmptyTableColor), kOutline);

    const double w = t->drawnWidth, h = t->drawnHeight;
    t->numberText = centredText(group, table.tableNumber, font(Globals.floorplanTableNumberSize),
                                { t->centre.x, t->centre.y - kIconOffset * h });
    // A number too tall for its table is shrunk to fit; its width follows evenly.
    const double tallest = 0.4 * h;
    if (t->numberText->height() > tallest && t->numberText->height() > 0)
        t->numberText->setScale(tallest / t->numberText->height());

    const int seats = table.seats ? wholeCount(*table.seats) : 0;
    t->tableSeatCountText = centredText(group, lib::numberText(seats), font(Globals.floorplanSeatNumSize),
                                        { t->centre.x + kCountOffset * w, t->centre.y + kIconOffset * h });

    if (const tCheckListEntry* entry = GetOpenTableDetails(table.tableNumber)) {
        if (entry->BILLPRINTED.value_or(false))
            t->setBillPrinted(entry->COVERS);
        else
            t->setOccupied(entry->COVERS);
    } else {
        t->setEmpty();
    }
    attachTableTouch(t);
    return t;
}

tLevelLayout buildTableLayout(std::shared_ptr<dev::Group> levelGroup, int level)
{
    lib::ScopedTrace trace("buildTableLayout", kTag);
    tLevelLayout layout;
    layout.group = std::move(levelGroup);
    if (!g_tTables)
        return layout;
    for (const tFloorTable& table : g_tTables->level(level)) {
        auto drawable = drawableTable(table);
        if (!drawable) {
            lib::print("Floor plan: table", table.tableNumber, "has no usable place or size; it is left out");
            continue;
        }
        layout.tables.push_back(modernStyle() ? createTableZhush(*layout.group, *drawable)
                                              : createTableClassic(*layout.group, *drawable));
    }
    return layout;
}

} // namespace floorplan
