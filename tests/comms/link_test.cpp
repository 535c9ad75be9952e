// The link: the receive loop's ticks and time-outs in virtual time over a real loopback
// socket, the handshake against a peer, fault injection, the address of the till and the
// probe.
#include "comms/communications.h"

#include "comms_test_support.h"
#include "support/param_names.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace commstest;
using testing_support::TestPlatform;

namespace {

// The last thing a reply handler was given, and how often one ran. Reply and error are overwritten
// by a later delivery, so the count is what tells one delivery from none or from a repeated one.
struct Delivery {
    std::string reply;
    std::optional<std::string> error;
    int calls = 0;
};

// Time is virtual here while the bytes are real: ticks() moves dev::loop() on, and the bytes cross
// a socket pair of which the loop reads pair.app and the test writes to pair.far.
struct ReceiveLoop : ::testing::Test {
    TestPlatform platform;
    Console console;
    SocketPair pair;
    Delivery got;

    void SetUp() override
    {
        freshApp();
        pair = socketPair();
    }

    // The handler holds a pointer to the fixture and writes into got, so it must not be called
    // once the test has ended. It does not arm the loop again, so a delivery to it ends the wait.
    comms::ReplyHandler recorder()
    {
        return [this](const std::string& reply, const comms::SocketRef&, const std::optional<std::string>& error, const std::any&) {
            got.reply = reply;
            got.error = error;
            ++got.calls;
        };
    }

    // A tick is 20 virtual milliseconds, so 15 seconds make 750 ticks and 2 seconds make 100. The
    // tests below expect the time-out on the tick after that.
    void ticks(int n) { dev::loop().advance(static_cast<dev::Ms>(n) * 20); }
    // ASSERT_TRUE returns from this helper and not from the test that called it: a failed send
    // marks the test as failed, but its remaining lines still run.
    void farSends(const std::string& bytes) { ASSERT_TRUE(pair.far.send(bytes).ok()); }
};

TEST_F(ReceiveLoop, ATillThatSendsNothingTimesOutOnThe751stTick)
{
    comms::armReceiveLoop(pair.app, 15, recorder());
    ticks(750);
    EXPECT_EQ(got.calls, 0);
    ticks(1);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.error, "Timeout communicating with till");
    EXPECT_FALSE(comms::isReceiving());
}

TEST_F(ReceiveLoop, ALineInThreePiecesWithinTheTimeOutIsDeliveredWhole)
{
    comms::armReceiveLoop(pair.app, 15, recorder());
    ticks(200);
    farSends("<RESPONSE>");
    ticks(200);
    // The cut goes through the closing tag, and the line end comes in the third piece alone, so
    // nothing may be delivered before it. The three waits add up to 600 ticks, well below the 750
    // of the time-out.
    farSends("OK</RESP");
    ticks(200);
    farSends("ONSE>\r\n");
    ticks(1);
    ASSERT_EQ(got.calls, 1);
    EXPECT_FALSE(got.error);
    EXPECT_EQ(got.reply, "<RESPONSE>OK</RESPONSE>");
}

TEST_F(ReceiveLoop, PartialDataNeverPutsTheTimeOutBack)
{
    comms::armReceiveLoop(pair.app, 15, recorder());
    ticks(10);
    farSends("<RESPONSE>half");
    // The second piece is sent at tick 700. With the 50 ticks after it the count stands at 750,
    // still without a time-out. Had either piece started the wait again, the time-out would not
    // come at tick 751 but hundreds of ticks later.
    ticks(690);
    farSends(" and more");
    ticks(50);
    EXPECT_EQ(got.calls, 0);
    ticks(1);
    ASSERT_EQ(got.calls, 1) << "the 751st tick after the arming, however recently data came";
    EXPECT_EQ(got.error, "Timeout communicating with till");
    EXPECT_EQ(got.reply, "<RESPONSE>half and more") << "the handler is given what arrived";
}

TEST_F(ReceiveLoop, ATillThatTricklesAByteAFewTicksApartIsTimedOut)
{
    comms::armReceiveLoop(pair.app, 2, recorder());
    int tick = 0;
    // A byte goes out every fifth tick, so no silence comes near two seconds. The loop adds to
    // tick after the round that timed out, so the final value is the number of ticks made: 100 for
    // the two seconds, and one more. The bound of 400 ends the loop if no time-out comes.
    for (; tick < 400 && got.calls == 0; ++tick) {
        if (tick % 5 == 0)
            farSends("x");
        ticks(1);
    }
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(tick, 101) << "two seconds of ticks from the arming";
    EXPECT_EQ(got.error, "Timeout communicating with till");
}

