#include "device/busyindicator.h"
#include "device/display.h"
#include "device/harness.h"
#include "device/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#ifdef VARNOY_WITH_QT
#include <QImage>
#include <QPainter>
#endif

using namespace dev;

// Writes a small PNG into the harness's resource folder through the renderer's own toolkit:
// a square with a transparent border, so tints, sizes and variants can be checked.
#ifdef VARNOY_WITH_QT
namespace {
void writeIcon(ScreenHarness& h, const std::string& name, Qt::GlobalColor colour = Qt::white, int side = 32)
{
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(side / 8, side / 8, side * 3 / 4, side * 3 / 4, colour);
    p.end();
    img.save(QString::fromStdString((h.resources() / name).string()));
}
} // namespace
#else
namespace {
void writeIcon(ScreenHarness&, const std::string&, int = 0, int = 0) {}
} // namespace
#endif

namespace {

bool near(const Color& a, const Color& b, double tolerance = 0.02)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A screen with one of each kind, letter-boxed into a window wider than the content's shape.
void buildSampleScene(ScreenHarness& h)
{
    Group& stage = h.stage();
    auto bg = newRect(&stage, 0, 0, 320, 480);
    bg->setFill(Color::rgb255(45, 53, 72));
    auto title = newText(&stage, { .text = "Table 12", .x = 160, .y = 10, .font = { "system", 20, true } });
    title->setAnchor(0.5, 0);
    auto panel = newRoundedRect(&stage, 20, 50, 280, 120, 12);
    panel->setFill(Gradient { Color::rgb255(0, 132, 212), Color::rgb255(0, 60, 110) });
    panel->setStroke(Color::grey(1), 2);
    newText(&stage, { .text = "A long message that wraps inside its box and is centred line by line.",
                      .x = 40, .y = 70, .width = 240, .font = { "system", 14 }, .align = TextAlign::Center });
    auto dot = newCircle(&stage, 60, 230, 30);
    dot->setAnchor(0.5, 0.5);
    dot->setFill(Color { 1, 0, 1, 1 });
    auto star = newPolygon(&stage, 160, 230, { { 0, -30 }, { 9, -9 }, { 30, 0 }, { 9, 9 }, { 0, 30 }, { -9, 9 }, { -30, 0 }, { -9, -9 } });
    star->setAnchor(0.5, 0.5);
    star->setFill(Color { 1, 0.85, 0.2, 1 });
    auto tilted = newRect(&stage, 260, 230, 50, 30);
    tilted->setAnchor(0.5, 0.5);
    tilted->setRotation(30);
    tilted->setFill(Color { 0.2, 0.8, 0.3, 1 });
    newLine(&stage, { { 20, 290 }, { 150, 320 }, { 300, 290 } }, Color { 1, 1, 1, 1 }, 3);
    writeIcon(h, "icon.png");
    auto icon = newImage(&stage, "icon.png", 20, 340, 48, 48);
    icon->setTint(Color { 1, 0.3, 0.3, 1 });
    newImage(&stage, "missing.png", 80, 340, 48, 48);
    auto clip = newContainer(&stage, 200, 370, 200, 60);
    clip->setAnchor(0.5, 0.5);
    auto wide = newRect(clip.get(), -150, -20, 300, 40);
    wide->setFill(Color { 0.9, 0.3, 0.1, 1 });
    auto button = stage.insert(Button::create({ .label = "OK", .width = 120, .height = 36, .cornerRadius = 5,
                                                .font = { "system", 16, true },
                                                .labelColor = { Color::grey(1), Color::grey(0) },
                                                .fillColor = { Color::rgb255(0, 122, 255), Color::rgb255(0, 80, 200) } }));
    button->setPosition(100, 440);
}

} // namespace


