#include "app/sharedstate.h"
#include "app/startup.h"
#include "app/upcalls.h"

#include "app/hardwarekeys.h"
#include "app/idletimer.h"
#include "app/screenshell.h"
#include "comms/communications.h"
#include "comms/export.h"
#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/logging.h"
#include "core/lib/memorydebug.h"
#include "core/lib/modulestate.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/text/keycodes.h"
#include "core/text/language.h"
#include "device/sysinfo.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"
#include "floorplan/floorplan.h"
#include "orderscreen/editMenu.h"
#include "orderscreen/infoarea.h"
#include "orderscreen/keyboard.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"
#include "orderscreen/salewindow.h"
#include "orderscreen/screenobjects.h"
#include "sale/eftreceipts.h"
#include "sale/finalise.h"
#include "sale/salestate.h"

#include <functional>
#include <map>

namespace {

constexpr const char* kTag = "MAIN";

struct ShellState {
    dev::Platform* platform = nullptr;
    bool exited = true;
    bool activityIndicator = false;
    // The link's wait, on the platform it began on.
    dev::Platform* linkWaitingOn = nullptr;
    std::vector<tEFTOption> eftOptions;
};

ShellState& shell()
{
    static ShellState s;
    return s;
}

// Creates one module and says so in the trace, so the log shows the binding order.
void bindModule(const char* name, const std::function<void()>& create)
{
    lib::print("Loading module " + std::string(name));
    create();
}

void removeStaleTempFiles()
{
    lib::ScopedTrace trace("removeStaleTempFiles", kTag);
    for (dev::Folder folder : { dev::Folder::Documents, dev::Folder::Caches }) {
        for (const std::string& name : dev::files().removeStaleTempFiles(folder))
            lib::print("Removed " + name + ", left by a write that was cut short");
    }
}

// A documents folder that takes no file (read-only, missing, full) loses the journal, the
// queue of messages for the till and the settings at the next stop: the clerk is told once
// the screen is up, and the terminal goes on.
void checkDocumentsFolder()
{
    lib::ScopedTrace trace("checkDocumentsFolder", kTag);
    constexpr const char* kProbe = "varnoy.writecheck";
    const auto& files = dev::files();
    dev::Status st = files.write(dev::Folder::Documents, kProbe, "");
    if (st) {
        (void)files.remove(dev::Folder::Documents, kProbe);
        return;
    }
    lib::alertFileProblem("The documents folder " + files.root(dev::Folder::Documents).string() + " cannot be written (" +
                          st.error() + "). The journal, the queue of messages for the till and the settings cannot be "
                          "kept: what the terminal holds is lost when it stops.");
}

// What unrequire can drop, by module name.
const std::map<std::string, std::function<void()>>& unloaders()
{
    static const std::map<std::string, std::function<void()>> table = {
        { "configMenus", configMenus::unload },
    };
    return table;
}

} // namespace