TEST_F(ReceiveLoop, OnlyAWholeKeepAliveLineStartsTheWaitAgain)
{
    // As every exchange does: a KEEPALIVE arms the loop again, anything else ends it.
    int keepAlives = 0;
    // The handler captures itself by reference in order to pass itself to armReceiveLoop, so this
    // variable has to live as long as a tick can call it.
    comms::ReplyHandler handler = [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                      const std::any&) {
        if (!error && comms::parseReply(reply).kind == comms::ReplyKind::KeepAlive) {
            ++keepAlives;
            comms::armReceiveLoop(s, 15, handler);
            return;
        }
        got.reply = reply;
        got.error = error;
        ++got.calls;
    };
    comms::armReceiveLoop(pair.app, 15, handler);
    ticks(700);
    farSends("<KEEPALIVE>Working</KEEP");  // half a keep-alive is no sign of life
    ticks(30);
    // Sent at tick 730: it completes the keep-alive and brings the first five bytes of another
    // line. Those bytes have to survive the new arming, since the last check expects them as the
    // reply handed over with the time-out.
    farSends("ALIVE>\r\n<RESP");
    ticks(1);
    ASSERT_EQ(keepAlives, 1);
    EXPECT_EQ(got.calls, 0);
    ticks(750);
    EXPECT_EQ(got.calls, 0) << "the wait started again at the keep-alive";
    ticks(1);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.error, "Timeout communicating with till");
    EXPECT_EQ(got.reply, "<RESP");
}

TEST_F(ReceiveLoop, AClosedConnectionEndsTheWaitWithWhatArrived)
{
    comms::armReceiveLoop(pair.app, 15, recorder());
    farSends("<RESP");
    // The far end closes with five bytes still unread, so the loop must take the data as well as
    // notice the close. Three ticks leave room for the two to be seen on different ticks.
    pair.far.close();
    ticks(3);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.error, "Connection closed unexpectedly");
    EXPECT_EQ(got.reply, "<RESP");
}

TEST_F(ReceiveLoop, LinesThatArriveTogetherAreTakenOnePerTickAfterTheHandlerArmsAgain)
{
    std::vector<std::string> replies;
    comms::ReplyHandler handler = [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                      const std::any&) {
        ASSERT_FALSE(error);
        replies.push_back(reply);
        // Arms again after the first line and not after the second, so the second delivery ends
        // the wait.
        if (replies.size() < 2)
            comms::armReceiveLoop(s, 15, handler);
    };
    // Both lines are in the socket before the loop is armed. The second ends with a bare LF, which
    // has to count as a line end too; neither CR nor LF appears in the replies expected below.
    farSends("<KEEPALIVE>1</KEEPALIVE>\r\n<RESPONSE>OK</RESPONSE>\n");
    comms::armReceiveLoop(pair.app, 15, handler);
    ticks(1);
    // The second line has already arrived but is not handed over yet: a delivery uses up the
    // arming, and the one made inside the handler gets its look on the next tick.
    EXPECT_EQ(replies, (std::vector<std::string> { "<KEEPALIVE>1</KEEPALIVE>" }));
    ticks(1);
    EXPECT_EQ(replies, (std::vector<std::string> { "<KEEPALIVE>1</KEEPALIVE>", "<RESPONSE>OK</RESPONSE>" }));
}

// After a request, the first look comes as soon as the arming dispatch has ended; it counts
// no tick, so the time-out and the pace stay the timer's.
TEST_F(ReceiveLoop, AFirstLookAtOnceTakesAReplyAlreadyThereWithoutATick)
{
    farSends("<RESPONSE>OK</RESPONSE>\r\n");
    comms::armReceiveLoop(pair.app, 15, recorder(), {}, comms::FirstLook::AtOnce);
    EXPECT_EQ(got.calls, 0) << "never inside the arming call";
    // Advancing by 0 runs what is already due without moving the clock, so the delivery below
    // cannot come from a timer tick.
    dev::loop().advance(0);
    ASSERT_EQ(got.calls, 1);
    EXPECT_FALSE(got.error);
    EXPECT_EQ(got.reply, "<RESPONSE>OK</RESPONSE>");
    EXPECT_FALSE(comms::isReceiving());
}

