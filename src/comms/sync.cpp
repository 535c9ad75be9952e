// The programming sync: the driver and its coroutine, the step procedure every step
// shares, the common completion with the cache files, the update page, the UI-text step,
// the protocol in use and the work done when a sync ends.
#include "comms/communications.h"
#include "comms/resets.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/text/numbertext.h"
#include "core/xml/xml.h"
#include "device/filebatch.h"
#include "device/platform.h"
#include "device/sysinfo.h"
#include "dlgs/configMenus.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"

#include <exception>
#include <memory>

SyncThreadRef syncThread;

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

// The step that the sync waits for: a report is taken once, and only by the sync that
// asked for it.
struct PendingReport {
    SyncThreadRef thread;
    unsigned serial = 0;
    bool taken = true;
    // A report made inside the step's own call (a step read from the cache): the sync takes
    // it as soon as the call returns, without waiting for the loop.
    std::optional<tStepOutcome> early;
};

PendingReport& pending()
{
    static PendingReport p;
    return p;
}

void deliver(const SyncThreadRef& thread, unsigned serial, tStepOutcome outcome)
{
    auto& p = pending();
    if (!thread || thread != p.thread || serial != p.serial || p.taken) {
        lib::print("A sync step reported after its sync stopped waiting; the report is dropped");
        return;
    }
    p.taken = true;
    if (thread->status() != dev::CoStatus::Suspended) {
        // Still inside the step's own call, which has unwound whatever it read by the time
        // the sync looks.
        p.early = std::move(outcome);
        return;
    }
    thread->resume(std::move(outcome));
}

// The files of the till sync under way (the cache files and the UI-text file): each good
// reply is written as it comes, off the step's path, and all of them replace their files
// together when the sync ends, so no step waits on the disk and a sync cut short leaves
// the earlier files whole.
std::unique_ptr<dev::FileBatch>& cacheBatch()
{
    static std::unique_ptr<dev::FileBatch> batch;
    return batch;
}

void commitCacheFiles()
{
    auto batch = std::move(cacheBatch());
    if (!batch)
        return;
    for (const auto& failure : batch->commit())
        lib::print("Could not write", failure.name, ":", failure.error);
}

void reportDamagedCache(const std::string& fileName, const std::string& why)
{
    lib::print("Cached", fileName, "is damaged and counts as missing:", why);
}

// The cache file as its tree, or none when it is missing or damaged.
XmlNodePtr readCacheFile(const std::string& fileName)
{
    auto text = dev::files().read(dev::Folder::Caches, fileName);
    if (!text) {
        lib::print("No cached", fileName);
        return nullptr;
    }
    auto reply = parseReply(*text);
    if (reply.kind != ReplyKind::Data) {
        reportDamagedCache(fileName, reply.kind == ReplyKind::Malformed ? reply.error : std::string("not a data reply"));
        return nullptr;
    }
    return reply.tree;
}

// A program file as a step's result: the tree that holds it and its element.
struct tProgramFile {
    XmlNodePtr tree;
    const XmlNode* file = nullptr;
};

// What is left of a text once every blank is gone.
std::string withoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

bool allTablesPresent()
{
    return g_tPLUs && g_tGroups && g_tClerks && g_tListPLUs && g_tFixedCharacters && g_tTables && g_tPresetMessages
        && g_tSchedule && g_tSetMenus;
}

// Applies a step's outcome to its target (the step table of the sync).
template <typename T>
void replaceTable(std::optional<T>& table, tStepOutcome& outcome, const char* what)
{
    if (outcome.kind == tStepOutcome::Kind::Nothing) {
        table.reset();
        return;
    }
    if (auto* value = std::any_cast<T>(&outcome.result))
        table = std::move(*value);
    else
        lib::print("The", what, "step gave a result of the wrong kind; the table is left as it was");
}

const tProgramFile* programFile(tStepOutcome& outcome)
{
    if (outcome.kind != tStepOutcome::Kind::Result)
        return nullptr;
    auto* pf = std::any_cast<tProgramFile>(&outcome.result);
    return pf && pf->file ? pf : nullptr;
}

