// Draws the terminal's own icons as white glyphs on a transparent ground, so the app can
// tint them in any colour: the menu and toolbar icons under appicons/, the allergen images
// under allergens/, the corner of the classic keys and the stock marks. The floor plan's
// state marks also carry colours of their own.
//
//     makeicons <resources folder>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// The file is a path below the resources folder. Width and height are the nominal size, which
// write doubles for the actual pixels; draw works on the 64 by 64 grid whatever they are.
struct Icon {
    const char* file;
    int width;
    int height;
    Draw draw;
};

// Every glyph is drawn on a 64 by 64 grid and scaled to the image.
constexpr double kGrid = 64;

// The width is in grid units and grows with the painter's scale: 5 becomes 10 pixels in a 64 by 64
// icon, which is drawn at 128 by 128. The round caps also let separate lines that share an end
// point meet without a notch.
QPen pen(double width = 5)
{
    QPen p(Qt::white);
    p.setWidthF(width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Switches the painter to outlines: with no brush, ellipses, rectangles and paths stay hollow. The
// setting lasts until the next helper changes it, so an icon that mixes outlines and solid shapes
// has to switch before each kind.
void stroke(QPainter& p, double width = 5)
{
    p.setPen(pen(width));
    p.setBrush(Qt::NoBrush);
}

// Switches the painter to solid shapes. With no pen they keep exactly the size given, without half
// a line width added around them.
void fill(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
}

// Centres the string in the box. The size is in grid units like the pen widths, with fractions cut
// off. The pen stays white and thin afterwards, so call stroke again before drawing more lines.
void text(QPainter& p, const QRectF& box, const QString& s, double size, bool bold = true)
{
    QFont f("DejaVu Sans");
    f.setPixelSize(static_cast<int>(size));
    f.setBold(bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, s);
}

// Draws the shaft and then two barbs from the tip. It sets the default line width itself, so a
// width chosen by the caller is lost and has to be set again for later lines.
void arrow(QPainter& p, QPointF from, QPointF to, double head = 9)
{
    stroke(p);
    p.drawLine(from, to);
    // The barbs point back from the tip, 0.6 radians, about 34 degrees, to either side of the
    // shaft. For an arrow from (40, 30) to (58, 30) the angle is 0 and, with a head of 9, they end
    // near (50.6, 35.1) and (50.6, 24.9).
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF l = to - QPointF(std::cos(a - 0.6) * head, std::sin(a - 0.6) * head);
    const QPointF r = to - QPointF(std::cos(a + 0.6) * head, std::sin(a + 0.6) * head);
    p.drawLine(to, l);
    p.drawLine(to, r);
}

// Head and shoulders around the given x, reaching 16 units to each side. The sign-on and sign-off
// icons pass 26, so the shoulders span 10 to 42 and the right side is left for the arrow.
void person(QPainter& p, double cx)
{
    stroke(p);
    p.drawEllipse(QPointF(cx, 20), 9, 9);
    QPainterPath body;
    body.moveTo(cx - 16, 54);
    // Both control points lie at y 36, but the curve only rises to 40.5 in the middle, which keeps
    // it clear of the head ending at 29.
    body.cubicTo(cx - 16, 36, cx + 16, 36, cx + 16, 54);
    p.drawPath(body);
}

void gear(QPainter& p, QPointF c, double r)
{
    fill(p);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        // Each tooth is drawn in a coordinate system moved to the centre and turned by another 45
        // degrees. Without save and restore the moves and turns would add up from tooth to tooth.
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        // The tooth straddles the ring. With r at 16 it reaches from 10 to 22 units from the
        // centre, while the ring's line, 6 wide, covers 13 to 19, so 3 units stick out.
        p.drawRoundedRect(QRectF(-4.5, -r - 6, 9, 12), 2, 2);
        p.restore();
    }
    stroke(p, 6);
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r / 3, r / 3);
}

