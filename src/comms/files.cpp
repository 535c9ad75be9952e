// Whole files exchanged with the till: uploads and folders (the journal's and the debug
// log's path to the till), and the settings and menu files stored on the till and fetched
// back.
#include "comms/communications.h"
#include "comms/resets.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/lib/logging.h"
#include "core/lib/upcalls.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "device/base64.h"
#include "device/platform.h"

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";
// The header and data of an upload go out in pieces of at most this size: a message of 40000 bytes
// is sent as 16384, 16384 and 7232.
constexpr std::size_t kSliceBytes = 16384;
// Replaces, for the sends of an upload, the short time-out that connectToTill leaves on the
// socket; armReceiveLoop sets it to zero afterwards for polling.
constexpr double kUploadSendTimeout = 4;

// What an upload or folder request must remember until its reply arrives. sendfile and newFolder
// share the one callback slot, so a call that brings a callback replaces one still waiting there.
struct tFileState {
    std::function<void()> sendfileCallback;
    bool sendfileSilent = false;
    bool sendfileCallOnFailure = false;
    bool newFolderIgnoreErrors = false;
};

tFileState& fileState()
{
    static tFileState s;
    return s;
}

void alertError(const std::string& text)
{
    lib::showAlert({ .title = language::get(65), .msg = text, .buttons = std::vector<std::string> { "OK" },
                     .handler = nullOnComplete });
}

// Runs the shared success slot once, later by the delay, and empties it.
void runCallbackLater(int delayMs)
{
    // The slot is emptied before the timer is set, so the callback, once it runs, can start the
    // next transfer and fill the slot again. The explicit nullptr is needed because a moved-from
    // std::function is not guaranteed to be empty.
    auto callback = std::move(fileState().sendfileCallback);
    fileState().sendfileCallback = nullptr;
    if (callback)
        dev::loop().setTimeout(delayMs, std::move(callback));
}

// What a reply to an upload or a folder request says went wrong; nothing for "OK".
std::optional<std::string> replyFault(const std::string& reply, const std::optional<std::string>& error)
{
    // An error that is present but empty does not count as a link error; the reply itself then
    // decides.
    if (error && !error->empty())
        return *error;
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::Failed)
        return parsed.error.empty() ? language::get(57) : parsed.error;
    // A malformed reply has no top element, so it ends here with text 57 and the parser's own
    // message is dropped.
    if (!parsed.top || parsed.top->name() != std::optional<std::string_view>("RESPONSE"))
        return language::get(57);
    // Anything but exactly "OK" is itself the fault: <RESPONSE>Disk full</RESPONSE> gives "Disk
    // full", and an empty RESPONSE gives text 57.
    const std::string text(parsed.top->text());
    if (text != "OK")
        return text.empty() ? language::get(57) : text;
    return std::nullopt;
}

// Ends an upload that got as far as a connection. The silent flag holds back the alert alone,
// while sendfileCallOnFailure alone decides whether a failure still runs the callback. The
// callback takes no argument, so it cannot tell a failure from a success.
void endUpload(const std::optional<std::string>& fault)
{
    up::setActivityIndicator(false);
    SetCommState({ .inComms = false });
    auto& s = fileState();
    if (!fault) {
        runCallbackLater(Globals.receiveTimerInterval);
        return;
    }
    lib::print("Upload failed:", *fault);
    if (!s.sendfileSilent)
        alertError(*fault);
    if (s.sendfileCallOnFailure)
        runCallbackLater(Globals.receiveTimerInterval);
    else
        s.sendfileCallback = nullptr;
}

void sendFileReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                   const std::any&)
{
    lib::ScopedTrace trace("sendFileReply", kTag);
    // A KEEPALIVE arms the loop again, which sets the tick count back to zero, so the time-out
    // counts from the latest one. The reply refers to the receive buffer, which arming empties, so
    // it must not be read after that.
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        armReceiveLoop(socket, Globals.nGetDataTimeout, sendFileReply);
        return;
    }
    closeSocket(socket);
    endUpload(replyFault(reply, error));
}

// With errors ignored, a failure takes the same path as a success: no alert, and the callback runs
// after 10 ms. Otherwise the callback is dropped and the clerk is alerted.
void endFolder(const std::optional<std::string>& fault)
{
    SetCommState({ .inBackgroundComms = false });
    auto& s = fileState();
    if (s.newFolderIgnoreErrors || !fault) {
        runCallbackLater(10);
        return;
    }
    s.sendfileCallback = nullptr;
    alertError(*fault);
}

void newFolderReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                    const std::any&)
{
    lib::ScopedTrace trace("newFolderReply", kTag);
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        armReceiveLoop(socket, Globals.nGetDataTimeout, newFolderReply);
        return;
    }
    closeSocket(socket);
    endFolder(replyFault(reply, error));
}

} // namespace

void resets::files()
{
    // Drops a waiting callback without running it. One that runCallbackLater has already moved to
    // a timer is no longer in this state.
    fileState() = {};
}