struct Step {
    int progressText;
    std::function<void(bool fromFile)> start;
    std::function<void(tStepOutcome&)> apply;
    bool (*enabled)() = nullptr;
    bool settlesProtocol = false;
};

std::vector<Step> syncSteps()
{
    return {
        { 272, GetSettingsFromTill, [](tStepOutcome&) {}, nullptr, true },
        { 262, DoQRXSync, [](tStepOutcome&) {}, [] { return Globals.bQRXBeforeSync; } },
        { 262, GetGroupsFromTill, [](tStepOutcome& o) { replaceTable(g_tGroups, o, "product group"); } },
        { 263, GetProductsFromTill, [](tStepOutcome& o) { replaceTable(g_tPLUs, o, "product"); } },
        { 264, GetClerksFromTill, [](tStepOutcome& o) { replaceTable(g_tClerks, o, "clerk"); } },
        { 265, GetListsFromTill, [](tStepOutcome& o) { replaceTable(g_tListPLUs, o, "list PLU"); } },
        { 266, GetFixedCharFromTill, [](tStepOutcome& o) { replaceTable(g_tFixedCharacters, o, "fixed character"); } },
        { 266, [](bool f) { GetPGMDataFromTill(f, SyncRequest::ProgramFile32); },
          [](tStepOutcome& o) {
              if (auto* pf = programFile(o))
                  g_tLogo = logoFromProgramFile(*pf->file);
          } },
        { 267, GetTablesFromTill, [](tStepOutcome& o) { replaceTable(g_tTables, o, "table"); } },
        { 268, GetPresetMessagesFromTill, [](tStepOutcome& o) { replaceTable(g_tPresetMessages, o, "preset message"); } },
        { 269, GetSetMenusFromTill, [](tStepOutcome& o) { replaceTable(g_tSetMenus, o, "set menu"); } },
        { 270, GetScheduleFromTill, [](tStepOutcome& o) { replaceTable(g_tSchedule, o, "schedule"); } },
        { 271, GetKPCatFromTill, [](tStepOutcome& o) { replaceTable(g_tKPCategories, o, "category"); } },
        { 273, importLanguage, [](tStepOutcome&) {} },
        { 274, [](bool f) { GetPGMDataFromTill(f, SyncRequest::ProgramFile50); },
          [](tStepOutcome& o) {
              if (auto* pf = programFile(o)) {
                  const auto names = drawerTotalNamesFromProgramFile(*pf->file);
                  for (std::size_t i = 1; i <= 8; ++i) {
                      Globals.InDrawerTotals[i] = names[i];
                      Globals.OutDrawerTotals[i] = names[i];
                  }
              }
          } },
        { 409, [](bool f) { GetPGMDataFromTill(f, SyncRequest::ProgramFile53); },
          [](tStepOutcome& o) {
              if (auto* pf = programFile(o))
                  Globals.StatusKeys = statusKeysFromProgramFile(*pf->file);
          } },
    };
}

void showProgress(int text)
{
    dlgs::ShowMessage(language::get(16), language::get(text), true);
}

