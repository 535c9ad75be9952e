#include "device/qt/scenepainter.h"

#include "device/shapes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace dev::qt {

namespace {

QColor toQColor(const Color& c) { return QColor::fromRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)), static_cast<float>(std::clamp(c.g, 0.0, 1.0)), static_cast<float>(std::clamp(c.b, 0.0, 1.0)), static_cast<float>(std::clamp(c.a, 0.0, 1.0))); }

QTransform toQTransform(const Transform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

QBrush brushFor(const Paint& paint, double w, double h)
{
    if (const Color* c = std::get_if<Color>(&paint))
        return c->a > 0 ? QBrush(toQColor(*c)) : QBrush(Qt::NoBrush);
    const Gradient& g = std::get<Gradient>(paint);
    QPointF a(0, 0), b(0, h);
    switch (g.direction) {
    case GradientDirection::Down: break;
    case GradientDirection::Up: a = QPointF(0, h); b = QPointF(0, 0); break;
    case GradientDirection::Right: b = QPointF(w, 0); break;
    case GradientDirection::Left: a = QPointF(w, 0); b = QPointF(0, 0); break;
    }
    QLinearGradient lg(a, b);
    lg.setColorAt(0, toQColor(g.from));
    lg.setColorAt(1, toQColor(g.to));
    return QBrush(lg);
}

QPen penFor(const Stroke& s)
{
    if (s.width <= 0 || s.color.a <= 0)
        return QPen(Qt::NoPen);
    QPen pen(toQColor(s.color), s.width);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// A rectangle with elliptic corners of radii rx, ry as a polygon, with enough points per
// corner for the corner's size in device pixels. Rounded shapes are drawn this way because
// filling a polygon is much cheaper than filling or stroking curves.
QPolygonF roundedPolygon(const QRectF& r, double rx, double ry, double pixelsPerPoint)
{
    QPolygonF poly;
    if (r.width() <= 0 || r.height() <= 0)
        return poly;
    rx = std::min(rx, r.width() / 2);
    ry = std::min(ry, r.height() / 2);
    if (rx <= 0 || ry <= 0) {
        poly << r.topLeft() << r.topRight() << r.bottomRight() << r.bottomLeft();
        return poly;
    }
    const double cornerPixels = std::max(rx, ry) * pixelsPerPoint;
    const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(cornerPixels) * 2)), 2, 32);
    const QPointF centres[4] = { { r.right() - rx, r.bottom() - ry }, { r.left() + rx, r.bottom() - ry },
                                 { r.left() + rx, r.top() + ry }, { r.right() - rx, r.top() + ry } };
    poly.reserve(4 * (steps + 1));
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= steps; ++i) {
            const double a = (corner + static_cast<double>(i) / steps) * (M_PI / 2);
            poly << QPointF(centres[corner].x() + rx * std::cos(a), centres[corner].y() + ry * std::sin(a));
        }
    }
    return poly;
}

bool isOpaque(const Paint& paint)
{
    if (const Color* c = std::get_if<Color>(&paint))
        return c->a >= 1;
    const Gradient& g = std::get<Gradient>(paint);
    return g.from.a >= 1 && g.to.a >= 1;
}

// Under a transform without turn or shear a rectangle's edges go to the nearest pixel
// boundaries. At a scale of no whole pixels (a letter-boxed window) shapes that meet or
// cover one another would otherwise each half-cover the same row or column, and the colour
// beneath would show through there as a faint line.
QRectF pixelAligned(const QTransform& t, const QRectF& local)
{
    if (t.type() > QTransform::TxScale)
        return local;
    const QRectF device = t.mapRect(local);
    const QRectF snapped(QPointF(std::round(device.left()), std::round(device.top())),
                         QPointF(std::round(device.right()), std::round(device.bottom())));
    if (snapped.isEmpty())
        return local;
    return t.inverted().mapRect(snapped);
}

bool isGroup(const DisplayObject& o)
{
    return o.kind() == DisplayKind::Group || o.kind() == DisplayKind::Container || o.kind() == DisplayKind::Widget;
}

