/*
 * Checks how text is broken into lines, aligned and measured, and how much measuring that takes.
 * Most tests put a simple font in place of the real one, with widths that can be multiplied out by
 * hand, and pass it straight to layoutText or install it with setFontMetrics for Text objects. The
 * metrics in use are shared by the whole process, so a test that replaces them has to put the
 * earlier ones back. Wrapping and cost are run over tables of cases, and the tests of real font
 * files are skipped where the Qt backend is absent.
 */
#include "device/display.h"
#include "device/render.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#ifdef VARNOY_WITH_QT
#include "device/qt/qtfontmetrics.h"
#endif

using namespace dev;

namespace {

// Every code point 10 wide (bold 12), lines 20 apart: line breaks can be worked out by hand.
class GridMetrics final : public FontMetrics {
public:
    double advance(const Font& font, std::string_view text) override
    {
        double n = 0;
        // Counts the bytes that start a UTF-8 code point and passes over continuation bytes, whose
        // top bits are 10. "café" is five bytes but four code points, so it is 40 wide.
        for (unsigned char c : text)
            n += (c & 0xC0) != 0x80;
        return n * (font.bold ? 12 : 10);
    }
    LineMetrics lineMetrics(const Font&) override { return { 16, 4, 20 }; }
};

std::vector<std::string> lineTexts(const TextLayout& l)
{
    std::vector<std::string> out;
    for (const auto& line : l.lines)
        out.push_back(line.text);
    return out;
}

// A width or height of 0 sets no limit in that direction.
struct WrapCase {
    const char* text;
    double width;
    double height;
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrapCase. The text is turned into a std::string because a bare char pointer would be printed
// with its address.
void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(std::string(c.text)) << " in " << c.width << " by " << c.height;
}

class TextWrap : public ::testing::TestWithParam<WrapCase> {};

} // namespace

TEST_P(TextWrap, BreaksLinesAsExpected)
{
    GridMetrics m;
    const WrapCase& c = GetParam();
    // The default font is not bold, so each code point counts 10: a width of 100 holds ten of
    // them.
    EXPECT_EQ(lineTexts(layoutText(m, c.text, {}, c.width, c.height)), c.lines);
}

// "the quick" is 90 wide and fits 100, while adding " brown" would make 150. Spaces at a break are
// dropped but leading ones stay. A height of 40 keeps two lines of 20 and drops the rest, yet the
// first line is kept even in a height of 5, and empty text still gives one line. The width is part
// of the test's name because names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(
    Text, TextWrap,
    ::testing::Values(WrapCase { "one line without a box", 0, 0, { "one line without a box" } },
                      WrapCase { "two\nlines", 0, 0, { "two", "lines" } },
                      WrapCase { "fits in", 70, 0, { "fits in" } },
                      WrapCase { "the quick brown fox", 100, 0, { "the quick", "brown fox" } },
                      WrapCase { "spaces   between", 70, 0, { "spaces", "between" } },
                      WrapCase { "abcdefghij", 40, 0, { "abcd", "efgh", "ij" } },
                      WrapCase { "   indented", 0, 0, { "   indented" } },
                      WrapCase { "a b c d e f", 30, 40, { "a b", "c d" } },
                      WrapCase { "tall", 100, 5, { "tall" } },
                      WrapCase { "", 100, 0, { "" } },
                      WrapCase { "café au lait", 50, 0, { "café", "au", "lait" } }),
    [](const auto& info) { return testing_support::testName(info.param.text) + "_in_" + std::to_string(static_cast<int>(info.param.width)); });

TEST(Text, LinesAlignWithinTheBoxOrTheWidestLine)
{
    GridMetrics m;
    // In a box of 100 the lines, 20 and 40 wide, start at (100 - 20) / 2 = 40 and (100 - 40) / 2 =
    // 30.
    const auto centred = layoutText(m, "ab\nabcd", {}, 100, 0, TextAlign::Center);
    EXPECT_EQ(centred.lines[0].x, 40);
    EXPECT_EQ(centred.lines[1].x, 30);
    // With no box the widest line, 40, sets the width, so the shorter one starts at 40 - 20. The
    // second baseline is one line height plus the ascent: 20 + 16.
    const auto right = layoutText(m, "ab\nabcd", {}, 0, 0, TextAlign::Right);
    EXPECT_EQ(right.width, 40);
    EXPECT_EQ(right.lines[0].x, 20);
    EXPECT_EQ(right.lines[1].x, 0);
    EXPECT_EQ(right.height, 40);
    EXPECT_EQ(right.lines[1].baseline, 36);
}

