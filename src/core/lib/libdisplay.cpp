/*
 * Takes display objects down, fits a text to a width, centres objects, and turns the app's colours
 * into the display's. The area and stage functions ask the platform's screen on each call; without
 * a platform the areas are a fixed 320 by 480 and stage() gives null, so its callers must test for
 * that.
 */
#include "core/lib/libdisplay.h"

#include "device/platform.h"
#include "device/utf8.h"

#include <algorithm>

namespace lib {

void destroyDisplayObject(const DisplayRef& object)
{
    if (!object)
        return;
    object->removeAllListeners();
    if (auto* group = dynamic_cast<dev::Group*>(object.get())) {
        // The loop ends only because each call takes its child out of the group through
        // removeSelf.
        while (group->numChildren() > 0)
            destroyDisplayObject(group->childPtr(group->numChildren() - 1));
    }
    object->removeSelf();
}

FittedLine fitOneLine(const std::string& text, const dev::Font& font, double width, double minSize)
{
    FittedLine out { text, font.size, false };
    if (width <= 0 || font.size <= 0)
        return out;
    auto& metrics = dev::fontMetrics();
    dev::Font f = font;
    const double natural = metrics.advance(f, text);
    if (natural <= width)
        return out;
    // Advances grow in proportion to the size, closely enough to pick the size at once.
    const double floor = std::min(font.size, std::max(minSize, 0.0));
    // 200 wide at size 20 for a width of 150 gives 20 * 150 / 200 = 15; the loop then takes off 3%
    // at a time while the measured text is still too wide, stopping at floor.
    f.size = std::max(floor, font.size * width / natural);
    while (f.size > floor && metrics.advance(f, text) > width)
        f.size = std::max(floor, f.size * 0.97);
    out.size = f.size;
    if (metrics.advance(f, text) <= width)
        return out;
    // Even the smallest size is too wide: as many whole characters as fit, then the ellipsis.
    static const std::string kEllipsis = "\xE2\x80\xA6";
    const std::size_t n = dev::utf8::length(text);
    // Searches for the largest character count that fits with the ellipsis. mid rounds up so that
    // lo = mid makes progress when hi is lo + 1. If no count fits, lo stays 0 and the ellipsis
    // stands alone, unmeasured.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        const std::string candidate = text.substr(0, dev::utf8::byteOffset(text, mid)) + kEllipsis;
        if (metrics.advance(f, candidate) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string kept = text.substr(0, dev::utf8::byteOffset(text, lo));
    while (!kept.empty() && kept.back() == ' ')
        kept.pop_back();
    out.text = kept + kEllipsis;
    out.shortened = true;
    return out;
}

dev::Color toColor(const tColour& colour)
{
    return { colour.r, colour.g, colour.b, colour.a };
}

dev::Color scaled(const tColour& colour, double factor)
{
    return { colour.r * factor, colour.g * factor, colour.b * factor, colour.a };
}

dev::Rect visibleArea()
{
    if (!dev::hasPlatform())
        return { 0, 0, 320, 480 };
    return dev::platform().screen().visibleArea();
}

dev::Rect safeArea()
{
    if (!dev::hasPlatform())
        return { 0, 0, 320, 480 };
    return dev::platform().screen().safeArea();
}

dev::Rect contentArea()
{
    if (!dev::hasPlatform())
        return { 0, 0, 320, 480 };
    return dev::platform().screen().contentArea();
}

dev::Group* stage()
{
    if (!dev::hasPlatform())
        return nullptr;
    return &dev::platform().screen().stage();
}

void centreOn(dev::DisplayObject& object, dev::Point centre)
{
    // Under a parent that is off the stage, the point is taken as already being in the parent's
    // coordinates.
    dev::Point target = centre;
    if (object.parent() && object.parent()->isOnStage())
        target = object.parent()->contentToLocal(centre);
    // The object's position need not be its centre, so it is shifted by the difference: x 30 with
    // its centre at 40 and a target of 100 becomes 90.
    const dev::Point at = object.localTransform().mapRect(object.localBounds()).centre();
    object.setPosition(object.x() + target.x - at.x, object.y() + target.y - at.y);
}

} // namespace lib
