#pragma once
// Builds and drives screens without a window, for tests: a platform on virtual time with
// fresh folders, a screen of a chosen window size, touches and keys at content points,
// the clock, a text dump of the scene and, when a backend has installed a renderer (the
// test main does under Qt), a PNG of it.
//
// Text is measured with whatever metrics are installed: the Qt backend's DejaVu fonts in
// a Qt build, fixed proportions without Qt. Assertions on exact text sizes therefore
// belong in tests that skip without the backend (sceneRenderer() == nullptr).
//
//     dev::ScreenHarness h;
//     auto b = h.stage().insert(dev::Button::create({ .label = "OK" }));
//     b->setPosition(10, 10);
//     h.tap({ 50, 30 });
//     h.advance(100);
//     std::string scene = h.dump();
//     h.renderPng("/tmp/ok.png");
#include "device/clock.h"
#include "device/geometry.h"
#include "device/platform.h"
#include "device/render.h"
#include "device/scenedump.h"
#include "device/shapes.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace dev {

struct HarnessOptions {
    double windowWidth = Screen::kContentWidth;  // pixels; the content is letter-boxed into it
    double windowHeight = Screen::kContentHeight;
    Insets insets {};
    std::filesystem::path resources {};  // empty: a fresh folder, see resources()
};

class ScreenHarness {
public:
    explicit ScreenHarness(const HarnessOptions& options = {});
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    Platform& platform() { return *m_platform; }
    Screen& screen() { return m_platform->screen(); }
    Group& stage() { return screen().stage(); }
    EventLoop& loop() { return m_platform->loop(); }
    VirtualClock& clock() { return *m_clock; }
    // The resource folder images are read from.
    const std::filesystem::path& resources() const;

    // Moves virtual time on, running every timer, frame and transition due.
    void advance(Ms ms);

    // One phase of a touch at a content point.
    void touch(TouchPhase phase, Point pos, int id = 1);
    // Down and up at once.
    void tap(Point pos, int id = 1);
    void tap(const DisplayObject& object, int id = 1);
    // Down, held for hold ms, then up.
    void press(Point pos, Ms hold, int id = 1);
    // Down at from, moved in steps to to over duration ms, then (with lift) up at to.
    void drag(Point from, Point to, Ms duration = 200, int steps = 10, int id = 1, bool lift = true);
    void swipe(Point from, Point to, Ms duration = 150, int id = 1) { drag(from, to, duration, 6, id, true); }
    // Key down and up by Windows virtual-key code; returns whether the release was consumed.
    bool key(int code, bool shift = false);
    void setWindowSize(double width, double height) { screen().setWindowSize(width, height); }

    // The front-most text on the stage that shows exactly this text, or null.
    Text* findText(std::string_view text);
    static Point centreOf(const DisplayObject& object) { return object.contentBounds().centre(); }

    std::string dump(const DumpOptions& options = {}) { return dumpScene(stage(), options); }
    // Need an installed renderer; fail (or give nothing) without one.
    Status renderPng(const std::filesystem::path& path, double scale = 2);
    std::optional<RenderedImage> render(double scale = 1);

private:
    std::filesystem::path m_tempRoot;
    std::filesystem::path m_resources;
    VirtualClock* m_clock = nullptr;
    std::unique_ptr<Platform> m_platform;
};

} // namespace dev
