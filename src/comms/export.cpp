/*
 * Sends terminal files to the till and fetches the settings and menu files back from it, one
 * request at a time. Each run lives in a shared_ptr that the reply callbacks capture, and each
 * reply either starts the next request or ends the run. A run starts with a check that may refuse
 * it, then marks background comms and shows a message; finish() undoes both. Exports stop at the
 * first failure, while imports hold every reply in memory until the set is complete and checked.
 */
#include "comms/export.h"

#include "comms/communications.h"
#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/base64.h"
#include "device/platform.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"

#include <memory>

namespace export_ {

namespace {

constexpr const char* kTag = "EXPORT";
constexpr const char* kSettingsFile = "GlobalSettings.xml";
constexpr const char* kImportFile = "ImportSetting.xml";
constexpr double kMinimumProtocol = 2.2;

// True means the caller must return at once. The reason goes only to the log, so the user sees no
// alert.
bool refused(const char* what)
{
    if (Globals.nProtocolInUse < kMinimumProtocol) {
        lib::print(what, "needs protocol 2.2; the till speaks", Globals.nProtocolInUse);
        return true;
    }
    if (AreWeInComms()) {
        lib::print(what, "refused: an exchange with the till runs");
        return true;
    }
    return false;
}

// Every end of a run, good or bad, has to pass through here, or the comms state and the message
// would stay up. A present failure wins, and successText is then ignored.
void finish(const std::optional<std::string>& failure, const std::string& successText)
{
    SetCommState({ .inBackgroundComms = false });
    dlgs::UnShowMessage();
    if (failure)
        lib::showAlert({ .title = language::get(65), .msg = *failure, .buttons = std::nullopt, .handler = {} });
    else
        lib::showAlert({ .title = language::get(74), .msg = successText, .buttons = std::nullopt, .handler = {} });
}

struct tExportRun {
    std::vector<tExportFile> files;
    std::size_t next = 0;
    std::string successText;
};

// Sends one file and lets the reply call this again. With two files, next goes 0, 1, 2, and at 2
// the run reports success. An empty list therefore succeeds without a request.
void exportNext(const std::shared_ptr<tExportRun>& run)
{
    if (run->next >= run->files.size()) {
        finish(std::nullopt, run->successText);
        return;
    }
    // next moves on before the request, so the callback finds the following file. The reference
    // stays valid because run owns the vector, which does not change during the run.
    const tExportFile& file = run->files[run->next++];
    auto content = readFile(file.filename, file.path);
    if (!content) {
        finish(file.filename + ": " + language::get(57), run->successText);
        return;
    }
    // Content goes out as base64, under the file's own name unless a remotename is given.
    comms::exportSettings(file.remotename.value_or(file.filename), dev::base64::encode(*content),
                          [run](const std::optional<std::string>& error) {
                              // One file that is not stored fails the whole export.
                              if (error)
                                  finish(*error, run->successText);
                              else
                                  exportNext(run);
                          });
}

// data[i] is the reply for names[i], so data.size() is also the index of the next file to ask for.
struct tImportRun {
    std::vector<std::string> names;
    std::vector<std::string> data;
};

// Both files are written only after both came, so a failure part-way leaves the terminal
// as it was.
void applyImport(const tImportRun& run)
{
    // Index 0 must be the settings and index 1 the menus, the order getData() lists them in.
    auto& files = dev::files();
    // What came is read as a start would read it before anything is replaced: a file that
    // would not read leaves the terminal's own settings and menus as they are.
    std::optional<std::string> fault;
    if (auto why = settingsTextFault(run.data[0]))
        fault = "The settings file " + run.names[0] + " from the till " + *why;
    else if (auto menuWhy = up::menuFileFault(run.data[1]))
        fault = "The menu file " + run.names[1] + " from the till cannot be used: " + *menuWhy;
    if (fault) {
        lib::print("Settings import refused:", *fault);
        finish(*fault + ". Nothing was imported; the terminal's own settings and menus stay.", {});
        return;
    }
    if (auto st = files.write(dev::Folder::Caches, kImportFile, run.data[0]); !st) {
        finish(st.error(), {});
        return;
    }
    // The menu file replaces the one in Documents under its own name, while the settings went to
    // Caches under a separate name. A failed write returns before Globals reloads anything.
    if (auto st = files.write(dev::Folder::Documents, run.names[1], run.data[1]); !st) {
        finish(st.error(), {});
        return;
    }
    finish(std::nullopt, language::get(76));
    Globals.GetSettingsFromDisk(true);
    if (!Globals.legacySideBars)
        Globals.SwitchFromLegacySidebar();
    // The imported settings hold after a restart too.
    if (auto st = Globals.WriteGlobalSettingsToDisk(); !st)
        lib::showAlert({ .title = language::get(65), .msg = st.error(), .buttons = std::nullopt, .handler = {} });
    // Set even when the write to disk failed, because the reload has already happened by then.
    Globals.bKeyboardNeedsRedrawing = true;
    Globals.bSideBarsNeedRedrawing = true;
    Globals.rebuildFloorplan = true;
}

// With no replies yet it asks for names[0], with one for names[1], and with two it applies the
// import.
void importNext(const std::shared_ptr<tImportRun>& run)
{
    if (run->data.size() == run->names.size()) {
        applyImport(*run);
        return;
    }
    const std::string name = run->names[run->data.size()];
    comms::importSettings(name, [run, name](const std::optional<std::string>& error, const std::optional<std::string>& data) {
        if (error) {
            finish(*error, {});
            return;
        }
        // A reply with neither error nor data also ends the run, so applyImport() never sees a
        // gap.
        if (!data) {
            finish(name + ": " + language::get(57), {});
            return;
        }
        run->data.push_back(*data);
        importNext(run);
    });
}

} // namespace

void load()
{
    lib::ScopedTrace trace("load", kTag);
    auto& buttons = configMenus::mainButtons();
    // The button gives bare names, so each is taken from Documents and keeps its name on the till.
    buttons.sendData = [](const std::vector<std::string>& files, const std::string& completionText) {
        std::vector<tExportFile> list;
        for (const auto& name : files)
            list.push_back({ name, dev::Folder::Documents, std::nullopt });
        sendData(list, completionText);
    };
    buttons.getData = [] { getData(); };
    // Menus built before this module loaded gain the two buttons.
    if (configMenus::isLoaded())
        configMenus::load();
}

std::optional<std::string> readFile(const std::string& filename, dev::Folder path)
{
    // The settings text comes from Globals, not from the file on disk. The same name in another
    // folder is read as an ordinary file.
    if (path == dev::Folder::Documents && filename == kSettingsFile)
        return Globals.ExportSettingsText();
    auto text = dev::files().read(path, filename);
    if (!text) {
        lib::print("cannot read", filename, text.error());
        return std::nullopt;
    }
    return *text;
}

void sendData(const std::vector<tExportFile>& files, const std::string& successText)
{
    lib::ScopedTrace trace("sendData", kTag);
    if (refused("Settings export"))
        return;
    // Set only once refused() has passed, so a refused call leaves the state of a running exchange
    // alone.
    SetCommState({ .inBackgroundComms = true });
    dlgs::ShowMessage(language::get(290), "", true);
    exportNext(std::make_shared<tExportRun>(tExportRun { files, 0, successText }));
}

void exportSettingsAndMenus()
{
    sendData({ { kSettingsFile, dev::Folder::Documents, std::nullopt },
               { Globals.customMenuFile, dev::Folder::Documents, std::nullopt } },
             language::get(75));
}

void getData()
{
    lib::ScopedTrace trace("getData", kTag);
    if (refused("Settings import"))
        return;
    // A file left from an earlier import must never be applied in place of this one.
    if (dev::files().exists(dev::Folder::Caches, kImportFile))
        (void)dev::files().remove(dev::Folder::Caches, kImportFile);
    SetCommState({ .inBackgroundComms = true });
    dlgs::ShowMessage(language::get(291), "", true);
    // The menu file name is copied here, so the run keeps using it even if Globals.customMenuFile
    // changes before the replies come.
    importNext(std::make_shared<tImportRun>(tImportRun { { kSettingsFile, Globals.customMenuFile }, {} }));
}

} // namespace export_
