#pragma once
// Fonts and text measurement. The core lays text out itself from the advances a FontMetrics
// gives, so the window, the harness and the tests agree on every line break.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

struct Font {
    // "system" is the regular face; any other family falls back to it.
    std::string family = "system";
    double size = 14;  // content points
    bool bold = false;
    bool operator==(const Font&) const = default;
};

struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    double lineHeight = 0;  // distance between baselines
};

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    // Advance width of a run of UTF-8 text on one line.
    virtual double advance(const Font& font, std::string_view text) = 0;
    virtual LineMetrics lineMetrics(const Font& font) = 0;
};

// Fixed proportions, for runs without a font engine (headless, core-only tests).
class SimpleFontMetrics final : public FontMetrics {
public:
    double advance(const Font& font, std::string_view text) override;
    LineMetrics lineMetrics(const Font& font) override;
};

// The metrics every text object lays out with. Replacing them (null: the simple ones)
// re-lays every text on its next use; returns the metrics replaced.
FontMetrics& fontMetrics();
std::shared_ptr<FontMetrics> setFontMetrics(std::shared_ptr<FontMetrics> metrics);
std::uint64_t fontMetricsGeneration();

enum class TextAlign { Left, Center, Right };

struct TextLine {
    std::string text;
    double x = 0;         // left edge of the line in the text's frame
    double baseline = 0;  // from the text's top
    double width = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    double width = 0;   // widest line
    double height = 0;  // lines times the line height
    LineMetrics metrics;
};

// Breaks at line feeds and, when boxWidth > 0, at spaces (or within a word wider than the
// box). With boxHeight > 0 only the lines that fit are kept, at least one. Lines are
// aligned within the box, or within the widest line when there is no box.
TextLayout layoutText(FontMetrics& metrics, std::string_view text, const Font& font, double boxWidth = 0,
                      double boxHeight = 0, TextAlign align = TextAlign::Left);

} // namespace dev
