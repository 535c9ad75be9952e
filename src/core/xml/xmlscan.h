#pragma once
// The tag scan both XML readers are built on: where the tags are, the text between them,
// the nesting and its faults. A reader only decides what to keep of each piece.
#include "core/xml/xmltext.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmlscan {

// Eight bytes at a time, for the short runs a tag is made of (its name, its attribute names
// and values): a few operations on a word in place of a byte loop, whose end the processor
// mostly mispredicts once a run.
namespace words {

inline std::uint64_t load(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

#if defined(__SSE2__)
// Sixteen bytes at a time where the processor has the instructions for it: a bit for each
// byte of the sixteen at p that is a, b or c.
inline unsigned equalMask16(const char* p, char a, char b, char c)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// A bit for each byte of the sixteen at p that belongs to no name (as nameBytes below).
template <bool colon, bool underscore>
inline unsigned notNameMask16(const char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares leave out every byte at or above 0x80.
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                         _mm_cmplt_epi8(v, _mm_set1_epi8(colon ? ':' + 1 : '9' + 1)));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                          _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    __m128i in = _mm_or_si128(digits, letters);
    if constexpr (underscore)
        in = _mm_or_si128(in, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    return ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
}
// A bit for each of the sixteen bytes of v that is a blank (as xmltext::isSpace).
inline unsigned blankMask16(__m128i v)
{
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                       _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                     _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    return static_cast<unsigned>(_mm_movemask_epi8(blank));
}

// Where the first "<" of the sixteen bytes at p lies (16 when none does), and whether only
// blanks stand before it.
inline unsigned nearLt(const char* p, bool& blankBefore)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
    const unsigned at = static_cast<unsigned>(std::countr_zero(lts | 0x10000u));
    blankBefore = (~blankMask16(v) & ((1u << at) - 1)) == 0;
    return at;
}

// What an opening tag's attributes are made of, a bit for each byte of the 64 at p (which
// must all be readable): the scan of a tag then walks bits in registers rather than
// loading and comparing the text again at every step, each step waiting on the last.
struct TagMasks {
    std::uint64_t quote;    // '"'
    std::uint64_t special;  // '>' or '&'
    std::uint64_t blank;    // as xmltext::isSpace
    std::uint64_t alnum;    // a letter or a digit
};

// A byte in [lo, lo + count) as a signed compare: moved so that the range starts at -128.
inline __m128i inRange16(__m128i v, char lo, int count)
{
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - static_cast<unsigned char>(lo))));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
}

// The masks of the sixteen bytes at p, placed at bit `shift`.
[[gnu::always_inline]] inline void addTagMasks(TagMasks& m, const char* p, int shift)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto bits = [shift](__m128i x) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << shift;
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m.special |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
    m.blank |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), inRange16(v, '\t', 5)));
    m.alnum |= bits(_mm_or_si128(inRange16(v, '0', 10), inRange16(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26)));
}

[[gnu::always_inline]] inline TagMasks tagMasks(const char* p)
{
    TagMasks m {0, 0, 0, 0};
    addTagMasks(m, p, 0);
    addTagMasks(m, p + 16, 16);
    addTagMasks(m, p + 32, 32);
    addTagMasks(m, p + 48, 48);
    return m;
}
#endif

// The high bit of the first byte equal to c is set (those after it may be set wrongly).
inline std::uint64_t firstEqual(std::uint64_t v, unsigned char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t x = v ^ (kOnes * c);
    return (x - kOnes) & ~x & (kOnes << 7);
}

// The first byte in [p, end) that is a, b or c, or end. Words are read while they lie before
// `readable`, which is at or after end.
inline const char* findAny(const char* p, const char* end, const char* readable, char a, char b, char c)
{
#if defined(__SSE2__)
    while (p < end && readable - p >= 16) {
        if (const unsigned hit = equalMask16(p, a, b, c)) {
            p += std::countr_zero(hit);
            return p < end ? p : end;
        }
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (p < end && readable - p >= 8) {
            const std::uint64_t v = load(p);
            if (const std::uint64_t hit = firstEqual(v, static_cast<unsigned char>(a)) |
                                          firstEqual(v, static_cast<unsigned char>(b)) |
                                          firstEqual(v, static_cast<unsigned char>(c))) {
                p += std::countr_zero(hit) >> 3;
                return p < end ? p : end;
            }
            p += 8;
        }
    }
    while (p < end && *p != a && *p != b && *p != c)
        ++p;
    return p < end ? p : end;
}