void closingWork(bool fromFile, bool failed, const std::string& errors)
{
    lib::ScopedTrace trace("closingWork", kTag);
    // The good replies of this sync become the cache, a failed sync's as well: the tables
    // of the steps that succeeded hold their new data too.
    commitCacheFiles();
    dropProductPrefetch();
    // Every reply has been read: the memory kept for parsing the next one goes back, since
    // the next sync is far off.
    xmlSimple::releaseKeptMemory();
    dev::releaseFreeMemory();
    const bool good = !failed && allTablesPresent();
    if (!fromFile && !good) {
        // Alerts stack, the last on top: the summary goes first, so that the cause shown over
        // it is read first.
        lib::showAlert({ .title = std::nullopt, .msg = language::get(17), .buttons = std::nullopt, .handler = nullOnComplete });
    }
    if (!fromFile && errors.size() > 1) {
        dlgs::UnShowMessage();
        lib::showAlert({ .title = std::string("Errors: "), .msg = errors, .buttons = std::nullopt, .handler = nullOnComplete });
    }
    if (good) {
        showProgress(275);
        language::reload();
        showProgress(276);
        // The keyboard is built by the full refresh below, which rebuilds it from the new
        // programming; building it here as well would make every key twice.
        dlgs::orderDialogs();
        g_szCurrency = currencySymbol();
        if (!Globals.timerForSchedule || !dev::loop().isActive(Globals.timerForSchedule))
            Globals.timerForSchedule = dev::loop().setInterval(60000, [] { up::scheduleTimer(); });
        dev::loop().setTimeout(1000, [] {
            if (eft::resumeSaleCheck)
                eft::resumeSaleCheck();
        });
    }
    up::refresh();
    up::unrequire("configMenus");
    configMenus::load();
    dlgs::UnShowMessage();
    Globals.rebuildFloorplan = true;
    if (fromFile)
        up::scheduleTimer();
    lib::print(failed ? "Sync failed" : "Sync finished", fromFile ? "(from the cache)" : "(with the till)");
}

dev::CoBody syncBody(dev::Coroutine<tStepOutcome>::Context& ctx, bool fromFile)
{
    bool failed = false;
    std::string errors;
    for (Step& step : syncSteps()) {
        if (step.enabled && !step.enabled())
            continue;
        if (!fromFile)
            showProgress(step.progressText);
        auto& p = pending();
        ++p.serial;
        p.taken = false;
        p.early.reset();
        try {
            step.start(fromFile);
        } catch (const std::exception& e) {
            if (!p.taken)
                reportStep(tStepOutcome::ofError(std::string("Sync step could not start: ") + e.what()));
        }
        tStepOutcome outcome;
        if (p.early) {
            outcome = std::move(*p.early);
            p.early.reset();
        } else {
            outcome = co_await ctx.yield();
        }
        if (outcome.kind == tStepOutcome::Kind::Error) {
            lib::print("Sync step failed:", outcome.error);
            errors += outcome.error + "\n";
            dlgs::UnShowMessage();
            failed = true;
            break;
        }
        try {
            step.apply(outcome);
        } catch (const std::exception& e) {
            errors += std::string("Sync step could not be applied: ") + e.what() + "\n";
            dlgs::UnShowMessage();
            failed = true;
            break;
        }
        if (step.settlesProtocol) {
            Globals.nProtocolInUse = protocolInUseFor(Globals.tillProtocol, Globals.szProtocol);
            lib::print("Protocol in use", Globals.nProtocolInUse, "(till", Globals.tillProtocol, ")");
        }
    }
    pending().taken = true;
    closingWork(fromFile, failed, errors);
}

} // namespace

void resets::sync()
{
    syncThread.reset();
    // The serial goes on counting, so a report of an earlier sync never matches a new one.
    auto& p = pending();
    p.thread.reset();
    p.taken = true;
    p.early.reset();
}

// ---- reporting ----

void reportStep(tStepOutcome outcome, int delayMs)
{
    const SyncThreadRef thread = pending().thread;
    const unsigned serial = pending().serial;
    if (delayMs > 0) {
        dev::loop().setTimeout(delayMs, [thread, serial, outcome = std::move(outcome)]() mutable {
            deliver(thread, serial, std::move(outcome));
        });
        return;
    }
    deliver(thread, serial, std::move(outcome));
}

bool isSyncInProgress()
{
    return syncThread && !syncThread->isDead();
}

// ---- the common completion ----

