#pragma once
// `lib`'s display helpers: taking a display object down, the app's colours as the
// display's, and the screen's areas for the current orientation.
#include "core/settings/globaldata.h"
#include "device/color.h"
#include "device/displayobject.h"
#include "device/fontmetrics.h"
#include "device/geometry.h"

#include <memory>
#include <string>

namespace lib {

// Removes the object's listeners and its children, last first and recursively, then the
// object itself. None does nothing.
void destroyDisplayObject(const DisplayRef& object);

// The same with the pointer cleared, so the global that held it reads as none.
template <typename T>
void destroyAndClear(std::shared_ptr<T>& object)
{
    destroyDisplayObject(object);
    object.reset();
}

dev::Color toColor(const tColour& colour);
// A colour with every component multiplied, opacity kept.
dev::Color scaled(const tColour& colour, double factor);

// The whole window in content points (the virtual screen and its letter-box margins), and
// the part of it that bars and cut-outs leave free. Without a platform, the bare 320 by 480.
dev::Rect visibleArea();
dev::Rect safeArea();
// The virtual screen in the current orientation: 320 by 480 or 480 by 320.
dev::Rect contentArea();

// The group that the order screen's windows hang from: the screen's stage.
dev::Group* stage();

// A text set on one line no wider than a width: at the font's size when it fits there, else
// at the size that fits but never below minSize, and at minSize shortened with an ellipsis
// when even that is too wide. A width of 0 or less leaves the text as it is.
struct FittedLine {
    std::string text;
    double size = 0;
    bool shortened = false;
};
FittedLine fitOneLine(const std::string& text, const dev::Font& font, double width, double minSize);

// Moves an object so that the centre of what it covers on screen lies on the point.
void centreOn(dev::DisplayObject& object, dev::Point centre);

} // namespace lib
