// The background exchanges that are not sync steps: the stock poll and the check list
// that the floor plan's status refresh reads. The check list keeps receive state of its own.
#include "comms/communications.h"
#include "comms/resets.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/commstate.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "core/text/language.h"
#include "core/xml/xml.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"

namespace comms {

namespace {

// Runs two exchanges with the till. The stock poll connects, sends its request and hands the
// socket to the shared receive loop; its reply replaces the out-of-stock table and has the
// keyboard rebuilt. The check list is read by an interval timer of its own, which gathers one line
// in state shared by the functions here; an accepted list is written to a cache file. The check
// list's outcome reaches the table-status coroutine as the value it is resumed with: empty for
// success, text for an error.
constexpr const char* kTag = "COMMS";

double nowSeconds()
{
    return static_cast<double>(dev::platform().clock().wallTime());
}

// Called after failed polls as well as good ones, so the time marks the last finished attempt, not
// the age of the stock data.
void stampStockUpdate()
{
    Globals.lastStockUpdate = nowSeconds();
}

// An unset table and an empty one both count as no lock.
bool paymentLockHeld()
{
    return lockTableForPaymentParam.lockedTable && !lockTableForPaymentParam.lockedTable->empty();
}

void stockReplyHandler(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                       const std::any&)
{
    processOutOfStockReply(reply, socket, error);
}

// What one receive has gathered across timer ticks: the partial line, the ticks so far (the
// timeout is counted in them) and the interval that drives it.
struct CheckListState {
    std::string soFar;
    int timesCalled = 0;
    dev::TimerHandle timer;
};

CheckListState& checkList()
{
    static CheckListState state;
    return state;
}

// Weak, so this record doesn't keep a finished connection alive; the interval's callback holds the
// strong reference while reading goes on.
std::weak_ptr<dev::net::TcpSocket> g_checkListSocket;

// Starts a receive from nothing, both after sending the request and after a keepalive. The old
// interval is cancelled first, so two never read into the same buffer.
void armCheckList(const SocketRef& socket)
{
    auto& c = checkList();
    g_checkListSocket = socket;
    socket->setTimeout(0);
    c.soFar.clear();
    c.timesCalled = 0;
    if (c.timer)
        dev::loop().cancel(c.timer);
    const double timeout = Globals.nGetDataTimeout;
    c.timer = dev::loop().setInterval(std::max(1, Globals.receiveTimerInterval), [socket, timeout] {
        checkListGetData(socket, timeout, [](const std::string& r, const SocketRef& s,
                                              const std::optional<std::string>& e,
                                              const std::any&) { processGetCheckListReply(r, s, e); });
    });
}

// Does nothing unless the coroutine is suspended, so a late reply can't resume one that is running
// or finished.
void resumeTableStatus(lib::Value value)
{
    if (tableStatusThread && tableStatusThread->status() == dev::CoStatus::Suspended)
        tableStatusThread->resume(std::move(value));
}

} // namespace

void resets::stock()
{
    checkList() = {};
    g_checkListSocket.reset();
}

// ---- stock ----

void GetOutOfStockFromTill()
{
    lib::ScopedTrace trace("GetOutOfStockFromTill", kTag);
    if (Globals.demoModeNoComms) {
        stampStockUpdate();
        return;
    }
    // A call made while a retry is pending replaces that retry, so at most one is waiting.
    if (retryOutOfStockTimer) {
        dev::loop().cancel(retryOutOfStockTimer);
        retryOutOfStockTimer = {};
    }
    // A sync holds the link's one receive loop without setting a flag, so it defers the
    // poll as a busy link does.
    if (Globals.bDoingPayChain || paymentLockHeld() || AreWeInComms() || isSyncInProgress()) {
        lib::print("Stock poll deferred: the link is busy");
        // The handle is cleared before the new call because this timer has already fired. The
        // retry goes through all the checks again and may defer itself once more.
        retryOutOfStockTimer = dev::loop().setTimeout(5000, [] {
            retryOutOfStockTimer = {};
            GetOutOfStockFromTill();
        });
        return;
    }
    // Set before connecting, so the link counts as busy while the connection is awaited. Each
    // failure below clears it; after a successful send it stays set until processOutOfStockReply
    // ends the exchange.
    SetCommState({ .inBackgroundComms = true });
    connectToTill([](dev::Result<SocketRef> socket) {
        if (!socket) {
            lib::print("Stock poll: no connection:", socket.error());
            stampStockUpdate();
            SetCommState({ .inBackgroundComms = false });
            return;
        }
        if (auto st = sendLine(*socket, "<GETOUTOFSTOCKITEMS Group=\"all\" Listplu=\"all\"/>"); !st) {
            lib::print("Stock poll: sending failed:", st.error());
            closeSocket(*socket);
            stampStockUpdate();
            SetCommState({ .inBackgroundComms = false });
            return;
        }
        armReceiveLoop(*socket, Globals.nGetDataTimeout, stockReplyHandler);
    });
}

void processOutOfStockReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error)
{
    lib::ScopedTrace trace("processOutOfStockReply", kTag);
    const bool failed = error && !error->empty();
    tParsedReply parsed;
    // A keepalive returns early with the socket open and the background flag still set, since the
    // real reply is yet to come. Every other outcome goes on to clear the flag, close the socket
    // and stamp the time.
    if (!failed) {
        parsed = parseReply(reply);
        if (parsed.kind == ReplyKind::KeepAlive) {
            armReceiveLoop(socket, Globals.nGetDataTimeout, stockReplyHandler);
            return;
        }
    }
    SetCommState({ .inBackgroundComms = false });
    closeSocket(socket);
    if (failed) {
        lib::print("Stock poll failed:", *error);
    } else {
        switch (parsed.kind) {
        case ReplyKind::Failed:
            lib::print("Stock polling error: " + parsed.error);
            break;
        case ReplyKind::Malformed:
            lib::print("Stock poll: malformed reply:", parsed.error);
            break;
        case ReplyKind::Data:
            if (parsed.top && parsed.top->name() == std::optional<std::string_view>("ITEMS")) {
                // The new table replaces the old one whole, so a product absent from the reply is
                // no longer listed as short.
                g_tOutOfStockProducts = stockFromItems(*parsed.top);
                lib::print("Stock poll:", g_tOutOfStockProducts.size(), "products short of stock");
                up::RebuildKeyboard();
                dlgs::orderDialogs();
            } else {
                lib::print("Stock poll: the reply holds no ITEMS; stock unchanged");
            }
            break;
        default:
            lib::print("Stock poll: unexpected reply; stock unchanged");
            break;
        }
    }
    stampStockUpdate();
}