TEST(ScreenRender, SampleSceneDrawsLetterBoxedAndAntiAliased)
{
    if (!sceneRenderer())
        GTEST_SKIP() << "no renderer in this build";
    // A 480 by 480 window shows the 320 by 480 content at scale 1 with 80-point side margins.
    ScreenHarness h({ .windowWidth = 480, .windowHeight = 480 });
    buildSampleScene(h);
    const auto path = std::filesystem::path(VARNOY_BINARY_DIR) / "screen-sample.png";
    ASSERT_TRUE(h.renderPng(path, 2).ok());
    auto img = h.render(1);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 480);
    ASSERT_EQ(img->height, 480);
    // Margins are black, the content's background starts at x = 80.
    EXPECT_TRUE(near(img->at(40, 240), Color { 0, 0, 0, 1 }));
    EXPECT_TRUE(near(img->at(82, 240), Color::rgb255(45, 53, 72)));
    EXPECT_TRUE(near(img->at(440, 240), Color { 0, 0, 0, 1 }));
    // The circle's centre is magenta; along its rim pixels are blends of it and the background.
    EXPECT_TRUE(near(img->at(80 + 60, 230), Color { 1, 0, 1, 1 }));
    int blended = 0;
    for (int x = 80 + 60; x < 80 + 100; ++x) {
        const double r = img->at(x, 230 + 21).r;
        blended += r > 45 / 255.0 + 0.05 && r < 0.95;
    }
    EXPECT_GE(blended, 1);
    // The tinted icon is red where the file is white, and its transparent border shows the background.
    EXPECT_TRUE(near(img->at(80 + 44, 364), Color { 1, 0.3, 0.3, 1 }));
    EXPECT_TRUE(near(img->at(80 + 21, 341), Color::rgb255(45, 53, 72)));
    // The container cuts its wide child off at its own edges.
    EXPECT_TRUE(near(img->at(80 + 200, 370), Color { 0.9, 0.3, 0.1, 1 }));
    EXPECT_TRUE(near(img->at(80 + 200 + 105, 370), Color::rgb255(45, 53, 72)));
}

TEST(ScreenRender, ImagesUseTheirSharperFileAtHighScales)
{
    if (!sceneRenderer())
        GTEST_SKIP() << "no renderer in this build";
#ifdef VARNOY_WITH_QT
    ScreenHarness h;
    writeIcon(h, "dot.png", Qt::white, 32);
    writeIcon(h, "dot@2x.png", Qt::green, 64);
    newImage(&h.stage(), "dot.png", 0, 0, 32, 32);
    EXPECT_TRUE(near(h.render(1)->at(16, 16), Color { 1, 1, 1, 1 }));
    EXPECT_TRUE(near(h.render(2)->at(32, 32), Color { 0, 1, 0, 1 }));
#endif
}

// An image drawn at a small fraction of its size averages all its pixels: stripes one pixel
// wide read as an even grey on every copy, wherever it stands, not as a few stripes picked
// out by where the samples fell.
TEST(ScreenRender, ImagesDrawnSmallAverageEveryPixelOfTheFile)
{
    if (!sceneRenderer())
        GTEST_SKIP() << "no renderer in this build";
#ifdef VARNOY_WITH_QT
    ScreenHarness h;
    QImage stripes(128, 128, QImage::Format_ARGB32);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    ASSERT_TRUE(stripes.save(QString::fromStdString((h.resources() / "stripes.png").string())));
    struct Placement {
        double x, y, side;
    };
    const Placement placements[] = { { 10, 10, 16 }, { 40.3, 10.6, 16 }, { 80, 10, 9 }, { 120.5, 10.5, 7.3 } };
    for (const Placement& at : placements)
        newImage(&h.stage(), "stripes.png", at.x, at.y, at.side, at.side);
    for (double scale : { 1.0, 2.0 }) {
        auto img = h.render(scale);
        ASSERT_TRUE(img);
        for (const Placement& at : placements) {
            // The pixels wholly inside the image.
            for (int y = static_cast<int>(std::ceil(at.y * scale)) + 1; y + 1 < (at.y + at.side) * scale; ++y)
                for (int x = static_cast<int>(std::ceil(at.x * scale)) + 1; x + 1 < (at.x + at.side) * scale; ++x)
                    ASSERT_NEAR(img->at(x, y).r, 0.5, 0.12) << "at " << x << ", " << y << " of the image at " << at.x
                                                            << " side " << at.side << " scale " << scale;
        }
    }
#endif
}