TEST_F(ReceiveLoop, AFirstLookAtOnceThatFindsNothingLeavesTheTimeOutOnThe751stTick)
{
    comms::armReceiveLoop(pair.app, 15, recorder(), {}, comms::FirstLook::AtOnce);
    dev::loop().advance(0);
    // If the early look counted as a tick, the time-out would fall on the 750th of these and the
    // next check would find a call.
    ticks(750);
    EXPECT_EQ(got.calls, 0);
    ticks(1);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.error, "Timeout communicating with till");
}

TEST_F(ReceiveLoop, AFirstLookOfALoopArmedAgainMeanwhileIsNotMade)
{
    farSends("<RESPONSE>OK</RESPONSE>\r\n");
    comms::armReceiveLoop(pair.app, 15, recorder(), {}, comms::FirstLook::AtOnce);
    // Arming again replaces the earlier arming together with its pending first look. Both use the
    // same got, so the single call counted at the end also shows that the replaced one delivered
    // nothing.
    comms::armReceiveLoop(pair.app, 15, recorder());
    dev::loop().advance(0);
    EXPECT_EQ(got.calls, 0) << "the loop armed last waits for its tick";
    ticks(1);
    EXPECT_EQ(got.calls, 1);
}

TEST_F(ReceiveLoop, InjectedReceiveFaultsSpareKeepAliveLines)
{
    Globals.bDoBrokenComms = true;
    Globals.nBrokenCommsTrigger = 40;

    // One short of the trigger, so the next line received is the 40th and is the one the injected
    // fault would hit.
    comms::nBrokenCommsRecv = 39;
    farSends("<KEEPALIVE>x</KEEPALIVE>\r\n");
    comms::armReceiveLoop(pair.app, 15, recorder());
    ticks(1);
    ASSERT_EQ(got.calls, 1);
    EXPECT_FALSE(got.error) << "the 40th line is a keepalive and goes through";

    // Put back to 39 so that the same position is tried with a RESPONSE. This time the handler
    // gets the fault and the line together, and the count has moved on to 40.
    comms::nBrokenCommsRecv = 39;
    farSends("<RESPONSE>OK</RESPONSE>\r\n");
    comms::armReceiveLoop(pair.app, 15, recorder());
    ticks(1);
    ASSERT_EQ(got.calls, 2);
    EXPECT_EQ(got.error, "Broken Comms Test");
    EXPECT_EQ(got.reply, "<RESPONSE>OK</RESPONSE>") << "the line stays in the buffer";
    EXPECT_EQ(comms::nBrokenCommsRecv, 40);
}

TEST_F(ReceiveLoop, TheLongestReplyLineIsWhatTheReaderTakes)
{
    // Read with no ReplyLineLimit in force, so this is the limit the terminal really runs with: 64
    // * 1024 * 1024 = 67,108,864 bytes. The tests that follow mostly lower it.
    EXPECT_EQ(comms::maxReplyLineBytes(), 64u * 1024 * 1024);
    EXPECT_EQ(comms::replyTooLargeText(), "Reply from till too large: more than 64 MB in one line");
}

struct LineLimitCase {
    const char* label;
    std::vector<std::string> pieces;  // one a tick
    std::optional<std::string> line;  // delivered whole, or else refused as too large
    int tick;                         // of the delivery or the refusal
};
// GoogleTest finds this overload by the type of its argument and prints the label for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const LineLimitCase& c, std::ostream* os) { *os << c.label; }

class ReplyLineLimits : public ReceiveLoop, public ::testing::WithParamInterface<LineLimitCase> {};

TEST_P(ReplyLineLimits, TheLimitHoldsWhileTheLineIsAssembled)
{
    const auto& c = GetParam();
    // The lowered limit has to be in place before the first piece is read, and the object is kept
    // until the test ends.
    ReplyLineLimit limit(10);
    comms::armReceiveLoop(pair.app, 15, recorder());
    int tick = 0;
    for (const auto& piece : c.pieces) {
        // A refusal can come before the pieces run out: in the third case it falls on tick 3 and
        // the fourth piece is never sent. Stopping here keeps tick equal to the number of the
        // delivery.
        if (got.calls > 0)
            break;
        farSends(piece);
        // The wait is in real time, the tick after it is virtual. Without the wait a tick could
        // pass before the system had carried the piece over, and the tick numbers in the table
        // would no longer hold.
        ASSERT_TRUE(pair.app->waitReadable(2));
        ticks(1);
        ++tick;
    }
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(tick, c.tick);
    if (c.line) {
        EXPECT_FALSE(got.error);
        EXPECT_EQ(got.reply, *c.line);
    } else {
        EXPECT_EQ(got.error, "Reply from till too large: more than 10 bytes in one line");
        EXPECT_LE(got.reply.size(), 10u) << "no more than the limit is held";
    }
}