TEST(Text, ObjectReportsBoxOrLaidOutSizeAndFollowsChanges)
{
    // The earlier metrics are put back by the last line, so only EXPECT checks stand between: a
    // failed ASSERT would return early and leave the grid in use for later tests.
    auto previous = setFontMetrics(std::make_shared<GridMetrics>());
    auto free = Text::create("abc", {});
    EXPECT_EQ(free->width(), 30);
    EXPECT_EQ(free->height(), 20);
    free->setText("abcdef");
    EXPECT_EQ(free->width(), 60);
    free->setFont({ "system", 14, true });
    EXPECT_EQ(free->width(), 72);
    // Breaks into "one two", 70 wide, and "three", 50 wide. width() reports the box's 80 and
    // textWidth() the widest line.
    auto boxed = Text::create("one two three", {}, 80, 0);
    EXPECT_EQ(boxed->width(), 80);
    EXPECT_EQ(boxed->height(), 40);
    EXPECT_EQ(boxed->textWidth(), 70);
    // A set height is reported as it stands, and only one line fits it, since the second would end
    // at 40.
    boxed->setBox(80, 30);
    EXPECT_EQ(boxed->height(), 30);
    EXPECT_EQ(boxed->layout().lines.size(), 1u);
    // New metrics lay existing texts out again.
    setFontMetrics(nullptr);
    EXPECT_NE(free->width(), 72);
    setFontMetrics(previous);
}

TEST(Text, FontFileMeasurementIsStable)
{
    if (!sceneRenderer())
        GTEST_SKIP() << "the font-file metrics come with the Qt backend";
    FontMetrics& m = fontMetrics();
    const Font regular { "system", 14, false };
    const double hello = m.advance(regular, "Hello");
    // Unhinted DejaVu Sans: the same figure on every machine.
    EXPECT_NEAR(hello, 35.4375, 0.01);
    EXPECT_DOUBLE_EQ(m.advance(regular, "Hello"), hello);
    EXPECT_NEAR(m.advance({ "system", 28, false }, "Hello"), 2 * hello, 0.05);
    EXPECT_GT(m.advance({ "system", 14, true }, "Hello"), hello);
    // A family that is not known measures the same as "system".
    EXPECT_DOUBLE_EQ(m.advance({ "some other family", 14, false }, "Hello"), hello);
    const LineMetrics lm = m.lineMetrics(regular);
    EXPECT_NEAR(lm.lineHeight, 16.296875, 0.01);
    EXPECT_NEAR(lm.ascent + lm.descent, lm.lineHeight, 0.5);
    auto t = Text::create("Hello", regular);
    EXPECT_DOUBLE_EQ(t->width(), hello);
}

namespace {

// The grid's advances, counting what was measured.
class CountingMetrics final : public FontMetrics {
public:
    double advance(const Font& font, std::string_view text) override
    {
        // Bytes are counted rather than calls, so measuring ever longer prefixes of a text shows
        // up as cost even when the calls are few.
        bytesMeasured += text.size();
        return grid.advance(font, text);
    }
    LineMetrics lineMetrics(const Font& font) override { return grid.lineMetrics(font); }

    GridMetrics grid;
    std::size_t bytesMeasured = 0;
};

struct LongText {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture. The length is in bytes
    // and is a minimum: whole repeats may run a little past it.
    std::string (*make)(std::size_t length);
};
// Printed by its name, not as bytes.
inline void PrintTo(const LongText& c, std::ostream* os) { *os << c.label; }

class LongTextLayout : public ::testing::TestWithParam<LongText> {};

} // namespace

