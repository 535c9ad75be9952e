// Whole files exchanged with the till: uploads and folders (the journal's and the debug
// log's path to the till), and the settings and menu files stored on the till and fetched
// back.
#include "comms/communications.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/journal.h"
#include "core/language.h"
#include "core/lib.h"
#include "core/logging.h"
#include "core/upcalls.h"
#include "device/platform.h"

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";
constexpr std::size_t kSliceBytes = 16384;
constexpr double kUploadSendTimeout = 4;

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
    auto callback = std::move(fileState().sendfileCallback);
    fileState().sendfileCallback = nullptr;
    if (callback)
        dev::loop().setTimeout(delayMs, std::move(callback));
}

// What a reply to an upload or a folder request says went wrong; nothing for "OK".
std::optional<std::string> replyFault(const std::string& reply, const std::optional<std::string>& error)
{
    if (error && !error->empty())
        return *error;
    const tParsedReply parsed = parseReply(reply);
    if (parsed.kind == ReplyKind::Failed)
        return parsed.error.empty() ? language::get(57) : parsed.error;
    if (!parsed.top || parsed.top->name() != std::optional<std::string_view>("RESPONSE"))
        return language::get(57);
    const std::string text(parsed.top->text());
    if (text != "OK")
        return text.empty() ? language::get(57) : text;
    return std::nullopt;
}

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
    if (!error && parseReply(reply).kind == ReplyKind::KeepAlive) {
        armReceiveLoop(socket, Globals.nGetDataTimeout, sendFileReply);
        return;
    }
    closeSocket(socket);
    endUpload(replyFault(reply, error));
}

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

std::string sendFileHeader(const std::string& path, std::size_t size)
{
    return "<SENDFILE filename='" + replyReader().ToXmlString(path) + "' size='" + std::to_string(size) + "'/>\r\n";
}

void sendfile(const std::string& path, const std::string& data, std::function<void()> callback, bool silent,
              bool callOnFailure)
{
    lib::ScopedTrace trace("sendfile", kTag);
    auto& s = fileState();
    if (callback)
        s.sendfileCallback = std::move(callback);
    s.sendfileSilent = silent;
    s.sendfileCallOnFailure = callOnFailure;
    const std::string message = sendFileHeader(path, data.size()) + data;

    SetCommState({ .inComms = true });
    auto socket = connectToTill();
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
    up::setActivityIndicator(true);
    for (std::size_t at = 0; at < message.size(); at += kSliceBytes) {
        const std::string_view slice = std::string_view(message).substr(at, kSliceBytes);
        const dev::net::SendResult sent = (*socket)->send(slice);
        if (!sent.ok() || sent.sent == 0) {
            closeSocket(*socket);
            endUpload(sent.ok() ? std::string("Failed to send data") : sent.error);
            return;
        }
    }
    armReceiveLoop(*socket, Globals.nGetDataTimeout, sendFileReply);
}

void newFolder(const std::string& path, std::function<void()> callback, bool ignoreErrors)
{
    lib::ScopedTrace trace("newFolder", kTag);
    auto& s = fileState();
    if (callback)
        s.sendfileCallback = std::move(callback);
    SetCommState({ .inBackgroundComms = true });
    auto socket = connectToTill();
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
    s.newFolderIgnoreErrors = ignoreErrors;
    if (auto st = sendLine(*socket, "<NEWFOLDER path='" + replyReader().ToXmlString(path) + "'/>"); !st) {
        closeSocket(*socket);
        endFolder(st.error());
        return;
    }
    armReceiveLoop(*socket, Globals.nGetDataTimeout, newFolderReply);
}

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

} // namespace comms