// The line end does not count towards the limit of 10: <R>abc</R> is 3 + 3 + 4 = 10 and passes,
// even while its CR waits for the LF. <R>abcd</R> is 11 and is refused. In the third case 4 + 3 +
// 4 = 11 goes over on tick 3, before a line end has come. In the last case the first line is whole
// and short, so it is delivered although an overlong one stands right behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLineLimits,
    ::testing::Values(LineLimitCase { "exactly_the_limit_in_pieces", { "<R>", "abc", "</R>\r", "\n" }, "<R>abc</R>", 4 },
                      LineLimitCase { "one_past_the_limit_in_one_piece", { "<R>abcd</R>\r\n" }, std::nullopt, 1 },
                      LineLimitCase { "crossing_it_in_the_third_piece", { "<R>a", "bcd", "</R>", "\r\n" }, std::nullopt, 3 },
                      LineLimitCase { "without_a_line_end", { "0123456789", "0" }, std::nullopt, 2 },
                      LineLimitCase { "a_line_ending_just_after_a_whole_one",
                                      { "<A/>\r\n<R>abcd</R>\r\n" }, "<A/>", 1 }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReceiveLoop, AnEndlessLineEndsTheWaitAtTheLimitAndThePeerIsCutOff)
{
    ReplyLineLimit limit(256 * 1024);
    std::atomic<std::size_t> sent = 0;
    // The far end writes from a thread of its own, because this thread has to keep ticking the
    // loop that reads: a writer on the same thread would stall as soon as the socket's buffers
    // were full.
    std::thread far([&] { sendEndlessLine(pair.far, sent); });
    comms::ReplyHandler handler = [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                      const std::any&) {
        got.reply = reply;
        got.error = error;
        ++got.calls;
        // Closing the app's end is what cuts the writer off, and so what lets the join below
        // return.
        comms::closeSocket(s);
    };
    comms::armReceiveLoop(pair.app, 15, handler);
    int tick = 0;
    for (; tick < 751 && got.calls == 0; ++tick) {
        // Gives the writer real time to deliver before a virtual tick is spent. The result is not
        // checked, as a tick without data does no harm while the count stays below 751.
        pair.app->waitReadable(2);
        ticks(1);
    }
    // Joined before the first ASSERT, since a failed one returns from the test, and destroying a
    // std::thread that was not joined ends the whole process.
    far.join();
    ASSERT_EQ(got.calls, 1);
    EXPECT_LT(tick, 751) << "the limit, not the time-out, ended it";
    EXPECT_EQ(got.error, comms::replyTooLargeText());
    EXPECT_LE(got.reply.size(), 256u * 1024);
    EXPECT_FALSE(pair.app->isOpen());
    // What the far end got to send is the limit and what the system's buffers hold.
    EXPECT_LT(sent.load(), 256u * 1024 + 48u * 1024 * 1024);
}

// The process's memory figure of that name in kB, from the system's status file.
std::optional<long> memoryKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // A line reads like "VmRSS:     1234 kB". The key is passed with its colon, stol skips the
    // blanks after it and stops at the unit. Without a matching line, or without the file, the
    // result is empty.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return std::nullopt;
}

TEST_F(ReceiveLoop, AtTheRealLimitAnEndlessLineCostsTheLimitAndNoMore)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own allocator and shadow memory make the peak meaningless";
#endif
    {
        // Writing 5 to clear_refs sets the peak resident size back to the present one, so that
        // what earlier tests used does not count here. The flush is part of the condition because
        // a refused write shows up only when the bytes reach the system.
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush))
            GTEST_SKIP() << "the peak memory figure cannot be reset here";
    }
    // Taken after the reset, as the base of the comparison at the end. What is limited is the
    // growth from here: (64 + 24) * 1024 = 90,112 kB.
    const auto before = memoryKb("VmRSS:");
    ASSERT_TRUE(before);
    std::atomic<std::size_t> sent = 0;
    std::thread far([&] { sendEndlessLine(pair.far, sent); });
    std::size_t held = 0;
    comms::ReplyHandler handler = [&](const std::string& reply, const comms::SocketRef& s, const std::optional<std::string>& error,
                                      const std::any&) {
        // The size alone is kept. A copy of a reply of up to 64 MB would itself raise the peak
        // that is being measured.
        held = reply.size();
        got.error = error;
        ++got.calls;
        comms::closeSocket(s);
    };
    comms::armReceiveLoop(pair.app, 15, handler);
    for (int tick = 0; tick < 751 && got.calls == 0; ++tick) {
        pair.app->waitReadable(2);
        ticks(1);
    }
    // The peak figure does not fall when memory is given back, so reading it after the loop still
    // catches the highest moment.
    const auto peak = memoryKb("VmHWM:");
    far.join();
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.error, "Reply from till too large: more than 64 MB in one line");
    EXPECT_LE(held, 64u * 1024 * 1024);
    ASSERT_TRUE(peak);
    // The line's buffer at the limit, and what the socket held of it for one tick.
    EXPECT_LT(*peak - *before, (64 + 24) * 1024L) << "kB above the start";
}

