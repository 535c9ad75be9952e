#pragma once
// The fault script: rules that change how the till answers the next request of a kind,
// or every one, written in the small command language of the README.
#include "device/result.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sampletill {

enum class StepKind {
    Delay, KeepAlive, DisplayMessage, GetNumber, GetText, ItemList, MessageDialog, RetryError,
    // These end the exchange in place of the real reply.
    FailedError, Drop, Half, Malformed, Reply, Silent, Lost, Endless, Trickle,
};

struct Step {
    StepKind kind = StepKind::Delay;
    double seconds = 0;        // delay; keepalive and trickle interval
    int count = 0;             // keepalive lines
    std::string text;          // prompt, message, title, raw reply
    std::string code;          // failederror code; messagedialog kind
    std::vector<std::string> items;
    std::optional<int> maxLength;
    bool close = false;        // half: close after the half line
    bool ends() const { return kind >= StepKind::FailedError; }
};

struct Rule {
    std::string type;  // a request's tag, or "*" for any request after the handshake
    std::vector<Step> steps;
    bool always = false;
    std::string source;  // the command as given, for listings
};

// Splits a command line into words: blanks separate, double quotes group (with \" and \\),
// ';' stands alone, '#' outside quotes starts a comment.
dev::Result<std::vector<std::string>> splitWords(std::string_view line);
// Parses the steps of a rule from words[from] on.
dev::Result<std::vector<Step>> parseSteps(const std::vector<std::string>& words, std::size_t from);

class FaultScript {
public:
    void add(Rule rule);
    // The rule for a request: the first one-shot rule given for its tag or "*", else the
    // first standing rule that matches. The handshake's tags match only by name.
    std::optional<Rule> take(std::string_view tag);
    // Removes the rules of one type, or all when none is given; returns how many.
    std::size_t clear(std::optional<std::string> type);
    std::string describe() const;

private:
    static bool matches(const Rule& rule, std::string_view tag);
    mutable std::mutex m_mutex;
    std::deque<Rule> m_once;
    std::vector<Rule> m_always;
};

} // namespace sampletill