TEST_P(LongTextLayout, CostsWorkInProportionToItsLength)
{
    // Ten code points a line: the measures a line takes do not grow with the text.
    std::size_t measured[2];
    std::size_t lines[2];
    const std::size_t lengths[2] = { 10'000, 30'000 };
    for (int i = 0; i < 2; ++i) {
        CountingMetrics m;
        const std::string text = GetParam().make(lengths[i]);
        const TextLayout l = layoutText(m, text, {}, 100);
        measured[i] = m.bytesMeasured;
        lines[i] = l.lines.size();
        for (const auto& line : l.lines)
            ASSERT_LE(line.width, 100);
        // An upper bound for each length by itself; the check after the loop compares the two.
        EXPECT_LE(measured[i], 40 * text.size());
    }
    // The 2 allows for a last line that is only partly filled. "a " and 10,000 letters take 1,001
    // lines and with 30,000 letters 3,001, which is exactly 3 * 1,001 - 2.
    EXPECT_GE(lines[1], 3 * lines[0] - 2);
    // Three times the text may cost at most four times the measuring; work that grew with the
    // square of the length would cost nine times.
    EXPECT_LE(measured[1], 4 * measured[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Text, LongTextLayout,
    ::testing::Values(LongText { "one_word", [](std::size_t n) { return std::string(n, 'W'); } },
                      LongText { "short_words",
                                 [](std::size_t n) {
                                     std::string s;
                                     while (s.size() < n)
                                         s += "ab cde f ";
                                     return s;
                                 } },
                      LongText { "a_word_after_a_short_one", [](std::size_t n) { return "a " + std::string(n, 'x'); } },
                      LongText { "two_byte_code_points",
                                 [](std::size_t n) {
                                     // Each repeat is one code point of two bytes, so 10,000 bytes
                                     // make 5,000 code points and 500 lines.
                                     std::string s;
                                     while (s.size() < n)
                                         s += "\xC3\xA9";
                                     return s;
                                 } }),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Text, AWordWiderThanTheBoxBreaksWhereTheLineIsFull)
{
    // Seven letters fill 70 of the 75, and the two left from the long word share their line with
    // the next word: "vw xyz" is 60 wide. In the second text the 200 letters split into 99 after
    // the "a", 100, and one that is joined by "c".
    GridMetrics m;
    EXPECT_EQ(lineTexts(layoutText(m, "abcdefghijklmnopqrstuvw xyz", {}, 75)),
              (std::vector<std::string> { "abcdefg", "hijklmn", "opqrstu", "vw xyz" }));
    EXPECT_EQ(lineTexts(layoutText(m, "a" + std::string(200, 'b') + " c", {}, 1000)),
              (std::vector<std::string> { "a" + std::string(99, 'b'), std::string(100, 'b'), "b c" }));
}

TEST(Text, ATextLongerThanItsBoxIsLaidOutOnlyAsFarAsItShows)
{
    // Two lines of ten fit the box, whatever follows them.
    for (const std::string& text : { std::string(1'000'000, 'W'), std::string(500'000, '\n'),
                                     std::string(1'000'000, 'W') + "\n" + std::string(1'000'000, 'x') }) {
        CountingMetrics m;
        const TextLayout l = layoutText(m, text, {}, 100, 40);
        EXPECT_EQ(l.lines.size(), 2u);
        // The bound is the same for all three texts, the longest of which is over two million
        // bytes, so measuring must stop once the box is full.
        EXPECT_LE(m.bytesMeasured, 1000u);
    }
    auto previous = setFontMetrics(std::make_shared<GridMetrics>());
    auto label = Text::create(std::string(100'000, 'W') + " end", {}, 100);
    // Two lines end at 40 and a third would end at 60, past the bound.
    label->setMaxHeight(50);
    EXPECT_EQ(label->layout().lines.size(), 2u);
    EXPECT_EQ(label->height(), 40) << "the lines it holds, not the bound";
    // Zero lifts the bound: 100,000 letters at ten a line make 10,000 lines, and "end" takes one
    // more.
    label->setMaxHeight(0);
    EXPECT_EQ(label->layout().lines.size(), 10'001u);
    setFontMetrics(previous);
}

#ifdef VARNOY_WITH_QT
TEST(Text, TheMeasureCacheStaysWithinItsBytes)
{
    // The cast gives null when the metrics in use are of another kind, and the test is then
    // skipped.
    auto* qtMetrics = dynamic_cast<qt::QtFontMetrics*>(&fontMetrics());
    if (!qtMetrics)
        GTEST_SKIP() << "the measure cache comes with the Qt backend";
    const Font font { "system", 10, false };
    for (std::size_t length : { 10'000u, 30'000u, 300'000u }) {
        const std::string word(length, 'W');
        // Laid out once broken at a width of 60 and once as a single unbroken line, with the limit
        // checked after each length so that a later one cannot hide an overrun.
        layoutText(*qtMetrics, word, font, 60);
        layoutText(*qtMetrics, word, font);
        EXPECT_LE(qtMetrics->cachedBytes(), qt::QtFontMetrics::kRunCacheBytes);
    }
    // Runs measured again come from the cache and measure the same.
    const double once = qtMetrics->advance(font, "Sirloin steak");
    EXPECT_GT(qtMetrics->cachedBytes(), 0u);
    EXPECT_DOUBLE_EQ(qtMetrics->advance(font, "Sirloin steak"), once);
}
#endif

namespace {

// Counts the measures it is asked for, so a layout taken again can be told from one made.
class MeasureCounter final : public FontMetrics {
public:
    explicit MeasureCounter(double width) : m_width(width) {}
    double advance(const Font&, std::string_view text) override
    {
        ++calls;
        // Width goes by bytes here, not code points, so the texts used with it are plain ASCII.
        return static_cast<double>(text.size()) * m_width;
    }
    LineMetrics lineMetrics(const Font&) override { return { 16, 4, 20 }; }
    int calls = 0;

private:
    double m_width;
};

// The metrics in use for one test; the earlier ones come back after it.
struct MetricsInUse {
    // Installing in the constructor and restoring in the destructor holds even when a failed
    // ASSERT leaves the test early.
    explicit MetricsInUse(std::shared_ptr<FontMetrics> m) : previous(setFontMetrics(std::move(m))) {}
    ~MetricsInUse() { setFontMetrics(previous); }
    std::shared_ptr<FontMetrics> previous;
};

} // namespace

TEST(TextLayoutReuse, ALabelLaidOutAgainWithTheMetricsInUseIsTakenAsBeforeAndNotMeasuredAgain)
{
    auto metrics = std::make_shared<MeasureCounter>(10);
    MetricsInUse use(metrics);
    const Font font { "system", 12, false };
    const TextLayout first = layoutText(*metrics, "Chargrilled Chicken Salad 17", font, 60, 0, TextAlign::Center);
    const int measured = metrics->calls;
    // Without at least one measure here, the equal counts checked below would prove nothing.
    ASSERT_GT(measured, 0);
    const TextLayout again = layoutText(*metrics, "Chargrilled Chicken Salad 17", font, 60, 0, TextAlign::Center);
    EXPECT_EQ(metrics->calls, measured);
    EXPECT_EQ(lineTexts(again), lineTexts(first));
    EXPECT_EQ(again.height, first.height);
    ASSERT_EQ(again.lines.size(), first.lines.size());
    for (std::size_t i = 0; i < first.lines.size(); ++i)
        EXPECT_EQ(again.lines[i].x, first.lines[i].x);

    // Anything that decides the layout makes it again.
    (void)layoutText(*metrics, "Chargrilled Chicken Salad 17", font, 80, 0, TextAlign::Center);
    (void)layoutText(*metrics, "Chargrilled Chicken Salad 17", font, 60, 0, TextAlign::Left);
    (void)layoutText(*metrics, "Chargrilled Chicken Salad 17", { "system", 12, true }, 60, 0, TextAlign::Center);
    // Three layouts, differing in width, alignment and weight, must add at least three measures
    // between them.
    EXPECT_GT(metrics->calls, measured + 2);
}

TEST(TextLayoutReuse, NewMetricsOrOtherMetricsNeverGetALayoutOfTheOldOnes)
{
    const Font font { "system", 12, false };
    // Declared outside the block so that it outlives its use: the wide metrics made later cannot
    // then be given the same address, and the two stay distinct objects.
    auto narrow = std::make_shared<MeasureCounter>(5);
    {
        MetricsInUse use(narrow);
        // The text is 15 bytes long, so the widths to expect are 15 * 5 = 75, 15 * 20 = 300 and 15
        // * 8 = 120. A layout kept from other metrics would show as a wrong width.
        EXPECT_EQ(layoutText(*narrow, "Soup of the day", font).width, 75);
        MeasureCounter other(20);
        EXPECT_EQ(layoutText(other, "Soup of the day", font).width, 300) << "metrics not in use are always asked";
    }
    auto wide = std::make_shared<MeasureCounter>(8);
    MetricsInUse use(wide);
    EXPECT_EQ(layoutText(*wide, "Soup of the day", font).width, 120);
    EXPECT_GT(wide->calls, 0);
}