void receipt(QPainter& p)
{
    stroke(p, 4);
    QPainterPath path;
    path.moveTo(16, 8);
    path.lineTo(48, 8);
    path.lineTo(48, 54);
    // The torn lower edge runs from right to left in steps of 8, down to 58 and back up to 54. It
    // starts at (48, 54) and the last step ends at (16, 54), so the line back to the start is the
    // straight left side.
    for (int i = 0; i < 4; ++i) {
        path.lineTo(44 - i * 8, 58);
        path.lineTo(40 - i * 8, 54);
    }
    path.lineTo(16, 8);
    p.drawPath(path);
    for (int y : { 20, 30, 40 })
        p.drawLine(22, y, 42, y);
}

void table(QPainter& p)
{
    stroke(p, 5);
    p.drawLine(8, 24, 56, 24);
    p.drawLine(14, 24, 12, 52);
    p.drawLine(50, 24, 52, 52);
    p.drawLine(20, 36, 44, 36);
}

// A chair seen from the side: back, seat and front leg. It leaves the outline pen set, so the
// current seat icon calls fill before adding its dot.
void chair(QPainter& p)
{
    stroke(p, 5);
    p.drawLine(20, 8, 20, 56);
    p.drawLine(20, 34, 46, 34);
    p.drawLine(46, 34, 46, 56);
}

void syncArrows(QPainter& p)
{
    stroke(p);
    // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. These two
    // cover 30 to 180 degrees over the top and 210 to 360 below, which leaves two gaps of 30
    // degrees.
    p.drawArc(QRectF(10, 10, 44, 44), 30 * 16, 150 * 16);
    p.drawArc(QRectF(10, 10, 44, 44), 210 * 16, 150 * 16);
    // The arrow heads sit near the arcs' ends at (10, 32) and (54, 32), pointing down on the left
    // and up on the right, so both follow the same turning direction.
    arrow(p, { 12, 26 }, { 12, 34 }, 8);
    arrow(p, { 52, 38 }, { 52, 30 }, 8);
}

// A rounded box with a two-line tail at its lower left. The inside stays hollow for the lines or
// letter that the message icons add.
void bubble(QPainter& p)
{
    stroke(p, 4);
    QPainterPath path;
    path.addRoundedRect(QRectF(8, 10, 48, 34), 8, 8);
    p.drawPath(path);
    p.drawLine(QPointF(20, 44), QPointF(16, 56));
    p.drawLine(QPointF(16, 56), QPointF(30, 44));
}

// The circle comes first because text changes the pen. The text box is the whole grid, so its
// centre is the circle's centre at (32, 32).
void circled(QPainter& p, const QString& s, double size = 30)
{
    stroke(p, 4);
    p.drawEllipse(QPointF(32, 32), 26, 26);
    text(p, QRectF(0, 0, 64, 64), s, size);
}

// The two diagonals run between the inset and 64 minus the inset, so the cross is always centred
// on the grid: an inset of 16 gives corners at 16 and 48.
void cross(QPainter& p, double inset, double width)
{
    stroke(p, width);
    p.drawLine(QPointF(inset, inset), QPointF(64 - inset, 64 - inset));
    p.drawLine(QPointF(64 - inset, inset), QPointF(inset, 64 - inset));
}

// A cross over a whole key, white with a dark edge so it reads on light keys too.
void stockCross(QPainter& p, double width)
{
    // The edge pen is 3 units wider than the white one, so 1.5 units of half-transparent black
    // show on each side. Both dark lines are drawn before the white cross; otherwise the second
    // dark line would cut through the first white one where they meet.
    QPen edge(QColor(0, 0, 0, 140));
    edge.setWidthF(width + 3);
    edge.setCapStyle(Qt::RoundCap);
    p.setPen(edge);
    p.drawLine(QPointF(6, 6), QPointF(58, 58));
    p.drawLine(QPointF(58, 6), QPointF(6, 58));
    cross(p, 6, width);
}

// The floor plan's table states. They stand a fifth of a table high, so a few pixels at
// the plan's usual scale: solid shapes without fine strokes, each its own silhouette. The
// occupied and bill-printed marks sit on a disc in the plan palette's colour for that state
// (the classic occupied red, the bill-printed blue) inside a white ring, so a waiter tells
// them apart by colour at a glance on any table fill. The app tints them white, which
// leaves these colours as they are.
const QColor kOccupiedMark(112, 15, 0);
const QColor kBillMark(1, 51, 117);

