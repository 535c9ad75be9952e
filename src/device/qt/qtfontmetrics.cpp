/*
 * Measures and shapes single lines of text with two raw faces, regular and bold. Measuring and
 * drawing both go through run(), so a line's width and its glyph positions come from the same
 * cached shaping. run() takes its font from sized(), which keeps one copy of a face per size, and
 * both caches fill on first use without any locking.
 */
#include "device/qt/qtfontmetrics.h"

#include <QFont>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>

namespace dev::qt {

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kFaceFiles[2] = { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf" };

// What a cached run costs: its key, a glyph index and a position per glyph, and the
// bookkeeping of the map and the glyph run.
std::size_t runBytes(const std::string& key, qsizetype glyphs)
{
    // Ten glyphs count as 10 * (4 + 16) + 160 = 360 bytes on top of the key's length.
    return key.size() + static_cast<std::size_t>(glyphs) * (sizeof(quint32) + sizeof(QPointF)) + 160;
}

// Rounding to 1/64 lets nearly equal sizes share an entry: 12.3 gives 787, drawn at 12.296875.
// Anything below 0.5, zero and negatives included, becomes 32.
int sizeKey(double size) { return static_cast<int>(std::lround(std::max(0.5, size) * 64)); }

} // namespace

QtFontMetrics::QtFontMetrics()
{
    for (int i = 0; i < 2; ++i) {
        // The 64 here is just the size the face is loaded at; sized() sets the real one on a copy.
        m_faces[i] = QRawFont(QString::fromUtf8(kFontDir) + QString::fromUtf8(kFaceFiles[i]), 64, QFont::PreferNoHinting);
        if (!m_faces[i].isValid()) {
            // One missing file is enough to clear the flag, even if the other face did load.
            m_fromFiles = false;
            QFont f(QStringLiteral("Sans"));
            f.setBold(i == 1);
            f.setHintingPreference(QFont::PreferNoHinting);
            m_faces[i] = QRawFont::fromFont(f);
        }
    }
    if (!m_fromFiles)
        std::fprintf(stderr, "fonts: %s not found, text is measured with a system font\n", kFontDir);
}

const QRawFont& QtFontMetrics::sized(const Font& font)
{
    const auto key = std::make_pair(font.bold, sizeKey(font.size));
    auto it = m_sized.find(key);
    if (it == m_sized.end()) {
        QRawFont f = m_faces[font.bold ? 1 : 0];
        f.setPixelSize(key.second / 64.0);
        it = m_sized.emplace(key, f).first;
    }
    return it->second;
}

// The reference holds only until the next call, which may empty the cache or overwrite m_uncached.
const QtFontMetrics::Run& QtFontMetrics::run(const Font& font, std::string_view text)
{
    std::string key;
    key.reserve(text.size() + 6);
    const int size = sizeKey(font.size);
    key.push_back(font.bold ? 'b' : 'r');
    // Face and size fill a fixed number of bytes ahead of the text, so different fonts cannot
    // produce the same key.
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(text);
    auto it = m_runs.find(key);
    if (it != m_runs.end())
        return it->second;
    const QString str = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRawFont& raw = sized(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(str);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    // Each glyph starts where the advances before it end: advances 7, 5 and 6 give positions 0, 7
    // and 12 and a total of 18.
    double x = 0;
    for (const QPointF& a : advances) {
        positions.append(QPointF(x, 0));
        x += a.x();
    }
    Run r;
    r.glyphs.setRawFont(raw);
    r.glyphs.setGlyphIndexes(glyphs);
    r.glyphs.setPositions(positions);
    r.advance = x;
    const std::size_t bytes = runBytes(key, glyphs.size());
    // A run too large to keep is held only until the next one is asked for.
    if (bytes > kRunCacheBytes / 8) {
        m_uncached = std::move(r);
        return m_uncached;
    }
    // Everything goes at once, so no order of use has to be tracked; runs still needed are shaped
    // again when asked for.
    if (m_runBytes + bytes > kRunCacheBytes) {
        m_runs.clear();
        m_runBytes = 0;
    }
    m_runBytes += bytes;
    return m_runs.emplace(std::move(key), std::move(r)).first->second;
}

double QtFontMetrics::advance(const Font& font, std::string_view text)
{
    if (text.empty())
        return 0;
    return run(font, text).advance;
}

LineMetrics QtFontMetrics::lineMetrics(const Font& font)
{
    const QRawFont& raw = sized(font);
    const double ascent = raw.ascent(), descent = raw.descent();
    return { ascent, descent, ascent + descent + raw.leading() };
}

const QGlyphRun& QtFontMetrics::glyphRun(const Font& font, std::string_view text) { return run(font, text).glyphs; }

} // namespace dev::qt
