#pragma once
// Drawing the screen into an image is the window toolkit's business; the core only knows
// this interface, which the Qt backend installs (the window, the harness under Qt).
#include "device/color.h"
#include "device/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace dev {

class Screen;

struct RenderedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // row by row, 0xAARRGGBB

    Color at(int x, int y) const;
};

class SceneRenderer {
public:
    virtual ~SceneRenderer() = default;
    // The screen's visible area (content and letter-box margins) at scale pixels per point.
    virtual RenderedImage render(Screen& screen, double scale) = 0;
    virtual Status writePng(Screen& screen, const std::filesystem::path& path, double scale) = 0;
};

// None until a backend installs one.
SceneRenderer* sceneRenderer();
void setSceneRenderer(std::shared_ptr<SceneRenderer> renderer);

} // namespace dev
