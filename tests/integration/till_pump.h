#pragma once
// A terminal on virtual time against a sample till that answers in real time: the till
// started with the link pointed at it, and the loop run until the exchange has its answer.
#include "../tools/sampletill_support.h"
#include "comms/comms_test_support.h"
#include "comms/communications.h"
#include "core/settings/globaldata.h"
#include "device/harness.h"
#include "sampletill.h"

#include <functional>
#include <memory>

namespace tilltest {

// A till on the sample programming with the link pointed at it; a till that does not
// start fails the test.
inline void startTillForLink(std::unique_ptr<sampletill::SampleTill>& till, int waitSeconds)
{
    auto started = startTill(VARNOY_SAMPLETILL_DATA, waitSeconds);
    ASSERT_TRUE(started) << started.error();
    till = std::move(*started);
    commstest::useTill(till->port());
}

// Runs the terminal until the condition holds: each tick of a waiting receive loop or of a
// connect under way first waits (in real time, at most realWait seconds) until the
// exchange's connection has something to read or has connected, so the till's own speed
// never decides an outcome. A connection on which the till stayed quiet for the whole wait
// is left to the terminal's own time-out.
inline bool pumpUntil(dev::ScreenHarness& h, const std::function<bool()>& done, int maxTicks, double realWait)
{
    std::weak_ptr<dev::net::TcpSocket> quiet;
    for (int i = 0; i < maxTicks; ++i) {
        if (done())
            return true;
        auto socket = comms::isReceiving() ? comms::currentExchangeSocket() : comms::currentConnectingSocket();
        if (socket && (socket->isOpen() || socket->isConnecting()) && socket != quiet.lock() && !socket->waitReadable(realWait))
            quiet = socket;
        h.advance(Globals.receiveTimerInterval);
    }
    return done();
}

} // namespace tilltest