namespace app {

const std::vector<tEFTOption>& eftOptionList()
{
    return shell().eftOptions;
}

void resetShellState()
{
    shell() = ShellState {};
}

void startUp(dev::Platform& platform)
{
    // Every module as at the start of the run: a start after another in the same process
    // (the tests run many) finds nothing of the one before.
    bindUpcalls();
    modulestate::resetAll();
    auto& s = shell();
    s.platform = &platform;
    s.exited = false;
    s.activityIndicator = false;

    // 1. Debug switches; display objects are placed by their top-left corner by default.
    lib::ScopedTrace trace("startUp", kTag);
    g_debug.keyboard = false;

    // 2. Text handling is UTF-8 throughout; the UI texts are the built-in English ones. The
    // till's own texts are merged by the rebuild from the cache once it has every table, so
    // a file left from a till whose programming is gone does not show.
    g_currentLanguage = "en";
    lib::print("Language " + g_currentLanguage);

    // 3. The runtime state with every default, then the settings file over it. A damaged
    // file met from here on is reported once the screen is up; first go the temp files of
    // writes that a kill cut short.
    lib::holdDamagedFileAlerts();
    checkDocumentsFolder();
    removeStaleTempFiles();
    NewGlobalData();
    Globals.GetSettingsFromDisk();

    // 4. The pending-message queue and the card receipt store.
    Globals.LoadPendingQueue();
    Globals.LoadReceiptStore();

    // 5. The widget theme is chosen by the display.

    // 6. The modules, in their fixed order; several read Globals while they are created.
    bindModule("comms", comms::load);
    bindModule("eft", eft::load);
    bindModule("configMenus", configMenus::load);
    bindModule("dlgs", dlgs::load);
    bindModule("salewindow", salewindow::load);
    bindModule("kb", kb::load);
    bindModule("Keyboard", [] { Keyboard = kb::NewKeyboardBuilder(); });
    bindModule("MA", MA::load);
    bindModule("menubar", menubar::load);
    bindModule("floorplan", floorplan::load);
    bindModule("lib", [] {});
    bindModule("logging", logging::load);
    bindModule("export", export_::load);
    bindModule("editMenu", editMenu::load);
    bindModule("infoArea", infoArea::load);
    bindModule("keycodes", keycodes::load);
    bindModule("journal", journal::load);
    bindModule("salestate", salestate::load);
    bindModule("memorydebug", memorydebug::load);
    lib::print("JSON bound");

    // 7. The card plug-in, and the list of plug-ins this device offers, kept for the run.
    eft::loadPlugin(Globals.eftPluginToUse);
    s.eftOptions = eft::pluginOptionList();
    configMenus::updateEFTOptionList(s.eftOptions);
    configMenus::updateMetaMenu(Globals.eftPluginToUse);

    // 8. The hardware key table.
    chooseKeyTable(Globals.platformName);

    // 9. Capture of every printed line, for the whole run.
    lib::appDebug(true);

    // 10. The shell's global state and the key-handler slots.
    app::resetSharedState();
    resetKeyListeners();

    // 11. The card bridge's callbacks.
    eft::resultCallback = processEFTResult;
    eft::receiptCallback = sendEftReceipt;
    eft::resumeSaleCheck = resumeSaleCheck;

    // 12. Listeners, never removed.
    auto& events = platform.events();
    events.orientation.add(onResizeByOrientation);
    platform.screen().addResizeListener(onResizeByWindow);
    events.system.add(onSystemEvent);
    events.memoryWarning.add(onMemoryWarning);
    events.key.add(onKeyEvent);
    platform.loop().setUnhandledErrorListener(myUnhandledErrorListener);
    lib::print("Listeners added");

    // 13. The debug-log flush.
    platform.loop().setInterval(Globals.debugInterval, logging::saveLog);

    // 14. Taps that no control consumed reset the idle count.
    events.tap.add(onIdleTap);

    // 15. The idle tick.
    Globals.idleTimerRef = platform.loop().setInterval(1000, idleTick);
    lib::print("Timers started");

    // 16.
    initApp();
    lib::showDamagedFileAlerts();
}

void onExit()
{
    auto& s = shell();
    if (s.exited)
        return;
    s.exited = true;
    {
        lib::ScopedTrace trace("onExit", kTag);
        lib::print("Application exit");
        journal::flushJournal();
        // On a desktop no suspend comes first: the queue of messages for the till goes to disk now.
        Globals.SavePendingQueue();
    }
    // Last, so the debug log holds the lines above.
    logging::flushLog();
}

} // namespace app

void initApp()
{
    lib::ScopedTrace trace("initApp", kTag);
    journal::init();
    setOrientationStuff();
    createMainScrollView();
    g_backButton = doBackButton();
    g_tOrderScreen.menuBarGroup = menubar::createMenuBar();
    salewindow::DrawSaleWindow();
    orderWindows();
    nativeUIHide();
    SyncWithTill(true);
}