template <typename T>
void put(std::string& key, const T& value)
{
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put(std::string& key, const std::string& text)
{
    put(key, text.size());
    key += text;
}

void put(std::string& key, const Color& c)
{
    put(key, c.r);
    put(key, c.g);
    put(key, c.b);
    put(key, c.a);
}

// A list of points, counted, so that two lists never read alike.
void put(std::string& key, const std::vector<Point>& points)
{
    put(key, points.size());
    for (const Point& p : points) {
        put(key, p.x);
        put(key, p.y);
    }
}

void put(std::string& key, const Paint& paint)
{
    put(key, paint.index());
    if (const Color* c = std::get_if<Color>(&paint)) {
        put(key, *c);
    } else {
        const Gradient& g = std::get<Gradient>(paint);
        put(key, g.from);
        put(key, g.to);
        put(key, g.direction);
    }
}

// Writes into `key` everything of the subtree that decides what paintObject draws for it,
// so two subtrees with the same key paint the same pixels under the same transform. False
// when the subtree holds what a picture does not keep (a clipping group, a widget).
bool describe(std::string& key, const DisplayObject& o, int& leaves)
{
    if (!o.isVisible() || o.alpha() <= 0)
        return true;
    const DisplayKind kind = o.kind();
    put(key, kind);
    put(key, o.alpha());
    const Transform lt = o.localTransform();
    put(key, lt.a);
    put(key, lt.b);
    put(key, lt.c);
    put(key, lt.d);
    put(key, lt.tx);
    put(key, lt.ty);
    switch (kind) {
    case DisplayKind::Group: {
        const auto& g = static_cast<const Group&>(o);
        if (g.clipsChildren())
            return false;
        put(key, g.children().size());
        for (const auto& c : g.children())
            if (!describe(key, *c, leaves))
                return false;
        return true;
    }
    case DisplayKind::Rect:
    case DisplayKind::RoundedRect:
    case DisplayKind::Circle:
    case DisplayKind::Polygon: {
        const auto& shape = static_cast<const Shape&>(o);
        // A gradient's shades are worked out from device pixels: drawn at the picture's own
        // origin they come out a level apart here and there. Such groups are drawn directly.
        if (std::holds_alternative<Gradient>(shape.fill()))
            return false;
        put(key, o.width());
        put(key, o.height());
        put(key, shape.fill());
        put(key, shape.stroke().color);
        put(key, shape.stroke().width);
        if (kind == DisplayKind::RoundedRect)
            put(key, static_cast<const RoundedRect&>(o).radius());
        if (kind == DisplayKind::Polygon)
            put(key, static_cast<const Polygon&>(o).vertices());
        break;
    }
    case DisplayKind::Line: {
        const auto& line = static_cast<const Line&>(o);
        put(key, line.color());
        put(key, line.strokeWidth());
        put(key, line.points());
        break;
    }
    case DisplayKind::Text: {
        const auto& text = static_cast<const Text&>(o);
        put(key, text.font().family);
        put(key, text.font().size);
        put(key, text.font().bold);
        put(key, text.color());
        const auto& lines = text.layout().lines;
        put(key, lines.size());
        for (const TextLine& line : lines) {
            put(key, line.text);
            put(key, line.x);
            put(key, line.baseline);
        }
        break;
    }
    case DisplayKind::Image: {
        const auto& image = static_cast<const Image&>(o);
        put(key, image.isLoaded());
        put(key, image.path().string());
        put(key, image.tint().has_value());
        if (image.tint())
            put(key, *image.tint());
        put(key, o.width());
        put(key, o.height());
        break;
    }
    default:
        return false;
    }
    ++leaves;
    return true;
}

} // namespace

ScenePainter::ScenePainter(std::shared_ptr<QtFontMetrics> metrics) : m_metrics(std::move(metrics)) {}