// The size counts the bytes of the data alone, without this header. For path a.txt and 5 bytes the
// line is <SENDFILE filename='a.txt' size='5'/>, and the raw data follows its line end directly.
std::string sendFileHeader(const std::string& path, std::size_t size)
{
    return "<SENDFILE filename='" + replyReader().ToXmlString(path) + "' size='" + std::to_string(size) + "'/>\r\n";
}

void sendfile(const std::string& path, const std::string& data, std::function<void()> callback, bool silent,
              bool callOnFailure)
{
    lib::ScopedTrace trace("sendfile", kTag);
    auto& s = fileState();
    // A call without a callback leaves the slot as it is rather than clearing it.
    if (callback)
        s.sendfileCallback = std::move(callback);
    // endUpload reads these two flags when the reply comes, long after this call has returned; the
    // connect handler below uses its own captured copies.
    s.sendfileSilent = silent;
    s.sendfileCallOnFailure = callOnFailure;
    // Header and data are copied into one string that the connect handler owns, because the
    // connect may finish after the caller's data is gone.
    std::string message = sendFileHeader(path, data.size()) + data;

    // Set before connecting, since connectToTill looks at inComms to decide whether the screen
    // shows that it waits.
    SetCommState({ .inComms = true });
    connectToTill([message = std::move(message), silent, callOnFailure](dev::Result<SocketRef> socket) {
        auto& s = fileState();
        // A failed connect does not go through endUpload, as the activity indicator is not on yet,
        // but it follows the same rules for the alert and the callback.
        if (!socket) {
            SetCommState({ .inComms = false });
            if (!silent)
                alertError(socket.error());
            if (callOnFailure)
                runCallbackLater(Globals.receiveTimerInterval);
            else
                s.sendfileCallback = nullptr;
            return;
        }
        (*socket)->setTimeout(kUploadSendTimeout);
        // From here on every way out must pass through endUpload, which switches the indicator off
        // again.
        up::setActivityIndicator(true);
        for (std::size_t at = 0; at < message.size(); at += kSliceBytes) {
            const std::string_view slice = std::string_view(message).substr(at, kSliceBytes);
            const dev::net::SendResult sent = (*socket)->send(slice);
            // A send that reports no error but took no bytes also ends the upload; it has no error
            // text, so one is supplied.
            if (!sent.ok() || sent.sent == 0) {
                closeSocket(*socket);
                endUpload(sent.ok() ? std::string("Failed to send data") : sent.error);
                return;
            }
        }
        armReceiveLoop(*socket, Globals.nGetDataTimeout, sendFileReply);
    });
}

void newFolder(const std::string& path, std::function<void()> callback, bool ignoreErrors)
{
    lib::ScopedTrace trace("newFolder", kTag);
    auto& s = fileState();
    // The folder request uses the same slot as sendfile, despite the field's name.
    if (callback)
        s.sendfileCallback = std::move(callback);
    SetCommState({ .inBackgroundComms = true });
    connectToTill([path, ignoreErrors](dev::Result<SocketRef> socket) {
        auto& s = fileState();
        if (!socket) {
            SetCommState({ .inBackgroundComms = false });
            if (ignoreErrors) {
                runCallbackLater(10);
            } else {
                s.sendfileCallback = nullptr;
                alertError(socket.error());
            }
            return;
        }
        // Must be set before the send, because a failed send calls endFolder, which reads it. A
        // failed connect uses the captured value instead.
        s.newFolderIgnoreErrors = ignoreErrors;
        if (auto st = sendLine(*socket, "<NEWFOLDER path='" + replyReader().ToXmlString(path) + "'/>"); !st) {
            closeSocket(*socket);
            endFolder(st.error());
            return;
        }
        armReceiveLoop(*socket, Globals.nGetDataTimeout, newFolderReply);
    });
}

// Called by load() in link.cpp, which installs both hooks anew each time it runs.
void bindUploaders()
{
    // The journal passes a failed file over and goes on with the next; the debug log's
    // own alert follows a success only.
    journal::setUploader({
        .newFolder = [](const std::string& path, std::function<void()> done) { newFolder(path, std::move(done), true); },
        .sendFile =
            [](const std::string& path, const std::string& data, bool silent, std::function<void()> done) {
                sendfile(path, data, std::move(done), silent, true);
            },
    });
    logging::setFileUploader([](const std::string& path, const std::string& data, bool silent,
                                logging::UploadCompletion completion) {
        sendfile(path, data, std::move(completion), silent, false);
    });
}

// ---- the settings transfer ----