// The first byte in [p, end) that is a or b, or end.
inline const char* findEither(const char* p, const char* end, const char* readable, char a, char b)
{
    return findAny(p, end, readable, a, b, b);
}

// Whether [p, end) holds only blanks (xmltext::isSpace), reading sixteen bytes at a time
// where they lie before `readable`: most runs between tags are a line break and an indent.
inline bool onlySpace(const char* p, const char* end, const char* readable)
{
#if defined(__SSE2__)
    while (p < end && readable - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned other = ~blankMask16(v) & 0xFFFFu;
        if (end - p < 16)
            other &= (1u << (end - p)) - 1;
        if (other)
            return false;
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (!xmltext::isSpace(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Whether two names are the same, without a call for the short ones tags have.
inline bool sameName(std::string_view x, std::string_view y)
{
    const std::size_t n = x.size();
    if (n != y.size())
        return false;
    const char* a = x.data();
    const char* b = y.data();
    if (n >= 8) {
        if (n > 16)
            return std::memcmp(a, b, n) == 0;
        return load(a) == load(b) && load(a + n - 8) == load(b + n - 8);
    }
    if (n >= 4) {
        std::uint32_t a1, b1, a2, b2;
        std::memcpy(&a1, a, 4), std::memcpy(&b1, b, 4);
        std::memcpy(&a2, a + n - 4, 4), std::memcpy(&b2, b + n - 4, 4);
        return a1 == b1 && a2 == b2;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The high bit of every byte of v that belongs to a name: a letter or a digit, and ":" or
// "_" as asked. Exact for every byte, so that the first one left out ends the name.
template <bool colon, bool underscore>
inline std::uint64_t nameBytes(std::uint64_t v)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = kOnes << 7;
    // With the high bit set in every byte, subtracting a byte value borrows across no
    // byte, and leaves the high bit set where the byte was at least that value.
    const auto atLeast = [](std::uint64_t x, unsigned char lo) { return (x - kOnes * lo) & kHigh; };
    const std::uint64_t x = v | kHigh;
    const std::uint64_t folded = x | (kOnes * 0x20);  // upper-case letters as lower-case
    std::uint64_t in = (atLeast(x, '0') & ~atLeast(x, colon ? ':' + 1 : '9' + 1)) |
                       (atLeast(folded, 'a') & ~atLeast(folded, 'z' + 1));
    if constexpr (underscore)
        in |= atLeast(x, '_') & ~atLeast(x, '_' + 1);
    return in & ~v;  // no byte at or above 0x80 belongs
}

// The end of the name that starts at p: the first byte in [p, end) that belongs to no name
// (as nameBytes), or end.
template <bool colon, bool underscore>
inline const char* skipName(const char* p, const char* end)
{
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const unsigned out = notNameMask16<colon, underscore>(p))
            return p + std::countr_zero(out);
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            if (const std::uint64_t out = ~nameBytes<colon, underscore>(load(p)) & kHigh)
                return p + (std::countr_zero(out) >> 3);
            p += 8;
        }
    }
    const unsigned char classes = xmltext::detail::kAlnum | (colon ? xmltext::detail::kName : 0) |
                                  (underscore ? xmltext::detail::kUnderscore : 0);
    while (p < end && (xmltext::detail::kClasses[static_cast<unsigned char>(*p)] & classes))
        ++p;
    return p;
}

} // namespace words

// A tag with the run of text that came before it.
struct Tag {
    // Since the previous tag; empty when that run held only blanks.
    std::string_view text;
    std::string_view name;
    // What stands between the name and ">" (or "/>"), attributes undecoded.
    std::string_view args;
    bool closing = false;
    bool empty = false;  // "<name .../>", which opens and closes at once
};

// Whether "_" belongs to a tag name, or makes the "<" that starts it plain text.
enum class Underscore { InName, NoTag };

// Finds the tags of a text in order, in one pass. A "<" that no name follows (a declaration,
// a comment, a CDATA section, a lone "<") is no tag: it stays part of the text around it. A
// tag that never reaches its ">" ends the scan; what follows the last tag is no run.
template <Underscore underscore>
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    // Where the tag whose name ends at p ends: the ">" that follows first, or n when none does.
    static std::size_t plainEnd(const char* s, std::size_t p, std::size_t n)
    {
        const void* gt = p < n && s[p] == '>' ? s + p : std::memchr(s + p, '>', n - p);
        return gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - s) : n;
    }

    [[gnu::always_inline]] bool next(Tag& tag) { return next(tag, plainEnd); }

    // The same, with the end of an opening tag found by endOf(s, p, n), which reads the
    // attributes on its way there and must give what plainEnd gives. Inlined into the read
    // loop: a call a tag is a few percent of a short message's parse.
    template <typename EndOf>
    [[gnu::always_inline]] bool next(Tag& tag, EndOf&& endOf)
    {
        const char* s = m_text.data();
        const std::size_t n = m_text.size();
        while (m_pos < n) {
            // A tag mostly follows the one before at once, or after a short run, and then
            // needs no call to search.
            const void* hit = s + m_pos;
            // Whether the run before the tag is known to hold only blanks: found on the
            // way to the "<" when it is near, as it mostly is (a line break and an indent).
            bool blankRun = m_textStart == m_pos;
            if (s[m_pos] != '<') {
#if defined(__SSE2__)
                if (n - m_pos >= 16) {
                    bool blank = false;
                    if (const unsigned at = words::nearLt(s + m_pos, blank); at < 16) {
                        blankRun = blankRun && blank;
                        hit = s + m_pos + at;
                    } else {
                        blankRun = false;
                        hit = std::memchr(s + m_pos + 16, '<', n - m_pos - 16);
                    }
                } else
#endif
                {
                    blankRun = false;
                    const char* near = words::findEither(s + m_pos, s + std::min(n, m_pos + 16), s + n, '<', '<');
                    hit = near < s + n && *near == '<' ? near : std::memchr(near, '<', static_cast<std::size_t>(s + n - near));
                }
            }
            if (!hit)
                break;
            const std::size_t lt = static_cast<const char*>(hit) - s;
            std::size_t p = lt + 1;
            const bool closing = p < n && s[p] == '/';
            if (closing)
                ++p;
            const std::size_t nameStart = p;
            p = static_cast<std::size_t>(words::skipName<true, underscore == Underscore::InName>(s + p, s + n) - s);
            if (p == nameStart || (underscore == Underscore::NoTag && p < n && s[p] == '_')) {
                m_pos = lt + 1;
                continue;
            }
            const std::size_t gt = closing ? plainEnd(s, p, n) : endOf(s, p, n);
            if (gt >= n)
                break;  // no tag can follow
            tag.closing = closing;
            tag.empty = gt > p && s[gt - 1] == '/';
            tag.name = std::string_view(s + nameStart, p - nameStart);
            tag.args = std::string_view(s + p, (tag.empty ? gt - 1 : gt) - p);
            std::string_view run(s + m_textStart, lt - m_textStart);
            tag.text = blankRun || words::onlySpace(run.data(), run.data() + run.size(), s + n) ? std::string_view() : run;
            m_pos = m_textStart = gt + 1;
            return true;
        }
        m_pos = n;
        return false;
    }

    // Called after an opening tag: when the next tag is the one that closes it, written
    // plainly ("</name>"), steps over the run of text before it and that tag, and gives the
    // run (empty when it holds only blanks). Most elements of a reply are one such pair
    // around a short text, which is then read as one piece. Otherwise nothing changes.
    [[gnu::always_inline]] bool closedAtOnce(std::string_view name, std::string_view& text)
    {
        const char* s = m_text.data();
        const std::size_t n = m_text.size();
        std::size_t lt = m_pos;
        // Whether the run is blank: known at once when it is empty, or, as it mostly is, short
        // enough to lie in the sixteen bytes read for its "<".
        bool blank = true;
        bool known = true;
        if (lt < n && s[lt] != '<') {
            known = false;
#if defined(__SSE2__)
            if (n - lt >= 16) {
                if (const unsigned at = words::nearLt(s + lt, blank); at < 16) {
                    known = true;
                    lt += at;
                }
            }
#endif
            if (!known) {
                const void* hit = std::memchr(s + lt, '<', n - lt);
                if (!hit)
                    return false;
                lt = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
            }
        }
        const std::size_t gt = lt + 2 + name.size();
        if (gt >= n || s[lt + 1] != '/' || s[gt] != '>' || !words::sameName(name, std::string_view(s + lt + 2, name.size())))
            return false;
        const std::string_view run(s + m_pos, lt - m_pos);
        if (!known)
            blank = words::onlySpace(run.data(), run.data() + run.size(), s + n);
        text = blank ? std::string_view() : run;
        m_pos = m_textStart = gt + 1;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_textStart = 0;
};