void ScenePainter::paintScreen(QPainter& painter, Screen& screen, double scale)
{
    const Rect v = screen.visibleArea();
    const QRectF device(0, 0, v.width * scale, v.height * scale);
    m_drawn = 0;
    ++m_pass;
    m_inScreen = true;
    painter.fillRect(device, Qt::black);
    QTransform toDevice;
    toDevice.scale(scale, scale);
    toDevice.translate(-v.x, -v.y);
    paint(painter, screen.stage(), toDevice, device);
    paint(painter, screen.overlay(), toDevice, device);
    m_inScreen = false;
}

void ScenePainter::paint(QPainter& painter, const DisplayObject& root, const QTransform& toDevice, const QRectF& deviceClip)
{
    if (!m_inScreen)
        ++m_pass;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Children draw in their parent's coordinates: start from the parent's transform.
    QTransform parent = toDevice;
    for (const DisplayObject* p = root.parent(); p; p = p->parent())
        parent = toQTransform(p->localTransform()) * parent;
    paintObject(painter, root, parent, 1.0, deviceClip);
    painter.restore();
}

void ScenePainter::paintObject(QPainter& p, const DisplayObject& o, const QTransform& parent, double opacity,
                               const QRectF& clip)
{
    if (!o.isVisible() || o.alpha() <= 0)
        return;
    opacity *= o.alpha();
    const QTransform t = toQTransform(o.localTransform()) * parent;

    if (isGroup(o)) {
        const auto& g = static_cast<const Group&>(o);
        if (g.drawnAsPicture() && !m_inPicture && paintPicture(p, g, t, opacity, clip))
            return;
        if (g.clipsChildren()) {
            const Rect r = g.clipRect();
            const QRectF local(r.x, r.y, r.width, r.height);
            const QRectF inner = clip.intersected(t.mapRect(local));
            if (inner.isEmpty())
                return;
            p.save();
            p.setTransform(t);
            p.setClipRect(local, Qt::IntersectClip);
            for (const auto& c : g.children())
                paintObject(p, *c, t, opacity, inner);
            p.restore();
        } else {
            for (const auto& c : g.children())
                paintObject(p, *c, t, opacity, clip);
        }
        return;
    }

    const Rect b = o.localBounds();
    // Room for outlines and line widths beyond the geometry.
    const double pad = 4;
    if (!clip.intersects(t.mapRect(QRectF(b.x - pad, b.y - pad, b.width + 2 * pad, b.height + 2 * pad))))
        return;
    ++m_drawn;
    p.setTransform(t);
    p.setOpacity(opacity);
    const double w = o.width(), h = o.height();
    switch (o.kind()) {
    case DisplayKind::Rect:
    case DisplayKind::RoundedRect:
    case DisplayKind::Circle:
    case DisplayKind::Polygon: {
        const auto& s = static_cast<const Shape&>(o);
        const Stroke& stroke = s.stroke();
        const bool outlined = stroke.width > 0 && stroke.color.a > 0;
        if (o.kind() == DisplayKind::Polygon) {
            p.setBrush(brushFor(s.fill(), w, h));
            p.setPen(penFor(stroke));
            QPolygonF poly;
            for (const Point& v : static_cast<const Polygon&>(o).vertices())
                poly << QPointF(v.x, v.y);
            p.drawPolygon(poly);
            break;
        }
        const double radius = o.kind() == DisplayKind::RoundedRect
            ? std::min({ static_cast<const RoundedRect&>(o).radius(), w / 2, h / 2 })
            : 0;
        const double pixels = std::sqrt(std::abs(t.determinant()));
        const QRectF box = o.kind() == DisplayKind::Circle ? QRectF(0, 0, w, h) : pixelAligned(t, QRectF(0, 0, w, h));
        auto outline = [&](double inset) {
            const QRectF r(box.x() + inset, box.y() + inset, box.width() - 2 * inset, box.height() - 2 * inset);
            if (o.kind() == DisplayKind::Circle)
                return roundedPolygon(r, r.width() / 2, r.height() / 2, pixels);
            const double rr = std::max(0.0, radius - inset);
            return roundedPolygon(r, rr, rr, pixels);
        };
        p.setPen(Qt::NoPen);
        const QBrush fill = brushFor(s.fill(), w, h);
        if (outlined && stroke.color.a >= 1 && isOpaque(s.fill()) && w > stroke.width && h > stroke.width) {
            // Opaque on opaque: the outline's outer shape, then the fill inside it.
            p.setBrush(toQColor(stroke.color));
            p.drawPolygon(outline(-stroke.width / 2));
            p.setBrush(fill);
            p.drawPolygon(outline(stroke.width / 2));
            break;
        }
        if (fill.style() != Qt::NoBrush) {
            p.setBrush(fill);
            if (o.kind() == DisplayKind::Rect)
                p.drawRect(box);
            else
                p.drawPolygon(outline(0));
        }
        if (outlined) {
            // The outline is filled as a ring centred on the edge: far cheaper than stroking.
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addPolygon(outline(-stroke.width / 2));
            if (w > stroke.width && h > stroke.width)
                ring.addPolygon(outline(stroke.width / 2));
            p.fillPath(ring, toQColor(stroke.color));
        }
        break;
    }
    case DisplayKind::Line: {
        const auto& l = static_cast<const Line&>(o);
        if (l.points().size() < 2 || l.strokeWidth() <= 0)
            break;
        QPen pen(toQColor(l.color()), l.strokeWidth());
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPolygonF poly;
        for (const Point& v : l.points())
            poly << QPointF(v.x, v.y);
        p.drawPolyline(poly);
        break;
    }
    case DisplayKind::Text: {
        const auto& text = static_cast<const Text&>(o);
        p.setPen(toQColor(text.color()));
        for (const TextLine& line : text.layout().lines)
            if (!line.text.empty())
                p.drawGlyphRun(QPointF(line.x, line.baseline), m_metrics->glyphRun(text.font(), line.text));
        break;
    }
    case DisplayKind::Image: {
        const auto& im = static_cast<const Image&>(o);
        if (!im.isLoaded() || w <= 0 || h <= 0)
            break;
        const double pixels = std::sqrt(std::abs(t.determinant()));
        if (const QImage* img = image(variantFor(im.path().string(), pixels), im.tint()))
            p.drawImage(QRectF(0, 0, w, h), *reducedTo(*img, w * pixels, h * pixels));
        break;
    }
    default:
        break;
    }
}

