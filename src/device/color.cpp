/*
 * Writes colours and gradients as short text for dumps and logs.
 */
#include "device/color.h"

#include <cmath>
#include <cstdio>

namespace dev {

namespace {
// Clamps first, so the result fits two hex digits; 0.5 gives 127.5, rounded to 128.
int byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
} // namespace

std::string Color::hex() const
{
    char buf[16];
    // Opacity is judged after rounding: an alpha of 0.999 counts as opaque.
    if (byte(a) == 255)
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(r), byte(g), byte(b));
    else
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", byte(r), byte(g), byte(b), byte(a));
    return buf;
}

std::string describePaint(const Paint& p)
{
    if (const Color* c = std::get_if<Color>(&p))
        return c->hex();
    const Gradient& g = std::get<Gradient>(p);
    // The order must follow GradientDirection, whose value is the index.
    static const char* dirs[] = { "down", "up", "right", "left" };
    return "gradient(" + g.from.hex() + "," + g.to.hex() + "," + dirs[static_cast<int>(g.direction)] + ")";
}

} // namespace dev
