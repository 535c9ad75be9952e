#include "device/appevents.h"

#include "device/eventloop.h"

namespace dev {

void AppEvents::postSystem(SystemEventType type)
{
    m_loop.post([this, type] { system.emitNow(SystemEvent { type }); });
}

void AppEvents::postMemoryWarning()
{
    m_loop.post([this] { memoryWarning.emitNow(MemoryWarningEvent {}); });
}

void AppEvents::postOrientation(std::string type)
{
    m_loop.post([this, type = std::move(type)] { orientation.emitNow(OrientationEvent { type }); });
}

void AppEvents::postKey(KeyEvent event)
{
    m_loop.post([this, event = std::move(event)] { key.emitNow(event); });
}

void AppEvents::postTap(TapEvent event)
{
    m_loop.post([this, event] { tap.emitNow(event); });
}

} // namespace dev