bool ScenePainter::paintPicture(QPainter& p, const Group& g, const QTransform& t, double opacity, const QRectF& clip)
{
    // Only a straight scale and shift keeps the picture's pixels those of drawing it there;
    // group opacity over overlapping children is not what drawing each faded would give.
    if (opacity < 1 || g.clipsChildren() || g.kind() != DisplayKind::Group || t.type() > QTransform::TxScale
        || t.m11() <= 0 || t.m22() <= 0)
        return false;
    const Rect b = g.localBounds();
    const double pad = 4;  // as the leaves are culled: outlines and glyphs beyond the geometry
    const QRectF local(b.x - pad, b.y - pad, b.width + 2 * pad, b.height + 2 * pad);
    if (!clip.intersects(t.mapRect(local)))
        return true;

    // The whole-pixel part of the origin moves the picture; the rest is part of its key, so
    // the picture is drawn at exactly the sub-pixel phase it will be shown at.
    const double wholeX = std::floor(t.dx()), wholeY = std::floor(t.dy());
    const QTransform atPhase(t.m11(), 0, 0, t.m22(), t.dx() - wholeX, t.dy() - wholeY);
    std::string key;
    key.reserve(512);
    put(key, t.m11());
    put(key, t.m22());
    put(key, atPhase.dx());
    put(key, atPhase.dy());
    int leaves = 0;
    for (const auto& c : g.children())
        if (!describe(key, *c, leaves))
            return false;

    auto it = m_pictures.find(key);
    if (it == m_pictures.end()) {
        // A picture costs more to make than drawing the group once: make it only when the
        // group is drawn again as it was, so a key shown once or twice (a level built after
        // a sync, a key held down, the frames of a start) is just drawn.
        const std::size_t hash = std::hash<std::string>()(key);
        if (++m_seen[hash] <= kDrawsBeforePicture) {
            if (m_seen.size() > kMostSeen)
                m_seen.clear();
            return false;
        }
        const QRectF area = atPhase.mapRect(local);
        const QPoint offset(static_cast<int>(std::floor(area.left())), static_cast<int>(std::floor(area.top())));
        const int width = static_cast<int>(std::ceil(area.right())) - offset.x();
        const int height = static_cast<int>(std::ceil(area.bottom())) - offset.y();
        const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 4
            + key.size();
        if (width <= 0 || height <= 0 || bytes > kMostPictureBytes / 8)
            return false;
        dropOldPictures(bytes);
        if (m_pictureBytes + bytes > kMostPictureBytes)
            return false;  // every picture held is on this frame: draw this one directly
        Picture picture;
        picture.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        picture.image.fill(Qt::transparent);
        picture.offset = offset;
        picture.leaves = leaves;
        {
            QPainter ip(&picture.image);
            ip.setRenderHints(p.renderHints());
            const QTransform inPicture = atPhase * QTransform::fromTranslate(-offset.x(), -offset.y());
            const int drawn = m_drawn;
            m_inPicture = true;
            for (const auto& c : g.children())
                paintObject(ip, *c, inPicture, 1.0, QRectF(0, 0, width, height));
            m_inPicture = false;
            m_drawn = drawn;
        }
        m_pictureBytes += bytes;
        ++m_pictureMisses;
        it = m_pictures.emplace(std::move(key), std::move(picture)).first;
    } else {
        ++m_pictureHits;
    }
    Picture& picture = it->second;
    picture.lastPass = m_pass;
    m_drawn += picture.leaves;
    p.setTransform(QTransform());
    p.setOpacity(1);
    p.drawImage(QPoint(static_cast<int>(wholeX) + picture.offset.x(), static_cast<int>(wholeY) + picture.offset.y()),
                picture.image);
    return true;
}

