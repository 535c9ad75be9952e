#pragma once
// Paints the display tree with QPainter, anti-aliased, for the window and for images.
#include "device/displayobject.h"
#include "device/qt/qtfontmetrics.h"
#include "device/render.h"
#include "device/screen.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <string>
#include <unordered_map>

namespace dev::qt {

class ScenePainter {
public:
    explicit ScenePainter(std::shared_ptr<QtFontMetrics> metrics);

    // Paints the screen's visible area into a device whose pixels are `scale` per content
    // point: the letter-box margins black, the stage on top.
    void paintScreen(QPainter& painter, Screen& screen, double scale);
    // Paints a subtree under a transform from content to device coordinates. deviceClip
    // bounds what can show, so what lies wholly outside is skipped.
    void paint(QPainter& painter, const DisplayObject& root, const QTransform& toDevice, const QRectF& deviceClip);
    // Leaf objects drawn by the last paintScreen, those clipped away not counted.
    int drawnInLastScreen() const { return m_drawn; }

private:
    void paintObject(QPainter& p, const DisplayObject& o, const QTransform& parent, double opacity, const QRectF& clip);
    const QImage* image(const std::string& path, const std::optional<Color>& tint);
    const std::string& variantFor(const std::string& path, double pixelsPerPoint);
    // The image as it is, or a copy reduced smoothly to the device pixels it is drawn on.
    const QImage* reducedTo(const QImage& img, double deviceWidth, double deviceHeight);

    struct ReducedKey {
        qint64 image;
        int width;
        int height;
        bool operator==(const ReducedKey&) const = default;
    };
    struct ReducedHash {
        std::size_t operator()(const ReducedKey& k) const
        {
            return std::hash<qint64>()(k.image) ^ (std::hash<int>()(k.width) << 1) ^ (std::hash<int>()(k.height) << 17);
        }
    };
    static constexpr std::size_t kMostReduced = 512;

    std::shared_ptr<QtFontMetrics> m_metrics;
    int m_drawn = 0;
    std::unordered_map<std::string, std::string> m_variants;  // by path and suffix; empty: no such file
    std::unordered_map<std::string, QImage> m_images;  // by path and tint; a null image for files that fail
    std::unordered_map<ReducedKey, QImage, ReducedHash> m_reduced;  // by image and device size
};

// Draws the visible area of a screen into an image.
QImage renderScreen(ScenePainter& painter, Screen& screen, double scale);

class QtSceneRenderer final : public SceneRenderer {
public:
    explicit QtSceneRenderer(std::shared_ptr<QtFontMetrics> metrics) : m_painter(std::move(metrics)) {}
    RenderedImage render(Screen& screen, double scale) override;
    Status writePng(Screen& screen, const std::filesystem::path& path, double scale) override;

private:
    ScenePainter m_painter;
};

// Installs the DejaVu metrics and the QPainter renderer for the whole process, once;
// needs a QGuiApplication. Returns the metrics.
std::shared_ptr<QtFontMetrics> installQtBackend();

// For tests and benchmarks: makes an offscreen QApplication when none exists, then
// installs the backend.
void installOffscreenBackend();

} // namespace dev::qt
