#pragma once
// What every crash-test driver shares: the terminal started as the app starts (real
// platform and files, offscreen Qt), pointed at the sample till; a progress record of its
// own written atomically in the documents folder, so that a life started after a kill
// picks up from what the last one left on disk; and the clerk's answers to the link's
// questions.
#include "app/startup.h"
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "device/files.h"
#include "device/json.h"
#include "device/options.h"
#include "device/platform.h"
#include "device/qt/qtrunner.h"
#include "dlgs/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace crashdriver {

// Takes "name value" off the arguments; false when it is not there.
inline bool takeOption(std::vector<std::string>& args, const std::string& name, int& value)
{
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            value = std::atoi(args[i + 1].c_str());
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

// The driver's progress record; a damaged one ends the driver with code 4, since a state
// file must never be found damaged.
inline dev::Json loadProgress(const char* file)
{
    auto text = dev::files().read(dev::Folder::Documents, file);
    if (!text)
        return dev::Json::object();
    auto parsed = dev::Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        std::fprintf(stderr, "CRASH DRIVER progress file damaged: %s\n", text->c_str());
        std::exit(4);
    }
    return parsed;
}

inline void saveProgress(const char* file, const dev::Json& progress)
{
    if (auto st = dev::files().write(dev::Folder::Documents, file, progress.dump()); !st) {
        std::fprintf(stderr, "CRASH DRIVER cannot write its progress: %s\n", st.error().c_str());
        std::exit(5);
    }
}

// Answers the alert on top as a clerk who wants the money safe would: its last button
// ("OK" when it is the only one, so a failed booking is tried again; "No" to a retry, so
// the booking goes to the queue). False when no alert is up.
inline bool answerAlert()
{
    auto alert = dlgs::topAlert();
    if (!alert)
        return false;
    const int last = static_cast<int>(alert->buttons.empty() ? 1 : alert->buttons.size());
    lib::print("CRASH DRIVER answers \"" + alert->message + "\" with button " + std::to_string(last));
    dlgs::releaseAlertButton(alert, last);
    return true;
}

// Runs the terminal: args are the terminal's own options (the driver's taken off before);
// once start-up is done the link is pointed at the till on tillPort, with what a sync would
// have told (its protocol and decimals), and begin runs.
inline int runTerminal(int argc, char** argv, const std::vector<std::string>& args, int tillPort,
                       std::function<void()> begin)
{
    auto options = dev::parseOptions(args);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }
    dev::SystemInfo info = dev::SystemInfo::forThisMachine();
    if (options->environment)
        info.environment = *options->environment;
    dev::Platform platform(std::make_unique<dev::RealClock>(), options->roots, info);
    if (auto st = platform.files().ensureRoots(); !st) {
        std::fprintf(stderr, "%s\n", st.error().c_str());
        return 1;
    }
    int rc = dev::qt::run(argc, argv, platform, *options, [&platform, tillPort, begin] {
        app::startUp(platform);
        Globals.szTillHost = "127.0.0.1";
        Globals.szTillIPAddress = "127.0.0.1";
        Globals.port = tillPort;
        Globals.bIPWasLookedUpByUs = false;
        Globals.nProtocolInUse = 3.3;
        Globals.currencyDP = 2;
        Globals.nSendSaleTimeout = 2;
        begin();
    });
    app::onExit();
    return rc;
}

} // namespace crashdriver