void checkSyncData(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                   const std::any& context)
{
    const auto* ctx = std::any_cast<tSyncContext>(&context);
    if (!ctx) {
        closeSocket(socket);
        reportStep(tStepOutcome::ofError("Internal error: a sync reply without its step"));
        return;
    }
    if (error && !error->empty()) {
        closeSocket(socket);
        reportStep(tStepOutcome::ofError(*error));
        return;
    }
    XmlNodePtr tree = ctx->fileData;
    if (!tree) {
        auto parsed = parseReply(reply);
        switch (parsed.kind) {
        case ReplyKind::KeepAlive:
            // The till is still working on it: wait again for the real reply.
            armReceiveLoop(socket, Globals.nGetDataTimeout, checkSyncData, context);
            return;
        case ReplyKind::Malformed:
            closeSocket(socket);
            lib::print("Malformed reply for", ctx->fileName, ":", parsed.error);
            reportStep(tStepOutcome::ofError("Malformed reply from till (" + ctx->fileName + "): " + parsed.error));
            return;
        case ReplyKind::Question:
            closeSocket(socket);
            reportStep(tStepOutcome::ofError("Unexpected reply from till (" + ctx->fileName + "): "
                                             + std::string(*parsed.top->name())));
            return;
        case ReplyKind::Failed:
            closeSocket(socket);
            reportStep(tStepOutcome::ofError(parsed.error));
            return;
        case ReplyKind::Data:
            break;
        }
        closeSocket(socket);
        tree = parsed.tree;
        auto& batch = cacheBatch();
        dev::Status st = batch ? batch->add(ctx->fileName, reply) : dev::files().write(dev::Folder::Caches, ctx->fileName, reply);
        if (!st)
            lib::print("Could not write", ctx->fileName, ":", st.error());
    } else {
        closeSocket(socket);
    }
    // The step must report whatever its handler meets, or the sync would wait for ever.
    try {
        ctx->dataHandler(tree);
    } catch (const std::exception& e) {
        lib::print("Handling", ctx->fileName, "failed:", e.what());
        reportStep(tStepOutcome::ofError("Could not read " + ctx->fileName + ": " + e.what()));
    }
}

// ---- the requests ----

const std::vector<tSyncRequest>& syncRequests()
{
    // In the order of SyncRequest.
    static const std::vector<tSyncRequest> list = {
        { "<GETSETTINGS/>", "Settings.xml" },
        { "<GETPRODUCTGROUP Number=\"all\"/>", "ProductGroups.xml" },
        { "<GETPRODUCT Group=\"all\" />", "ProductsInGroups.xml" },
        { "<GETPRODUCT Listplu=\"all\" />", "ProductsInLists.xml" },
        { "<GETCLERK Number=\"all\" />", "Clerks.xml" },
        { "<GETLISTPLU number=\"all\" />", "ListPLUs.xml" },
        { "<GETFIXEDCHAR number=\"all\"/>", "FixedCharacter.xml" },
        { "<GETPROGRAMDATA file=\"32\" />", "PGMFile32.xml" },
        { "<GETTABLE level=\"all\"/>", "Tables.xml" },
        // The till expects this request exactly as it has always been sent.
        { "<GETPRESETMESSAGE> number=\"all\"/>", "PresetMessages.xml" },
        { "<GETSETMENU number=\"all\" />", "SetMenus.xml" },
        { "<GETPRICESCHEDULER/>", "Schedule.xml" },
        { "<GETPROGRAMDATA file=\"47\" />", "KPCategories.xml" },
        { std::string("<LOADCONFIG><FILENAME>") + kLanguageFile + "</FILENAME></LOADCONFIG>", "" },
        { "<GETPROGRAMDATA file=\"50\" />", "PGMFile50.xml" },
        { "<GETPROGRAMDATA file=\"53\" />", "PGMFile53.xml" },
    };
    return list;
}

const tSyncRequest& syncRequest(SyncRequest which)
{
    return syncRequests()[static_cast<std::size_t>(which)];
}

