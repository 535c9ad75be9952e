/*
 * Tests the device network code against real loopback sockets: connecting, reading lines, sending,
 * host lookup, posting to an event loop from other threads, and HTTP GET. Socket waits take real
 * time, while the event loops here run on a VirtualClock, so loop time-outs pass when a test
 * advances the loop. Two fixtures carry the TCP tests: one holds a connected pair, the other a
 * connect watched by a loop. The HTTP tests talk to small peers that serve one connection on a
 * thread of their own and are joined before the test ends. Failures come back as error values,
 * which the tests compare with the named constants or the exact text.
 */
#include "device/eventloop.h"
#include "device/net.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace dev;
using namespace dev::net;

namespace {

// A connected pair over loopback: `client` is the socket under test, `peer` plays the other end.
struct LoopbackPair : ::testing::Test {
    TcpListener listener;
    TcpSocket client;
    TcpSocket peer;

    // One thread can play both ends, because the system completes the connection while it waits in
    // the listener's queue; accept then only picks it up. One test calls this again to get a new
    // pair.
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so tests need no fixed number;
        // listener.port() tells which one it was.
        auto l = TcpListener::listen("127.0.0.1", 0);
        ASSERT_TRUE(l) << l.error();
        listener = std::move(*l);
        ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), 2.0));
        auto accepted = listener.accept(2.0);
        ASSERT_TRUE(accepted) << accepted.error();
        peer = std::move(*accepted);
        peer.setTimeout(2.0);
    }

    // What a read with time-out 0 gives once the bytes sent by the peer are here.
    ReadResult readNowAfter(std::string_view sent)
    {
        // With nothing sent there is nothing to wait for, and waitReadable would only use up its
        // two seconds.
        if (!sent.empty()) {
            EXPECT_TRUE(peer.send(sent).ok());
            EXPECT_TRUE(client.waitReadable(2.0));
        }
        // Set after the wait, so the read that follows reports what has arrived instead of waiting
        // for more.
        client.setTimeout(0);
        return client.receiveLine();
    }
};

// The system has just handed out this port and it is free again, so a connect to it is refused,
// provided no other program takes it in between. Port 1 is the fallback when listening fails.
int freePortWithNobodyListening()
{
    auto l = TcpListener::listen("127.0.0.1", 0);
    const int port = l ? l->port() : 1;
    return port;  // the listener closes here
}

// A listener that accepts nothing and has a full queue drops further connection requests,
// so a connect to it can only end by its time-out.
struct FullListener {
    TcpListener listener;
    // Keeps the sockets open, as their connections have to go on filling the queue for as long as
    // the test needs it full.
    std::vector<std::unique_ptr<TcpSocket>> queued;
    std::string lastError;  // kTimeout once the queue is full

    // Connects again and again until one try fails, at most eight times at 0.3 seconds each. The
    // number that fit before the queue is full depends on the system, so it is not assumed. Tests
    // check that lastError is kTimeout before relying on the full queue.
    FullListener()
    {
        auto l = TcpListener::listen("127.0.0.1", 0, 0);
        EXPECT_TRUE(l) << l.error();
        if (!l)
            return;
        listener = std::move(*l);
        for (int i = 0; i < 8 && lastError.empty(); ++i) {
            auto s = std::make_unique<TcpSocket>();
            Status st = s->connect("127.0.0.1", listener.port(), 0.3);
            if (!st)
                lastError = st.error();
            // The socket whose connect failed is kept as well; it ended the loop through
            // lastError.
            queued.push_back(std::move(s));
        }
    }
};

// A connect carried by a loop on virtual time, and what it has been told.
struct LoopConnect : ::testing::Test {
    // Declared before the loop, which is built on it, so that it is constructed first and
    // destroyed last.
    VirtualClock clock;
    EventLoop loop { clock };
    std::shared_ptr<TcpSocket> socket = std::make_shared<TcpSocket>();
    std::vector<std::string> told;  // "" for success, else the error

    // Outcomes are appended, not overwritten, so the size of told also shows whether the callback
    // ran more than once.
    ConnectWatch start(const std::string& address, int port, double timeoutSeconds)
    {
        return connectOnLoop(loop, socket, address, port, timeoutSeconds,
                             [this](const Status& st) { told.push_back(st ? std::string() : st.error()); });
    }
};

struct AtOnceCase {
    const char* label;
    enum class Peer { Listening, Closed, NoAddress } peer;
    const char* told;  // "" for success
};
// Found by GoogleTest through its name and argument types; it prints the label in place of the raw
// bytes of the struct.
void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.label; }

class LoopConnectAtOnce : public LoopConnect, public ::testing::WithParamInterface<AtOnceCase> {};

} // namespace

