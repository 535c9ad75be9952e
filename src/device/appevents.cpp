#include "device/appevents.h"

#include "device/eventloop.h"

namespace dev {

void AppEvents::postSystem(AppSystemEventType type)
{
    m_loop.post([this, type] { system.emitNow(AppSystemEvent { type }); });
}

void AppEvents::postMemoryWarning()
{
    m_loop.post([this] { memoryWarning.emitNow(AppMemoryWarningEvent {}); });
}

void AppEvents::postOrientation(std::string type)
{
    m_loop.post([this, type = std::move(type)] { orientation.emitNow(AppOrientationEvent { type }); });
}

void AppEvents::postKey(AppKeyEvent event)
{
    m_loop.post([this, event = std::move(event)] { key.emitNow(event); });
}

void AppEvents::postTap(AppTapEvent event)
{
    m_loop.post([this, event] { tap.emitNow(event); });
}

} // namespace dev
