/*
 * Assembles the Qt side of a run around an existing platform and blocks in exec() until a quit.
 * Work reaches the app through the platform's loop, which LoopDriver runs from a timer, and both
 * stop signals and the optional time limit end the run through platform.requestExit(). The steps
 * after exec() depend on their order: screenshot, exit event, then the painters go while the
 * application object still exists.
 */
#include "device/qt/qtrunner.h"

#include "device/qt/framereport.h"
#include "device/qt/loopdriver.h"
#include "device/qt/scenepainter.h"
#include "device/qt/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace dev::qt {

namespace {

// Global because a signal handler gets no context pointer; -1 marks an end that is not open.
int g_stopPipe[2] = { -1, -1 };

// All a signal handler may safely do: one byte into the pipe that the event loop watches.
extern "C" void onStopSignal(int)
{
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM and SIGINT end the program as closing the window does: the request reaches the
// event loop through a pipe, and the loop ends, so the app's exit event runs.
class StopSignals {
public:
    explicit StopSignals(Platform& platform)
    {
        // Non-blocking at both ends: a full pipe cannot stall the handler, and the draining read
        // loop ends once the pipe is empty. If this fails, the signals keep their previous
        // handling and the run continues.
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("signal pipe");
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [&platform] {
            char bytes[16];
            // Emptying the pipe turns several quick signals into one exit request and keeps the
            // notifier from firing again for old bytes.
            while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
            }
            platform.requestExit();
        });
        // Handlers go in last, when the pipe and its reader are ready.
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_previousTerm);
        ::sigaction(SIGINT, &action, &m_previousInt);
        m_installed = true;
    }
    // Undone in reverse: handlers first, so no signal writes to a closed descriptor, then the
    // notifier, then the descriptors it watched.
    ~StopSignals()
    {
        if (m_installed) {
            ::sigaction(SIGTERM, &m_previousTerm, nullptr);
            ::sigaction(SIGINT, &m_previousInt, nullptr);
        }
        m_notifier.reset();
        for (int& fd : g_stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
    bool m_installed = false;
};

} // namespace

int run(int argc, char** argv, Platform& platform, const Options& options, const std::function<void()>& startUp)
{
    // Declared first so that it is destroyed last, after every Qt object below.
    std::unique_ptr<QCoreApplication> app;
    if (options.headless) {
        // No window, but fonts and images still work, so the screen is laid out as shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Needs the application object for its fonts, and also sets the renderer that the screenshot
    // uses.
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
        // Holds a bare pointer to the reporter, so whatever keeps this hook must go before the
        // reporter does.
        auto onFrame = [r = reporter.get()](int drawn) { r->framePainted(drawn); };
        if (window)
            window->setFrameHook(onFrame);
        else
            offscreen = std::make_unique<OffscreenFrames>(platform, metrics, onFrame);
    }
    LoopDriver driver(platform);
    // quit() has no effect before exec() is running; the zero timer delays it until Qt's loop
    // turns.
    platform.setExitHook([] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); });
    StopSignals stopSignals(platform);
    platform.loop().post(startUp);
    if (options.quitAfterMs)
        platform.loop().setTimeout(*options.quitAfterMs, [&platform] { platform.requestExit(); });
    // Covers work that was posted before the driver set its wake hook.
    driver.arm();
    const int rc = app->exec();
    // Taken before the exit event, so it shows the screen as the run left it. A failed write is
    // reported but leaves the return code alone.
    if (options.screenshot) {
        if (auto st = sceneRenderer()->writePng(platform.screen(), *options.screenshot, 2); !st)
            std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
    }
    platform.screen().systemEvent(SystemEventType::Exit);
    offscreen.reset();
    // Explicit because the window is declared before the reporter and would otherwise outlive it,
    // with a frame hook still pointing there.
    window.reset();
    return rc;
}

} // namespace dev::qt
