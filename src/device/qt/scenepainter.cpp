#include "device/qt/scenepainter.h"

#include "device/shapes.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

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

bool isGroup(const DisplayObject& o)
{
    return o.kind() == DisplayKind::Group || o.kind() == DisplayKind::Container || o.kind() == DisplayKind::Widget;
}

} // namespace

ScenePainter::ScenePainter(std::shared_ptr<QtFontMetrics> metrics) : m_metrics(std::move(metrics)) {}

void ScenePainter::paintScreen(QPainter& painter, Screen& screen, double scale)
{
    const Rect v = screen.visibleArea();
    const QRectF device(0, 0, v.width * scale, v.height * scale);
    painter.fillRect(device, Qt::black);
    QTransform toDevice;
    toDevice.scale(scale, scale);
    toDevice.translate(-v.x, -v.y);
    paint(painter, screen.stage(), toDevice, device);
}

void ScenePainter::paint(QPainter& painter, const DisplayObject& root, const QTransform& toDevice, const QRectF& deviceClip)
{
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
    p.setTransform(t);
    p.setOpacity(opacity);
    const double w = o.width(), h = o.height();
    switch (o.kind()) {
    case DisplayKind::Rect:
    case DisplayKind::RoundedRect:
    case DisplayKind::Circle:
    case DisplayKind::Polygon: {
        const auto& s = static_cast<const Shape&>(o);
        p.setBrush(brushFor(s.fill(), w, h));
        p.setPen(penFor(s.stroke()));
        if (o.kind() == DisplayKind::Rect) {
            p.drawRect(QRectF(0, 0, w, h));
        } else if (o.kind() == DisplayKind::RoundedRect) {
            const double r = std::min({ static_cast<const RoundedRect&>(o).radius(), w / 2, h / 2 });
            p.drawRoundedRect(QRectF(0, 0, w, h), r, r);
        } else if (o.kind() == DisplayKind::Circle) {
            p.drawEllipse(QRectF(0, 0, w, h));
        } else {
            QPolygonF poly;
            for (const Point& v : static_cast<const Polygon&>(o).vertices())
                poly << QPointF(v.x, v.y);
            p.drawPolygon(poly);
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
        if (const QImage* img = image(im.path().string(), im.tint()))
            p.drawImage(QRectF(0, 0, w, h), *img);
        break;
    }
    default:
        break;
    }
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
    static std::shared_ptr<QtFontMetrics> metrics;
    if (!metrics) {
        metrics = std::make_shared<QtFontMetrics>();
        setFontMetrics(metrics);
        setSceneRenderer(std::make_shared<QtSceneRenderer>(metrics));
    }
    return metrics;
}

void installOffscreenBackend()
{
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "varnoy";
        static char* argv[] = { name, nullptr };
        // Lives for the rest of the process, as Qt expects of its application object.
        new QGuiApplication(argc, argv);
    }
    installQtBackend();
}

} // namespace dev::qt