// The step procedure shared by every step that asks the till for one reply line.
void runSyncStep(bool fromFile, SyncRequest which, std::function<void(const XmlNodePtr&)> handler,
                 std::optional<double> sendTimeout)
{
    const std::string& request = syncRequest(which).request;
    tSyncContext ctx { std::move(handler), syncRequest(which).cacheFile, nullptr };
    if (fromFile) {
        // Read in the step's own call: the previous step has unwound, so its tree is gone
        // before this one is built, and the tree lives only while its handler runs.
        ctx.fileData = readCacheFile(ctx.fileName);
        if (!ctx.fileData) {
            reportStep(tStepOutcome::nothing());
            return;
        }
        std::any context = std::move(ctx);
        checkSyncData({}, nullptr, std::nullopt, context);
        return;
    }
    connectToTill([request, sendTimeout, ctx = std::move(ctx)](dev::Result<SocketRef> socket) {
        if (!socket) {
            reportStep(tStepOutcome::ofError(socket.error()), 1);
            return;
        }
        if (sendTimeout)
            (*socket)->setTimeout(*sendTimeout);
        lib::print("Sync request:", request);
        if (auto st = sendLine(*socket, request); !st) {
            closeSocket(*socket);
            reportStep(tStepOutcome::ofError(st.error()), 1);
            return;
        }
        armReceiveLoop(*socket, Globals.nGetDataTimeout, checkSyncData, ctx, FirstLook::AtOnce);
    });
}

bool tCachedRead::good() const
{
    return !missing && !fault && !thrown && result && result->ok()
        && (!**result || replyKindOf(***result) == ReplyKind::Data);
}

tCachedRead readCachedText(const dev::Files& files, SyncRequest which, const CachedTextReader& read)
{
    tCachedRead done;
    const std::string& fileName = syncRequest(which).cacheFile;
    if (!files.exists(dev::Folder::Caches, fileName)) {
        done.missing = true;
        return done;
    }
    // Mapped rather than read: a large file is not copied to the heap, and its pages go
    // back as soon as it has been read.
    auto mapped = files.map(dev::Folder::Caches, fileName);
    if (!mapped) {
        done.fault = mapped.error();
        return done;
    }
    try {
        done.result = read(mapped->text());
    } catch (const std::exception& e) {
        done.thrown = e.what();
    }
    return done;
}

void settleCachedRead(SyncRequest which, const tCachedRead& done, const std::function<void()>& then)
{
    const std::string& fileName = syncRequest(which).cacheFile;
    // The step must report whatever its reader met, or the sync would wait for ever.
    if (done.missing) {
        lib::print("No cached", fileName);
        reportStep(tStepOutcome::nothing());
    } else if (done.fault) {
        lib::print("Cannot read cached", fileName, ":", *done.fault);
        reportStep(tStepOutcome::nothing());
    } else if (done.thrown || !done.result) {
        const std::string what = done.thrown.value_or("no result");
        lib::print("Handling", fileName, "failed:", what);
        reportStep(tStepOutcome::ofError("Could not read " + fileName + ": " + what));
    } else if (!done.good()) {
        const auto& top = *done.result;
        reportDamagedCache(fileName, top.ok() ? std::string("not a data reply") : top.error());
        reportStep(tStepOutcome::nothing());
    } else {
        try {
            then();
        } catch (const std::exception& e) {
            lib::print("Handling", fileName, "failed:", e.what());
            reportStep(tStepOutcome::ofError("Could not read " + fileName + ": " + e.what()));
        }
    }
}

void readCachedRecords(SyncRequest which, CachedTextReader read, std::function<void()> then)
{
    lib::ScopedTrace trace("readCachedRecords", kTag);
    settleCachedRead(which, readCachedText(dev::files(), which, read), then);
}

// ---- protocol and currency ----

double protocolInUseFor(const std::string& tillProtocol, const std::string& ownProtocol)
{
    const double own = readNumber(ownProtocol, false).value_or(3.3);
    auto till = readNumber(tillProtocol, false);
    if (!till) {
        lib::print("The till's protocol version", tillProtocol, "is not a number; using our own", ownProtocol);
        return own;
    }
    return *till < own ? *till : own;
}