TEST(TcpConnect, ClosedPortIsRefused)
{
    TcpSocket s;
    Status st = s.connect("127.0.0.1", freePortWithNobodyListening(), 2.0);
    EXPECT_EQ(st.error(), kRefused);
    EXPECT_FALSE(s.isOpen());
}

// An empty address, port 0 and a port above 65535 are each turned down with the same error.
TEST(TcpConnect, BadAddressOrPortIsAnErrorValue)
{
    TcpSocket s;
    EXPECT_EQ(s.connect("", 5559, 1.0).error(), kInvalidAddress);
    EXPECT_EQ(s.connect("127.0.0.1", 0, 1.0).error(), kInvalidAddress);
    EXPECT_EQ(s.connect("127.0.0.1", 70000, 1.0).error(), kInvalidAddress);
}

TEST(TcpConnect, TimesOutWhenThePeerNeverAnswers)
{
    FullListener full;
    EXPECT_EQ(full.lastError, kTimeout);
}

// The outcome is the one the blocking connect gives, told once, with nothing left running
// on the loop. On loopback the system has it almost always at once, and then it is told
// before connectOnLoop returns; otherwise at the loop's next look.
TEST_P(LoopConnectAtOnce, IsToldAsTheBlockingConnectGivesIt)
{
    const AtOnceCase& c = GetParam();
    // Lives outside the if block so that the port still listens while the connect runs. Nothing
    // accepts here; being queued is enough for the connect to succeed.
    std::optional<TcpListener> listener;
    int port = freePortWithNobodyListening();
    if (c.peer == AtOnceCase::Peer::Listening) {
        auto l = TcpListener::listen("127.0.0.1", 0);
        ASSERT_TRUE(l);
        port = l->port();
        listener = std::move(*l);
    }
    ConnectWatch watch = start(c.peer == AtOnceCase::Peer::NoAddress ? "" : "127.0.0.1", port, 4.5);
    if (c.peer == AtOnceCase::Peer::NoAddress) {
        // With no address there is no system connect to wait for, so the outcome must have come
        // inside start.
        EXPECT_EQ(told.size(), 1u) << "no connect was started";
    }
    // The connect may still be under way. The wait takes real time until the system has an
    // outcome, then the loop is moved 10 ms so that it looks at the socket and tells it.
    if (told.empty()) {
        EXPECT_TRUE(socket->waitReadable(5.0));
        loop.advance(10);
    }
    EXPECT_EQ(told, (std::vector<std::string> { c.told }));
    EXPECT_FALSE(watch.active());
    EXPECT_EQ(socket->isOpen(), std::string(c.told).empty());
    EXPECT_FALSE(socket->isConnecting());
    EXPECT_EQ(loop.pendingCount(), 0u);
    if (socket->isOpen()) {
        // The time-out given for the connect stays on the socket as the one for later reads and
        // sends.
        EXPECT_DOUBLE_EQ(socket->timeout(), 4.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopConnectAtOnce,
                         ::testing::Values(AtOnceCase { "a_listening_loopback_peer", AtOnceCase::Peer::Listening, "" },
                                           AtOnceCase { "a_closed_port", AtOnceCase::Peer::Closed, "refused" },
                                           AtOnceCase { "no_address", AtOnceCase::Peer::NoAddress, "invalid address" }),
                         [](const auto& info) { return std::string(info.param.label); });

// The time-out is measured on the loop's clock: 4.5 seconds are 4500 ms, so at 4480 nothing is
// told and 20 ms later it is. Another 1000 ms shows that it is not told twice.
TEST_F(LoopConnect, APeerThatNeverAnswersIsToldTheTimeOutOnceItsTimeOfTheLoopHasPassed)
{
    FullListener full;
    ASSERT_EQ(full.lastError, kTimeout);
    ConnectWatch watch = start("127.0.0.1", full.listener.port(), 4.5);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(watch.active());
    EXPECT_TRUE(socket->isConnecting());
    loop.advance(4480);
    EXPECT_TRUE(told.empty()) << "the loop ran on while the connect was awaited";
    loop.advance(20);
    EXPECT_EQ(told, (std::vector<std::string> { "timeout" }));
    EXPECT_FALSE(watch.active());
    EXPECT_FALSE(socket->isOpen());
    EXPECT_FALSE(socket->isConnecting());
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(1000);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(LoopConnect, AConnectThatEndsLaterIsToldFromTheLoop)
{
    FullListener full;
    ASSERT_EQ(full.lastError, kTimeout);
    // The returned watch is dropped at once, and the connect is still expected to finish: only
    // cancel gives it up, not the end of the watch object.
    start("127.0.0.1", full.listener.port(), 60);
    ASSERT_TRUE(told.empty());
    // Room in the queue again: the system's next try of the connect gets through.
    ASSERT_TRUE(full.listener.accept(2.0));
    // The system repeats the connection request at its own pace, hence up to ten real seconds.
    // Virtual time stands still meanwhile, so the 60 second time-out cannot run out.
    ASSERT_TRUE(socket->waitReadable(10.0)) << "the connect has ended";
    EXPECT_TRUE(told.empty()) << "the outcome waits for the loop";
    loop.advance(10);
    EXPECT_EQ(told, (std::vector<std::string> { "" }));
    EXPECT_TRUE(socket->isOpen());
    EXPECT_DOUBLE_EQ(socket->timeout(), 60);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// Cancelling closes the half-made connection at once. The loop is then moved 5000 ms, past the
// 4500 ms time-out, to show that no late time-out is reported either.
TEST_F(LoopConnect, ACancelledWaitClosesTheSocketAndTellsNothing)
{
    FullListener full;
    ASSERT_EQ(full.lastError, kTimeout);
    ConnectWatch watch = start("127.0.0.1", full.listener.port(), 4.5);
    watch.cancel();
    EXPECT_FALSE(watch.active());
    EXPECT_FALSE(socket->isConnecting());
    EXPECT_FALSE(socket->isOpen());
    loop.advance(5000);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// The shutdown may come before accept begins or while it waits; both must end it. An error other
// than kTimeout shows that it was not the five seconds running out that did so.
TEST(TcpListen, ShutdownEndsAWaitingAccept)
{
    auto l = TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    std::thread stopper([&] { l->shutdown(); });
    auto accepted = l->accept(5.0);
    stopper.join();
    EXPECT_FALSE(accepted);
    EXPECT_NE(accepted.error(), kTimeout);
}

TEST(TcpConnect, ConnectsByHostName)
{
    auto l = TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    TcpSocket s;
    ASSERT_TRUE(s.connect("localhost", l->port(), 2.0));
    EXPECT_DOUBLE_EQ(s.timeout(), 2.0);
    auto peer = l->accept(2.0);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->peerAddress(), "127.0.0.1");
    EXPECT_EQ(peer->localPort(), l->port());
}

using TcpLines = LoopbackPair;

TEST_F(TcpLines, ReadWithTimeoutZeroReturnsAtOnceWhenNothingArrived)
{
    ReadResult r = readNowAfter("");
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.error, kTimeout);
    EXPECT_EQ(r.data, "");
}

// The 12 bytes sent are two lines of 6. The first read takes "<A/>" with its line end and leaves 6
// bytes in the buffer, from which the second read is served without new data.
TEST_F(TcpLines, TwoLinesInOneSegmentComeOneARead)
{
    ReadResult first = readNowAfter("<A/>\r\n<B/>\r\n");
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.data, "<A/>");
    EXPECT_EQ(client.buffered(), 6u);
    ReadResult second = client.receiveLine();
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.data, "<B/>");
    EXPECT_EQ(client.receiveLine().error, kTimeout);
}

// Only a carriage return directly before the line feed belongs to the line end; one inside the
// line is data. An empty line is a complete read with no data, so callers must look at complete
// and not at the length. The cases share one connection, so each has to consume its line fully.
TEST_F(TcpLines, LineEndsAreHandledAsTheLinkExpects)
{
    struct Case {
        const char* sent;
        const char* line;
    } cases[] = {
        { "plain\n", "plain" },
        { "crlf\r\n", "crlf" },
        { "inner\rcr\n", "inner\rcr" },
        { "\r\n", "" },
    };
    for (const auto& c : cases) {
        ReadResult r = readNowAfter(c.sent);
        EXPECT_TRUE(r.complete) << c.sent;
        EXPECT_EQ(r.data, c.line) << c.sent;
    }
}

// A read that times out gives up the bytes it has and takes them out of the buffer. The caller has
// to join the pieces itself until one comes back complete.
TEST_F(TcpLines, PartialDataIsHandedOverOnceAndTheLineCompletesLater)
{
    ReadResult a = readNowAfter("<RESP");
    EXPECT_EQ(a.data, "<RESP");
    EXPECT_EQ(a.error, kTimeout);
    EXPECT_FALSE(a.complete);
    ReadResult again = client.receiveLine();
    EXPECT_EQ(again.data, "") << "what was handed over is not handed over twice";
    ReadResult b = readNowAfter("ONSE>OK</RESPONSE>\r\n");
    EXPECT_TRUE(b.complete);
    EXPECT_EQ(a.data + b.data, "<RESPONSE>OK</RESPONSE>");
}

// On "abc" followed by a carriage return, the last byte is held back, since it may be the first
// half of a line end. The line feed then completes the line with no further data, so the joined
// pieces are "abc" without a stray carriage return.
TEST_F(TcpLines, ACarriageReturnAtTheEndIsHeldUntilTheLineFeedShowsUp)
{
    ReadResult a = readNowAfter("abc\r");
    EXPECT_EQ(a.data, "abc");
    EXPECT_EQ(a.error, kTimeout);
    ReadResult b = readNowAfter("\n");
    EXPECT_TRUE(b.complete);
    EXPECT_EQ(b.data, "");
}

// The remaining bytes and kClosed come in the same result, so data has to be used even when there
// is an error. The next read reports kClosed with nothing in it.
TEST_F(TcpLines, PeerClosingHandsOverTheRestThenReportsClosed)
{
    ASSERT_TRUE(peer.send("half a li").ok());
    peer.close();
    ASSERT_TRUE(client.waitReadable(2.0));
    client.setTimeout(0);
    ReadResult r = client.receiveLine();
    EXPECT_EQ(r.data, "half a li");
    EXPECT_EQ(r.error, kClosed);
    ReadResult after = client.receiveLine();
    EXPECT_EQ(after.data, "");
    EXPECT_EQ(after.error, kClosed);
}

// Only the line feed ends this read; the first piece alone must not, whether the two sends arrive
// together or apart.
TEST_F(TcpLines, BlockingReadWaitsForTheWholeLine)
{
    std::thread writer([this] {
        peer.send("first half ");
        peer.send("second half\r\n");
    });
    client.setTimeout(3.0);
    ReadResult r = client.receiveLine();
    writer.join();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.data, "first half second half");
}

