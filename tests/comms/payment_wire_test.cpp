// The payment and lock messages as bytes on the wire: a message sent at once ends with one
// CR LF, however it was built; only a message sent from the pending queue carries a second.
#include "comms/comms_test_support.h"
#include "comms/communications.h"
#include "core/sale/commstate.h"
#include "core/settings/globaldata.h"
#include "sale/sale_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

namespace {

// The start function runs inside the test, after SetUp and useTill, so its message is built from
// the globals prepared there. A message built while the suite is being registered would not see
// them.
struct WireCase {
    const char* name;
    // Starts the exchange; returns the message as the terminal built it.
    std::function<std::string()> start;
    const char* lineEnd;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class PaymentWire : public saletest::SaleTest, public ::testing::WithParamInterface<WireCase> {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        Globals.nProtocolInUse = 3.3;
        Globals.nGetDataTimeout = 3;
        Globals.nSendSaleTimeout = 3;
        // The queue is emptied and the empty state saved, here and again in TearDown, so that a
        // message from one case is not left in memory or on disk for the next.
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        g_tCurrentSale.nTableNumber = "12";
        // The table as the opening reported it: a payment then goes out without a read of
        // the table first, so the peer's one exchange is the payment.
        g_tOldCheckItems.nTotalPrice = 20;
        comms::retrycount = 0;
    }
    void TearDown() override
    {
        // The wait is cancelled before the rest is taken down, so that no handler of this case is
        // called during a later one.
        comms::cancelReceive();
        Globals.PendingCommsQueue = Queue<std::string>::New();
        Globals.SavePendingQueue();
        SaleTest::TearDown();
    }
};

// One connection: the handshake, one request answered OK, then every byte until the
// terminal hangs up.
std::string bytesAfterHandshake(dev::net::TcpSocket& s)
{
    std::string all;
    // Counts the line ends from the start of the connection and not since the last call: 2 means
    // the handshake is in, 3 the request as well. Reading single bytes stops exactly behind the
    // wanted line end. False means that the connection ended or went silent first.
    auto readUntil = [&](std::size_t lineEnds) {
        std::size_t seen = 0;
        for (std::size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2))
            ++seen;
        while (seen < lineEnds) {
            auto r = s.receiveBytes(1);
            if (!r.complete)
                return false;
            all += r.data;
            if (all.size() >= 2 && all.compare(all.size() - 2, 2, "\r\n") == 0)
                ++seen;
        }
        return true;
    };
    if (!readUntil(2))
        return "<no handshake>";
    s.send("<RESPONSE>OK</RESPONSE>\r\n");
    const std::size_t handshakeEnd = all.size();
    if (!readUntil(3))
        return all.substr(handshakeEnd) + "<no request>";
    s.send("<RESPONSE><RESULT>OK</RESULT></RESPONSE>\r\n");
    // The second CR LF of a queued message is picked up here, since the read above stopped at the
    // first one and the reply has already gone out.
    for (;;) {
        auto r = s.receiveBytes(1);
        if (!r.complete)
            break;
        all += r.data;
    }
    return all.substr(handshakeEnd);
}

TEST_P(PaymentWire, TheMessageEndsWithTheLineEndsItsWayOfSendingGives)
{
    std::string received;
    // Set after received is written, and polled by the loop below. The string itself is not
    // atomic, so it is read only after the join.
    std::atomic<bool> served { false };
    commstest::PeerThread peer([&](dev::net::TcpSocket& s) {
        received = bytesAfterHandshake(s);
        served = true;
    });
    commstest::useTill(peer.port());
    const std::string message = GetParam().start();
    // Goes on until the peer has every byte and the terminal has neither an exchange nor a wait
    // open. The 2000 rounds keep a stuck exchange from looping for ever.
    for (int i = 0; i < 2000 && !(served && !Globals.inComms && !comms::isReceiving()); ++i) {
        // Waits in real time on whichever socket is in use, the one connecting or the one in the
        // exchange, so that the peer's thread can answer. Virtual time advanced without it would
        // run through the 3-second time-outs before the peer had its turn.
        if (auto socket = comms::isReceiving() ? comms::currentExchangeSocket() : comms::currentConnectingSocket())
            socket->waitReadable(0.05);
        h.advance(Globals.receiveTimerInterval);
    }
    peer.join();
    ASSERT_TRUE(served);
    // The substr() calls below subtract 2 from the size, which would wrap round for a shorter
    // string.
    ASSERT_GE(message.size(), 2u);
    ASSERT_EQ(message.substr(message.size() - 2), "\r\n") << "built with its own line end";
    // The message's own CR LF is taken off and the expected ending put in its place: the same one
    // again for a message sent at once, two of them for the queued unlock.
    EXPECT_EQ(received, message.substr(0, message.size() - 2) + GetParam().lineEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PaymentWire,
    ::testing::Values(
        WireCase { "cash_payment", [] {
                      // The message is built a second time from the same amount, key and table, so
                      // the comparison also covers what CheckPayment passes on to the generator.
                      comms::CheckPayment(500, 0, 1, std::nullopt, std::nullopt, {});
                      return comms::GenerateCheckPaymentXML(500, 1, std::nullopt, std::nullopt, false, std::nullopt, "12");
                  },
                   "\r\n" },
        WireCase { "card_booking", [] {
                      comms::CheckEFTPayment(1, 700, std::nullopt, std::nullopt, {}, false, "12", std::nullopt, "REF77",
                                             std::nullopt);
                      return comms::GenerateCheckPaymentXML(700, 1, std::nullopt, std::nullopt, false, std::nullopt, "12",
                                                            "REF77");
                  },
                   "\r\n" },
        WireCase { "unlock", [] {
                      comms::unlockTable("12", "TABLE", {});
                      return comms::unlockTableXML("12", "TABLE");
                  },
                   "\r\n" },
        WireCase { "direct_lock", [] {
                      comms::lockTable("12", "TABLE", {});
                      return comms::lockTableXML("12", "TABLE");
                  },
                   "\r\n" },
        WireCase { "queued_unlock", [] {
                      const std::string queued = comms::unlockTableXML("12", "TABLE");
                      Globals.PendingCommsQueue.Enqueue(queued);
                      // Raised by hand and lowered in the callback, so the test's loop keeps
                      // running until the queue has been worked off.
                      SetCommState({ .inComms = true });
                      comms::sendPendingEftPayments([] { SetCommState({ .inComms = false }); });
                      return queued;
                  },
                   "\r\n\r\n" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
