/*
 * Runs a Platform on a VirtualClock and feeds it input, so that time moves only when a call
 * advances it. Construction makes a private folder tree, builds the platform over it and sizes the
 * screen. Touches and keys go to the screen first, then the loop runs what is due. The longer
 * gestures are built from single touch phases with clock advances between them. Drawing is handed
 * to whichever scene renderer is installed.
 */
#include "device/harness.h"

#include "device/keys.h"

#include <atomic>
#include <system_error>
#include <unistd.h>

namespace dev {

namespace {

// The process id separates concurrent processes and the counter separates harnesses within one. A
// folder left by an earlier process with the same id is removed before the new tree is made. File
// errors are ignored here.
std::filesystem::path makeTempRoot()
{
    static std::atomic<int> counter { 0 };
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    const auto root = (ec ? std::filesystem::path("/tmp") : base)
        / ("varnoy-harness-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root / "documents", ec);
    std::filesystem::create_directories(root / "caches", ec);
    std::filesystem::create_directories(root / "resources", ec);
    return root;
}

// Walks depth first in child order and overwrites found on each match, so the last match visited
// wins. An invisible object ends the walk for its whole subtree.
void collectTexts(DisplayObject& o, std::string_view text, Text*& found)
{
    if (!o.isVisible())
        return;
    if (auto* t = dynamic_cast<Text*>(&o); t && t->text() == text)
        found = t;
    if (auto* g = dynamic_cast<Group*>(&o))
        for (const auto& c : g->children())
            collectTexts(*c, text, found);
}

} // namespace

ScreenHarness::ScreenHarness(const HarnessOptions& options) : m_tempRoot(makeTempRoot())
{
    m_resources = options.resources.empty() ? m_tempRoot / "resources" : options.resources;
    auto clock = std::make_unique<VirtualClock>();
    // The raw pointer is taken before the move, which leaves clock null. The platform receives
    // ownership and m_clock only observes.
    m_clock = clock.get();
    FileRoots roots { m_tempRoot / "documents", m_tempRoot / "caches", m_resources };
    m_platform = std::make_unique<Platform>(std::move(clock), roots, SystemInfo {});
    screen().setWindowSize(options.windowWidth, options.windowHeight);
    screen().setInsets(options.insets);
}

ScreenHarness::~ScreenHarness()
{
    // The platform is destroyed before its folders are deleted, so its teardown still finds them.
    m_platform.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_tempRoot, ec);
}

const std::filesystem::path& ScreenHarness::resources() const { return m_resources; }

void ScreenHarness::advance(Ms ms) { loop().advance(ms); }

void ScreenHarness::touch(TouchPhase phase, Point pos, int id)
{
    screen().touch(phase, id, pos);
    // Runs work that is due at the current virtual time, without moving the clock.
    loop().runDue();
}

void ScreenHarness::tap(Point pos, int id)
{
    touch(TouchPhase::Began, pos, id);
    touch(TouchPhase::Ended, pos, id);
}

void ScreenHarness::tap(const DisplayObject& object, int id) { tap(centreOf(object), id); }

void ScreenHarness::press(Point pos, Ms hold, int id)
{
    touch(TouchPhase::Began, pos, id);
    advance(hold);
    touch(TouchPhase::Ended, pos, id);
}

void ScreenHarness::drag(Point from, Point to, Ms duration, int steps, int id, bool lift)
{
    // At least one step, which also keeps the divisions below from dividing by zero.
    steps = std::max(1, steps);
    touch(TouchPhase::Began, from, id);
    for (int i = 1; i <= steps; ++i) {
        // Time passes before each move: 200 ms in 10 steps from x 0 to 100 gives a move of 10
        // every 20 ms. The last fraction is exactly 1, so the final move lands on the end point.
        advance(duration / steps);
        const double f = static_cast<double>(i) / steps;
        touch(TouchPhase::Moved, from + (to - from) * f, id);
    }
    if (lift)
        touch(TouchPhase::Ended, to, id);
}

bool ScreenHarness::key(int code, bool shift)
{
    screen().key(vk::keyEvent(KeyPhase::Down, code, shift));
    const bool consumed = screen().key(vk::keyEvent(KeyPhase::Up, code, shift));
    loop().runDue();
    return consumed;
}

Text* ScreenHarness::findText(std::string_view text)
{
    Text* found = nullptr;
    collectTexts(stage(), text, found);
    return found;
}

Status ScreenHarness::renderPng(const std::filesystem::path& path, double scale)
{
    SceneRenderer* r = sceneRenderer();
    if (!r)
        return Status::failure("no scene renderer is installed (a build without Qt draws no pictures)");
    return r->writePng(screen(), path, scale);
}

std::optional<RenderedImage> ScreenHarness::render(double scale)
{
    SceneRenderer* r = sceneRenderer();
    if (!r)
        return std::nullopt;
    return r->render(screen(), scale);
}

} // namespace dev
