#pragma once
// Runs a terminal on virtual time against a till that answers in real time.
#include "comms/communications.h"
#include "core/globaldata.h"
#include "device/harness.h"

#include <functional>
#include <memory>

namespace tilltest {

// Runs the terminal until the condition holds: each tick of a waiting receive loop first
// waits (in real time, at most realWait seconds) until the exchange's connection has
// something to read, so the till's own speed never decides an outcome. A connection on
// which the till stayed quiet for the whole wait is left to the terminal's own time-out.
inline bool pumpUntil(dev::ScreenHarness& h, const std::function<bool()>& done, int maxTicks, double realWait)
{
    std::weak_ptr<dev::net::TcpSocket> quiet;
    for (int i = 0; i < maxTicks; ++i) {
        if (done())
            return true;
        if (comms::isReceiving()) {
            auto socket = comms::currentExchangeSocket();
            if (socket && socket->isOpen() && socket != quiet.lock() && !socket->waitReadable(realWait))
                quiet = socket;
        }
        h.advance(Globals.receiveTimerInterval);
    }
    return done();
}

} // namespace tilltest