// The three bars overlap and are all solid white, so they merge into a single shape with no seams.
void stateChair(QPainter& p)
{
    fill(p);
    p.drawRoundedRect(QRectF(12, 4, 12, 56), 4, 4);   // back and back leg
    p.drawRoundedRect(QRectF(12, 30, 40, 12), 4, 4);  // seat
    p.drawRoundedRect(QRectF(40, 30, 12, 30), 4, 4);  // front leg
}

// The white disc fills the grid from edge to edge and the coloured one covers all but its outer
// 3.5 units, which remain as the ring. The brush is left in the state's colour, so callers must
// set white again before drawing their figure.
void stateDisc(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 32, 32);
    p.setBrush(colour);
    p.drawEllipse(QPointF(32, 32), 28.5, 28.5);
}

void stateOccupied(QPainter& p)
{
    stateDisc(p, kOccupiedMark);
    fill(p);
    p.drawEllipse(QPointF(32, 22), 9, 9);
    QPainterPath body;
    body.moveTo(14, 50);
    // The shoulders start and end at y 50, and closing the path gives them a flat base. Their
    // curve rises to y 35 in the middle, below the head, which ends at 31.
    body.cubicTo(14, 30, 50, 30, 50, 50);
    body.closeSubpath();
    p.drawPath(body);
}

void stateBill(QPainter& p)
{
    stateDisc(p, kBillMark);
    QPainterPath slip;
    slip.moveTo(22, 13);
    slip.lineTo(42, 13);
    slip.lineTo(42, 51);
    // The torn edge goes left in three teeth, each 6.67 wide, a third of the slip's 20 units. From
    // (42, 51) the last tooth ends at about (22, 51), on the slip's left side.
    for (int i = 0; i < 3; ++i) {
        slip.lineTo(38.67 - i * 6.67, 47);
        slip.lineTo(35.33 - i * 6.67, 51);
    }
    slip.lineTo(22, 47);
    slip.closeSubpath();
    fill(p);
    p.drawPath(slip);
    // The lines on the slip use the disc's own colour, so they look cut out of the white paper.
    // Only the brush changes; fill has already switched the pen off.
    p.setBrush(kBillMark);
    for (int y : { 20, 28, 36 })
        p.drawRect(QRectF(26, y, 12, 4));
}

