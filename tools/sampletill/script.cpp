/*
 * Turns command lines into fault rules and hands them out to requests. splitWords cuts a line into
 * words, and parseSteps turns those words, from a given index on, into a list of steps, checking
 * the arguments of each; a bad line yields a failure whose text tells what was wrong or shows the
 * expected form. FaultScript keeps one-shot and standing rules in two lists under one mutex. Its
 * take method gives a rule back by value, so the caller can run the steps, which may last minutes,
 * without holding the lock.
 */
#include "script.h"

#include "wire.h"

#include <cstdlib>

namespace sampletill {

namespace {

using Words = std::vector<std::string>;

// Takes a word only if strtod uses it up whole: "1.5" gives 1.5, while "1.5s" gives nothing.
// Negative values and values above 86400 are refused.
std::optional<double> number(const std::string& word)
{
    // strtod leaves end on the terminator of an empty string, which would pass the check below as
    // 0.
    if (word.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (*end != '\0' || v < 0 || v > 86400)
        return std::nullopt;
    return v;
}

// The tags that a "*" rule passes over, so a catch-all rule does not disturb the login.
bool isHandshake(std::string_view tag)
{
    return tag == "DEVICEINFO" || tag == "SETPASSWORD";
}

} // namespace

// Walks the line once, building the current word as it goes. The line drop;delay 2 # x gives the
// four words drop, ;, delay and 2.
dev::Result<Words> splitWords(std::string_view line)
{
    Words words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The character after a backslash is taken as it is, so \n inside quotes gives a plain
            // n.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                // inWord stays set, so text right behind the closing quote joins the same word: "a
                // b"c gives a bc.
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            // Set at the opening quote already, so that "" still counts as a word, an empty one.
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else if (c == ';') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            words.emplace_back(";");
        } else if (c == '#' && !inWord) {
            // Applies only where a word could start: a#b stays one word.
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return dev::Result<Words>::failure("unclosed quote");
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Refuses the whole list at the first bad step. With from = 1, the words x delay 2 ; drop give a
// Delay of 2 seconds and then a Drop.
dev::Result<std::vector<Step>> parseSteps(const Words& words, std::size_t from)
{
    using R = dev::Result<std::vector<Step>>;
    std::vector<Step> steps;
    std::size_t i = from;
    while (i < words.size()) {
        // One step: its name and the words up to the next ';'.
        std::size_t end = i;
        while (end < words.size() && words[end] != ";")
            ++end;
        const std::string name = i < end ? words[i] : "";
        // For an empty piece i equals end, and std::min keeps the start of the range from passing
        // its end.
        const Words args(words.begin() + static_cast<long>(std::min(i + 1, end)), words.begin() + static_cast<long>(end));
        // Steps over the ';'. After the last piece this lands one past words.size(), which ends
        // the loop.
        i = end + 1;
        // Empty pieces, as a doubled or trailing ';' leaves them, are no error.
        if (name.empty())
            continue;
        // Tested only when a further named step turns up, so a trailing ';' after an ending step
        // is still accepted.
        if (!steps.empty() && steps.back().ends())
            return R::failure("nothing can follow " + words[from]);
        Step s;
        auto needArgs = [&](std::size_t min, std::size_t max) { return args.size() >= min && args.size() <= max; };
        // A missing length passes and leaves maxLength unset; a given one must lie in 1 to 999.
        auto optionalLength = [&](std::size_t at) -> bool {
            if (args.size() <= at)
                return true;
            auto n = parseInteger(args[at]);
            if (!n || *n < 1 || *n > 999)
                return false;
            s.maxLength = static_cast<int>(*n);
            return true;
        };
        if (name == "delay") {
            auto secs = needArgs(1, 1) ? number(args[0]) : std::nullopt;
            if (!secs)
                return R::failure("delay SECONDS");
            s.kind = StepKind::Delay;
            s.seconds = *secs;
        } else if (name == "keepalive") {
            auto count = needArgs(1, 2) ? parseInteger(args[0]) : std::nullopt;
            auto secs = args.size() == 2 ? number(args[1]) : std::optional<double>(1.0);
            if (!count || *count < 1 || *count > 10000 || !secs)
                return R::failure("keepalive COUNT [SECONDS]");
            s.kind = StepKind::KeepAlive;
            s.count = static_cast<int>(*count);
            s.seconds = *secs;
        } else if (name == "displaymessage" || name == "retryerror") {
            if (!needArgs(1, 1))
                return R::failure(name + " \"TEXT\"");
            s.kind = name == "displaymessage" ? StepKind::DisplayMessage : StepKind::RetryError;
            s.text = args[0];
        } else if (name == "getnumber" || name == "gettext") {
            if (!needArgs(1, 2) || !optionalLength(1))
                return R::failure(name + " \"PROMPT\" [MAXLENGTH]");
            s.kind = name == "getnumber" ? StepKind::GetNumber : StepKind::GetText;
            s.text = args[0];
        } else if (name == "itemlist") {
            if (args.size() < 2)
                return R::failure("itemlist \"TITLE\" \"ITEM\" ...");
            s.kind = StepKind::ItemList;
            s.text = args[0];
            s.items.assign(args.begin() + 1, args.end());
        } else if (name == "messagedialog") {
            if (!needArgs(1, 2) || (args.size() == 2 && args[1] != "yesno" && args[1] != "ok"))
                return R::failure("messagedialog \"TEXT\" [yesno|ok]");
            s.kind = StepKind::MessageDialog;
            s.text = args[0];
            s.code = args.size() == 2 ? args[1] : "yesno";
        } else if (name == "failederror") {
            if (!needArgs(1, 2))
                return R::failure("failederror \"TEXT\" [CODE]");
            s.kind = StepKind::FailedError;
            s.text = args[0];
            s.code = args.size() == 2 ? args[1] : "";
        } else if (name == "drop" || name == "malformed" || name == "silent" || name == "lost") {
            if (!needArgs(0, 0))
                return R::failure(name + " takes nothing more");
            s.kind = name == "drop"        ? StepKind::Drop
                     : name == "malformed" ? StepKind::Malformed
                     : name == "silent"    ? StepKind::Silent
                                           : StepKind::Lost;
        } else if (name == "endless") {
            if (!needArgs(0, 0))
                return R::failure("endless takes nothing more");
            s.kind = StepKind::Endless;
        } else if (name == "trickle") {
            auto secs = needArgs(1, 1) ? number(args[0]) : std::nullopt;
            // Zero must be refused: sendWithoutEnd takes 0 seconds to mean as fast as possible,
            // which is the endless step.
            if (!secs || *secs <= 0)
                return R::failure("trickle SECONDS");
            s.kind = StepKind::Trickle;
            s.seconds = *secs;
        } else if (name == "half") {
            if (!needArgs(0, 1) || (args.size() == 1 && args[0] != "close"))
                return R::failure("half [close]");
            s.kind = StepKind::Half;
            s.close = args.size() == 1;
        } else if (name == "reply") {
            // The text is sent as a single line, and a line end inside it would split it in two.
            if (!needArgs(1, 1) || args[0].find_first_of("\r\n") != std::string::npos)
                return R::failure("reply \"LINE\"");
            s.kind = StepKind::Reply;
            s.text = args[0];
        } else {
            return R::failure("unknown step " + name);
        }
        steps.push_back(std::move(s));
    }
    if (steps.empty())
        return R::failure("a rule needs at least one step");
    return steps;
}

bool FaultScript::matches(const Rule& rule, std::string_view tag)
{
    if (rule.type == "*")
        return !isHandshake(tag);
    return rule.type == tag;
}

void FaultScript::add(Rule rule)
{
    std::lock_guard lock(m_mutex);
    if (rule.always)
        m_always.push_back(std::move(rule));
    else
        m_once.push_back(std::move(rule));
}

// Finding and erasing a one-shot rule happen under one lock, so two connections asking at once
// cannot both get it. Order counts more than precision: if a "*" rule was added before one for the
// exact tag, the "*" rule is used up first.
std::optional<Rule> FaultScript::take(std::string_view tag)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_once.begin(); it != m_once.end(); ++it) {
        if (matches(*it, tag)) {
            Rule r = std::move(*it);
            m_once.erase(it);
            return r;
        }
    }
    for (const auto& r : m_always) {
        if (matches(r, tag))
            return r;
    }
    return std::nullopt;
}

// The type is compared as plain text, so "*" removes only the rules written for "*", not those for
// named tags.
std::size_t FaultScript::clear(std::optional<std::string> type)
{
    std::lock_guard lock(m_mutex);
    const std::size_t before = m_once.size() + m_always.size();
    if (!type) {
        m_once.clear();
        m_always.clear();
        return before;
    }
    std::erase_if(m_once, [&](const Rule& r) { return r.type == *type; });
    std::erase_if(m_always, [&](const Rule& r) { return r.type == *type; });
    return before - m_once.size() - m_always.size();
}

// Lists the one-shot rules before the standing ones, the order in which take searches them.
std::string FaultScript::describe() const
{
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto& r : m_once)
        out += r.source + "\n";
    for (const auto& r : m_always)
        out += r.source + "\n";
    return out;
}

} // namespace sampletill