// ---- the check list ----

SocketRef currentCheckListSocket()
{
    return g_checkListSocket.lock();
}

// Only an explicit false asks the till; true or no value takes the cache path at the end.
bool GetCheckList(std::optional<bool> useCache)
{
    lib::ScopedTrace trace("GetCheckList", kTag);
    if (Globals.demoModeNoComms) {
        Globals.inComms = false;
        return false;
    }
    if (useCache && !*useCache) {
        // A connection or send that fails at once has started nothing; one the loop awaits
        // has, whatever comes of it.
        auto failed = std::make_shared<bool>(false);
        connectToTill([failed](dev::Result<SocketRef> socket) {
            if (!socket) {
                *failed = true;
                const std::string error = socket.error();
                // Resumed from a timer, not from inside this call: a caller running in the
                // coroutine has not yielded yet, and resumeTableStatus would ignore it.
                dev::loop().setTimeout(1, [error] { resumeTableStatus(lib::Value(error)); });
                return;
            }
            if (auto st = sendLine(*socket, "<GETCHECKLIST><FLOORPLAN>ALL</FLOORPLAN></GETCHECKLIST>"); !st) {
                *failed = true;
                closeSocket(*socket);
                const std::string error = st.error();
                dev::loop().setTimeout(1, [error] { resumeTableStatus(lib::Value(error)); });
                return;
            }
            armCheckList(*socket);
        });
        return !*failed;
    }
    // With no socket the handler skips parsing and writing and just resumes the coroutine with the
    // empty value.
    dev::loop().setTimeout(1, [] { processGetCheckListReply({}, nullptr, std::nullopt); });
    return true;
}

