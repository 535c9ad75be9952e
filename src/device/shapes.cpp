/*
 * Builds and updates the drawn objects, tests whether a point lies in a shape, and works out the
 * sizes that are derived rather than given. Setters store a value, often clamped at zero, then
 * call changed(); several compare first and do nothing when the value is the same. Text is laid
 * out on demand and the result cached, while an image looks up its file and pixel size once, in
 * its constructor. The helpers at the end create an object, position it and then insert it into an
 * optional parent.
 */
#include "device/shapes.h"

#include "device/display.h"
#include "device/platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <unordered_map>

#include <sys/stat.h>

namespace dev {

// ---- Shape ----

void Shape::setFill(const Paint& fill)
{
    if (!(fill == m_fill)) {
        m_fill = fill;
        changed();
    }
}

// Goes through the Stroke overload, so the test for an unchanged outline lives in one place.
void Shape::setStroke(const Color& color, double width) { setStroke(Stroke { color, width }); }

void Shape::setStroke(const Stroke& stroke)
{
    if (!(stroke == m_stroke)) {
        m_stroke = stroke;
        changed();
    }
}

// ---- Rectangle, RoundedRect ----

Rectangle::Rectangle(DisplayKind kind, double width, double height)
    : Shape(kind), m_width(std::max(0.0, width)), m_height(std::max(0.0, height))
{
}

// make_shared needs a public constructor, so this uses the two-argument one; the protected one
// that takes a kind is for derived classes.
std::shared_ptr<Rectangle> Rectangle::create(double width, double height)
{
    return std::make_shared<Rectangle>(width, height);
}

// Clamping comes before the comparison, so setSize(-5, 10) on a 0 by 10 rectangle counts as no
// change. With 0.0 as the first argument, std::max also turns NaN into 0.
void Rectangle::setSize(double width, double height)
{
    width = std::max(0.0, width);
    height = std::max(0.0, height);
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        changed();
    }
}

RoundedRect::RoundedRect(double width, double height, double radius)
    : Rectangle(DisplayKind::RoundedRect, width, height), m_radius(std::max(0.0, radius))
{
}

std::shared_ptr<RoundedRect> RoundedRect::create(double width, double height, double radius)
{
    return std::make_shared<RoundedRect>(width, height, radius);
}

// The radius is stored without an upper bound. The cap at half the shorter side is applied where
// it is used, so a rectangle that grows later gets its full rounding back.
void RoundedRect::setRadius(double radius)
{
    m_radius = std::max(0.0, radius);
    changed();
}

// Finds the nearest point of the inner rectangle, inset by the radius, and tests the distance to
// it. For 100 by 40 with radius 30, r is 20: (5, 5) is measured from (20, 20), about 21.2 away, so
// it is outside; (50, 0) is measured from (50, 20), exactly 20 away, so it is inside.
bool RoundedRect::containsLocal(Point p) const
{
    const double w = width(), h = height();
    if (p.x < 0 || p.y < 0 || p.x > w || p.y > h)
        return false;
    // The cap at half of each side also keeps the lower clamp bound from passing the upper one,
    // which std::clamp requires.
    const double r = std::min({ m_radius, w / 2, h / 2 });
    const double cx = std::clamp(p.x, r, w - r);
    const double cy = std::clamp(p.y, r, h - r);
    // The small tolerance keeps points on a straight edge inside when the subtraction rounds.
    return (p - Point { cx, cy }).length() <= r + 1e-9;
}

// ---- Circle ----

Circle::Circle(double radius) : Shape(DisplayKind::Circle), m_radius(std::max(0.0, radius)) {}

std::shared_ptr<Circle> Circle::create(double radius) { return std::make_shared<Circle>(radius); }

// Width and height are computed from the radius, so there is no other size to update here.
void Circle::setRadius(double radius)
{
    m_radius = std::max(0.0, radius);
    changed();
}

// The frame starts at 0, 0, which puts the centre at (radius, radius). With radius 10, (10, 0) is
// on the rim and inside, while (2, 2) is about 11.3 from the centre and outside.
bool Circle::containsLocal(Point p) const { return (p - Point { m_radius, m_radius }).length() <= m_radius; }

// ---- Polygon ----

Polygon::Polygon(std::vector<Point> vertices) : Shape(DisplayKind::Polygon) { setVertices(std::move(vertices)); }

