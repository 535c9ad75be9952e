#pragma once
// The state of one receive loop: what has come so far, the ticks it has counted and its
// repeating timer. The link's shared loop and the printer's own loop keep one each.
#include "device/eventloop.h"
#include "device/net.h"

#include <memory>
#include <string>

namespace comms {

struct tReceiveState {
    std::string buffer;
    int tickCount = 0;
    dev::TimerHandle timer;
    // The connection read, which tests wait on.
    std::weak_ptr<dev::net::TcpSocket> socket;
};

} // namespace comms
