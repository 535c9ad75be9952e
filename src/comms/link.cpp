// The link itself: the module state, connecting with the handshake, the receive loop, the
// abort flag, the probe and the end of an exchange on a link error.
#include "comms/communications.h"
#include "comms/resets.h"
#include "comms/pending.h"
#include "comms/receive.h"
#include "comms/sale.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/xml/xmltext.h"
#include "device/platform.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace comms {

tLockTableForPaymentParam lockTableForPaymentParam;
std::string strPrinterData;
double nBrokenCommsSend = 0;
double nBrokenCommsRecv = 0;
dev::TimerHandle retryOutOfStockTimer;

namespace {

constexpr const char* kTag = "COMMS";

// The one receive state of the link.
tReceiveState& receive()
{
    static tReceiveState state;
    return state;
}

bool& abortFlag()
{
    static bool flag = false;
    return flag;
}

std::size_t& replyLineLimit()
{
    static std::size_t limit = xmltext::kMaxTextBytes;
    return limit;
}

// A receive buffer keeps its memory for the next exchange only while it is small.
void releaseLargeBuffer(std::string& buffer)
{
    if (buffer.capacity() > kKeptReplyBufferBytes)
        std::string().swap(buffer);
}

bool isWholeMultiple(double count, double trigger)
{
    return trigger != 0 && std::fmod(count, trigger) == 0;
}

bool looksLikeDottedAddress(const std::string& host)
{
    static const std::regex dotted(R"(\d+\.\d+\.\d+\.\d+)");
    return std::regex_search(host, dotted);
}

// Steps 1, 3 and 4 of finding the till's address; a failed lookup keeps the stored one.
void resolveTillAddress()
{
    if (Globals.bIPWasLookedUpByUs)
        return;
    const std::string host = Globals.szTillHost;
    if (looksLikeDottedAddress(host)) {
        Globals.szTillIPAddress = host;
        Globals.bIPWasLookedUpByUs = true;
        return;
    }
    auto found = dev::net::resolveHost(host);
    if (found) {
        Globals.szTillIPAddress = *found;
        Globals.bIPWasLookedUpByUs = true;
        lib::print("Till host", host, "is at", *found);
    } else {
        lib::print("Looking up till host", host, "failed:", found.error(), "- trying the stored address",
                   Globals.szTillIPAddress, "and looking up again next time");
    }
}

std::optional<int> tillPort()
{
    const double p = Globals.port;
    if (!(p >= 1 && p <= 65535) || std::floor(p) != p)
        return std::nullopt;
    return static_cast<int>(p);
}

// A connect that failed, told as the clerk can act on it: the till did not answer at the
// host and port the settings name (the address it was found at, when it differs, and the
// system's reason go to the trace).
std::string connectFailureText(const std::string& platformError, int port)
{
    lib::ScopedTrace trace("connectFailureText", kTag);
    const bool timedOut = platformError == dev::net::kTimeout;
    const std::string host = Globals.szTillHost.empty() ? Globals.szTillIPAddress : Globals.szTillHost;
    std::string text = language::get(timedOut ? 54 : 17) + "\n" + host + ":" + std::to_string(port);
    if (!timedOut && !platformError.empty())
        text += " (" + platformError + ")";
    lib::print("Connecting to", Globals.szTillIPAddress, "port", port, "failed:", platformError);
    return text;
}

std::string protocolWithOneDecimal(double version)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", version);
    return buf;
}

// The connection being opened for an exchange: the socket, which tests wait on, and the
// wait on the loop, which a fresh link stops.
struct tOpeningConnect {
    std::weak_ptr<dev::net::TcpSocket> socket;
    dev::net::ConnectWatch watch;
};

tOpeningConnect& openingConnect()
{
    static tOpeningConnect state;
    return state;
}

} // namespace

void resets::link()
{
    lockTableForPaymentParam = {};
    strPrinterData.clear();
    nBrokenCommsSend = 0;
    nBrokenCommsRecv = 0;
    // The timers and the socket belong to the event loop they were made on, which may be gone.
    retryOutOfStockTimer = {};
    receive() = {};
    abortFlag() = false;
    openingConnect() = {};
}

