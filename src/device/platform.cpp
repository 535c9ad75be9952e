#include "device/platform.h"

#include <stdexcept>

namespace dev {

static Platform* g_platform = nullptr;

Platform::Platform(std::unique_ptr<Clock> clock, FileRoots roots, SystemInfo info)
    : m_clock(std::move(clock)), m_loop(*m_clock), m_files(std::move(roots)), m_info(std::move(info))
{
    g_platform = this;
}

Platform::~Platform()
{
    if (g_platform == this)
        g_platform = nullptr;
}

Platform& platform()
{
    if (!g_platform)
        throw std::logic_error("no platform");
    return *g_platform;
}

bool hasPlatform() { return g_platform != nullptr; }

} // namespace dev