void ScenePainter::dropOldPictures(std::size_t room)
{
    if (m_pictureBytes + room <= kMostPictureBytes)
        return;
    // Down to three quarters, so that a long run of new pictures does not sort on every one;
    // pictures drawn on this pass stay.
    std::vector<std::pair<std::uint64_t, const std::string*>> byAge;
    byAge.reserve(m_pictures.size());
    for (const auto& [key, picture] : m_pictures)
        if (picture.lastPass != m_pass)
            byAge.emplace_back(picture.lastPass, &key);
    std::sort(byAge.begin(), byAge.end());
    const std::size_t target = kMostPictureBytes / 4 * 3;
    for (const auto& [pass, key] : byAge) {
        if (m_pictureBytes + room <= target)
            break;
        auto it = m_pictures.find(*key);
        m_pictureBytes -= static_cast<std::size_t>(it->second.image.sizeInBytes()) + it->first.size();
        m_pictures.erase(it);
    }
}

const std::string& ScenePainter::variantFor(const std::string& path, double pixelsPerPoint)
{
    // Sharper files "name@2x.png" and so on serve from these scales on, when they exist.
    static constexpr std::pair<double, const char*> kVariants[] = { { 5, "@6x" }, { 3, "@4x" }, { 1.5, "@2x" } };
    for (const auto& [from, suffix] : kVariants) {
        if (pixelsPerPoint < from)
            continue;
        const std::string key = path + suffix;
        auto it = m_variants.find(key);
        if (it == m_variants.end()) {
            const auto dot = path.find_last_of('.');
            const auto slash = path.find_last_of('/');
            std::string candidate;
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                candidate = path.substr(0, dot) + suffix + path.substr(dot);
            std::error_code ec;
            if (candidate.empty() || !std::filesystem::is_regular_file(candidate, ec))
                candidate.clear();
            it = m_variants.emplace(key, std::move(candidate)).first;
        }
        if (!it->second.empty())
            return it->second;
    }
    return path;
}