namespace {

// What follows the connect: its failure told as the clerk can act on it, or the handshake
// on the new connection. On every failure the socket is closed.
dev::Result<SocketRef> handshake(const SocketRef& socket, int port, const dev::Status& connected)
{
    lib::ScopedTrace trace("handshake", kTag);
    auto fail = [&socket](const std::string& error) {
        socket->close();
        lib::print("connectToTill failed:", error);
        return dev::Result<SocketRef>::failure(error);
    };
    if (!connected)
        return fail(connectFailureText(connected.error(), port));
    socket->setTimeout(Globals.nShortTimeout);

    const std::string deviceInfo = "<DEVICEINFO><PROTOCOLVERSION>" + protocolWithOneDecimal(Globals.nProtocolInUse)
                                   + "</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>";
    if (auto st = sendLine(socket, deviceInfo); !st)
        return fail(st.error());

    if (Globals.szPassword.empty())
        return fail(language::get(59));
    // The password itself never reaches the trace; on the wire it is XML text like any other,
    // so no password can close its element or the line.
    lib::print("Sending <SETPASSWORD>", lib::kSecretMask, "</SETPASSWORD>");
    if (auto st = sendLine(socket, "<SETPASSWORD>" + esc(Globals.szPassword) + "</SETPASSWORD>"); !st)
        return fail(st.error());

    auto line = socket->receiveLine(maxReplyLineBytes());
    if (!line.complete) {
        if (line.error == dev::net::kTimeout)
            return fail(language::get(58));
        if (line.error == dev::net::kTooLong)
            return fail(replyTooLargeText());
        // A till that hangs up on the password is told as the receive loop tells it.
        if (line.error == dev::net::kClosed)
            return fail(language::get(67));
        return fail(line.error.empty() ? language::get(57) : line.error);
    }
    auto reply = parseReply(line.data);
    if (!reply.top || *reply.top->name() != "RESPONSE") {
        if (reply.kind == ReplyKind::Failed && !reply.error.empty())
            return fail(reply.error);
        return fail(language::get(57));
    }
    return socket;
}

} // namespace

std::size_t maxReplyLineBytes()
{
    return replyLineLimit();
}

void setMaxReplyLineBytes(std::size_t bytes)
{
    replyLineLimit() = bytes > 0 ? bytes : xmltext::kMaxTextBytes;
}

std::string replyTooLargeText()
{
    const std::size_t limit = maxReplyLineBytes();
    const std::string size = limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MB"
                             : limit % 1024 == 0        ? std::to_string(limit / 1024) + " KB"
                                                        : std::to_string(limit) + " bytes";
    return "Reply from till too large: more than " + size + " in one line";
}

std::string replyForTrace(std::string_view reply)
{
    constexpr std::size_t kShown = 400;
    if (reply.size() <= kShown)
        return std::string(reply);
    return std::string(reply.substr(0, kShown)) + "... (" + std::to_string(reply.size()) + " bytes)";
}

dev::Json tLockTableForPaymentParam::toJson() const
{
    dev::Json j = dev::Json::object();
    auto put = [&](const char* name, const std::optional<std::string>& v) {
        if (v)
            j[name] = *v;
    };
    put("szTable", szTable);
    put("lockedTable", lockedTable);
    put("lockedTableType", lockedTableType);
    put("serialNumber", serialNumber);
    return j;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    lockTableForPaymentParam = {};
    nBrokenCommsSend = std::fabs(Globals.nBrokenCommsTrigger / 2);
    nBrokenCommsRecv = 0;
    abortFlag() = false;
    openingConnect().watch.cancel();
    openingConnect() = {};
    cancelReceive();
    receive() = {};
    bindUploaders();
    loadSaleOutcome();
    recoverCardBooking();
}

const XmlParser& replyReader()
{
    static const XmlParser reader = xmlSimple::newParser();
    return reader;
}

ReplyKind replyKindOf(std::string_view tag)
{
    if (tag == "FAILEDERROR")
        return ReplyKind::Failed;
    if (tag == "KEEPALIVE")
        return ReplyKind::KeepAlive;
    if (tag == "RETRYERROR" || tag == "GETNUMBER" || tag == "GETTEXT" || tag == "ITEMLIST" || tag == "MESSAGEDIALOG"
        || tag == "DISPLAYMESSAGE")
        return ReplyKind::Question;
    return ReplyKind::Data;
}

tParsedReply parseReply(std::string_view reply)
{
    tParsedReply out;
    auto parsed = replyReader().ParseXmlText(reply);
    if (!parsed || !*parsed) {
        out.kind = ReplyKind::Malformed;
        out.error = parsed ? std::string("empty reply") : parsed.error();
        return out;
    }
    out.tree = *parsed;
    out.top = topElement(*out.tree);
    if (!out.top) {
        out.kind = ReplyKind::Data;
        return out;
    }
    out.kind = replyKindOf(*out.top->name());
    if (out.kind == ReplyKind::Failed)
        out.error = std::string(out.top->text());
    return out;
}