TEST_F(ReceiveLoop, AbortIsOnlyAFlag)
{
    // Without an argument the call raises the flag, and with false it takes it back. No loop is
    // armed here, so the flag does not depend on one.
    comms::Abort();
    EXPECT_TRUE(comms::isAbortRequested());
    comms::Abort(false);
    EXPECT_FALSE(comms::isAbortRequested());
}

// ---- connecting ----

struct Connecting : ::testing::Test {
    TestPlatform platform;
    Console console;
    void SetUp() override { freshApp(); }
};

TEST_F(Connecting, TheHandshakeIsDeviceInfoThenThePasswordEachEndedByCrLf)
{
    std::string received;
    PeerThread peer([&](dev::net::TcpSocket& s) {
        // The peer answers only after both lines are in, so this also holds the app to sending the
        // password without waiting for a reply to DEVICEINFO.
        for (int i = 0; i < 2; ++i) {
            auto line = s.receiveLine();
            received += line.data + "|";
        }
        s.send("<RESPONSE>OK</RESPONSE>\r\n");
        // The raw bytes: read back what a line reader drops.
        s.receiveLine();
    });
    useTill(peer.port(), "s3cret-Word");
    Globals.nProtocolInUse = 2.8;
    auto socket = connectNow();
    ASSERT_TRUE(socket) << socket.error();
    // Closed before the join, because the peer is waiting in its last receiveLine and the close is
    // what ends that wait.
    comms::closeSocket(*socket);
    peer.join();
    EXPECT_EQ(received, "<DEVICEINFO><PROTOCOLVERSION>2.8</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>|"
                        "<SETPASSWORD>s3cret-Word</SETPASSWORD>|");
}

// The password as it is set on the terminal, and the text expected between the SETPASSWORD tags.
struct PasswordOnTheWire {
    const char* label;
    const char* password;
    const char* sent;
};
// Printed by its name, not as bytes.
inline void PrintTo(const PasswordOnTheWire& c, std::ostream* os) { *os << c.label; }

class PasswordEscaping : public Connecting, public ::testing::WithParamInterface<PasswordOnTheWire> {};

TEST_P(PasswordEscaping, ThePasswordIsEscapedLikeEveryOtherText)
{
    std::string received;
    PeerThread peer([&](dev::net::TcpSocket& s) {
        // The first line is the DEVICEINFO; it has to be read off before the line under test can
        // be.
        s.receiveLine();
        received = s.receiveLine().data;
        s.send("<RESPONSE>OK</RESPONSE>\r\n");
    });
    useTill(peer.port(), GetParam().password);
    auto socket = connectNow();
    ASSERT_TRUE(socket) << socket.error();
    peer.join();
    EXPECT_EQ(received, std::string("<SETPASSWORD>") + GetParam().sent + "</SETPASSWORD>");
}

