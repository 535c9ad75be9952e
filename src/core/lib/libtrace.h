#pragma once
// The app's print operation, its capture into the debug-line buffer, and the entry and
// exit tracing that every function does.
//
// Every printed line goes to the console and, once capture is on, into
// Globals.VYDEBUGLOG as "MM/DD/YY HH:MM:SS" + five spaces + " " + each value. Values of
// settings marked secret never leave as they are: wherever they stand in a printed line
// they are replaced by asterisks, on the console and in the buffer alike.
#include "core/lib/libvalue.h"

#include <concepts>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lib {

inline constexpr std::string_view kSecretMask = "****";

// The text of one printed value.
inline std::string argText(const std::string& s) { return s; }
inline std::string argText(std::string_view s) { return std::string(s); }
inline std::string argText(const char* s) { return s ? std::string(s) : std::string("nil"); }
inline std::string argText(bool b) { return b ? "true" : "false"; }
inline std::string argText(const Value& v) { return toText(v); }
template <typename T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
std::string argText(T n)
{
    if constexpr (std::is_integral_v<T>)
        return std::to_string(n);
    else
        return numberText(static_cast<double>(n));
}
template <typename T>
std::string argText(const std::optional<T>& v)
{
    return v ? argText(*v) : std::string("nil");
}

// Prints the texts as one line.
void printTexts(const std::vector<std::string>& texts);

// While one lives, what its thread prints is held rather than printed: the console, the
// capture and the secrets belong to the loop's thread, so work done on another thread
// hands its lines over for `replayPrints` to print there, in order.
class HeldPrints {
public:
    HeldPrints();
    ~HeldPrints();
    HeldPrints(const HeldPrints&) = delete;
    HeldPrints& operator=(const HeldPrints&) = delete;
    std::vector<std::vector<std::string>> take() { return std::move(m_lines); }

private:
    friend void printTexts(const std::vector<std::string>& texts);
    std::vector<std::vector<std::string>> m_lines;
    HeldPrints* m_outer;
};
void replayPrints(const std::vector<std::vector<std::string>>& lines);

// The app's print: each argument as text, in order.
template <typename... Args>
void print(const Args&... args)
{
    printTexts(std::vector<std::string> { argText(args)... });
}

// Switches capture on (every print goes to the console and then into the buffer) or off
// (printing does nothing at all). Lines printed before capture was first switched on are
// held back and enter the buffer then, with their own time stamps, so the start-up trace
// reaches the debug log too.
void appDebug(bool on);
bool isCapturing();

// The entry and exit trace of a function: ">> Entering: name - (tag) ... extra" at once,
// "<< Exiting:  name - (tag)" when it goes out of scope, so every way out of the function
// is traced. An empty name prints as UNDEFINED, an empty tag is left out, a nil extra
// prints nothing and an extra list prints its elements one after another.
class ScopedTrace {
public:
    ScopedTrace(std::string_view name, std::string_view tag);
    ScopedTrace(std::string_view name, std::string_view tag, const Value& extra);
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    std::string m_name;
    std::string m_tag;
};

// The captured form of one printed line at a given time (local time).
std::string captureLine(std::time_t when, const std::vector<std::string>& texts);

// Where printed lines go on the console: the platform's print. Replaceable for tests.
using ConsoleSink = std::function<void(const std::string& line)>;
void setConsole(ConsoleSink sink);
void writeToStdout(const std::string& line);

// Secrets: a source lists the texts that must never be printed (the current values of the
// settings marked secret). Each occurrence that stands on its own, not inside a longer run
// of letters and digits, is replaced by kSecretMask.
using SecretSource = std::function<void(std::vector<std::string>& out)>;
void setSecretSource(SecretSource source);
std::string maskSecrets(std::string_view text);

// Back to the state of a fresh process: console output only, nothing held back.
void resetPrinting();

} // namespace lib
