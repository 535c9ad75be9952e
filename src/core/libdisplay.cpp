/*
 * Takes display objects down with their children, converts colours, reports screen areas and
 * centres objects. Without a platform the areas are a fixed 320 by 480 at the origin and the stage
 * is null, so callers must test the stage.
 */
#include "core/libdisplay.h"

#include "device/platform.h"

#include <algorithm>

namespace lib {

void destroyDisplayObject(const DisplayRef& object)
{
    if (!object)
        return;
    object->removeAllListeners();
    if (auto* group = dynamic_cast<dev::Group*>(object.get())) {
        // The loop ends because each nested call finishes with removeSelf, which takes the last
        // child out of the group.
        while (group->numChildren() > 0)
            destroyDisplayObject(group->childPtr(group->numChildren() - 1));
    }
    object->removeSelf();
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
    dev::Point target = centre;
    if (object.parent() && object.parent()->isOnStage())
        target = object.parent()->contentToLocal(centre);
    // Measures the drawn box, so the anchor does not matter: a box centred at 30 with target 100
    // moves x by 70.
    const dev::Point at = object.localTransform().mapRect(object.localBounds()).centre();
    object.setPosition(object.x() + target.x - at.x, object.y() + target.y - at.y);
}

} // namespace lib
