// The terminal's entry point: options, the platform, then start-up on the event loop.
#include "app/startup.h"
#include "core/lib/libtrace.h"
#include "core/lib/memorydebug.h"
#include "device/files.h"
#include "device/options.h"
#include "device/platform.h"
#include "device/qt/qtrunner.h"

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // A file-size limit makes a write that passes it fail (EFBIG) instead of ending the
    // process: the failure is reported and the write tried again like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = dev::parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }

    dev::SystemInfo info = dev::SystemInfo::forThisMachine();
    if (options->deviceProfile) {
        auto text = dev::readWholeFile(*options->deviceProfile);
        if (!text) {
            std::fprintf(stderr, "device profile: %s\n", text.error().c_str());
            return 2;
        }
        auto parsed = dev::SystemInfo::fromProfileJson(*text);
        if (!parsed) {
            std::fprintf(stderr, "device profile: %s\n", parsed.error().c_str());
            return 2;
        }
        info = *parsed;
    }
    if (options->environment)
        info.environment = *options->environment;
    if (options->quiet) {
        // Only the console is turned down: every line is still captured for the debug log.
        lib::setConsole([](const std::string& line) {
            if (line.rfind(">> Entering: ", 0) == 0 || line.rfind("<< Exiting:  ", 0) == 0)
                return;
            lib::writeToStdout(line);
        });
    }

    dev::Platform platform(std::make_unique<dev::RealClock>(), options->roots, info);
    // A folder that cannot be made or written to does not stop the terminal: a sale can
    // still go to the till, and start-up shows the clerk what cannot be kept.
    if (auto st = platform.files().ensureRoots(); !st)
        std::fprintf(stderr, "varnoy: %s\n", st.error().c_str());
    // Two terminals on one documents folder would repeat each other's consecutive numbers
    // and write the same journal and queue: the second one refuses to start.
    const auto& documents = platform.files().root(dev::Folder::Documents);
    auto lock = dev::FolderLock::take(documents, "varnoy.lock");
    if (!lock && lock.error() == dev::FolderLock::kHeld) {
        std::fprintf(stderr, "varnoy: another terminal is already running on the documents folder %s; stop it first.\n",
                     documents.c_str());
        return 3;
    }
    if (!lock)
        std::fprintf(stderr, "varnoy: the documents folder cannot be locked (%s); make sure no other terminal uses it.\n",
                     lock.error().c_str());
    memorydebug::bMemoryDebugging = options->memoryOverlay;
    int rc = dev::qt::run(argc, argv, platform, *options, [&platform] { app::startUp(platform); });
    app::onExit();
    return rc;
}
