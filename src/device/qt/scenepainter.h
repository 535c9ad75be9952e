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

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

    // Pictures of groups marked drawn as pictures (keyboard keys) are kept up to this many
    // bytes of pixels and keys; the least recently drawn go first.
    static constexpr std::size_t kMostPictureBytes = std::size_t { 16 } << 20;
    // A group is drawn directly this many times unchanged before its picture is made: a
    // start draws each key twice (the first frame, then the repaint once the cache is
    // read), and pictures made then would only add to the start's memory.
    static constexpr int kDrawsBeforePicture = 2;
    std::size_t pictureBytes() const { return m_pictureBytes; }
    std::size_t pictureCount() const { return m_pictures.size(); }
    // Pictures drawn from the store and pictures made, since the painter was made.
    std::uint64_t pictureHits() const { return m_pictureHits; }
    std::uint64_t pictureMisses() const { return m_pictureMisses; }

private:
    struct Picture {
        QImage image;
        QPoint offset;  // of the image's top-left from the group's whole-pixel origin
        std::uint64_t lastPass = 0;
        int leaves = 0;
    };

    // Draws a group marked drawn as a picture from the store, making the picture first when
    // none matches; false when the group cannot be drawn so (turned, faded, clipping, too big).
    bool paintPicture(QPainter& p, const Group& g, const QTransform& t, double opacity, const QRectF& clip);
    void dropOldPictures(std::size_t room);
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
    std::unordered_map<std::string, Picture> m_pictures;  // by everything that decides the pixels
    static constexpr std::size_t kMostSeen = 8192;
    std::unordered_map<std::size_t, int> m_seen;  // hashes of the keys of groups drawn without a picture, and how often
    std::size_t m_pictureBytes = 0;
    std::uint64_t m_pass = 0;
    bool m_inPicture = false;
    bool m_inScreen = false;
    std::uint64_t m_pictureHits = 0;
    std::uint64_t m_pictureMisses = 0;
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
