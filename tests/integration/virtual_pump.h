#pragma once
// Drives the terminal on virtual time against peers that answer in real time (the sample
// till, the sample printer). Before each tick the driver waits, in real time and bounded,
// until a connection the terminal is reading from has something for it (or, while it is
// being made, has connected), so no peer's speed decides an outcome. A connection that
// stayed quiet for a whole wait is left to the terminal's own time-out from then on.
#include "comms/communications.h"
#include "device/harness.h"

#include <functional>
#include <memory>
#include <vector>

namespace tilltest {

class VirtualPump {
public:
    using SocketSource = std::function<comms::SocketRef()>;

    explicit VirtualPump(dev::ScreenHarness& harness, double realWaitSeconds = 5.0)
        : m_harness(harness), m_realWait(realWaitSeconds)
    {
        watch([] { return comms::isReceiving() ? comms::currentExchangeSocket() : nullptr; });
        watch([] { return comms::currentConnectingSocket(); });
        watch([] { return comms::currentCheckListSocket(); });
    }

    // Another connection whose replies the terminal waits for.
    void watch(SocketSource source) { m_sources.push_back(std::move(source)); }
    // While this holds, the peer is known to send nothing more (a till told to stay silent
    // has had the request it stays silent on): no real time is spent waiting, and the
    // terminal's own time-out runs on virtual time. None: every quiet connection is waited for.
    void knownSilentWhen(std::function<bool()> silent) { m_silent = std::move(silent); }

    bool until(const std::function<bool()>& done, int maxTicks = 4000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (done())
                return true;
            for (const auto& source : m_sources)
                waitOn(source());
            m_harness.advance(Globals.receiveTimerInterval);
        }
        return done();
    }

    // Until no exchange of any kind has run for a while, so that the next step of a chain,
    // started from a short timer, has had its chance.
    bool untilIdle(int maxTicks = 4000)
    {
        int idleTicks = 0;
        return until([&idleTicks] { return (comms::isLinkBusy() ? idleTicks = 0 : ++idleTicks) > kIdleTicks; }, maxTicks);
    }

private:
    static constexpr int kIdleTicks = 15;

    void waitOn(const comms::SocketRef& socket)
    {
        if (!socket || !(socket->isOpen() || socket->isConnecting()))
            return;
        for (const auto& q : m_quiet)
            if (!q.owner_before(socket) && !socket.owner_before(q))
                return;
        if (m_silent && m_silent() && !socket->isConnecting() && !socket->waitReadable(0)) {
            m_quiet.push_back(socket);
            return;
        }
        if (!socket->waitReadable(m_realWait))
            m_quiet.push_back(socket);
    }

    dev::ScreenHarness& m_harness;
    double m_realWait;
    std::function<bool()> m_silent;
    std::vector<SocketSource> m_sources;
    std::vector<std::weak_ptr<dev::net::TcpSocket>> m_quiet;
};

} // namespace tilltest