dev::Status sendLine(const SocketRef& socket, std::string_view message)
{
    if (!socket || !socket->isOpen())
        return dev::Status::failure(std::string(dev::net::kNotConnected));
    std::string line(message);
    line += "\r\n";
    auto sent = socket->send(line);
    if (!sent.ok())
        return dev::Status::failure(sent.error);
    return {};
}

dev::Status sendMessageLine(const SocketRef& socket, std::string_view message)
{
    if (message.size() >= 2 && message.substr(message.size() - 2) == "\r\n")
        message.remove_suffix(2);
    return sendLine(socket, message);
}

void closeSocket(const SocketRef& socket)
{
    if (socket)
        socket->close();
}

void connectToTill(ConnectDone then)
{
    lib::ScopedTrace trace("connectToTill", kTag);
    auto fail = [&then](const std::string& error) {
        lib::print("connectToTill failed:", error);
        then(dev::Result<SocketRef>::failure(error));
    };

    if (!Globals.bIPWasLookedUpByUs) {
        if (Globals.szTillHost.empty())
            return fail(language::get(371));
        resolveTillAddress();
    }

    if (Globals.bDoBrokenComms) {
        nBrokenCommsSend += 1;
        if (isWholeMultiple(nBrokenCommsSend, Globals.nBrokenCommsTrigger))
            return fail("Broken Comms Error");
    }

    auto port = tillPort();
    if (!port)
        return fail(language::get(55));
    auto socket = std::make_shared<dev::net::TcpSocket>();
    socket->setTimeout(Globals.nShortTimeout);
    // The connect is carried by the loop, so the screen goes on drawing while a till that
    // does not answer is awaited; a foreground exchange shows that it waits.
    auto waited = std::make_shared<bool>(false);
    auto& opening = openingConnect();
    opening.socket = socket;
    opening.watch = dev::net::connectOnLoop(
        dev::loop(), socket, Globals.szTillIPAddress, *port, Globals.nShortTimeout,
        [socket, port = *port, waited, then = std::move(then)](const dev::Status& connected) {
            auto result = handshake(socket, port, connected);
            // What follows (the request and its wait, or an alert) decides what the screen
            // shows from here.
            if (*waited)
                up::linkWaiting(false);
            then(std::move(result));
        },
        std::max(1, Globals.receiveTimerInterval));
    if (opening.watch.active()) {
        *waited = true;
        up::linkWaiting(Globals.inComms);
    }
}

SocketRef currentConnectingSocket()
{
    auto socket = openingConnect().socket.lock();
    return socket && socket->isConnecting() ? socket : nullptr;
}

void armReceiveLoop(const SocketRef& socket, double timeoutSeconds, ReplyHandler handler, std::any context,
                    FirstLook firstLook)
{
    lib::ScopedTrace trace("armReceiveLoop", kTag);
    if (socket)
        socket->setTimeout(0);
    auto& r = receive();
    r.buffer.clear();
    releaseLargeBuffer(r.buffer);
    r.tickCount = 0;
    r.socket = socket;
    if (r.timer)
        dev::loop().cancel(r.timer);
    const int interval = std::max(1, Globals.receiveTimerInterval);
    r.timer = dev::loop().setInterval(interval, [socket, timeoutSeconds, handler, context] {
        getData(socket, timeoutSeconds, handler, std::nullopt, context);
    });
    // The early look counts no tick, so the time-out and the loop's pace stay the timer's;
    // a loop cancelled or armed again meanwhile is not looked at.
    if (firstLook == FirstLook::AtOnce) {
        dev::loop().setTimeout(0, [socket, timeoutSeconds, handler = std::move(handler), context = std::move(context),
                                   timer = r.timer] {
            auto& state = receive();
            if (state.timer != timer || !dev::loop().isActive(timer))
                return;
            state.tickCount -= 1;
            getData(socket, timeoutSeconds, handler, std::nullopt, context);
        });
    }
    // A foreground exchange holds the screen while it waits; a background one (the stock
    // poll) and the sync, which shows its own progress message, do not.
    up::linkWaiting(Globals.inComms);
}

SocketRef currentExchangeSocket()
{
    return receive().socket.lock();
}

bool isReceiving()
{
    const auto& r = receive();
    return r.timer && dev::hasPlatform() && dev::loop().isActive(r.timer);
}