TEST_F(TcpLines, BlockingReadEndsWithTimeoutAndWhatArrived)
{
    ASSERT_TRUE(peer.send("no end").ok());
    client.setTimeout(0.1);
    ReadResult r = client.receiveLine();
    EXPECT_EQ(r.error, kTimeout);
    EXPECT_EQ(r.data, "no end");
}

// The 3 MiB line is sent from a second thread, because a send may block until this side reads.
// Reads do not wait here; waitReadable does, and the count of rounds keeps a broken read from
// looping forever.
TEST_F(TcpLines, ALongLineArrivingInManyPiecesIsCollectedWhole)
{
    std::string line(3 * 1024 * 1024, 'x');
    std::thread writer([this, &line] { peer.send(line + "\r\n"); });
    std::string collected;
    client.setTimeout(0);
    ReadResult r;
    for (int i = 0; i < 100000 && !r.complete; ++i) {
        client.waitReadable(2.0);
        r = client.receiveLine();
        // Appended before the checks, as the last, complete read also carries a part of the line.
        collected += r.data;
        if (!r.complete && r.error != kTimeout)
            break;
    }
    writer.join();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(collected.size(), line.size());
}

// The limit counts the characters of the line without its end. With limit 3, "abc" passes with
// either line end, "abcd" fails even before a line feed has come, and "abc" alone is merely
// unfinished. A limit of 0 still allows an empty line.
TEST_F(TcpLines, ALineIsBoundedByTheLengthAskedForWhileItArrives)
{
    struct Case {
        const char* sent;
        std::size_t maxLength;
        const char* data;
        bool complete;
        std::string_view error;
    } cases[] = {
        { "abc\r\n", 3, "abc", true, "" },
        { "abc\n", 3, "abc", true, "" },
        { "abcd\r\n", 3, "", false, kTooLong },
        { "abcd", 3, "", false, kTooLong },
        { "abc", 3, "abc", false, kTimeout },
        { "abc\r", 3, "abc", false, kTimeout },  // the CR may be half the line end
        { "\r\n", 0, "", true, "" },
        { "x\n", 0, "", false, kTooLong },
    };
    for (const auto& c : cases) {
        // A new connection for each case: a line that was too long or unfinished could leave bytes
        // behind that would join the next one.
        TearDown();
        SetUp();
        ASSERT_TRUE(peer.send(c.sent).ok());
        ASSERT_TRUE(client.waitReadable(2.0));
        client.setTimeout(0);
        ReadResult r = client.receiveLine(c.maxLength);
        EXPECT_EQ(r.data, c.data) << c.sent;
        EXPECT_EQ(r.complete, c.complete) << c.sent;
        EXPECT_EQ(r.error, c.error) << c.sent;
    }
}