// A CR and LF go out as character references, so the password stays within one line: sent raw, the
// one with the break would end its message after "one". The closing tag likewise stays text inside
// the element. Bytes beyond ASCII pass unchanged, here the two that make one letter in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordEscaping,
    ::testing::Values(PasswordOnTheWire { "letters_and_digits", "Brindle42", "Brindle42" },
                      PasswordOnTheWire { "markup", "a<b&c>\"d", "a&lt;b&amp;c&gt;&quot;d" },
                      PasswordOnTheWire { "a_closing_tag", "x</SETPASSWORD><SENDSALE>", "x&lt;/SETPASSWORD&gt;&lt;SENDSALE&gt;" },
                      PasswordOnTheWire { "a_line_break", "one\r\ntwo", "one&#xD;&#xA;two" },
                      PasswordOnTheWire { "a_letter_beyond_ascii", "caf\xC3\xA9", "caf\xC3\xA9" }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Connecting, EveryLineEndsWithCarriageReturnAndLineFeedAndTheVersionHasOneDecimal)
{
    std::string bytes;
    PeerThread peer([&](dev::net::TcpSocket& s) {
        std::string all;
        while (all.find("</SETPASSWORD>\r\n") == std::string::npos) {
            // Read byte by byte, since receiveLine drops the very CR and LF that are compared
            // here. An incomplete read leaves bytes empty, and the comparison then fails.
            auto r = s.receiveBytes(1);
            if (!r.complete)
                return;
            all += r.data;
        }
        bytes = all;
        // The reply ends with a bare LF, which the app has to accept although it sends CR LF
        // itself.
        s.send("<RESPONSE>OK</RESPONSE>\n");
    });
    useTill(peer.port());
    Globals.nProtocolInUse = 3;
    auto socket = connectNow();
    ASSERT_TRUE(socket) << socket.error();
    peer.join();
    EXPECT_EQ(bytes, "<DEVICEINFO><PROTOCOLVERSION>3.0</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>\r\n"
                     "<SETPASSWORD>brindlew</SETPASSWORD>\r\n");
    EXPECT_EQ((*socket)->timeout(), Globals.nShortTimeout) << "the caller's request goes under the short time-out";
}

TEST_F(Connecting, ThePasswordNeverReachesTheTrace)
{
    lib::setSecretSource(nullptr);  // the trace's own masking must not be what hides it
    PeerThread peer([&](dev::net::TcpSocket& s) {
        s.receiveLine();
        s.receiveLine();
        s.send("<RESPONSE>OK</RESPONSE>\r\n");
    });
    useTill(peer.port(), "Tr0ub4dor-and-3");
    auto socket = connectNow();
    ASSERT_TRUE(socket) << socket.error();
    peer.join();
    EXPECT_FALSE(console.anyContains("Tr0ub4dor-and-3"));
    // Shows that the password line was traced at all; without this the check above would also hold
    // for an empty trace.
    EXPECT_TRUE(console.anyContains("SETPASSWORD"));
}

TEST_F(Connecting, AnEmptyPasswordSendsDeviceInfoThenCloses)
{
    // No peer thread is needed: the system completes the connection for a listening socket, and
    // what the app sends waits there until accept() is called after connectNow() has returned.
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    useTill(listener->port(), "");
    auto socket = connectNow();
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), "No Password Set");
    auto far = listener->accept(1);
    ASSERT_TRUE(far);
    far->setTimeout(1);
    EXPECT_EQ(far->receiveLine().data, "<DEVICEINFO><PROTOCOLVERSION>3.3</PROTOCOLVERSION><PACKAGETYPE>4</PACKAGETYPE></DEVICEINFO>");
    // The end is a close and not a time-out, so the app hung up by itself, and no SETPASSWORD line
    // came before it.
    EXPECT_EQ(far->receiveLine().error, dev::net::kClosed);
}

struct PasswordReplyCase {
    const char* reply;  // nullptr: none
    const char* error;  // nullptr: connected
    bool hangUp = false;  // the till closes the connection in place of a reply
};

void PrintTo(const PasswordReplyCase& c, std::ostream* os)
{
    *os << (c.reply ? c.reply : "no reply") << " gives " << (c.error ? c.error : "a connection");
}

class PasswordReplies : public Connecting, public ::testing::WithParamInterface<PasswordReplyCase> {};

TEST_P(PasswordReplies, OnlyAResponseOpensTheLink)
{
    const auto c = GetParam();
    PeerThread peer([&](dev::net::TcpSocket& s) {
        s.receiveLine();
        s.receiveLine();
        // Returning ends the peer's function and with it the connection, so the app sees a close
        // while it waits for the reply.
        if (c.hangUp)
            return;
        if (c.reply)
            s.send(std::string(c.reply) + "\r\n");
        s.receiveLine();  // until the app closes
    });
    useTill(peer.port());
    Globals.nShortTimeout = 0.3;
    auto socket = connectNow();
    // Closed before the checks, as the peer's last receiveLine waits for it and a failed ASSERT
    // would leave the test first.
    if (socket)
        comms::closeSocket(*socket);
    if (!c.error) {
        EXPECT_TRUE(socket) << socket.error();
    } else {
        ASSERT_FALSE(socket);
        EXPECT_EQ(socket.error(), c.error);
    }
}

