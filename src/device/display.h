#pragma once
// The display tree in one include, and the short ways to make objects: each makes the
// object, places it and, when a parent is given, inserts it at the parent's front.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/fontmetrics.h"
#include "device/shapes.h"

#include <optional>
#include <string>
#include <vector>

namespace dev {

std::shared_ptr<Group> newGroup(Group* parent = nullptr);
std::shared_ptr<Container> newContainer(Group* parent, double x, double y, double width, double height);
std::shared_ptr<Rectangle> newRect(Group* parent, double x, double y, double width, double height);
std::shared_ptr<RoundedRect> newRoundedRect(Group* parent, double x, double y, double width, double height,
                                            double radius);
std::shared_ptr<Circle> newCircle(Group* parent, double x, double y, double radius);
std::shared_ptr<Polygon> newPolygon(Group* parent, double x, double y, std::vector<Point> vertices);
std::shared_ptr<Line> newLine(Group* parent, std::vector<Point> points, const Color& color = {}, double width = 1);

struct TextOptions {
    std::string text {};
    double x = 0;
    double y = 0;
    double width = 0;   // box width; 0: no wrapping
    double height = 0;  // box height; 0: as high as the text
    Font font {};
    TextAlign align = TextAlign::Left;
    std::optional<Color> color {};
};
std::shared_ptr<Text> newText(Group* parent, TextOptions options);

// At the file's natural size, or at the size given.
std::shared_ptr<Image> newImage(Group* parent, std::string resourceName, double x, double y);
std::shared_ptr<Image> newImage(Group* parent, std::string resourceName, double x, double y, double width,
                                double height);

} // namespace dev