std::string currencySymbol()
{
    if (Globals.nProtocolInUse < 2.5) {
        std::string six = fixedCharacter(6).value_or("");
        six = withoutBlanks(six.substr(0, std::min<std::size_t>(4, six.size())));
        if (!six.empty() && static_cast<unsigned char>(six[0]) == 163)
            return "\xC2\xA3";
        if (!six.empty() && static_cast<unsigned char>(six[0]) == 128)
            return "\xE2\x82\xAC";
        return six;
    }
    return withoutBlanks(fixedCharacter(81).value_or(""));
}

// ---- the steps of this file ----

void DoQRXSync(bool fromFile)
{
    lib::ScopedTrace trace("DoQRXSync", kTag);
    auto skip = [](const char* why) {
        lib::print("Update page skipped:", why);
        reportStep(tStepOutcome::nothing(), 1);
    };
    if (!Globals.bQRXBeforeSync)
        return skip("not enabled");
    if (Globals.platformName == "Android") {
        auto version = readNumber(Globals.platformVersion, false);
        if (!version || *version >= 9)
            return skip("Android version");
    }
    if (fromFile)
        return skip("sync from the cache");
    if (Globals.nProtocolInUse < 2.6)
        return skip("protocol below 2.6");
    if (Globals.platformName == "iPhone OS")
        return skip("iOS");
    dev::net::HttpRequest request;
    request.url = "http://" + Globals.szTillIPAddress + ":9980/varnoysync.qrx";
    request.headers = { { "Accept", "application/json" } };
    request.timeoutSeconds = 5;
    lib::print("Requesting the till's update page", request.url);
    dev::net::httpGet(dev::loop(), request, DidQRXSync);
}

void DidQRXSync(const dev::net::HttpResponse& response)
{
    if (response.isError) {
        lib::print("Update page failed:", response.error);
        reportStep(tStepOutcome::ofError(response.error), 1);
    } else if (response.status == 200) {
        reportStep(tStepOutcome::nothing(), 100);
    } else {
        lib::print("Update page answered", response.status);
        reportStep(tStepOutcome::ofError(language::get(307)), 1);
    }
}

void importLanguage(bool fromFile)
{
    lib::ScopedTrace trace("importLanguage", kTag);
    if (fromFile) {
        reportStep(tStepOutcome::ofResult(true));
        return;
    }
    connectToTill([](dev::Result<SocketRef> socket) {
        if (!socket) {
            reportStep(tStepOutcome::ofError(socket.error()), 1);
            return;
        }
        if (auto st = sendLine(*socket, syncRequest(SyncRequest::Language).request); !st) {
            closeSocket(*socket);
            reportStep(tStepOutcome::ofError(st.error()), 1);
            return;
        }
        armReceiveLoop(
            *socket, Globals.nGetDataTimeout,
            [](const std::string& reply, const SocketRef& s, const std::optional<std::string>& error, const std::any&) {
                processImportLanguageReply(reply, s, error);
            },
            {}, FirstLook::AtOnce);
    });
}

void processImportLanguageReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error)
{
    lib::ScopedTrace trace("processImportLanguageReply", kTag);
    if (error && !error->empty()) {
        closeSocket(socket);
        reportStep(tStepOutcome::ofError(*error));
        return;
    }
    auto parsed = xml::newParser().ParseXmlText(reply);
    if (!parsed) {
        closeSocket(socket);
        reportStep(tStepOutcome::ofError("Malformed reply from till (" + std::string(kLanguageFile) + "): " + parsed.error()));
        return;
    }
    if (*parsed && (*parsed)->name == "KEEPALIVE") {
        armReceiveLoop(socket, Globals.nGetDataTimeout,
                       [](const std::string& r, const SocketRef& s, const std::optional<std::string>& e, const std::any&) {
                           processImportLanguageReply(r, s, e);
                       });
        return;
    }
    closeSocket(socket);
    const XmlElement* data = nullptr;
    if (*parsed)
        for (const XmlElement& child : (*parsed)->child)
            if (child.name == "DATA")
                data = &child;
    if (data) {
        auto bytes = lib::base64decode(data->value.value_or(""));
        if (!bytes)
            lib::print("The till's UI-text file is not valid Base64; the file keeps its contents");
        else if (auto st = cacheBatch() ? cacheBatch()->add(dev::Folder::Documents, kLanguageFile, std::move(*bytes))
                                        : dev::files().write(dev::Folder::Documents, kLanguageFile, *bytes);
                 !st)
            lib::print("Could not write", kLanguageFile, ":", st.error());
    } else {
        lib::print("The till sent no UI-text file; the file keeps its contents");
    }
    reportStep(tStepOutcome::ofResult(true));
}

