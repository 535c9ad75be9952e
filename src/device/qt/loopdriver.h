#pragma once
// Drives the device event loop from Qt's: one single-shot timer armed for the next due
// time, re-armed whenever an earlier one is scheduled, so nothing wakes while idle.
#include "device/platform.h"

#include <QTimer>

namespace dev::qt {

class LoopDriver {
public:
    explicit LoopDriver(Platform& platform);
    ~LoopDriver();
    LoopDriver(const LoopDriver&) = delete;
    LoopDriver& operator=(const LoopDriver&) = delete;

    // Arms the timer for the loop's next due time, or stops it when nothing is due.
    void arm();

private:
    void tick();

    Platform& m_platform;
    QTimer m_timer;
};

} // namespace dev::qt