// A new icon only needs a row here, as write makes its folder and main goes through the whole
// list. Each function is given a fresh painter, so it has to call stroke, fill or a helper that
// does so before its first shape.
std::vector<Icon> icons()
{
    return {
        { "appicons/SignOnButtonIcon.png", 64, 64, [](QPainter& p) { person(p, 26); arrow(p, { 40, 30 }, { 58, 30 }); } },
        { "appicons/SignOffButtonIcon.png", 64, 64, [](QPainter& p) { person(p, 26); arrow(p, { 58, 30 }, { 40, 30 }); } },
        { "appicons/ConfigButtonIcon.png", 64, 64, [](QPainter& p) { gear(p, { 32, 32 }, 16); } },
        { "appicons/SyncButtonIcon.png", 64, 64, syncArrows },
        { "appicons/ReceiptButtonIconOn.png", 64, 64, receipt },
        { "appicons/ReceiptButtonIconOff.png", 64, 64, [](QPainter& p) { receipt(p); stroke(p, 5); p.drawLine(8, 56, 56, 8); } },
        { "appicons/InfoButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QPointF(32, 32), 26, 26);
              fill(p);
              p.drawEllipse(QPointF(32, 18), 4, 4);
              p.drawRoundedRect(QRectF(28.5, 26, 7, 24), 2, 2);
          } },
        { "appicons/CashButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawRoundedRect(QRectF(6, 16, 52, 32), 4, 4);
              p.drawEllipse(QPointF(32, 32), 8, 8);
              p.drawLine(12, 24, 12, 40);
              p.drawLine(52, 24, 52, 40);
          } },
        { "appicons/SendToTableButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              p.drawLine(16, 44, 56, 44);
              p.drawLine(22, 44, 20, 58);
              p.drawLine(50, 44, 52, 58);
              arrow(p, { 36, 6 }, { 36, 34 });
          } },
        { "appicons/CancelButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QPointF(32, 32), 26, 26);
              cross(p, 22, 5);
          } },
        { "appicons/OpenTableButtonIcon.png", 64, 64, table },
        { "appicons/PrintBillButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawRect(QRectF(18, 8, 28, 14));
              p.drawRoundedRect(QRectF(8, 22, 48, 22), 4, 4);
              p.drawRect(QRectF(18, 36, 28, 20));
              p.drawLine(24, 44, 40, 44);
              p.drawLine(24, 50, 40, 50);
          } },
        { "appicons/MultiplyButtonIcon.png", 64, 64, [](QPainter& p) { cross(p, 16, 7); } },
        { "appicons/ToggleButtonIcon.png", 64, 64, [](QPainter& p) {
              arrow(p, { 10, 22 }, { 54, 22 });
              arrow(p, { 54, 42 }, { 10, 42 });
          } },
        { "appicons/LineCorrectButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              // The rows lie 12 units apart at 14, 26, 38 and 50. Row 38 is left out of the loop
              // so that it can be drawn thicker as the line being corrected.
              for (int y : { 14, 26, 50 })
                  p.drawLine(8, y, 56, y);
              stroke(p, 6);
              p.drawLine(8, 38, 56, 38);
              // An inset above 32 merely swaps the ends of each diagonal: 40 draws the same small
              // cross as 24, from 24 to 40.
              cross(p, 40, 4);
          } },
        { "appicons/SubItemButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QPointF(32, 32), 26, 26);
              stroke(p, 6);
              p.drawLine(18, 32, 46, 32);
          } },
        { "appicons/AddItemButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QPointF(32, 32), 26, 26);
              stroke(p, 6);
              p.drawLine(18, 32, 46, 32);
              p.drawLine(32, 18, 32, 46);
          } },
        { "appicons/SetSeatButtonIcon.png", 64, 64, chair },
        { "appicons/DiscountAmountButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              QPainterPath tag;
              tag.moveTo(8, 32);
              tag.lineTo(24, 14);
              tag.lineTo(56, 14);
              tag.lineTo(56, 50);
              tag.lineTo(24, 50);
              tag.closeSubpath();
              p.drawPath(tag);
              p.drawEllipse(QPointF(22, 32), 3, 3);
              stroke(p, 5);
              p.drawLine(32, 32, 48, 32);
          } },
        { "appicons/DiscountPercentButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              p.drawEllipse(QPointF(20, 20), 7, 7);
              p.drawEllipse(QPointF(44, 44), 7, 7);
              p.drawLine(48, 12, 16, 52);
          } },
        { "appicons/CategoryShiftButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              // Each layer is a flat diamond from y - 4 to y + 12. At a spacing of 16 the lowest
              // point of one is the highest of the next, at 26 and 42, so the outlines touch
              // without crossing.
              for (int y : { 14, 30, 46 }) {
                  QPainterPath layer;
                  layer.moveTo(8, y + 4);
                  layer.lineTo(32, y - 4);
                  layer.lineTo(56, y + 4);
                  layer.lineTo(32, y + 12);
                  layer.closeSubpath();
                  p.drawPath(layer);
              }
          } },
        { "appicons/PresetMessageButtonIcon.png", 64, 64, [](QPainter& p) {
              bubble(p);
              // These lines use the pen that bubble left set, 4 units wide.
              for (int y : { 20, 28, 36 })
                  p.drawLine(16, y, 48, y);
          } },
        { "appicons/TextMessageButtonIcon.png", 64, 64, [](QPainter& p) {
              bubble(p);
              text(p, QRectF(8, 10, 48, 34), "T", 26);
          } },
        { "appicons/CurrentSeatButtonIcon.png", 64, 64, [](QPainter& p) {
              chair(p);
              fill(p);
              p.drawEllipse(QPointF(40, 16), 7, 7);
          } },
        { "appicons/PLUNumberButtonIcon.png", 64, 64, [](QPainter& p) { text(p, QRectF(0, 0, 64, 64), "#", 48); } },
        { "appicons/2ndPriceShiftButtonIcon.png", 64, 64, [](QPainter& p) { circled(p, "2"); } },
        { "appicons/3rdPriceShiftButtonIcon.png", 64, 64, [](QPainter& p) { circled(p, "3"); } },
        { "appicons/4thPriceShiftButtonIcon.png", 64, 64, [](QPainter& p) { circled(p, "4"); } },
        { "appicons/ToolBarIcon1.png", 64, 64, [](QPainter& p) { gear(p, { 32, 32 }, 16); } },
        { "appicons/ToolBarIcon2.png", 64, 64, [](QPainter& p) { circled(p, "2"); } },
        { "appicons/ToolBarIcon3.png", 64, 64, table },
        { "appicons/ToolBarIcon4.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              for (int y : { 16, 32, 48 }) {
                  // A point drawn with a round-capped pen is a dot as wide as the pen, here 5
                  // units, so the list's bullets need no ellipse.
                  p.drawPoint(QPointF(12, y));
                  p.drawLine(22, y, 54, y);
              }
          } },
        { "appicons/ToolBarIcon5.png", 64, 64, [](QPainter& p) {
              fill(p);
              for (int x : { 14, 32, 50 })
                  p.drawEllipse(QPointF(x, 32), 6, 6);
          } },
        { "appicons/tick.png", 64, 64, [](QPainter& p) {
              stroke(p, 7);
              p.drawLine(12, 34, 26, 48);
              p.drawLine(26, 48, 52, 16);
          } },
        { "appicons/BackButtonIcon.png", 64, 64, [](QPainter& p) {
              stroke(p, 7);
              p.drawLine(40, 10, 18, 32);
              p.drawLine(18, 32, 40, 54);
          } },
        { "appicons/commsStatus.png", 30, 26, [](QPainter& p) {
              // The image is not square: at 60 by 52 pixels the grid is scaled by about 0.94
              // across and 0.81 down, so shapes come out slightly flattened.
              arrow(p, { 20, 56 }, { 20, 10 }, 12);
              arrow(p, { 44, 8 }, { 44, 54 }, 12);
          } },
        { "appicons/StockInhibit.png", 64, 64, [](QPainter& p) { stockCross(p, 5); } },
        { "appicons/newStockInhibit.png", 64, 64, [](QPainter& p) { stockCross(p, 3); } },
        // The floor plan's table states and navigation buttons.
        { "appicons/chair.png", 64, 64, stateChair },
        { "appicons/fp-occupied.png", 64, 64, stateOccupied },
        { "appicons/fp-bill.png", 64, 64, stateBill },
        { "appicons/fp-cancel.png", 64, 64, [](QPainter& p) { cross(p, 18, 6); } },
        { "appicons/fp-sync.png", 64, 64, syncArrows },
        { "appicons/fp-reset.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawRect(QRectF(14, 14, 36, 36));
              // Each arrow starts inside the frame, which spans 14 to 50, and ends outside it at 8
              // or 56. It is drawn after the frame because arrow changes the pen's width.
              arrow(p, { 26, 26 }, { 8, 8 }, 8);
              arrow(p, { 38, 38 }, { 56, 56 }, 8);
          } },
        { "appicons/chevrondown.png", 64, 64, [](QPainter& p) {
              stroke(p, 7);
              p.drawLine(12, 22, 32, 42);
              p.drawLine(32, 42, 52, 22);
          } },
        { "appicons/chevronup.png", 64, 64, [](QPainter& p) {
              stroke(p, 7);
              p.drawLine(12, 42, 32, 22);
              p.drawLine(32, 22, 52, 42);
          } },
        { "appicons/fp-numbers.png", 64, 64, [](QPainter& p) { text(p, QRectF(0, 0, 64, 64), "123", 24); } },
        { "appicons/fp-open.png", 64, 64, [](QPainter& p) {
              table(p);
              // The arrow points up from the bottom edge and stops at 42, short of the table's
              // crossbar at 36.
              arrow(p, { 32, 62 }, { 32, 42 }, 8);
          } },
        // Tinted with the key's colour, the darker grey reads as the shade of a turned-up
        // corner and the white edge as its highlight.
        { "corner.png", 32, 32, [](QPainter& p) {
              // The triangle fills the lower right corner up to the image's edge. At this size one
              // grid unit is exactly one pixel of the 64 by 64 image.
              QPainterPath corner;
              corner.moveTo(64, 24);
              corner.lineTo(64, 64);
              corner.lineTo(24, 64);
              corner.closeSubpath();
              p.setPen(Qt::NoPen);
              p.setBrush(QColor(90, 90, 90));
              p.drawPath(corner);
              p.setPen(pen(3));
              p.drawLine(QPointF(64, 24), QPointF(24, 64));
          } },
        { "allergens/exclamation-circle.png", 64, 64, [](QPainter& p) {
              fill(p);
              p.drawEllipse(QPointF(32, 32), 30, 30);
              // From here on, shapes erase instead of paint: the exclamation mark becomes a
              // transparent hole in the disc, which stays visible whatever the tint. The brush's
              // colour no longer matters, and anything added after this would erase as well.
              p.setCompositionMode(QPainter::CompositionMode_Clear);
              p.drawRoundedRect(QRectF(28, 12, 8, 28), 3, 3);
              p.drawEllipse(QPointF(32, 49), 5, 5);
          } },
        { "allergens/celery.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              // The stalks fan out from one foot at (32, 58), and the leaves above are set
              // slightly further apart than their tips.
              for (int x : { 24, 32, 40 })
                  p.drawLine(32, 58, x, 22);
              fill(p);
              for (int x : { 22, 32, 42 })
                  p.drawEllipse(QPointF(x, 14), 7, 9);
          } },
        { "allergens/cereals_containing_gluten.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawLine(32, 60, 32, 8);
              fill(p);
              // Four pairs of grains, 8 units to either side of the stem, at heights 16, 26, 36
              // and 46.
              for (int i = 0; i < 4; ++i) {
                  p.drawEllipse(QPointF(24, 16 + i * 10), 6, 4);
                  p.drawEllipse(QPointF(40, 16 + i * 10), 6, 4);
              }
          } },
        { "allergens/crustaceans.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              // The arc runs counterclockwise from 200 degrees through 220 degrees and ends at 60,
              // which leaves the body open at the upper left.
              p.drawArc(QRectF(10, 10, 44, 44), 200 * 16, 220 * 16);
              p.drawLine(32, 32, 52, 12);
              p.drawLine(52, 12, 56, 24);
              p.drawLine(52, 12, 40, 8);
          } },
        { "allergens/eggs.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              // With a rectangle, drawEllipse fits the shape into that box, here 16 to 48 across
              // and 6 to 58 down. The form with a point takes the centre and two radii instead.
              p.drawEllipse(QRectF(16, 6, 32, 52));
          } },
        { "allergens/fish.png", 64, 64, [](QPainter& p) {
              stroke(p, 5);
              p.drawEllipse(QRectF(8, 20, 38, 24));
              p.drawLine(46, 32, 58, 20);
              p.drawLine(46, 32, 58, 44);
              p.drawLine(58, 20, 58, 44);
              fill(p);
              p.drawEllipse(QPointF(18, 30), 3, 3);
          } },
        { "allergens/lupin.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawLine(32, 60, 32, 30);
              fill(p);
              // Five overlapping blossoms go down the stem from y 8 to 32, while their half width
              // shrinks from 9 to 5.
              for (int i = 0; i < 5; ++i)
                  p.drawEllipse(QPointF(32, 8 + i * 6), 9 - i, 4);
          } },
        { "allergens/milk.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              QPainterPath bottle;
              bottle.moveTo(26, 6);
              bottle.lineTo(38, 6);
              bottle.lineTo(38, 18);
              bottle.lineTo(46, 28);
              bottle.lineTo(46, 58);
              bottle.lineTo(18, 58);
              bottle.lineTo(18, 28);
              bottle.lineTo(26, 18);
              bottle.closeSubpath();
              p.drawPath(bottle);
              p.drawLine(18, 38, 46, 38);
          } },
        { "allergens/molluscs.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              QPainterPath spiral;
              spiral.moveTo(32, 32);
              // The spiral is made of 60 short straight steps of 0.3 radians, almost three turns
              // in all. The radius grows from 1.45 to 28, so the outermost points stay within 4
              // and 60 on the grid.
              for (int i = 1; i <= 60; ++i) {
                  const double a = i * 0.3;
                  const double r = 1 + i * 0.45;
                  spiral.lineTo(32 + std::cos(a) * r, 32 + std::sin(a) * r);
              }
              p.drawPath(spiral);
          } },
        { "allergens/mustard.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawRect(QRectF(20, 8, 24, 10));
              p.drawRoundedRect(QRectF(14, 18, 36, 40), 6, 6);
              text(p, QRectF(14, 22, 36, 32), "M", 22);
          } },
        { "allergens/tree_nuts.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QRectF(14, 22, 36, 36));
              // Only the upper half of this ellipse is drawn, closed by a straight line at y 24.
              // It forms the cap over the nut, whose outline begins at 22.
              p.drawChord(QRectF(10, 10, 44, 28), 0, 180 * 16);
              p.drawLine(32, 10, 32, 4);
          } },
        { "allergens/peanuts.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              p.drawEllipse(QRectF(18, 6, 28, 26));
              p.drawEllipse(QRectF(18, 32, 28, 26));
          } },
        { "allergens/sesame_seeds.png", 64, 64, [](QPainter& p) {
              fill(p);
              const QPointF seeds[] = { { 20, 18 }, { 40, 14 }, { 30, 32 }, { 46, 38 }, { 18, 44 }, { 34, 52 } };
              for (const QPointF& s : seeds)
                  p.drawEllipse(s, 5, 8);
          } },
        { "allergens/soybeans.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              // The corner radius of 12 is half the height, so the pod's ends are half circles.
              p.drawRoundedRect(QRectF(6, 20, 52, 24), 12, 12);
              fill(p);
              for (int x : { 18, 32, 46 })
                  p.drawEllipse(QPointF(x, 32), 6, 6);
          } },
        { "allergens/sulphur_dioxide_and_sulphites.png", 64, 64, [](QPainter& p) {
              stroke(p, 4);
              // The links are drawn first, so that the solid discs cover their ends.
              p.drawLine(20, 40, 32, 24);
              p.drawLine(32, 24, 44, 40);
              fill(p);
              p.drawEllipse(QPointF(32, 22), 10, 10);
              p.drawEllipse(QPointF(16, 44), 8, 8);
              p.drawEllipse(QPointF(48, 44), 8, 8);
          } },
    };
}