// The writer goes on until a send fails, so the client must be closed before the join, or the join
// would not return.
TEST_F(TcpLines, AnEndlessLineCostsNoMoreThanItsLimit)
{
    std::atomic<std::size_t> sent = 0;
    std::thread writer([this, &sent] {
        const std::string filler(64 * 1024, 'x');
        peer.setTimeout(5.0);
        while (true) {
            SendResult r = peer.send(filler);
            sent += r.sent;
            if (!r.ok())
                return;
        }
    });
    // A call that must not wait returns with a share of what keeps coming, never all of it.
    client.setTimeout(0);
    ASSERT_TRUE(client.waitReadable(2.0));
    ReadResult first = client.receiveLine();
    EXPECT_EQ(first.error, kTimeout);
    EXPECT_LE(first.data.size(), TcpSocket::kMaxReadPerCall);

    // Collected across calls, as the link does, the line stops at its limit.
    const std::size_t limit = 8 * 1024 * 1024;
    std::string line = first.data;
    ReadResult r;
    for (int i = 0; i < 100000 && line.size() <= limit; ++i) {
        client.waitReadable(2.0);
        // Asks for what is still allowed: with 3 MiB collected of 8, the next piece may have 5.
        // The std::min keeps the unsigned subtraction from wrapping. Once the line has reached the
        // limit the allowance is 0, and one more character gives kTooLong.
        r = client.receiveLine(limit - std::min(limit, line.size()));
        // kTimeout only means that the line goes on, so the loop collects the piece and continues;
        // other errors end it.
        if (!r.ok() && r.error != kTimeout)
            break;
        line += r.data;
        // The 2 extra bytes are room for the carriage return and line feed, which the limit does
        // not count.
        EXPECT_LE(client.buffered(), limit + 2);
    }
    EXPECT_EQ(r.error, kTooLong);
    EXPECT_LE(line.size(), limit);
    EXPECT_LE(client.buffered(), limit + 2);
    client.close();
    writer.join();
    // The sent count covers what the peer's system accepted, not what was read here, so the bound
    // leaves 48 MiB for bytes held in socket buffers.
    EXPECT_LT(sent.load(), limit + 48u * 1024 * 1024) << "the peer was cut off";
}

