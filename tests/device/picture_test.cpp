// Groups drawn as pictures: the painter keeps a picture of each marked group and draws
// that while nothing in the group changed. A picture must give the pixels of drawing the
// group directly, and a change of anything in the group must show on the next frame.
#ifdef VARNOY_WITH_QT
#include "device/display.h"
#include "device/harness.h"
#include "device/qt/scenepainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <functional>
#include <string>

using namespace dev;

namespace {

// A key much as the keyboard builds one: a cell, a rounded face with an outline, a band,
// a wrapped label and a tinted image.
struct Key {
    std::shared_ptr<Group> group;
    std::shared_ptr<Rectangle> cell;
    std::shared_ptr<RoundedRect> face;
    std::shared_ptr<Rectangle> band;
    std::shared_ptr<Text> label;
    std::shared_ptr<Image> corner;
};

void writeCorner(ScreenHarness& h)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({ QPoint(32, 0), QPoint(32, 32), QPoint(0, 32) }));
    p.end();
    img.save(QString::fromStdString((h.resources() / "corner.png").string()));
}

Key addKey(Group& parent, double x, double y, const std::string& text, bool picture = true)
{
    Key k;
    k.group = newGroup(&parent);
    k.group->setPosition(x, y);
    k.group->setDrawnAsPicture(picture);
    k.cell = newRect(k.group.get(), 0, 0, 64, 40);
    k.cell->setFill(Color { 0.11, 0.125, 0.176, 1 });
    k.face = newRoundedRect(k.group.get(), 2, 2, 60, 36, 6);
    k.face->setFill(Color { 0.216, 0.243, 0.318, 1 });
    k.face->setStroke(Color { 0.6, 0.2, 0.1, 1 }, 1);
    k.band = newRect(k.group.get(), 2, 30, 60, 6);
    k.band->setFill(Color { 0.18, 0.55, 0.34, 1 });
    k.label = newText(k.group.get(), { .text = text, .x = 3, .y = 4, .width = 58, .font = { "system", 9 },
                                       .align = TextAlign::Center });
    k.corner = newImage(k.group.get(), "corner.png", 30, 6, 32, 32);
    k.corner->setTint(Color { 0.9, 0.3, 0.2, 0.5 });
    return k;
}

QImage paintWith(qt::ScenePainter& painter, ScreenHarness& h, double scale)
{
    return qt::renderScreen(painter, h.screen(), scale);
}

// The largest difference of one channel between two images of one size; -1 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most = std::max({ most, std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x])) });
        }
    }
    return most;
}

// The same scene drawn directly: every group's mark taken off, in a painter of its own.
QImage paintDirectly(ScreenHarness& h, double scale, const std::vector<Key>& keys)
{
    for (const Key& k : keys)
        k.group->setDrawnAsPicture(false);
    qt::ScenePainter direct(qt::installQtBackend());
    QImage image = paintWith(direct, h, scale);
    for (const Key& k : keys)
        k.group->setDrawnAsPicture(true);
    return image;
}