namespace {

// A reply of a store or fetch that ended: the link closed, then the outcome handed over.
template <typename Done>
void afterReply(const SocketRef& socket, Done&& done)
{
    // The link is closed first because the outcome handler may go straight on to another exchange.
    closeSocket(socket);
    done();
}

// The context must hold an ExportDone, as exportSettings arms it; with another type the any_cast
// throws.
void exportSettingsReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any& context)
{
    lib::ScopedTrace trace("exportSettingsReply", kTag);
    const auto& done = std::any_cast<const ExportDone&>(context);
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        // The context is passed on with each KEEPALIVE, otherwise the next reply would find no
        // handler to call.
        armReceiveLoop(socket, Globals.nGetDataTimeout, exportSettingsReply, context);
        return;
    }
    std::optional<std::string> failure;
    if (error && !error->empty()) {
        failure = *error;
    } else if (const tParsedReply parsed = parseReply(reply); parsed.kind == ReplyKind::Failed) {
        // A refusal is no stored file.
        failure = parsed.error.empty() ? language::get(57) : parsed.error;
    }
    afterReply(socket, [&] { done(failure); });
}

// Carried through the receive loop as its context; the name serves the message about undecodable
// data.
struct tImportContext {
    std::string name;
    ImportDone done;
};

void importSettingsReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any& context)
{
    lib::ScopedTrace trace("importSettingsReply", kTag);
    const auto& c = std::any_cast<const tImportContext&>(context);
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        armReceiveLoop(socket, Globals.nGetDataTimeout, importSettingsReply, context);
        return;
    }
    if (error && !error->empty()) {
        afterReply(socket, [&] { c.done(*error, std::nullopt); });
        return;
    }
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::Failed) {
        afterReply(socket, [&] { c.done(parsed.error.empty() ? language::get(57) : parsed.error, std::nullopt); });
        return;
    }
    // Stays empty when the reply has no DATA element. The handler then gets neither an error nor
    // data, and has to tell that case apart itself.
    std::optional<std::string> data;
    if (parsed.top) {
        // The last DATA element wins: with QQ== followed by Qg==, the result is "B". The pointer
        // leads into the parsed tree, so parsed must outlive it.
        const XmlNode* last = nullptr;
        for (const XmlNode& d : parsed.top->all("DATA"))
            last = &d;
        if (last) {
            data = dev::base64::decode(last->text());
            if (!data) {
                afterReply(socket, [&] { c.done(c.name + ": the till's data is not Base64", std::nullopt); });
                return;
            }
        }
    }
    afterReply(socket, [&] { c.done(std::nullopt, data); });
}

} // namespace

// Returns false in demo mode and true once a connect was attempted, so true does not mean stored:
// the outcome comes through done, which is called after this function has returned. No comm flag
// is set and no alert shown here; both are left to the caller.
bool exportSettings(const std::string& name, const std::string& base64Data, ExportDone done)
{
    lib::ScopedTrace trace("exportSettings", kTag);
    if (Globals.demoModeNoComms) {
        dev::loop().setTimeout(1, [done] { done(std::string("offline demonstration: nothing stored")); });
        return false;
    }
    // The name is made XML text, but the data goes in as it stands, so it must already be Base64,
    // whose characters need no escaping.
    const std::string message = "<SAVECONFIG><FILENAME>" + replyReader().ToXmlString(name) + "</FILENAME><DATA>"
        + base64Data + "</DATA></SAVECONFIG>";
    connectToTill([message, done = std::move(done)](dev::Result<SocketRef> socket) {
        if (!socket) {
            // connectToTill can report a failure before it returns, for example on an invalid
            // port; the timer keeps done from running inside the caller's own call.
            dev::loop().setTimeout(1, [done, error = socket.error()] { done(error); });
            return;
        }
        if (auto st = sendLine(*socket, message); !st) {
            closeSocket(*socket);
            dev::loop().setTimeout(1, [done, error = st.error()] { done(error); });
            return;
        }
        armReceiveLoop(*socket, Globals.nGetDataTimeout, exportSettingsReply, std::any(done));
    });
    return true;
}

// The counterpart of exportSettings, with the same return value and the same late call of done. On
// success done gets no error and the decoded content; on failure it gets the error and no content.
bool importSettings(const std::string& name, ImportDone done)
{
    lib::ScopedTrace trace("importSettings", kTag);
    if (Globals.demoModeNoComms) {
        dev::loop().setTimeout(1, [done] { done(std::string("offline demonstration: nothing fetched"), std::nullopt); });
        return false;
    }
    connectToTill([name, done = std::move(done)](dev::Result<SocketRef> socket) {
        if (!socket) {
            dev::loop().setTimeout(1, [done, error = socket.error()] { done(error, std::nullopt); });
            return;
        }
        if (auto st = sendLine(*socket, "<LOADCONFIG><FILENAME>" + replyReader().ToXmlString(name) + "</FILENAME></LOADCONFIG>");
            !st) {
            closeSocket(*socket);
            dev::loop().setTimeout(1, [done, error = st.error()] { done(error, std::nullopt); });
            return;
        }
        // The name travels with the handler because importSettingsReply has no other way to know
        // which file was asked for.
        armReceiveLoop(*socket, Globals.nGetDataTimeout, importSettingsReply, std::any(tImportContext { name, done }));
    });
    return true;
}

} // namespace comms