// A FAILEDERROR hands its text on as the error. One without text, a line that cannot be read and a
// message of another kind all give "Unknown Error". A KEEPALIVE is among them: during the
// handshake it does not prolong the wait as it does in the receive loop.
INSTANTIATE_TEST_SUITE_P(Replies, PasswordReplies,
                         ::testing::Values(PasswordReplyCase { "<RESPONSE>OK</RESPONSE>", nullptr },
                                           PasswordReplyCase { "<FAILEDERROR error=\"EPASS\">Wrong password</FAILEDERROR>", "Wrong password" },
                                           PasswordReplyCase { "<FAILEDERROR/>", "Unknown Error" },
                                           PasswordReplyCase { "<KEEPALIVE>x</KEEPALIVE>", "Unknown Error" },
                                           PasswordReplyCase { "<RESP", "Unknown Error" },
                                           PasswordReplyCase { nullptr, "Timeout setting password" },
                                           PasswordReplyCase { nullptr, "Connection closed unexpectedly", true }),
                         [](const auto& info) {
                             // Cases without a reply are named by their error. GoogleTest refuses
                             // two cases of one name, so the two silent ones need different
                             // errors.
                             return testing_support::testName(info.param.reply ? info.param.reply : info.param.error);
                         });

TEST_F(Connecting, AnEndlessPasswordReplyFailsTheConnectionAtTheLimit)
{
    ReplyLineLimit limit(64 * 1024);
    std::atomic<std::size_t> sent = 0;
    PeerThread peer([&](dev::net::TcpSocket& s) {
        s.receiveLine();
        s.receiveLine();
        sendEndlessLine(s, sent);
    });
    useTill(peer.port());
    auto socket = connectNow();
    peer.join();
    ASSERT_FALSE(socket);
    // The unit follows the size of the limit: 10 is given in bytes, 64 * 1024 in KB, and the limit
    // outside the tests in MB.
    EXPECT_EQ(socket.error(), "Reply from till too large: more than 64 KB in one line");
    EXPECT_LT(sent.load(), 64u * 1024 + 48u * 1024 * 1024);
}

TEST_F(Connecting, ARefusedConnectionSaysTheTillDidNotAnswerAtTheHostAndPortSet)
{
    const int port = closedPort();
    // The message names the host as it was set, so the second round expects localhost and not the
    // address it resolves to.
    for (const char* host : { "127.0.0.1", "localhost" }) {
        useTill(port);
        Globals.szTillHost = host;
        auto socket = connectNow();
        ASSERT_FALSE(socket);
        EXPECT_EQ(socket.error(), "No Response From Till\n" + std::string(host) + ":" + std::to_string(port) + " (refused)");
    }
}

TEST_F(Connecting, NoTillHostIsAnErrorUntilAnAddressIsCurrent)
{
    Globals.szTillHost = "";
    Globals.bIPWasLookedUpByUs = false;
    auto socket = connectNow();
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), language::get(371));
}

TEST_F(Connecting, AnEmptyTillHostInTheSettingsFileOpensNoSocketEvenInTheSimulator)
{
    // A live listener stands at the address and port written to the settings file below. Had the
    // app fallen back from the empty host to TILLIP, the connection would succeed and show in the
    // accept() at the end.
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    useTill(listener->port());
    Globals.szTillHost = "";
    ASSERT_TRUE(platform.files().write(dev::Folder::Documents, "GlobalSettings.xml",
                                       "<TILLHOST></TILLHOST>\n<TILLIP>127.0.0.1</TILLIP>\n<PORT>"
                                           + std::to_string(listener->port()) + "</PORT>\n"));
    Globals.GetSettingsFromDisk();
    ASSERT_EQ(Globals.environment, "simulator");
    EXPECT_EQ(Globals.szTillHost, "");

    auto socket = connectNow();
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), language::get(371));
    // The poke returns true here as well, so its result does not tell whether a connection was
    // tried; the listener does.
    EXPECT_TRUE(comms::pokeTill());
    ASSERT_TRUE(SyncWithTill(false)) << "in the simulator the sync starts and fails at its first connection";
    // SyncWithTill() returns once the sync has started. The loop has to run until the sync's
    // thread is dead before its alert can be read.
    ASSERT_TRUE(dev::loop().runUntil([] { return syncThread && syncThread->isDead(); }, 1000));
    EXPECT_EQ(alertMessages().back(), language::get(371) + "\n") << "the sync's errors, read first, name the cause";
    EXPECT_FALSE(listener->accept(0.05)) << "no connection: neither the handshake nor the password went anywhere";
}