// The platform's busy indicator: a veil over the whole window, margins too, that takes
// every tap, and a spinner in the middle whose bright bar goes round while it shows.
TEST(ScreenRender, TheBusyIndicatorVeilsTheWindowTakesTapsAndTurns)
{
    ScreenHarness h({ .windowWidth = 480, .windowHeight = 480 });
    buildSampleScene(h);
    int taps = 0;
    auto target = newRect(&h.stage(), 0, 400, 60, 60);
    target->addTapListener([&](const TapEvent&) { return ++taps, true; });
    h.tap({ 30, 430 });
    ASSERT_EQ(taps, 1);

    h.screen().setActivityIndicator(true);
    EXPECT_TRUE(h.screen().activityIndicatorShown());
    h.tap({ 30, 430 });
    EXPECT_EQ(taps, 1) << "the veil takes the tap";
    Group& overlay = h.screen().overlay();
    ASSERT_NE(overlay.findByName("busy-veil"), nullptr);
    EXPECT_EQ(overlay.findByName("busy-veil")->contentBounds(), h.screen().visibleArea()) << "margins included";
    auto brightest = [&] {
        int best = -1;
        double alpha = 0;
        for (int bar = 0; bar < busy::kBars; ++bar) {
            const double a = overlay.findByName("busy-bar-" + std::to_string(bar))->alpha();
            if (a > alpha)
                best = bar, alpha = a;
        }
        return best;
    };
    const int before = brightest();
    h.advance(busy::kStepMs * 3);
    EXPECT_NE(brightest(), before) << "it turns while it shows";

    if (sceneRenderer()) {
        ASSERT_TRUE(h.renderPng(std::filesystem::path(VARNOY_BINARY_DIR) / "screen-busy.png", 2).ok());
        auto img = h.render(1);
        ASSERT_TRUE(img);
        const Color dimmed = img->at(82, 470);
        EXPECT_LT(dimmed.b, 72 / 255.0 * 0.7) << "the content is dimmed";
        EXPECT_GT(dimmed.b, 0.05);
        EXPECT_LT(img->at(240, 240 - 30).r, 0.2) << "the tile is dark around the spinner";
    }

    h.screen().setWindowSize(480, 320);
    EXPECT_EQ(overlay.findByName("busy-veil")->contentBounds(), h.screen().visibleArea()) << "it follows the window";

    h.screen().setActivityIndicator(false);
    EXPECT_EQ(overlay.numChildren(), 0u);
    EXPECT_FALSE(h.screen().framesRunning());
}

// Letter-boxed into a window of no whole scale (1000 by 1000 shows 480 by 480 points at
// 2.083 pixels a point), shapes that meet or cover one another leave no seam: a key's
// colour band under the cover that hides all but its foot shows nowhere above the foot.
TEST(ScreenRender, CoveredEdgesLeaveNoSeamAtAScaleOfNoWholePixels)
{
    if (!sceneRenderer())
        GTEST_SKIP() << "no renderer in this build";
    ScreenHarness h({ .windowWidth = 1000, .windowHeight = 1000 });
    const Color body = Color::rgb255(58, 64, 84);
    auto bg = newRect(&h.stage(), -80, 0, 480, 480);
    bg->setFill(Color::rgb255(30, 33, 45));
    // The band's top and the cover's top fall half-way into a pixel row.
    auto key = newGroup(&h.stage());
    key->setPosition(20, 104);
    newRoundedRect(key.get(), 2, 2, 60, 36, 6)->setFill(body);
    newRoundedRect(key.get(), 2, 22, 60, 16, 6)->setFill(Color::rgb255(230, 190, 40));
    newRect(key.get(), 2, 22, 60, 12)->setFill(body);
    // Two keys side by side, meeting half-way into a pixel column: no line of the
    // background between them.
    auto left = newRect(&h.stage(), 106, 200, 60, 40);
    left->setFill(body);
    auto right = newRect(&h.stage(), 166, 200, 60, 40);
    right->setFill(body);
    ASSERT_TRUE(h.renderPng(std::filesystem::path(VARNOY_BINARY_DIR) / "screen-seam.png", h.screen().scale()).ok());
    auto img = h.render(h.screen().scale());
    ASSERT_TRUE(img);
    const double scale = h.screen().scale();
    auto pixel = [&](double x, double y) { return img->at(static_cast<int>((x + 80) * scale), static_cast<int>(y * scale)); };
    for (double y = 104 + 5; y < 104 + 2 + 36 - 5; y += 1 / scale) {
        EXPECT_TRUE(near(pixel(20 + 32, y), body, 0.03)) << "a seam at y " << y << ": " << pixel(20 + 32, y).hex();
        if (y > 104 + 34 - 1)
            break;
    }
    for (double x = 156; x < 176; x += 1 / scale)
        EXPECT_TRUE(near(pixel(x, 220), body, 0.03)) << "a seam at x " << x << ": " << pixel(x, 220).hex();
}