TEST(Pictures, DrawTheSamePixelsAsDrawingTheGroupDirectly)
{
    // At whole pixels the picture is exact. Where a key falls part of the way into a pixel,
    // snapping its edges to the pixels rounds a hair differently through the picture's own
    // origin, and an edge pixel may differ by one level of one channel.
    struct Case {
        double windowWidth, windowHeight;  // the content is letter-boxed: a scale of no whole pixels
        double x, y;                       // where the keys start, in content points
        double scroll;                     // a shift of the parent, as a scrolled page moves
        int tolerance;
    };
    const Case cases[] = {
        { 320, 480, 0, 100, 0, 0 },     { 480, 720, 0, 100, 0, 0 },      { 480, 720, 0.3, 100.7, 13.25, 1 },
        { 1000, 1000, 5.5, 3.3, 0, 1 }, { 757, 1131, 11.1, 200.2, 7.77, 1 },
    };
    for (const Case& c : cases) {
        ScreenHarness h({ .windowWidth = c.windowWidth, .windowHeight = c.windowHeight });
        writeCorner(h);
        newRect(&h.stage(), 0, 0, 320, 480)->setFill(Color { 0.2, 0.2, 0.25, 1 });
        auto page = newGroup(&h.stage());
        page->setPosition(0, -c.scroll);
        std::vector<Key> keys;
        for (int i = 0; i < 10; ++i)
            keys.push_back(addKey(*page, c.x + (i % 5) * 64, c.y + (i / 5) * 40, "Chargrilled Chicken " + std::to_string(i)));
        const double scale = h.screen().scale();
        qt::ScenePainter painter(qt::installQtBackend());
        // The first frames draw the keys, the next makes their pictures, the one after draws those.
        const QImage first = paintWith(painter, h, scale);
        for (int frame = 1; frame < qt::ScenePainter::kDrawsBeforePicture; ++frame)
            paintWith(painter, h, scale);
        EXPECT_EQ(painter.pictureCount(), 0u);
        paintWith(painter, h, scale);
        const QImage again = paintWith(painter, h, scale);
        const QImage direct = paintDirectly(h, scale, keys);
        const std::string where = "window " + std::to_string(c.windowWidth) + " at " + std::to_string(c.x) + ", "
            + std::to_string(c.y) + " scrolled " + std::to_string(c.scroll);
        const int firstDifference = largestDifference(first, direct), againDifference = largestDifference(again, direct);
        EXPECT_TRUE(firstDifference >= 0 && firstDifference <= c.tolerance) << where << ": " << firstDifference;
        EXPECT_TRUE(againDifference >= 0 && againDifference <= c.tolerance) << where << ": " << againDifference;
        EXPECT_EQ(painter.pictureMisses(), 10u) << where;
        EXPECT_EQ(painter.pictureHits(), 10u) << where << ": the last frame draws every key from its picture";
    }
}

TEST(Pictures, AnyChangeInTheGroupShowsOnTheNextFrame)
{
    struct Change {
        const char* what;
        std::function<void(Key&)> apply;
    };
    const Change changes[] = {
        { "face colour", [](Key& k) { k.face->setFill(Color { 0.306, 0.337, 0.424, 1 }); } },
        { "face opacity", [](Key& k) { k.face->setAlpha(0.5); } },
        { "outline", [](Key& k) { k.face->setStroke(Color { 1, 0, 0, 1 }, 2); } },
        { "band colour", [](Key& k) { k.band->setFill(Color { 0.7, 0.23, 0.12, 1 }); } },
        { "band hidden", [](Key& k) { k.band->setVisible(false); } },
        { "label text", [](Key& k) { k.label->setText("Chargrilled Chicken Salad"); } },
        { "label colour", [](Key& k) { k.label->setColor(Color { 1, 0, 0, 1 }); } },
        { "label moved", [](Key& k) { k.label->setPosition(3.4, 10); } },
        { "label font", [](Key& k) { k.label->setFont({ "system", 11, true }); } },
        { "image tint", [](Key& k) { k.corner->setTint(Color { 0.2, 0.9, 0.3, 0.5 }); } },
        { "a mark added", [](Key& k) { newRoundedRect(k.group.get(), 2, 2, 60, 36, 6)->setFill(Color { 0.2, 0.2, 0.3, 0.6 }); } },
        { "a child removed", [](Key& k) { k.label->removeSelf(); } },
        { "key moved by part of a pixel", [](Key& k) { k.group->setPosition(k.group->x() + 0.37, k.group->y() + 0.61); } },
        { "key faded", [](Key& k) { k.group->setAlpha(0.5); } },
    };
    for (const Change& change : changes) {
        ScreenHarness h({ .windowWidth = 480, .windowHeight = 720 });
        writeCorner(h);
        newRect(&h.stage(), 0, 0, 320, 480)->setFill(Color { 0.2, 0.2, 0.25, 1 });
        std::vector<Key> keys { addKey(h.stage(), 10, 100, "Soup"), addKey(h.stage(), 74, 100, "Soup") };
        const double scale = h.screen().scale();
        qt::ScenePainter painter(qt::installQtBackend());
        paintWith(painter, h, scale);
        const QImage before = paintWith(painter, h, scale);
        ASSERT_EQ(painter.pictureCount(), 1u) << "both keys look the same: one picture";
        change.apply(keys[0]);
        // Once drawn directly, then from the new picture.
        for (const char* frame : { "next frame", "frame after" }) {
            const auto hits = painter.pictureHits();
            const QImage after = paintWith(painter, h, scale);
            EXPECT_GT(largestDifference(before, after), 0) << change.what << " shows on the " << frame;
            const int difference = largestDifference(after, paintDirectly(h, scale, keys));
            EXPECT_TRUE(difference >= 0 && difference <= 1) << change.what << " on the " << frame << ": " << difference;
            EXPECT_GT(painter.pictureHits(), hits) << change.what << ": the key that did not change comes from its picture";
        }
    }
}