// Bytes beyond the count stay buffered for the next read. Asking for 3 when 1 is left hands that
// one over with kTimeout, as line reads do with an unfinished line.
TEST_F(TcpLines, ReceiveBytesTakesExactlyTheCountAsked)
{
    ASSERT_TRUE(peer.send(std::string("\x12\x13", 2)).ok());
    ASSERT_TRUE(client.waitReadable(2.0));
    client.setTimeout(0);
    ReadResult one = client.receiveBytes(1);
    EXPECT_TRUE(one.complete);
    EXPECT_EQ(one.data, "\x12");
    EXPECT_EQ(client.buffered(), 1u);
    ReadResult three = client.receiveBytes(3);
    EXPECT_EQ(three.data, "\x13");
    EXPECT_EQ(three.error, kTimeout);
}

// 64 MiB is meant to be more than the socket buffers take when nobody reads. The result still
// counts the part that went out, so a caller knows the send was neither whole nor empty.
TEST_F(TcpLines, SendTimesOutWhenThePeerStopsReading)
{
    client.setTimeout(0.2);
    const std::string big(64 * 1024 * 1024, 'y');
    SendResult r = client.send(big);
    EXPECT_EQ(r.error, kTimeout);
    EXPECT_GT(r.sent, 0u);
    EXPECT_LT(r.sent, big.size());
}

TEST_F(TcpLines, SendToAPeerThatLeftFailsAsClosed)
{
    peer.close();
    client.setTimeout(1.0);
    SendResult r;
    // The first sends after the peer has closed can succeed, because the system takes the bytes
    // before it hears that the other end is gone. So this repeats, up to 50 times 64 KiB, until
    // one fails.
    for (int i = 0; i < 50 && r.ok(); ++i)
        r = client.send(std::string(64 * 1024, 'z'));
    EXPECT_EQ(r.error, kClosed);
}

TEST_F(TcpLines, ShutdownFromAnotherThreadEndsAWaitingRead)
{
    client.setTimeout(5.0);
    // Whether the read is already waiting or not, it ends as closed.
    std::thread stopper([this] { client.shutdown(); });
    ReadResult r = client.receiveLine();
    stopper.join();
    EXPECT_EQ(r.error, kClosed);
}

// The wait is given no socket; it watches those the process has open. The byte is read off before
// the sockets are closed. The fixture's listener is still open at the last wait, so a listener
// alone does not count.
TEST_F(TcpLines, NetworkActivityWaitEndsWhenAnySocketHasData)
{
    EXPECT_FALSE(waitForNetworkActivity(0));
    ASSERT_TRUE(peer.send("x").ok());
    EXPECT_TRUE(waitForNetworkActivity(2.0));
    client.setTimeout(0);
    client.receiveLine();
    peer.close();
    client.close();
    EXPECT_FALSE(waitForNetworkActivity(2.0)) << "with no socket open there is nothing to wait for";
}

// A socket closed on this side gives kNotConnected, distinct from the kClosed that a departed peer
// gives.
TEST_F(TcpLines, ClosedSocketReportsNotConnected)
{
    client.close();
    EXPECT_EQ(client.receiveLine().error, kNotConnected);
    EXPECT_EQ(client.send("x").error, kNotConnected);
}