void cancelReceive()
{
    lib::ScopedTrace trace("cancelReceive", kTag);
    auto& r = receive();
    if (r.timer && dev::hasPlatform())
        dev::loop().cancel(r.timer);
    if (r.timer)
        up::linkWaiting(false);
    r.timer = {};
}

void getData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler,
             std::optional<std::size_t> readBytes, const std::any& context)
{
    auto& r = receive();
    r.tickCount += 1;

    // The line is bounded as it arrives: the socket is asked for no more than the limit
    // leaves of what the buffer already holds.
    const std::size_t limit = maxReplyLineBytes();
    dev::net::ReadResult read;
    if (!socket || !socket->isOpen()) {
        read.error = std::string(dev::net::kClosed);
    } else if (!readBytes && r.buffer.size() > limit) {
        read.error = std::string(dev::net::kTooLong);
    } else {
        socket->setTimeout(0);
        read = readBytes ? socket->receiveBytes(*readBytes) : socket->receiveLine(limit - r.buffer.size());
    }
    // The first piece of a reply becomes the buffer as it is; later ones are appended. A
    // line past a megabyte gets room for the longest line at once: the system gives that
    // room a page at a time as it is written, and the buffer is never copied again, so
    // the line costs its own size rather than twice it while it grows.
    if (r.buffer.empty()) {
        r.buffer = std::move(read.data);
    } else {
        const std::size_t grown = r.buffer.size() + read.data.size();
        if (!readBytes && grown > r.buffer.capacity() && grown > kKeptReplyBufferBytes && grown <= limit)
            r.buffer.reserve(limit);
        r.buffer += read.data;
    }
    bool whole = read.complete;
    std::string error = read.error;

    if (Globals.bDoBrokenComms && whole) {
        nBrokenCommsRecv += 1;
        if (isWholeMultiple(nBrokenCommsRecv, Globals.nBrokenCommsTrigger)
            && r.buffer.find("<KEEPALIVE>") == std::string::npos) {
            whole = false;
            error = "Broken Comms Test";
        }
    }

    // Partial data does not start the wait again: the time-out counts from the arming,
    // which a whole line (a KEEPALIVE among them) leads to, so a till that trickles or
    // never ends its line is timed out all the same.
    auto deliver = [&](const std::optional<std::string>& why) {
        cancelReceive();
        if (handler)
            handler(r.buffer, socket, why, context);
        // What the handler was given is no longer needed once it is done, or it was armed
        // again and the buffer emptied: a large reply's memory goes back now.
        releaseLargeBuffer(r.buffer);
    };

    if (whole) {
        deliver(std::nullopt);
        return;
    }

    if (error == dev::net::kTooLong) {
        lib::print("Reply line from till longer than", limit, "bytes; the exchange ends");
        error = replyTooLargeText();
    } else if (r.tickCount > timeoutSeconds * Globals.receiveTimerMultiplier) {
        error = language::get(66);
    }

    if (!error.empty() && error != dev::net::kTimeout) {
        if (error == dev::net::kClosed)
            error = language::get(67);
        deliver(error);
    }
}

void Abort(bool abort)
{
    abortFlag() = abort;
}

bool isAbortRequested()
{
    return abortFlag();
}

bool pokeTill()
{
    lib::ScopedTrace trace("pokeTill", kTag);
    const std::string host = Globals.szTillHost;
    // Without a till host there is no till, in the simulator too: the stored address would
    // be the loopback default, where something else may listen.
    if (host.empty() || (host == "127.0.0.1" && Globals.environment != "simulator")) {
        lib::print("pokeTill: no till host to poke");
        return true;
    }
    resolveTillAddress();
    if (auto port = tillPort()) {
        // The loop carries the connect; whatever comes of it, the socket is closed.
        auto socket = std::make_shared<dev::net::TcpSocket>();
        socket->setTimeout(1);
        (void)dev::net::connectOnLoop(dev::loop(), socket, Globals.szTillIPAddress, *port, 1,
                                      [socket](const dev::Status& st) {
                                          lib::print("pokeTill:", st ? std::string("till reached") : st.error());
                                          socket->close();
                                      });
    }
    return true;
}

void handleErrorMessage(const SocketRef& socket, const std::string& error)
{
    lib::ScopedTrace trace("handleErrorMessage", kTag);
    SetCommState({ .inComms = false });
    closeSocket(socket);
    lib::showAlert({ .title = language::get(65), .msg = error, .buttons = std::vector<std::string> { "OK" },
                     .handler = nullOnComplete });
}

} // namespace comms
