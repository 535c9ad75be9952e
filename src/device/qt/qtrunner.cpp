#include "device/qt/qtrunner.h"

#include "device/qt/framereport.h"
#include "device/qt/loopdriver.h"
#include "device/qt/scenepainter.h"
#include "device/qt/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace dev::qt {

int run(int argc, char** argv, Platform& platform, const Options& options, const std::function<void()>& startUp)
{
    std::unique_ptr<QCoreApplication> app;
    if (options.headless) {
        // No window, but fonts and images still work, so the screen is laid out as shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    auto metrics = installQtBackend();
    platform.screen().setInsets(options.insets);
    std::unique_ptr<ScreenWindow> window;
    if (!options.headless) {
        window = std::make_unique<ScreenWindow>(platform, metrics);
        window->show();
    }
    std::unique_ptr<FrameReporter> reporter;
    std::unique_ptr<OffscreenFrames> offscreen;
    if (options.reportFramesMs) {
        reporter = std::make_unique<FrameReporter>(*options.reportFramesMs);
        auto onFrame = [r = reporter.get()](int drawn) { r->framePainted(drawn); };
        if (window)
            window->setFrameHook(onFrame);
        else
            offscreen = std::make_unique<OffscreenFrames>(platform, metrics, onFrame);
    }
    LoopDriver driver(platform);
    platform.setExitHook([] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); });
    platform.loop().post(startUp);
    if (options.quitAfterMs)
        platform.loop().setTimeout(*options.quitAfterMs, [&platform] { platform.requestExit(); });
    driver.arm();
    const int rc = app->exec();
    if (options.screenshot) {
        if (auto st = sceneRenderer()->writePng(platform.screen(), *options.screenshot, 2); !st)
            std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
    }
    platform.screen().systemEvent(SystemEventType::Exit);
    offscreen.reset();
    window.reset();
    return rc;
}

} // namespace dev::qt
