#include "device/fontmetrics.h"

#include "device/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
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

// The start of the code point at or before a byte offset, so a cut never splits one.
std::size_t codePointStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Measures runs for the wrap without measuring more of a long run than it takes to tell
// whether it fits: advances grow with the text, so a prefix wider than the limit tells for
// the whole run. The prefixes tried double in length from about twice the longest run that
// fitted, so a run is measured in at most twice the bytes of what fits, however long it is.
class FitMeasure {
public:
    FitMeasure(FontMetrics& metrics, const Font& font, double limit) : m_metrics(metrics), m_font(font), m_limit(limit) {}

    // The run's width when it fits the limit.
    std::optional<double> fits(std::string_view run)
    {
        for (std::size_t probe = std::max<std::size_t>(64, 2 * m_longestFit); probe < run.size(); probe *= 2) {
            const std::size_t cut = codePointStart(run, probe);
            if (cut > 0 && m_metrics.advance(m_font, run.substr(0, cut)) > m_limit)
                return std::nullopt;
        }
        const double width = m_metrics.advance(m_font, run);
        if (width > m_limit)
            return std::nullopt;
        m_longestFit = std::max(m_longestFit, run.size());
        return width;
    }

    double width(std::string_view run) { return m_metrics.advance(m_font, run); }

private:
    FontMetrics& m_metrics;
    const Font& m_font;
    double m_limit;
    std::size_t m_longestFit = 0;
};

// The longest prefix of a word, in whole code points and at least one, that fits: found by
// doubling the count and then halving the step, so a word of any length costs a few
// measures of about the line's length.
std::pair<std::size_t, double> fittingPrefix(FitMeasure& measure, std::string_view word, double limit)
{
    const auto prefix = [&](std::size_t count) { return word.substr(0, utf8::byteOffset(word, count)); };
    std::size_t fit = 1;
    double fitWidth = measure.width(prefix(1));
    std::size_t tooMany = 0;  // a count known not to fit, 0 while none is known
    for (std::size_t n = 2; prefix(fit).size() < word.size(); n = fit * 2) {
        const std::string_view run = prefix(n);
        const double w = measure.width(run);
        if (w > limit) {
            tooMany = n;
            break;
        }
        fit = n;
        fitWidth = w;
        if (run.size() == word.size())
            break;
    }
    while (tooMany > fit + 1) {
        const std::size_t mid = fit + (tooMany - fit) / 2;
        const double w = measure.width(prefix(mid));
        if (w > limit) {
            tooMany = mid;
        } else {
            fit = mid;
            fitWidth = w;
        }
    }
    return {fit, fitWidth};
}

// Greedy word wrap of one paragraph (no line feeds in it), stopping once `out` holds
// maxLines lines.
void wrapParagraph(FontMetrics& metrics, std::string_view para, const Font& font, double boxWidth,
                   std::vector<std::pair<std::string, double>>& out, std::size_t maxLines)
{
    if (boxWidth <= 0 || para.empty()) {
        out.emplace_back(std::string(para), para.empty() ? 0.0 : metrics.advance(font, para));
        return;
    }
    const double limit = boxWidth + 1e-9;
    FitMeasure measure(metrics, font, limit);
    std::size_t pos = 0;
    while (pos < para.size() && out.size() < maxLines) {
        // The longest run of whole words from pos that fits.
        std::size_t lineEnd = std::string_view::npos;
        double fitWidth = 0;
        for (std::size_t scan = pos;;) {
            std::size_t wordEnd = para.find(' ', scan);
            if (wordEnd == std::string_view::npos)
                wordEnd = para.size();
            const auto w = measure.fits(para.substr(pos, wordEnd - pos));
            if (!w)
                break;
            lineEnd = wordEnd;
            fitWidth = *w;
            if (wordEnd == para.size())
                break;
            scan = wordEnd + 1;
        }
        if (lineEnd == std::string_view::npos) {
            // A word wider than the box: as many code points as fit, at least one.
            const std::string_view rest = para.substr(pos, para.find(' ', pos) - pos);
            const auto [take, takeWidth] = fittingPrefix(measure, rest, limit);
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

namespace {

TextLayout layOut(FontMetrics& metrics, std::string_view text, const Font& font, double boxWidth, double boxHeight,
                  TextAlign align)
{
    TextLayout layout;
    layout.metrics = metrics.lineMetrics(font);
    const double lh = layout.metrics.lineHeight;
    // Lines below the box are never shown, so they are never laid out.
    std::size_t maxLines = std::numeric_limits<std::size_t>::max();
    if (boxHeight > 0 && lh > 0)
        maxLines = static_cast<std::size_t>(std::max(1.0, std::min(1e9, std::floor((boxHeight + 0.5) / lh))));
    std::vector<std::pair<std::string, double>> lines;
    std::size_t start = 0;
    while (lines.size() < maxLines) {
        std::size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        wrapParagraph(metrics, para, font, boxWidth, lines, maxLines);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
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

// Layouts of short texts with the metrics in use, by everything that decides them: a key
// level, a list or a dialog opened again lays out the same labels, and each label is laid
// out twice when a key is built (once to fit its font size, once by its text object).
// Replacing the metrics starts it afresh; it is dropped whole when it has grown past its
// bound, so it never holds more than that.
struct LayoutCache {
    static constexpr std::size_t kLongestText = 256;
    static constexpr std::size_t kMostBytes = 1 << 20;
    std::uint64_t generation = 0;
    std::size_t bytes = 0;
    std::unordered_map<std::string, TextLayout> layouts;
};

std::string layoutKey(std::string_view text, const Font& font, double boxWidth, double boxHeight, TextAlign align)
{
    std::string key;
    key.reserve(text.size() + font.family.size() + 3 * sizeof(double) + 4);
    auto put = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(font.size);
    put(boxWidth);
    put(boxHeight);
    key += static_cast<char>(font.bold);
    key += static_cast<char>(align);
    key += font.family;
    key += '\0';
    key += text;
    return key;
}

} // namespace

TextLayout layoutText(FontMetrics& metrics, std::string_view text, const Font& font, double boxWidth,
                      double boxHeight, TextAlign align)
{
    // Only the metrics in use are known to answer alike until they are replaced.
    if (&metrics != &fontMetrics() || text.size() > LayoutCache::kLongestText)
        return layOut(metrics, text, font, boxWidth, boxHeight, align);
    thread_local LayoutCache cache;
    if (cache.generation != fontMetricsGeneration() || cache.bytes > LayoutCache::kMostBytes) {
        cache.layouts.clear();
        cache.bytes = 0;
        cache.generation = fontMetricsGeneration();
    }
    std::string key = layoutKey(text, font, boxWidth, boxHeight, align);
    if (auto it = cache.layouts.find(key); it != cache.layouts.end())
        return it->second;
    TextLayout layout = layOut(metrics, text, font, boxWidth, boxHeight, align);
    cache.bytes += 2 * key.size() + sizeof(TextLayout) + layout.lines.size() * sizeof(TextLine) + 64;
    cache.layouts.emplace(std::move(key), layout);
    return layout;
}

} // namespace dev
