#pragma once
// The drawn kinds of display object: shapes, lines, text and images.
#include "device/color.h"
#include "device/displayobject.h"
#include "device/fontmetrics.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dev {

struct Stroke {
    Color color { 0, 0, 0, 1 };
    double width = 0;  // 0: no outline; drawn centred on the outline
    bool operator==(const Stroke&) const = default;
};

// A filled area with an optional outline. New shapes are filled white.
class Shape : public DisplayObject {
public:
    const Paint& fill() const { return m_fill; }
    void setFill(const Paint& fill);
    const Stroke& stroke() const { return m_stroke; }
    void setStroke(const Color& color, double width);
    void setStroke(const Stroke& stroke);

protected:
    using DisplayObject::DisplayObject;

private:
    Paint m_fill = Color {};
    Stroke m_stroke;
};

// A rectangle; also the base of the rounded one.
class Rectangle : public Shape {
public:
    static std::shared_ptr<Rectangle> create(double width, double height);
    Rectangle(double width, double height) : Rectangle(DisplayKind::Rect, width, height) {}
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void setSize(double width, double height);

protected:
    Rectangle(DisplayKind kind, double width, double height);

private:
    double m_width, m_height;
};

class RoundedRect final : public Rectangle {
public:
    static std::shared_ptr<RoundedRect> create(double width, double height, double radius);
    RoundedRect(double width, double height, double radius);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool containsLocal(Point p) const override;

private:
    double m_radius;
};

class Circle final : public Shape {
public:
    static std::shared_ptr<Circle> create(double radius);
    explicit Circle(double radius);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double width() const override { return 2 * m_radius; }
    double height() const override { return 2 * m_radius; }
    bool containsLocal(Point p) const override;

private:
    double m_radius;
};

// A closed outline. The vertices may be given around any origin; the polygon's frame is
// their bounding box, so it is placed by its anchor like a rectangle of that size.
class Polygon final : public Shape {
public:
    static std::shared_ptr<Polygon> create(std::vector<Point> vertices);
    explicit Polygon(std::vector<Point> vertices);
    // In frame coordinates (the bounding box starts at 0, 0).
    const std::vector<Point>& vertices() const { return m_vertices; }
    void setVertices(std::vector<Point> vertices);
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    bool containsLocal(Point p) const override;

private:
    std::vector<Point> m_vertices;
    double m_width = 0, m_height = 0;
};

// An open polyline through points given relative to its position; anchors do not apply
// and lines take no touches.
class Line final : public DisplayObject {
public:
    static std::shared_ptr<Line> create(std::vector<Point> points);
    explicit Line(std::vector<Point> points);
    const std::vector<Point>& points() const { return m_points; }
    void append(Point p);
    const Color& color() const { return m_color; }
    void setColor(const Color& color);
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);
    Rect localBounds() const override;
    double width() const override { return localBounds().width; }
    double height() const override { return localBounds().height; }
    bool containsLocal(Point) const override { return false; }

protected:
    Point frameOffset() const override { return {}; }

private:
    std::vector<Point> m_points;
    Color m_color {};
    double m_strokeWidth = 1;
};

// Text in one font and colour (white by default). Without a box it is one line per line
// feed; with a box width it wraps, and with a box height it keeps the lines that fit. Its
// size is the box where one is set, else the laid-out text.
class Text final : public DisplayObject {
public:
    static std::shared_ptr<Text> create(std::string text, Font font = {}, double boxWidth = 0, double boxHeight = 0,
                                        TextAlign align = TextAlign::Left);
    Text(std::string text, Font font, double boxWidth, double boxHeight, TextAlign align);

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    void setFontSize(double size);
    const Color& color() const { return m_color; }
    void setColor(const Color& color);
    TextAlign align() const { return m_align; }
    void setAlign(TextAlign align);
    double boxWidth() const { return m_boxWidth; }
    double boxHeight() const { return m_boxHeight; }
    void setBox(double width, double height);
    // Lines below this height are left out as they are below a box height, but the text
    // keeps the size of the lines it holds: a label laid out only as far as it can show.
    // 0: no bound.
    double maxHeight() const { return m_maxHeight; }
    void setMaxHeight(double height);

    double width() const override;
    double height() const override;
    // The laid-out text, whatever the box.
    double textWidth() const { return layout().width; }
    double textHeight() const { return layout().height; }
    const TextLayout& layout() const;

private:
    void relayout();

    std::string m_text;
    Font m_font;
    Color m_color {};
    double m_boxWidth, m_boxHeight;
    double m_maxHeight = 0;
    TextAlign m_align;
    mutable TextLayout m_layout;
    mutable std::uint64_t m_layoutGeneration = 0;  // 0: stale
};

// An image file from the resource folder (PNG or JPEG). A missing or unreadable file
// leaves an image that draws nothing, at the size asked for or 0 by 0.
class Image final : public DisplayObject {
public:
    static std::shared_ptr<Image> create(std::string resourceName);
    static std::shared_ptr<Image> create(std::string resourceName, double width, double height);
    Image(std::string resourceName, std::optional<Point> size);

    const std::string& resourceName() const { return m_resourceName; }
    // The resolved file; empty when the image is missing.
    const std::filesystem::path& path() const { return m_path; }
    bool isLoaded() const { return !m_path.empty(); }
    double naturalWidth() const { return m_naturalWidth; }
    double naturalHeight() const { return m_naturalHeight; }
    double width() const override { return m_width; }
    double height() const override { return m_height; }
    void setSize(double width, double height);
    // The colour each pixel is multiplied with; none draws the file as it is.
    const std::optional<Color>& tint() const { return m_tint; }
    void setTint(const std::optional<Color>& tint);

private:
    std::string m_resourceName;
    std::filesystem::path m_path;
    double m_naturalWidth = 0, m_naturalHeight = 0;
    double m_width = 0, m_height = 0;
    std::optional<Color> m_tint;
};

// Reads the pixel size from a PNG or JPEG file's header.
std::optional<Point> imageFileSize(const std::filesystem::path& path);

} // namespace dev