// ---- the steps of the other files' replies that are trees or program files ----

void GetSettingsFromTill(bool fromFile)
{
    runSyncStep(fromFile, SyncRequest::Settings, processGetSettingsReply);
}

void processGetSettingsReply(const XmlNodePtr& tree)
{
    reportStep(tStepOutcome::ofResult(applyTillSettings(*tree)));
}

void GetGroupsFromTill(bool fromFile)
{
    lib::ScopedTrace trace("GetGroupsFromTill", kTag, lib::Value(fromFile));
    if (fromFile) {
        prefetchCachedProducts();
        // The cache file is read record by record: the groups are built without a tree of
        // the reply ever being held.
        auto groups = std::make_shared<tGroups>();
        readCachedRecords(
            SyncRequest::ProductGroups, [groups](std::string_view text) { return groupsFromReplyText(text, *groups); },
            [groups] { reportStep(tStepOutcome::ofResult(std::move(*groups))); });
        return;
    }
    runSyncStep(fromFile, SyncRequest::ProductGroups, processGetGroupsReply);
}

void processGetGroupsReply(const XmlNodePtr& tree)
{
    lib::ScopedTrace trace("processGetGroupsReply", kTag);
    reportStep(tStepOutcome::ofResult(tree ? groupsFromReply(*tree) : tGroups {}));
}

void GetPGMDataFromTill(bool fromFile, SyncRequest programFile)
{
    runSyncStep(fromFile, programFile, processPGMDataReply);
}

void processPGMDataReply(const XmlNodePtr& tree)
{
    const XmlNode* file = tree ? topElement(*tree) : nullptr;
    if (!file) {
        reportStep(tStepOutcome::nothing());
        return;
    }
    reportStep(tStepOutcome::ofResult(tProgramFile { tree, file }));
}

} // namespace comms

// ---- starting a sync ----

bool SyncWithTill()
{
    return SyncWithTill(false);
}

bool SyncWithTill(bool fromFile)
{
    using namespace comms;
    lib::ScopedTrace trace("SyncWithTill", kTag, lib::Value(fromFile));
    auto refuse = [](const std::string& why) {
        lib::print("Sync refused:", why);
        return false;
    };
    if (Globals.inComms || Globals.inBackgroundComms)
        return refuse("the link is busy");
    if (isSyncInProgress())
        return refuse("a sync is already running");
    if (!fromFile) {
        const std::string& host = Globals.szTillHost;
        if ((host.empty() || host == "127.0.0.1") && Globals.environment != "simulator") {
            // The one refusal the user can put right: say what to set.
            lib::showAlert({ .title = std::nullopt, .msg = language::get(371), .buttons = std::nullopt, .handler = nullOnComplete });
            return refuse("no till host is set");
        }
        if (Globals.demoModeNoComms)
            return refuse("offline demonstration");
        dlgs::ShowMessage(language::get(16), "", false);
    }
    // A batch left by a sync that never reached its end is dropped: its files replace nothing.
    cacheBatch() = fromFile ? nullptr : std::make_unique<dev::FileBatch>(dev::files(), dev::Folder::Caches);
    SyncThreadRef thread = dev::Coroutine<tStepOutcome>::create(
        [fromFile](dev::Coroutine<tStepOutcome>::Context& ctx) -> dev::CoBody { return syncBody(ctx, fromFile); });
    syncThread = thread;
    pending() = { thread, pending().serial, true, std::nullopt };
    thread->resume(tStepOutcome::nothing());
    return true;
}