const QImage* ScenePainter::image(const std::string& path, const std::optional<Color>& tint)
{
    const std::string key = tint ? path + "|" + tint->hex() : path;
    auto it = m_images.find(key);
    if (it == m_images.end()) {
        QImage img;
        if (!tint) {
            img.load(QString::fromStdString(path));
            img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else if (const QImage* plain = image(path, std::nullopt)) {
            img = plain->copy();
            // Premultiplied channels: colour times tint times tint alpha, alpha times tint alpha.
            const double ta = std::clamp(tint->a, 0.0, 1.0);
            const double f[3] = { std::clamp(tint->r, 0.0, 1.0) * ta, std::clamp(tint->g, 0.0, 1.0) * ta,
                                  std::clamp(tint->b, 0.0, 1.0) * ta };
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb v = row[x];
                    row[x] = qRgba(static_cast<int>(qRed(v) * f[0]), static_cast<int>(qGreen(v) * f[1]),
                                   static_cast<int>(qBlue(v) * f[2]), static_cast<int>(qAlpha(v) * ta));
                }
            }
        }
        it = m_images.emplace(key, std::move(img)).first;
    }
    return it->second.isNull() ? nullptr : &it->second;
}

const QImage* ScenePainter::reducedTo(const QImage& img, double deviceWidth, double deviceHeight)
{
    // The painter's smooth transform samples only the four pixels nearest each target pixel:
    // an image drawn at a fraction of its size would show a different few of its strokes on
    // every copy. A copy reduced with area averaging to the pixels it covers keeps all of
    // them. Drawing at or above the file's size needs none.
    const int tw = std::max(1, static_cast<int>(std::lround(deviceWidth)));
    const int th = std::max(1, static_cast<int>(std::lround(deviceHeight)));
    if (tw >= img.width() && th >= img.height())
        return &img;
    const ReducedKey key { img.cacheKey(), tw, th };
    auto it = m_reduced.find(key);
    if (it == m_reduced.end()) {
        // A pinch-zoom makes a new size every frame: the cache is bounded, and starts afresh
        // when full rather than growing with every size the plan passed through.
        if (m_reduced.size() >= kMostReduced)
            m_reduced.clear();
        QImage reduced = img.scaled(std::min(tw, img.width()), std::min(th, img.height()), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
        it = m_reduced.emplace(key, std::move(reduced)).first;
    }
    return &it->second;
}

QImage renderScreen(ScenePainter& painter, Screen& screen, double scale)
{
    const Rect v = screen.visibleArea();
    const int w = std::max(1, static_cast<int>(std::lround(v.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(v.height * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    painter.paintScreen(p, screen, scale);
    p.end();
    return img;
}

RenderedImage QtSceneRenderer::render(Screen& screen, double scale)
{
    const QImage img = renderScreen(m_painter, screen, scale).convertToFormat(QImage::Format_ARGB32);
    RenderedImage out;
    out.width = img.width();
    out.height = img.height();
    out.argb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        std::copy(row, row + img.width(), out.argb.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    }
    return out;
}

Status QtSceneRenderer::writePng(Screen& screen, const std::filesystem::path& path, double scale)
{
    const QImage img = renderScreen(m_painter, screen, scale);
    if (!img.save(QString::fromStdString(path.string()), "PNG"))
        return Status::failure("cannot write " + path.string());
    return Status::success();
}

std::shared_ptr<QtFontMetrics> installQtBackend()
{
    // Never destroyed: Qt's font engines must not be released after Qt itself at exit.
    static auto* metrics = new std::shared_ptr<QtFontMetrics>();
    if (!*metrics) {
        *metrics = std::make_shared<QtFontMetrics>();
        setFontMetrics(*metrics);
        setSceneRenderer(std::make_shared<QtSceneRenderer>(*metrics));
    }
    return *metrics;
}

void installOffscreenBackend()
{
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "varnoy";
        static char* argv[] = { name, nullptr };
        // A widget application, so the window can be made too; it lives for the rest of the
        // process, as Qt expects of its application object.
        new QApplication(argc, argv);
    }
    installQtBackend();
}

} // namespace dev::qt