TEST(HostLookup, NamesAndAddresses)
{
    auto local = resolveHost("localhost");
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(*local, "127.0.0.1");
    auto numeric = resolveHost("10.1.2.3");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(*numeric, "10.1.2.3");
}

// The top-level name "invalid" is reserved and never resolves, so this fails on a normal network
// and without one. An empty name fails as well.
TEST(HostLookup, FailureIsAnErrorTextNamingTheHost)
{
    auto none = resolveHost("no-such-till.invalid");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("no-such-till.invalid"), std::string::npos);
    EXPECT_FALSE(resolveHost(""));
}

TEST(EventLoopThreads, PostFromAnotherThreadRunsOnTheLoopAndWakesIt)
{
    VirtualClock clock;
    EventLoop loop(clock);
    std::atomic<int> wakes { 0 };
    loop.setWakeHook([&] { ++wakes; });
    // A default thread id stands for no thread, which lets the check below show that the task has
    // not run yet.
    std::thread::id ranOn;
    std::thread worker([&] { loop.postFromThread([&] { ranOn = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_GE(wakes.load(), 1);
    // Posting calls the wake hook and makes the loop due now, but it does not run the task; runDue
    // does, on the thread that calls it. The wait of 0 ms returns true because the post is already
    // there.
    EXPECT_EQ(loop.nextDue(), clock.nowMs());
    EXPECT_EQ(ranOn, std::thread::id());
    EXPECT_TRUE(loop.waitForThreadPost(std::chrono::milliseconds(0)));
    EXPECT_EQ(loop.runDue(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(loop.pendingCount(), 0u);
}

// The poster may outlive its loop. From then on post answers false and drops the task, so a worker
// that finishes late can use it without knowing whether the loop exists.
TEST(EventLoopThreads, PostingAfterTheLoopIsGoneDoesNothing)
{
    ThreadPoster poster;
    {
        VirtualClock clock;
        EventLoop loop(clock);
        poster = loop.threadPoster();
        EXPECT_TRUE(poster.post([] {}));
    }
    bool ran = false;
    EXPECT_FALSE(poster.post([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// The task throws when runDue runs it, not on the thread that posted it. The loop catches the
// exception and passes its text to the listener, so runDue returns normally.
TEST(EventLoopThreads, AnExceptionInAPostedTaskReachesTheUnhandledListener)
{
    VirtualClock clock;
    EventLoop loop(clock);
    std::string seen;
    loop.setUnhandledErrorListener([&](const UnhandledError& e) { seen = e.message; });
    std::thread([&] { loop.postFromThread([] { throw std::runtime_error("bad reply"); }); }).join();
    loop.runDue();
    EXPECT_EQ(seen, "bad reply");
}

namespace {

// A one-shot HTTP peer: accepts one connection, keeps the request, sends the canned answer.
class HttpPeer {
public:
    // Listening starts before the thread does, so port() can be used as soon as the constructor
    // returns. With respond false the request is read but never answered.
    explicit HttpPeer(std::string answer, bool respond = true)
    {
        auto l = TcpListener::listen("127.0.0.1", 0);
        if (l)
            m_listener = std::move(*l);
        // Started in the constructor's body, when the members it uses are built, m_request
        // included although it is declared after the thread.
        m_thread = std::thread([this, answer = std::move(answer), respond] {
            auto s = m_listener.accept(5.0);
            if (!s)
                return;
            s->setTimeout(5.0);
            std::string line;
            while (true) {
                ReadResult r = s->receiveLine();
                // A line may come in pieces, so it is joined here and cleared after use. The blank
                // line ends the request head and is kept in m_request as a final line feed.
                line += r.data;
                if (!r.complete)
                    return;
                m_request += line + "\n";
                if (line.empty())
                    break;
                line.clear();
            }
            if (!respond) {
                s->waitReadable(3.0);  // until the client gives up
                return;
            }
            s->send(answer);
        });
    }
    // Waits for the peer's thread, which can take up to five seconds if no client ever connects.
    ~HttpPeer() { m_thread.join(); }
    int port() const { return m_listener.port(); }
    // The request is stored before the answer goes out, so read it only after the answer has come.
    std::string request() { return m_request; }

private:
    TcpListener m_listener;
    std::thread m_thread;
    std::string m_request;
};

// Runs one GET to its end on a loop of its own. The loop's clock is never moved, so the request's
// time-out has to come from real time and reach the loop as a thread post.
HttpResponse getOnLoop(const std::string& url, double timeout, std::vector<std::pair<std::string, std::string>> headers = {})
{
    VirtualClock clock;
    EventLoop loop(clock);
    std::optional<HttpResponse> got;
    HttpRequest req;
    req.url = url;
    req.timeoutSeconds = timeout;
    req.headers = std::move(headers);
    httpGet(loop, req, [&](const HttpResponse& r) { got = r; });
    EXPECT_FALSE(got) << "the answer comes as an event, never inside the call";
    // At most 100 waits of 100 ms, about ten seconds, so a lost answer fails the test and does not
    // hang it. Requests with a longer time-out would not fit in that.
    for (int i = 0; i < 100 && !got; ++i) {
        loop.waitForThreadPost(std::chrono::milliseconds(100));
        loop.runDue();
    }
    EXPECT_TRUE(got);
    return got.value_or(HttpResponse {});
}

} // namespace

TEST(HttpGet, OkAnswerWithBodyAndTheRequestAsSent)
{
    HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
    HttpResponse r = getOnLoop("http://127.0.0.1:" + std::to_string(peer.port()) + "/varnoysync.qrx", 3.0,
                               { { "Accept", "application/json" } });
    EXPECT_FALSE(r.isError) << r.error;
    EXPECT_EQ(r.status, 200);
    // Asked for in lower case although the peer sent capitals: header names are matched without
    // regard to case.
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, "{\"ok\":true}");
    const std::string req = peer.request();
    // A result of 0 from rfind with position 0 means the text starts with this line. The peer's
    // line reads removed the carriage returns, hence the bare line feeds.
    EXPECT_EQ(req.rfind("GET /varnoysync.qrx HTTP/1.1\n", 0), 0u) << req;
    EXPECT_NE(req.find("Accept: application/json\n"), std::string::npos);
    EXPECT_NE(req.find("Host: 127.0.0.1:" + std::to_string(peer.port()) + "\n"), std::string::npos);
}

// The error flag tells whether an exchange took place, not whether the server agreed, so callers
// have to check status too.
TEST(HttpGet, StatusOtherThanOkIsAnAnswerNotAnError)
{
    HttpPeer peer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    HttpResponse r = getOnLoop("http://127.0.0.1:" + std::to_string(peer.port()) + "/missing", 3.0);
    EXPECT_FALSE(r.isError) << r.error;
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.statusText, "Not Found");
}

TEST(HttpGet, ChunkedAndCloseDelimitedBodies)
{
    {
        // The interim 100 answer is skipped. The chunks are "Wiki" with size 4 and "pedia" with
        // size 5, whose ";x=1" extension is ignored; size 0 ends the body.
        HttpPeer peer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n");
        HttpResponse r = getOnLoop("http://127.0.0.1:" + std::to_string(peer.port()) + "/", 3.0);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "Wikipedia");
    }
    {
        // With neither a length nor chunks the body runs until the peer closes, which happens when
        // its thread ends. The URL also has no path here.
        HttpPeer peer("HTTP/1.0 200 OK\r\n\r\nto the end");
        HttpResponse r = getOnLoop("http://127.0.0.1:" + std::to_string(peer.port()), 3.0);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "to the end");
    }
}

TEST(HttpGet, SilentServerEndsWithTimeout)
{
    HttpPeer peer("", false);
    HttpResponse r = getOnLoop("http://127.0.0.1:" + std::to_string(peer.port()) + "/", 0.3);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.error, kTimeout);
}

// Another scheme and a port above 65535 give errors. A line break inside a header value would add
// a second header line to the request, so the value is refused, and the error names the header.
TEST(HttpGet, ConnectionFailuresAndBadRequestsAreErrors)
{
    EXPECT_EQ(getOnLoop("http://127.0.0.1:" + std::to_string(freePortWithNobodyListening()) + "/", 2.0).error, kRefused);
    EXPECT_TRUE(getOnLoop("https://127.0.0.1/", 1.0).isError);
    EXPECT_TRUE(getOnLoop("http://127.0.0.1:99999/", 1.0).isError);
    HttpResponse injected = getOnLoop("http://127.0.0.1:1/", 1.0, { { "Accept", "a\r\nX-Evil: 1" } });
    EXPECT_TRUE(injected.isError);
    EXPECT_NE(injected.error.find("header"), std::string::npos);
}

namespace {

// A hostile HTTP peer: after the request it sends `head`, then `repeat` again and again
// (one byte of it every `trickleSeconds` when that is set) until the client hangs up.
class EndlessHttpPeer {
public:
    // The request is read up to its blank line and thrown away. The thread then ends only when a
    // send fails, so a client that never hung up would keep it, and the destructor, waiting.
    EndlessHttpPeer(std::string head, std::string repeat, double trickleSeconds = 0)
    {
        auto l = TcpListener::listen("127.0.0.1", 0);
        if (l)
            m_listener = std::move(*l);
        m_thread = std::thread([this, head = std::move(head), repeat = std::move(repeat), trickleSeconds] {
            auto s = m_listener.accept(5.0);
            if (!s)
                return;
            s->setTimeout(5.0);
            while (true) {
                ReadResult r = s->receiveLine(4096);
                if (!r.complete)
                    return;
                if (r.data.empty())
                    break;
            }
            auto push = [&](std::string_view bytes) {
                SendResult r = s->send(bytes);
                // Counted before the result is checked, so the part that a failing send still got
                // out is included.
                m_sent += r.sent;
                return r.ok();
            };
            if (!push(head))
                return;
            while (true) {
                if (trickleSeconds <= 0) {
                    if (!push(repeat))
                        return;
                    continue;
                }
                // Single bytes with a pause between them keep the connection busy without ever
                // finishing a line.
                for (char c : repeat) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(trickleSeconds));
                    if (!push(std::string_view(&c, 1)))
                        return;
                }
            }
        });
    }
    ~EndlessHttpPeer()
    {
        // A test may already have called join(), and joining a thread twice throws.
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_listener.port(); }
    std::size_t sent() const { return m_sent; }
    void join() { m_thread.join(); }

private:
    TcpListener m_listener;
    std::thread m_thread;
    std::atomic<std::size_t> m_sent = 0;
};

} // namespace

// Limits exist for the head and for the body. Endless chunk-size digits count as head even though
// they come after it, and a declared length of 1048577, one above the allowed 1048576, is refused.
// The result must name the limit that was crossed.
TEST(HttpGet, APeerThatNeverStopsIsCutOffAtTheLimitThatItCrosses)
{
    const std::string k64(64 * 1024, 'a');
    // Chunk sizes are hexadecimal: 10000 is 65536, the number of "b" characters that follow.
    std::string chunk = "10000\r\n" + std::string(0x10000, 'b') + "\r\n";
    struct Case {
        const char* label;
        std::string head;
        std::string repeat;
        const char* error;
    } cases[] = {
        { "endless status line", "HTTP/1.1 200 ", k64, "HTTP reply header too long" },
        { "endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", k64, "HTTP reply header too long" },
        { "endless chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", std::string(4096, '0'), "HTTP reply header too long" },
        { "endless body without a length", "HTTP/1.1 200 OK\r\n\r\n", k64, "HTTP reply too large" },
        { "endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, "HTTP reply too large" },
        { "a length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", k64, "HTTP reply too large" },
    };
    for (const auto& c : cases) {
        EndlessHttpPeer peer(c.head, c.repeat);
        HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/varnoysync.qrx";
        request.timeoutSeconds = 60;
        request.maxBodyBytes = 1024 * 1024;
        const auto began = std::chrono::steady_clock::now();
        HttpResponse r = httpGetBlocking(request);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The peer stops once the client has closed the connection, so returning from here shows
        // that it did, and the count read below is final.
        peer.join();
        EXPECT_TRUE(r.isError) << c.label;
        EXPECT_EQ(r.error, c.error) << c.label;
        EXPECT_LT(took, 30) << c.label << ": the limit ends it, not the time-out";
        EXPECT_LT(peer.sent(), request.maxBodyBytes + 48u * 1024 * 1024) << c.label;
    }
}

// A byte comes every 0.02 seconds, so no single wait gets near 0.5 and a time-out per read would
// start anew each time. It has to cover the exchange as a whole, and about 25 bytes use it up.
TEST(HttpGet, APeerThatTricklesIsTimedOutByTheWholeExchangesBudget)
{
    EndlessHttpPeer peer("HTTP/1.1 200 OK\r\nX-Slow: ", "abc", 0.02);
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
    request.timeoutSeconds = 0.5;
    HttpResponse r = httpGetBlocking(request);
    peer.join();
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.error, kTimeout);
}

// The scheme is matched in any case, the port defaults to 80 and the target to "/". An IPv6 host
// loses its brackets, the query stays in the target and the fragment is cut off.
TEST(HttpUrl, Parts)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* target;
    } cases[] = {
        { "http://10.0.0.5:9980/varnoysync.qrx", "10.0.0.5", 9980, "/varnoysync.qrx" },
        { "HTTP://till", "till", 80, "/" },
        { "http://[::1]:8080/a?b=c#frag", "::1", 8080, "/a?b=c" },
    };
    for (const auto& c : cases) {
        auto u = parseHttpUrl(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->target, c.target);
    }
    // Refused are another scheme, a missing host, a user name before the host, and a port that is
    // not wholly digits.
    EXPECT_FALSE(parseHttpUrl("ftp://x/"));
    EXPECT_FALSE(parseHttpUrl("http:///path"));
    EXPECT_FALSE(parseHttpUrl("http://user@host/"));
    EXPECT_FALSE(parseHttpUrl("http://host:12ab/"));
}
