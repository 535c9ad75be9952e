#include "device/render.h"

namespace dev {

namespace {
std::shared_ptr<SceneRenderer>& current()
{
    // Never destroyed, like the font metrics: a renderer outliving its toolkit must not run down.
    static auto* renderer = new std::shared_ptr<SceneRenderer>();
    return *renderer;
}
} // namespace

Color RenderedImage::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Color::transparent();
    const std::uint32_t v = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    return { ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, ((v >> 24) & 0xFF) / 255.0 };
}

SceneRenderer* sceneRenderer() { return current().get(); }

void setSceneRenderer(std::shared_ptr<SceneRenderer> renderer) { current() = std::move(renderer); }

} // namespace dev