std::shared_ptr<Polygon> Polygon::create(std::vector<Point> vertices)
{
    return std::make_shared<Polygon>(std::move(vertices));
}

// Shifts the vertices so that their bounding box starts at 0, 0; the original origin is not kept.
// (-10, 5), (30, 5), (10, 25) become (0, 0), (40, 0), (20, 20) with size 40 by 20. An empty list
// gives size 0 by 0.
void Polygon::setVertices(std::vector<Point> vertices)
{
    m_vertices = std::move(vertices);
    m_width = m_height = 0;
    if (!m_vertices.empty()) {
        double l = m_vertices[0].x, t = m_vertices[0].y, r = l, b = t;
        for (const Point& p : m_vertices) {
            l = std::min(l, p.x);
            t = std::min(t, p.y);
            r = std::max(r, p.x);
            b = std::max(b, p.y);
        }
        // A second pass is needed because the left and top edges are final only once every vertex
        // has been seen.
        for (Point& p : m_vertices)
            p = p - Point { l, t };
        m_width = r - l;
        m_height = b - t;
    }
    changed();
}

bool Polygon::containsLocal(Point p) const
{
    // Even-odd rule.
    bool inside = false;
    const std::size_t n = m_vertices.size();
    // j trails i by one and starts at the last vertex, which closes the outline. With no vertices
    // n - 1 wraps around, but the loop body never runs.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point a = m_vertices[i], b = m_vertices[j];
        // An edge counts only if its ends lie on different sides of p.y, so horizontal edges drop
        // out and the division never meets a zero. In the square (0, 0), (10, 0), (10, 10), (0,
        // 10), the point (5, 5) is left of the edge at x = 10 but not of the one at x = 0: one
        // toggle, so inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// ---- Line ----

Line::Line(std::vector<Point> points) : DisplayObject(DisplayKind::Line), m_points(std::move(points)) {}

std::shared_ptr<Line> Line::create(std::vector<Point> points) { return std::make_shared<Line>(std::move(points)); }

void Line::append(Point p)
{
    m_points.push_back(p);
    changed();
}

void Line::setColor(const Color& color)
{
    m_color = color;
    changed();
}

void Line::setStrokeWidth(double width)
{
    m_strokeWidth = std::max(0.0, width);
    changed();
}

// Computed from the points on each call, so width() and height() each walk the whole list. The
// stroke width is not included.
Rect Line::localBounds() const
{
    if (m_points.empty())
        return {};
    // Starting from the first point keeps the origin out of the bounds when no point is near it.
    // The loop relies on united() treating a rectangle of zero size as a point.
    Rect r { m_points[0].x, m_points[0].y, 0, 0 };
    for (const Point& p : m_points)
        r = r.united({ p.x, p.y, 0, 0 });
    return r;
}

// ---- Text ----

Text::Text(std::string text, Font font, double boxWidth, double boxHeight, TextAlign align)
    : DisplayObject(DisplayKind::Text), m_text(std::move(text)), m_font(std::move(font)),
      m_boxWidth(std::max(0.0, boxWidth)), m_boxHeight(std::max(0.0, boxHeight)), m_align(align)
{
}

std::shared_ptr<Text> Text::create(std::string text, Font font, double boxWidth, double boxHeight, TextAlign align)
{
    return std::make_shared<Text>(std::move(text), std::move(font), boxWidth, boxHeight, align);
}

// Only marks the layout stale; the work waits until layout() is next called, so several setters in
// a row cost one layout. This relies on the live metrics generation never being 0.
void Text::relayout()
{
    m_layoutGeneration = 0;
    changed();
}

void Text::setText(std::string text)
{
    if (text != m_text) {
        m_text = std::move(text);
        relayout();
    }
}

void Text::setFont(const Font& font)
{
    if (!(font == m_font)) {
        m_font = font;
        relayout();
    }
}

// Setting the size that is already in use costs nothing, as setFont compares the whole font.
void Text::setFontSize(double size)
{
    Font f = m_font;
    f.size = size;
    setFont(f);
}

// Colour is not an input to layoutText, so the cached layout stays valid.
void Text::setColor(const Color& color)
{
    if (!(color == m_color)) {
        m_color = color;
        changed();
    }
}

void Text::setAlign(TextAlign align)
{
    if (align != m_align) {
        m_align = align;
        relayout();
    }
}

// Unlike the other setters here, this marks the layout stale even when the box is unchanged.
void Text::setBox(double width, double height)
{
    m_boxWidth = std::max(0.0, width);
    m_boxHeight = std::max(0.0, height);
    relayout();
}

void Text::setMaxHeight(double height)
{
    height = std::max(0.0, height);
    if (height != m_maxHeight) {
        m_maxHeight = height;
        relayout();
    }
}

// Lays out again when a setter has reset the generation or when the font metrics have moved on to
// another one. The returned reference is to the cache, so its contents change with the next
// layout.
const TextLayout& Text::layout() const
{
    if (m_layoutGeneration != fontMetricsGeneration()) {
        // The box height wins, and the maximum height bounds the lines only when there is no box
        // height. With box height 0 and maximum 60, lines are laid out within 60, but height()
        // still reports the height of the laid-out text.
        m_layout = layoutText(fontMetrics(), m_text, m_font, m_boxWidth, m_boxHeight > 0 ? m_boxHeight : m_maxHeight,
                              m_align);
        m_layoutGeneration = fontMetricsGeneration();
    }
    return m_layout;
}

// Without a box width this may run a layout, so even a size query can be costly after a change.
double Text::width() const { return m_boxWidth > 0 ? m_boxWidth : layout().width; }

double Text::height() const { return m_boxHeight > 0 ? m_boxHeight : layout().height; }

// ---- Image ----

namespace {

// The most significant byte comes first: the bytes 0x01 0x90 give 400. At most four bytes fit the
// result.
std::uint32_t bigEndian(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Each segment is read as 0xFF, a marker byte and a two-byte length. The scan starts after the two
// bytes that open every JPEG and gives up at the first thing that does not look like a segment.
std::optional<Point> jpegSize(std::ifstream& in)
{
    // Walk the markers up to a start-of-frame.
    in.seekg(2);
    unsigned char h[4];
    while (in.read(reinterpret_cast<char*>(h), 4)) {
        if (h[0] != 0xFF)
            return std::nullopt;
        const unsigned marker = h[1];
        const std::uint32_t length = bigEndian(h + 2, 2);
        // The length counts its own two bytes, so a smaller one is malformed and would make the
        // unsigned subtraction below wrap.
        if (length < 2)
            return std::nullopt;
        // 0xC4, 0xC8 and 0xCC fall inside the start-of-frame range but are not frame headers, so
        // they carry no size.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            unsigned char f[5];
            if (!in.read(reinterpret_cast<char*>(f), 5))
                return std::nullopt;
            // A frame header holds one precision byte, then height, then width, so the two are
            // swapped to give x and y.
            return Point { static_cast<double>(bigEndian(f + 3, 2)), static_cast<double>(bigEndian(f + 1, 2)) };
        }
        // The two length bytes have been read already: a length of 16 leaves 14 to skip.
        in.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

} // namespace

std::optional<Point> imageFileSize(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // 24 bytes reach just past the PNG width and height: 8 of signature, 8 of chunk length and
    // type, then 4 for each.
    std::array<unsigned char, 24> head {};
    in.read(reinterpret_cast<char*>(head.data()), 24);
    const std::streamsize got = in.gcount();
    // A file shorter than 24 bytes leaves the stream failed, and the seek in jpegSize would not
    // work without this.
    in.clear();
    static constexpr unsigned char png[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (got == 24 && std::equal(png, png + 8, head.begin())) {
        const std::uint32_t w = bigEndian(head.data() + 16, 4), h = bigEndian(head.data() + 20, 4);
        if (w == 0 || h == 0 || w > 100000 || h > 100000)
            return std::nullopt;
        return Point { static_cast<double>(w), static_cast<double>(h) };
    }
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return jpegSize(in);
    return std::nullopt;
}

namespace {

// The sizes of image files already read, so a screen of many copies of one icon reads its
// header once. A file whose size or time has changed since is read again.
std::optional<Point> knownImageSize(const std::filesystem::path& path)
{
    // A failed read is stored too, as an empty size, so a broken file is not parsed again until it
    // changes. The map is per thread and so needs no lock.
    struct Known {
        off_t bytes;
        timespec modified;
        std::optional<Point> size;
    };
    thread_local std::unordered_map<std::string, Known> known;
    // The stamp is taken before the header is read. If the file changes in between, the entry
    // keeps the older stamp and the next lookup reads it again.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    auto it = known.find(path.native());
    if (it != known.end() && it->second.bytes == st.st_size && it->second.modified.tv_sec == st.st_mtim.tv_sec
        && it->second.modified.tv_nsec == st.st_mtim.tv_nsec)
        return it->second.size;
    auto size = imageFileSize(path);
    known[path.native()] = Known { st.st_size, st.st_mtim, size };
    return size;
}

} // namespace

Image::Image(std::string resourceName, std::optional<Point> size)
    : DisplayObject(DisplayKind::Image), m_resourceName(std::move(resourceName))
{
    // The path is set only when a pixel size was found, so isLoaded() also means that the natural
    // size is known.
    if (hasPlatform()) {
        if (auto p = platform().files().pathFor(Folder::Resources, m_resourceName)) {
            if (auto natural = knownImageSize(*p)) {
                m_path = *p;
                m_naturalWidth = natural->x;
                m_naturalHeight = natural->y;
            }
        }
    }
    // A size that was asked for wins even when the file is missing, so layouts built around the
    // image hold.
    m_width = size ? std::max(0.0, size->x) : m_naturalWidth;
    m_height = size ? std::max(0.0, size->y) : m_naturalHeight;
}

std::shared_ptr<Image> Image::create(std::string resourceName)
{
    return std::make_shared<Image>(std::move(resourceName), std::nullopt);
}

std::shared_ptr<Image> Image::create(std::string resourceName, double width, double height)
{
    return std::make_shared<Image>(std::move(resourceName), Point { width, height });
}

void Image::setSize(double width, double height)
{
    m_width = std::max(0.0, width);
    m_height = std::max(0.0, height);
    changed();
}

void Image::setTint(const std::optional<Color>& tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        changed();
    }
}

// ---- Short ways to make objects ----

namespace {

// Sets the position before inserting, so the parent receives the object already in place. A null
// parent leaves it unattached, and the returned pointer is then its owner.
template <typename T>
std::shared_ptr<T> place(Group* parent, std::shared_ptr<T> obj, double x, double y)
{
    obj->setPosition(x, y);
    if (parent)
        parent->insert(obj);
    return obj;
}

} // namespace

std::shared_ptr<Group> newGroup(Group* parent) { return place(parent, Group::create(), 0, 0); }

std::shared_ptr<Container> newContainer(Group* parent, double x, double y, double width, double height)
{
    return place(parent, Container::create(width, height), x, y);
}

std::shared_ptr<Rectangle> newRect(Group* parent, double x, double y, double width, double height)
{
    return place(parent, Rectangle::create(width, height), x, y);
}

std::shared_ptr<RoundedRect> newRoundedRect(Group* parent, double x, double y, double width, double height,
                                            double radius)
{
    return place(parent, RoundedRect::create(width, height, radius), x, y);
}

std::shared_ptr<Circle> newCircle(Group* parent, double x, double y, double radius)
{
    return place(parent, Circle::create(radius), x, y);
}

std::shared_ptr<Polygon> newPolygon(Group* parent, double x, double y, std::vector<Point> vertices)
{
    return place(parent, Polygon::create(std::move(vertices)), x, y);
}

// The line is placed at 0, 0, so its points are in effect given in the parent's coordinates.
std::shared_ptr<Line> newLine(Group* parent, std::vector<Point> points, const Color& color, double width)
{
    auto line = Line::create(std::move(points));
    line->setColor(color);
    line->setStrokeWidth(width);
    return place(parent, line, 0, 0);
}

// Takes the options by value so that the string and font can be moved out; a colour that is not
// set leaves the default.
std::shared_ptr<Text> newText(Group* parent, TextOptions o)
{
    auto text = Text::create(std::move(o.text), std::move(o.font), o.width, o.height, o.align);
    if (o.color)
        text->setColor(*o.color);
    return place(parent, text, o.x, o.y);
}

std::shared_ptr<Image> newImage(Group* parent, std::string resourceName, double x, double y)
{
    return place(parent, Image::create(std::move(resourceName)), x, y);
}

std::shared_ptr<Image> newImage(Group* parent, std::string resourceName, double x, double y, double width,
                                double height)
{
    return place(parent, Image::create(std::move(resourceName), width, height), x, y);
}

} // namespace dev