TEST_F(Connecting, ADottedHostIsUsedWithoutALookupAndANameIsLookedUpOnce)
{
    const int port = closedPort();
    useTill(port);
    Globals.szTillHost = "till 127.0.0.1 (bar)";
    // An address that differs from both results expected below, so the checks can tell that it was
    // replaced.
    Globals.szTillIPAddress = "10.0.0.9";
    (void)connectNow();
    EXPECT_EQ(Globals.szTillIPAddress, "till 127.0.0.1 (bar)") << "four runs of digits anywhere make the host an address";
    EXPECT_TRUE(Globals.bIPWasLookedUpByUs);

    Globals.szTillHost = "localhost";
    // The connection above left this true, which marks the stored address as current; it is
    // cleared so that localhost gets a lookup of its own.
    Globals.bIPWasLookedUpByUs = false;
    Globals.szTillIPAddress = "10.0.0.9";
    (void)connectNow();
    EXPECT_EQ(Globals.szTillIPAddress, "127.0.0.1");
    EXPECT_TRUE(Globals.bIPWasLookedUpByUs);
}

TEST_F(Connecting, AFailedLookupIsLoggedAndTheStoredAddressIsTriedThenLookedUpAgain)
{
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    // The empty password serves as a probe: "No Password Set" is reported after a connection was
    // made, so it proves that the stored address was reached without a peer having to answer.
    useTill(listener->port(), "");
    // Names under .invalid are reserved and never resolve, so the lookup fails on any network.
    Globals.szTillHost = "no-such-till.invalid";
    Globals.szTillIPAddress = "127.0.0.1";
    auto socket = connectNow();
    EXPECT_EQ(socket.error(), "No Password Set") << "the stored address was reached";
    // Still false, so the failed lookup does not pass for a good one and the next connection tries
    // the name again.
    EXPECT_FALSE(Globals.bIPWasLookedUpByUs);
    EXPECT_EQ(Globals.szTillIPAddress, "127.0.0.1");
    EXPECT_TRUE(console.anyContains("no-such-till.invalid"));
    EXPECT_TRUE(console.anyContains("failed"));
}

TEST_F(Connecting, InjectedConnectionFaultsHitThe20thAnd60thConnection)
{
    // Nothing listens on this port, so a connection without an injected fault fails too, but with
    // another text. That also makes error() valid to read for each connection in the second loop.
    useTill(closedPort());
    Globals.bDoBrokenComms = true;
    Globals.nBrokenCommsTrigger = 40;
    // The count begins anew, so that i is the number of the connection.
    comms::load();
    std::vector<int> broken;
    for (int i = 1; i <= 100; ++i) {
        auto socket = connectNow();
        if (!socket && socket.error() == "Broken Comms Error")
            broken.push_back(i);
    }
    // The first fault comes at half the trigger and the others a whole trigger apart: 40 / 2 = 20,
    // then 60, then 100. Half of 41 is 20.5, which no whole count meets, so the second loop sees
    // none.
    EXPECT_EQ(broken, (std::vector<int> { 20, 60, 100 }));

    Globals.nBrokenCommsTrigger = 41;
    comms::load();
    for (int i = 1; i <= 100; ++i)
        EXPECT_NE(connectNow().error(), "Broken Comms Error") << "an odd trigger never meets the connection count";
}

TEST_F(Connecting, ThePokeOpensNoConnectionToTheLoopbackTillOnADevice)
{
    auto listener = dev::net::TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    useTill(listener->port());
    Globals.environment = "device";
    // The result is true with and without a connection, so the listener is what shows the
    // difference between the two environments.
    EXPECT_TRUE(comms::pokeTill());
    EXPECT_FALSE(listener->accept(0.05)) << "no connection";

    Globals.environment = "simulator";
    EXPECT_TRUE(comms::pokeTill());
    auto far = listener->accept(1);
    ASSERT_TRUE(far) << "in the simulator the loopback till is poked";
    dev::loop().advance(1000);  // the poke's connect ends on the loop at the latest by its time-out
    far->setTimeout(1);
    EXPECT_EQ(far->receiveLine().error, dev::net::kClosed) << "nothing is sent";
}

TEST_F(Connecting, ALinkErrorClearsTheFlagClosesTheSocketAndAlerts)
{
    SocketPair p = socketPair();
    // Raised as during an exchange, so that the check after the call shows the handler lowering
    // it.
    Globals.inComms = true;
    comms::handleErrorMessage(p.app, "Connection closed unexpectedly");
    EXPECT_FALSE(Globals.inComms);
    EXPECT_FALSE(p.app->isOpen());
    EXPECT_EQ(alertMessages(), (std::vector<std::string> { "Connection closed unexpectedly" }));
    EXPECT_EQ(alertTitles(), (std::vector<std::string> { "Error" }));
}

} // namespace