// One tick of the interval: reads what has arrived without waiting, adds it to the buffer, and
// calls the handler once the line is whole or an error ends the receive.
void checkListGetData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler)
{
    auto& c = checkList();
    c.timesCalled += 1;
    // The list is one line, bounded as it arrives like every reply line.
    const std::size_t limit = maxReplyLineBytes();
    dev::net::ReadResult read;
    if (!socket || !socket->isOpen()) {
        read.error = std::string(dev::net::kClosed);
    } else if (c.soFar.size() > limit) {
        read.error = std::string(dev::net::kTooLong);
    } else {
        socket->setTimeout(0);
        // The size test above keeps this unsigned subtraction from wrapping. With a limit of 100
        // and 60 held, at most 40 more are asked for.
        read = socket->receiveLine(limit - c.soFar.size());
    }
    if (c.soFar.empty())
        c.soFar = std::move(read.data);
    else
        c.soFar += read.data;
    std::string error = read.error;
    if (error == dev::net::kTooLong)
        error = replyTooLargeText();
    if (isAbortRequested()) {
        Abort(false);
        error = language::get(73);
    }
    auto stop = [&c] {
        if (c.timer)
            dev::loop().cancel(c.timer);
        c.timer = {};
    };
    if (read.complete) {
        // Stopped before the handler runs, because a keepalive makes the handler arm a new
        // interval, which a later stop would cancel.
        stop();
        handler(c.soFar, socket, std::nullopt, {});
        return;
    }
    // The limit is in ticks: 10 seconds with a multiplier of 4 gives up on the 41st call. A line
    // completed on that tick has already been delivered above.
    if (c.timesCalled > timeoutSeconds * Globals.receiveTimerMultiplier)
        error = language::get(66);
    // A read timeout only means the line isn't whole yet, so the interval keeps running.
    if (!error.empty() && error != dev::net::kTimeout) {
        stop();
        if (error == dev::net::kClosed)
            error = language::get(67);
        handler(c.soFar, socket, error, {});
    }
}

void processGetCheckListReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error)
{
    lib::ScopedTrace trace("processGetCheckListReply", kTag);
    if (socket) {
        if (!(error && !error->empty()) && !reply.empty()) {
            auto parsed = xml::newParser().ParseXmlText(reply);
            if (parsed && *parsed && (*parsed)->name == "KEEPALIVE") {
                // Arming again empties the buffer and restarts the tick count, so each keepalive
                // grants a full new timeout.
                armCheckList(socket);
                return;
            }
            if (!parsed) {
                closeSocket(socket);
                lib::print("Check list: malformed reply:", parsed.error());
                resumeTableStatus(lib::Value("Malformed reply from till: " + parsed.error()));
                return;
            }
            // Only a list is stored: a refusal or any other reply would read as a list
            // without entries and show every table free.
            if (!*parsed || (*parsed)->name != "RESPONSE") {
                closeSocket(socket);
                // The general text stands unless the till's refusal carries a reason of its own.
                std::string why = language::get(57);
                if (*parsed && (*parsed)->name == "FAILEDERROR" && (*parsed)->value && !(*parsed)->value->empty())
                    why = *(*parsed)->value;
                lib::print("Check list: the till sent no list:", replyForTrace(reply));
                resumeTableStatus(lib::Value(why));
                return;
            }
        }
        closeSocket(socket);
        if (error && !error->empty()) {
            resumeTableStatus(lib::Value(*error));
            return;
        }
        if (reply.empty()) {
            resumeTableStatus(lib::Value(language::get(66)));
            return;
        }
        // The list holds guests' names.
        if (auto st = dev::files().write(dev::Folder::Caches, kCheckListFile, reply); !st)
            lib::print("Could not write", kCheckListFile, ":", st.error());
    }
    resumeTableStatus(lib::Value());
}

} // namespace comms
