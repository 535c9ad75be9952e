/*
 * Each timeout runs the due work and re-arms, while a wake from the loop may only bring the timer
 * forward or stop it.
 */
#include "device/qt/loopdriver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace dev::qt {

LoopDriver::LoopDriver(Platform& platform) : m_platform(platform)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    // Network workers post from their own threads; the timer may only be touched here.
    platform.loop().setWakeHook([this] {
        if (QThread::currentThread() == m_timer.thread())
            arm();
        else
            QMetaObject::invokeMethod(&m_timer, [this] { arm(); }, Qt::QueuedConnection);
    });
}

// The hook captures this, so it must not outlive the driver.
LoopDriver::~LoopDriver() { m_platform.loop().setWakeHook({}); }

void LoopDriver::arm()
{
    auto next = m_platform.loop().nextDue();
    if (!next) {
        m_timer.stop();
        return;
    }
    const Ms wait = std::max<Ms>(0, *next - m_platform.loop().now());
    // An earlier deadline stands: firing too soon costs one tick, which arms again.
    if (m_timer.isActive() && m_timer.remainingTime() <= wait)
        return;
    // A wait of 30 days, 2,592,000,000 ms, would overflow int; capped at a day, tick() simply
    // re-arms.
    m_timer.start(static_cast<int>(std::min<Ms>(wait, 24 * 3600 * 1000)));
}

void LoopDriver::tick()
{
    m_platform.loop().runDue();
    if (m_platform.exitRequested())
        QCoreApplication::quit();
    arm();
}

} // namespace dev::qt
