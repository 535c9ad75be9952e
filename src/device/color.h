#pragma once
// Colours (components 0 to 1) and the fills of shapes: a plain colour or a two-colour gradient.
#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

namespace dev {

struct Color {
    double r = 1, g = 1, b = 1, a = 1;

    static constexpr Color grey(double v, double alpha = 1) { return { v, v, v, alpha }; }
    static constexpr Color rgb255(double r, double g, double b, double alpha = 1)
    {
        return { r / 255.0, g / 255.0, b / 255.0, alpha };
    }
    static constexpr Color transparent() { return { 0, 0, 0, 0 }; }
    Color withAlpha(double alpha) const { return { r, g, b, alpha }; }
    bool operator==(const Color&) const = default;
    // "#rrggbb", or "#rrggbbaa" when not opaque; for scene dumps and logs.
    std::string hex() const;
};

// The direction the gradient runs from its first colour to its second.
enum class GradientDirection { Down, Up, Right, Left };

struct Gradient {
    Color from {};
    Color to {};
    GradientDirection direction = GradientDirection::Down;
    bool operator==(const Gradient&) const = default;
};

using Paint = std::variant<Color, Gradient>;

// A pair of colours for the two states of a control.
struct ColorPair {
    Color normal {};
    Color pressed {};
    bool operator==(const ColorPair&) const = default;
};

std::string describePaint(const Paint& p);

} // namespace dev