// Draws one icon and saves it as a PNG, replacing a file already there. Returns whether saving
// worked; a folder that could not be made shows up here too, as the save then fails.
bool write(const QString& root, const Icon& icon)
{
    // Drawn at twice the size, so the window's 2x rendering stays sharp.
    const int w = icon.width * 2, h = icon.height * 2;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this the ground would show leftovers instead
    // of being transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Maps the grid to the whole image, across and down separately. For a 64 by 64 icon that is
    // 128 / 64, so one unit becomes two pixels.
    p.scale(w / kGrid, h / kGrid);
    icon.draw(p);
    // Painting has to be finished before the image is saved below.
    p.end();
    const QString path = root + "/" + icon.file;
    // Makes the subfolder, such as appicons, together with missing parents; one that already
    // exists is no error.
    QDir().mkpath(QFileInfo(path).path());
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when it is constructed.
    // With offscreen the tool also runs where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object exists, because Qt takes the options it knows out of
    // argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicons <resources folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    int failed = 0;
    // A failure does not stop the run: the remaining icons are still written, and the exit code
    // tells at the end whether any was missed.
    for (const Icon& icon : icons()) {
        if (!write(root, icon)) {
            std::fprintf(stderr, "could not write %s\n", icon.file);
            ++failed;
        }
    }
    std::printf("%zu images written to %s\n", icons().size() - static_cast<std::size_t>(failed), argv[1]);
    return failed == 0 ? 0 : 1;
}
