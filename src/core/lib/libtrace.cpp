/*
 * Carries each printed line from printTexts to the console and, depending on the mode, into the
 * debug buffer or a queue that waits for the first switch-on. Texts are masked before they reach
 * either place, and appDebug empties the queue into the buffer ahead of later lines. Mode, queue,
 * console sink and secret source share one unlocked state, so a HeldPrints guard keeps another
 * thread's prints away from it until replayPrints runs on the loop's thread. ScopedTrace feeds its
 * entry and exit lines through the same path.
 */
#include "core/lib/libtrace.h"

#include "core/settings/globaldata.h"
#include "device/clock.h"
#include "device/platform.h"

#include <cctype>
#include <cstdio>
#include <deque>
#include <utility>

namespace lib {

namespace {

enum class Mode { ConsoleOnly, Capture, Silent };

struct HeldLine {
    std::time_t when;
    std::vector<std::string> texts;
};

// Lines printed before the first switch-on are kept up to this many.
constexpr std::size_t kMaxHeldLines = 5000;

// everCaptured is separate from mode because holding lines back ends for good at the first
// switch-on, whereas the mode may change many times.
struct PrintState {
    Mode mode = Mode::ConsoleOnly;
    bool everCaptured = false;
    std::deque<HeldLine> held;
    ConsoleSink console = writeToStdout;
    SecretSource secrets;
};

PrintState& state()
{
    static PrintState s;
    return s;
}

std::time_t nowSeconds()
{
    if (dev::hasPlatform())
        return dev::platform().clock().wallTime();
    return std::time(nullptr);
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

} // namespace

void writeToStdout(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void setConsole(ConsoleSink sink)
{
    // printTexts calls the sink without testing it, so an empty one is replaced by standard output
    // here.
    state().console = sink ? std::move(sink) : ConsoleSink(writeToStdout);
}

void setSecretSource(SecretSource source)
{
    state().secrets = std::move(source);
}

namespace {

void maskWith(std::string& out, const std::vector<std::string>& secrets)
{
    for (const auto& secret : secrets) {
        if (secret.empty())
            continue;
        std::size_t pos = 0;
        while ((pos = out.find(secret, pos)) != std::string::npos) {
            const std::size_t end = pos + secret.size();
            // An edge counts as free at the end of the text, or when either character meeting
            // there is not a letter or digit. With the secret "1234", "pin 1234." becomes "pin
            // ****.", while "91234" stays as it is.
            const bool startsAlone = pos == 0 || !isWordChar(out[pos - 1]) || !isWordChar(secret.front());
            const bool endsAlone = end >= out.size() || !isWordChar(out[end]) || !isWordChar(secret.back());
            if (startsAlone && endsAlone) {
                out.replace(pos, secret.size(), kSecretMask);
                // Searching on after the mask keeps a secret that itself occurs in the mask from
                // being replaced again without end.
                pos += kSecretMask.size();
            } else {
                pos = end;
            }
        }
    }
}

std::vector<std::string> currentSecrets()
{
    std::vector<std::string> secrets;
    if (state().secrets)
        state().secrets(secrets);
    return secrets;
}

// The time stamp changes once a second; formatting it is most of a print's cost.
const std::string& stampFor(std::time_t when)
{
    // Unguarded statics: the returned reference is overwritten once another second is asked for,
    // so callers copy the text at once.
    static std::time_t cachedWhen = -1;
    static std::string cached;
    if (when != cachedWhen) {
        const std::tm tm = dev::localTime(when);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &tm);
        cached = stamp;
        cachedWhen = when;
    }
    return cached;
}

} // namespace

std::string maskSecrets(std::string_view text)
{
    std::string out(text);
    if (!out.empty())
        maskWith(out, currentSecrets());
    return out;
}

std::string captureLine(std::time_t when, const std::vector<std::string>& texts)
{
    std::string line = stampFor(when);
    line += "     ";
    for (const auto& t : texts) {
        line += ' ';
        line += t;
    }
    return line;
}

namespace {
thread_local HeldPrints* t_held = nullptr;
} // namespace

// Guards nest: the innermost on the thread collects the lines, and the destructor puts the outer
// one back, so they must end in the reverse order of their creation.
HeldPrints::HeldPrints() : m_outer(std::exchange(t_held, this)) {}

HeldPrints::~HeldPrints() { t_held = m_outer; }

void replayPrints(const std::vector<std::vector<std::string>>& lines)
{
    // Masking and time stamps happen now, not when the line was first printed; if this thread has
    // a HeldPrints of its own, the lines go there instead.
    for (const auto& line : lines)
        printTexts(line);
}

void printTexts(const std::vector<std::string>& rawTexts)
{
    // This comes before any use of the shared state, which a worker thread must not touch. The
    // texts are kept unmasked until they are replayed.
    if (t_held) {
        t_held->m_lines.push_back(rawTexts);
        return;
    }
    auto& s = state();
    if (s.mode == Mode::Silent)
        return;
    // Most lines hold no secret: they are taken as they are, without a copy.
    thread_local std::vector<std::string> secrets;
    // The vector is reused between prints to save allocations, so the previous print's secrets
    // have to be cleared first.
    secrets.clear();
    if (s.secrets)
        s.secrets(secrets);
    // A plain search is enough to decide on the copy: it also finds secrets inside longer words,
    // which maskWith then leaves alone.
    bool holdsSecret = false;
    for (const auto& t : rawTexts)
        for (const auto& secret : secrets)
            holdsSecret = holdsSecret || (!secret.empty() && t.find(secret) != std::string::npos);
    std::vector<std::string> masked;
    if (holdsSecret) {
        masked = rawTexts;
        for (auto& t : masked)
            maskWith(t, secrets);
    }
    const std::vector<std::string>& texts = holdsSecret ? masked : rawTexts;

    std::string consoleLine;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            consoleLine += '\t';
        consoleLine += texts[i];
    }
    s.console(consoleLine);

