#pragma once
// Text measurement and glyph runs from the DejaVu font files of fonts-dejavu-core, loaded
// by path and unhinted, so every machine lays text out the same. Needs a QGuiApplication.
#include "device/fontmetrics.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <memory>
#include <string_view>

namespace dev::qt {

class QtFontMetrics final : public FontMetrics {
public:
    QtFontMetrics();

    double advance(const Font& font, std::string_view text) override;
    LineMetrics lineMetrics(const Font& font) override;

    // One line of text as positioned glyphs, origin at the start of its baseline.
    const QGlyphRun& glyphRun(const Font& font, std::string_view text);
    // False when the DejaVu files were missing and a system font stands in.
    bool usesFontFiles() const { return m_fromFiles; }

    // The measured runs are kept up to this many bytes; beyond, the cache starts again.
    static constexpr std::size_t kRunCacheBytes = 4u << 20;
    std::size_t cachedBytes() const { return m_runBytes; }

private:
    struct Run {
        QGlyphRun glyphs;
        double advance = 0;
    };
    const QRawFont& sized(const Font& font);
    const Run& run(const Font& font, std::string_view text);

    QRawFont m_faces[2];  // regular, bold
    bool m_fromFiles = true;
    std::map<std::pair<bool, int>, QRawFont> m_sized;  // by bold and size in 1/64 points
    std::unordered_map<std::string, Run> m_runs;      // by face, size and text
    std::size_t m_runBytes = 0;
    Run m_uncached;
};

} // namespace dev::qt