// What stops a read, with the message either reader gives for it.
struct Fault {
    enum class Kind { TooLarge, TooDeep, NothingToClose, WrongClose, Unclosed };
    Kind kind;
    std::string message;
};

// A text longer than either reader takes (xmltext::kMaxTextBytes); checked before the
// text is copied or read.
std::optional<Fault> sizeFault(std::size_t bytes);
Fault tooDeep(std::string_view name);
Fault nothingToClose(std::string_view name);
Fault wrongClose(std::string_view open, std::string_view closing);
Fault unclosed(std::string_view open);

// Reads the text into a reader that builds what it likes of it, calling
//   reader.text(raw)        a run of text (not only blanks) inside the element open now;
//   reader.leaf(name, args) an element without content inside it;
//   reader.open(name, args) an element that becomes the one open now;
//   reader.close()          the end of the element open now, which goes into its parent;
//   reader.leafWithText(name, args, text), where the reader has it: an element whose
//                           content is one run of text (empty when blank) and that is closed
//                           plainly at once, in place of open, text and close;
//   reader.openName()       the name of the element open now.
// The document is open at the start and is never closed. The first fault ends the read
// at once, before the tag that caused it is given; an element still open at the end of
// the text is a fault.
template <Underscore underscore, typename Reader>
std::optional<Fault> read(std::string_view text, Reader& reader)
{
    Scanner<underscore> scanner(text);
    std::size_t open = 0;  // the document not counted
    Tag tag;
    // A reader may read an opening tag's attributes while the scan looks for its end.
    const auto endOf = [&](const char* s, std::size_t p, std::size_t n) -> std::size_t {
        if constexpr (requires { reader.tagEnd(s, p, n); })
            return reader.tagEnd(s, p, n);
        else
            return Scanner<underscore>::plainEnd(s, p, n);
    };
    while (scanner.next(tag, endOf)) {
        if (!tag.text.empty())
            reader.text(tag.text);
        if (tag.empty) {
            reader.leaf(tag.name, tag.args);
        } else if (!tag.closing) {
            if (open >= xmltext::kMaxDepth)
                return tooDeep(tag.name);
            if constexpr (requires(std::string_view t) { reader.leafWithText(tag.name, tag.args, t); }) {
                std::string_view text;
                if (scanner.closedAtOnce(tag.name, text)) {
                    reader.leafWithText(tag.name, tag.args, text);
                    continue;
                }
            }
            ++open;
            reader.open(tag.name, tag.args);
        } else {
            if (open == 0)
                return nothingToClose(tag.name);
            if (!words::sameName(reader.openName(), tag.name))
                return wrongClose(reader.openName(), tag.name);
            --open;
            reader.close();
        }
    }
    if (open > 0)
        return unclosed(reader.openName());
    return std::nullopt;
}

} // namespace xmlscan