namespace {

void onSuspend()
{
    lib::ScopedTrace trace("onSuspend", kTag);
    setActivityIndicator(true, "suspend");
    // A suspended app may be killed without an exit event: the day's entries go to disk now.
    journal::flushJournal();
    Globals.SavePendingQueue();
    const auto& lock = comms::lockTableForPaymentParam;
    if (lock.lockedTable && !lock.lockedTable->empty()) {
        if (!lib::saveJsonFile(std::optional<dev::Json>(lock.toJson()), kLockStateFile))
            lib::print("lock state not written; the lock is known in memory only");
    }
}

void onResume()
{
    lib::ScopedTrace trace("onResume", kTag);
    nativeUIHide();
    // The queue in memory is this process's own and the file only its copy: reading the
    // file back would drop a message queued after a save that failed at suspend. The copy
    // is written again instead, so that it catches up.
    Globals.SavePendingQueue();
    addPendingSalesButton();
    handleEftReceiptQueue();
    lib::print("pokeTill:", comms::pokeTill());
    setActivityIndicator(false, "resume");
    if (!Globals.resumedEFT && Globals.updateStockAfterSend && Globals.nProtocolInUse >= 2.8)
        comms::GetOutOfStockFromTill();
    Globals.resumedEFT = false;
    if (dev::hasPlatform()) {
        dev::loop().setTimeout(1000, [] {
            // A card result within that second has answered for itself; the lock file written
            // at suspend is then out of date, and only what memory holds may stay in it.
            if (Globals.resumedEFT) {
                salestate::bringLockFileInStep();
                return;
            }
            if (eft::resumeSaleCheck)
                eft::resumeSaleCheck();
        });
    }
}

} // namespace

bool onSystemEvent(const dev::SystemEvent& event)
{
    switch (event.type) {
    case dev::SystemEventType::Suspend:
        onSuspend();
        break;
    case dev::SystemEventType::Resume:
        onResume();
        break;
    case dev::SystemEventType::Exit:
        app::onExit();
        break;
    case dev::SystemEventType::Start:
    case dev::SystemEventType::Open:
        break;
    }
    return false;
}

bool onMemoryWarning(const dev::MemoryWarningEvent&)
{
    const double textureMb = dev::hasPlatform() ? static_cast<double>(dev::platform().textureMemoryBytes()) / 1048576.0 : 0;
    lib::print("MEMORY WARNING: memory in use", dev::processMemoryKb(), "KB, texture memory", textureMb, "MB");
    return false;
}

void myUnhandledErrorListener(const dev::UnhandledError& error)
{
    lib::print("UNHANDLED ERROR in " + error.where + ": " + error.message);
    // Straight to the file: the error may be what someone later looks for.
    logging::flushLog();
}

void unrequire(const std::string& moduleName)
{
    auto it = unloaders().find(moduleName);
    if (it == unloaders().end()) {
        lib::print("unrequire: nothing to drop for", moduleName);
        return;
    }
    it->second();
}

namespace {

bool linkWaits()
{
    return dev::hasPlatform() && shell().linkWaitingOn == &dev::platform();
}

} // namespace

void setActivityIndicator(bool on, const std::string&)
{
    lib::ScopedTrace trace("setActivityIndicator", kTag);
    auto& s = shell();
    if (on && s.activityIndicator)
        return;
    s.activityIndicator = on;
    if (dev::hasPlatform())
        dev::platform().setActivityIndicator(on || linkWaits());
}

void showLinkWait(bool waiting)
{
    lib::ScopedTrace trace("showLinkWait", kTag);
    if (!dev::hasPlatform())
        return;
    auto& s = shell();
    dev::Platform& platform = dev::platform();
    s.linkWaitingOn = waiting ? &platform : nullptr;
    // The end of a wait hands the screen back at once: what comes next (an answer, the
    // till's question) is for the user to touch.
    const bool shown = waiting || s.activityIndicator;
    if (platform.activityIndicator() != shown)
        platform.setActivityIndicator(shown);
}

bool PrinterRetryHandler(const tAlertEvent& event)
{
    return comms::printerOfflineAnswer(event);
}