// A gradient's shades follow the device pixels, so a picture drawn at its own origin would
// come out a level apart here and there: such a group, and a faded one, is drawn directly.
TEST(Pictures, GroupsWithAGradientOrFadedAreDrawnDirectly)
{
    const std::function<void(Key&)> changes[] = {
        [](Key& k) { k.face->setFill(Gradient { Color { 0.2, 0.6, 0.3, 1 }, Color { 0.12, 0.36, 0.18, 1 } }); },
        [](Key& k) { k.group->setAlpha(0.5); },
    };
    for (const auto& change : changes) {
        ScreenHarness h({ .windowWidth = 480, .windowHeight = 720 });
        writeCorner(h);
        std::vector<Key> keys { addKey(h.stage(), 0, 100, "Soup") };
        change(keys[0]);
        qt::ScenePainter painter(qt::installQtBackend());
        const double scale = h.screen().scale();
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(largestDifference(paintWith(painter, h, scale), paintDirectly(h, scale, keys)), 0);
        EXPECT_EQ(painter.pictureCount(), 0u);
    }
}

TEST(Pictures, TheStoreStaysWithinItsBoundAndKeepsWhatTheFrameShows)
{
    ScreenHarness h({ .windowWidth = 1000, .windowHeight = 1500 });
    writeCorner(h);
    auto page = newGroup(&h.stage());
    std::vector<Key> keys;
    for (int i = 0; i < 60; ++i)
        keys.push_back(addKey(*page, (i % 5) * 64, (i / 5) * 40, "Key " + std::to_string(i)));
    qt::ScenePainter painter(qt::installQtBackend());
    const double scale = h.screen().scale();
    // Every few frames relabel the keys: each round makes 60 new pictures, far more than fit
    // in time.
    const int round = qt::ScenePainter::kDrawsBeforePicture + 1;
    std::size_t most = 0;
    for (int frame = 0; frame < 20 * round; ++frame) {
        if (frame % round == 0)
            for (int i = 0; i < 60; ++i)
                keys[static_cast<std::size_t>(i)].label->setText("Key " + std::to_string(i) + " of frame " + std::to_string(frame));
        paintWith(painter, h, scale);
        most = std::max(most, painter.pictureBytes());
        ASSERT_LE(painter.pictureBytes(), qt::ScenePainter::kMostPictureBytes) << "frame " << frame;
    }
    EXPECT_GT(most, qt::ScenePainter::kMostPictureBytes / 2) << "the store did fill, so its bound was put to the test";
    // A frame that changes nothing draws every key from its picture.
    const auto misses = painter.pictureMisses();
    const QImage again = paintWith(painter, h, scale);
    EXPECT_EQ(painter.pictureMisses(), misses);
    EXPECT_EQ(largestDifference(again, paintDirectly(h, scale, keys)), 0);
}

} // namespace
#endif
