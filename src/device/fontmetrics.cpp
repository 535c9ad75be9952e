#include "device/fontmetrics.h"

#include "device/utf8.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace dev {

namespace {

std::shared_ptr<FontMetrics>& currentMetrics()
{
    // Never destroyed: metrics backed by a toolkit must not be torn down after it at exit.
    static auto* metrics = new std::shared_ptr<FontMetrics>(std::make_shared<SimpleFontMetrics>());
    return *metrics;
}

std::uint64_t g_generation = 1;

// Greedy word wrap of one paragraph (no line feeds in it).
void wrapParagraph(FontMetrics& metrics, std::string_view para, const Font& font, double boxWidth,
                   std::vector<std::pair<std::string, double>>& out)
{
    if (boxWidth <= 0 || para.empty()) {
        out.emplace_back(std::string(para), para.empty() ? 0.0 : metrics.advance(font, para));
        return;
    }
    const double limit = boxWidth + 1e-9;
    std::size_t pos = 0;
    while (pos < para.size()) {
        // The longest run of whole words from pos that fits.
        std::size_t lineEnd = std::string_view::npos;
        double fitWidth = 0;
        for (std::size_t scan = pos;;) {
            std::size_t wordEnd = para.find(' ', scan);
            if (wordEnd == std::string_view::npos)
                wordEnd = para.size();
            const double w = metrics.advance(font, para.substr(pos, wordEnd - pos));
            if (w > limit)
                break;
            lineEnd = wordEnd;
            fitWidth = w;
            if (wordEnd == para.size())
                break;
            scan = wordEnd + 1;
        }
        if (lineEnd == std::string_view::npos) {
            // A word wider than the box: as many code points as fit, at least one.
            const std::string_view rest = para.substr(pos);
            const std::size_t count = utf8::length(rest);
            std::size_t take = 1;
            double takeWidth = metrics.advance(font, rest.substr(0, utf8::byteOffset(rest, 1)));
            for (std::size_t n = 2; n <= count; ++n) {
                const double w = metrics.advance(font, rest.substr(0, utf8::byteOffset(rest, n)));
                if (w > limit || rest[utf8::byteOffset(rest, n - 1)] == ' ')
                    break;
                take = n;
                takeWidth = w;
            }
            lineEnd = pos + utf8::byteOffset(rest, take);
            fitWidth = takeWidth;
        }
        std::string_view line = para.substr(pos, lineEnd - pos);
        const std::size_t fullLength = line.size();
        while (!line.empty() && line.back() == ' ')
            line.remove_suffix(1);
        out.emplace_back(std::string(line), line.size() == fullLength ? fitWidth : metrics.advance(font, line));
        pos = lineEnd;
        while (pos < para.size() && para[pos] == ' ')
            ++pos;
    }
}

} // namespace

double SimpleFontMetrics::advance(const Font& font, std::string_view text)
{
    return static_cast<double>(utf8::length(text)) * font.size * (font.bold ? 0.62 : 0.58);
}

LineMetrics SimpleFontMetrics::lineMetrics(const Font& font)
{
    return { font.size * 0.93, font.size * 0.24, font.size * 1.17 };
}

FontMetrics& fontMetrics() { return *currentMetrics(); }

std::shared_ptr<FontMetrics> setFontMetrics(std::shared_ptr<FontMetrics> metrics)
{
    auto previous = std::exchange(currentMetrics(), metrics ? std::move(metrics) : std::make_shared<SimpleFontMetrics>());
    ++g_generation;
    return previous;
}

std::uint64_t fontMetricsGeneration() { return g_generation; }

TextLayout layoutText(FontMetrics& metrics, std::string_view text, const Font& font, double boxWidth,
                      double boxHeight, TextAlign align)
{
    TextLayout layout;
    layout.metrics = metrics.lineMetrics(font);
    std::vector<std::pair<std::string, double>> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        wrapParagraph(metrics, para, font, boxWidth, lines);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    const double lh = layout.metrics.lineHeight;
    if (boxHeight > 0 && lh > 0) {
        const auto fit = static_cast<std::size_t>(std::max(1.0, std::floor((boxHeight + 0.5) / lh)));
        if (lines.size() > fit)
            lines.resize(fit);
    }
    for (const auto& [s, w] : lines)
        layout.width = std::max(layout.width, w);
    const double alignWidth = boxWidth > 0 ? boxWidth : layout.width;
    double top = 0;
    for (auto& [s, w] : lines) {
        TextLine line;
        line.width = w;
        line.baseline = top + layout.metrics.ascent;
        if (align == TextAlign::Center)
            line.x = (alignWidth - w) / 2;
        else if (align == TextAlign::Right)
            line.x = alignWidth - w;
        line.text = std::move(s);
        layout.lines.push_back(std::move(line));
        top += lh;
    }
    layout.height = static_cast<double>(layout.lines.size()) * lh;
    return layout;
}

} // namespace dev