    const std::time_t when = nowSeconds();
    if (s.mode == Mode::Capture) {
        Globals.VYDEBUGLOG.push_back(captureLine(when, texts));
    } else if (!s.everCaptured) {
        // At the limit the oldest line gives way, so the queue keeps the latest ones.
        if (s.held.size() >= kMaxHeldLines)
            s.held.pop_front();
        s.held.push_back({ when, texts });
    }
}

void appDebug(bool on)
{
    auto& s = state();
    // Switching off also drops the held lines; if capture has not been on yet, a later switch-on
    // starts without them.
    if (!on) {
        s.mode = Mode::Silent;
        s.held.clear();
        return;
    }
    s.mode = Mode::Capture;
    if (!s.everCaptured) {
        s.everCaptured = true;
        const std::vector<std::string> secrets = currentSecrets();
        for (auto& line : s.held) {
            // Mask again: the secrets may only have been read since the line was printed.
            for (auto& t : line.texts)
                maskWith(t, secrets);
            Globals.VYDEBUGLOG.push_back(captureLine(line.when, line.texts));
        }
        s.held.clear();
    }
}

bool isCapturing()
{
    return state().mode == Mode::Capture;
}

void resetPrinting()
{
    // The console sink, the secret source and the lines already in Globals.VYDEBUGLOG stay as they
    // are.
    auto& s = state();
    s.mode = Mode::ConsoleOnly;
    s.everCaptured = false;
    s.held.clear();
}

namespace {

// The function's name, UNDEFINED when it has none, and the module's tag when given.
std::string nameAndTag(std::string_view name, std::string_view tag)
{
    std::string text(name.empty() ? std::string_view("UNDEFINED") : name);
    if (!tag.empty()) {
        text += " - (";
        text += tag;
        text += ")";
    }
    return text;
}

// A nil extra adds nothing to the entry line.
std::string entryLine(std::string_view name, std::string_view tag, const Value& extra)
{
    std::string line = ">> Entering: " + nameAndTag(name, tag);
    if (!extra.isNil()) {
        line += " ... ";
        if (extra.isTable()) {
            // The elements follow one another without a separator: the list 1, 2, 3 for name f and
            // tag t gives ">> Entering: f - (t) ... 123". Elements after a gap in the numbering
            // are left out.
            const std::size_t n = extra.length();
            for (std::size_t i = 1; i <= n; ++i)
                line += toText(extra.get(Value(static_cast<double>(i))));
        } else {
            line += toText(extra);
        }
    }
    return line;
}

} // namespace

ScopedTrace::ScopedTrace(std::string_view name, std::string_view tag) : ScopedTrace(name, tag, Value()) {}

ScopedTrace::ScopedTrace(std::string_view name, std::string_view tag, const Value& extra) : m_name(name), m_tag(tag)
{
    print(entryLine(m_name, m_tag, extra));
}

ScopedTrace::~ScopedTrace()
{
    // Two spaces after the colon line the name up with the one in the entry line.
    print("<< Exiting:  " + nameAndTag(m_name, m_tag));
}

} // namespace lib
