/*
 * Finds a UI text by number in layers: merged texts first, then the table of the current language,
 * then the built-in table. The merged layer is filled from lines of "number=text", either given
 * directly or read from a file by reload(), and each text is cleaned before it is stored. Lookup,
 * merging and resetting share the merged map and g_currentLanguage without a lock.
 */
#include "core/text/language.h"

#include "core/lib/appprint.h"
#include "core/text/numbertext.h"
#include "device/platform.h"

#include <cmath>
#include <unordered_map>

std::string g_currentLanguage = "en";

namespace language {

// The built-in texts, in language_texts.cpp.
const std::map<int, std::string>& builtInTexts();

namespace {

// A static inside the function exists from the first call on, whatever the order in which other
// globals are initialised.
std::unordered_map<int, std::string>& merged()
{
    static std::unordered_map<int, std::string> texts;
    return texts;
}

// Null for a name without a table; get() then goes straight on to def().
const std::map<int, std::string>* languageTable(const std::string& name)
{
    if (name == "en")
        return &en();
    return nullptr;
}

// Control characters go, "\n" becomes a line break, and "--" starts a comment.
std::string cleanedText(std::string_view raw)
{
    // Control characters go before the escapes are read, since a line break made from "\n" would
    // otherwise be removed too. This also drops the carriage return of a CRLF line. Bytes from
    // 0x80 up stay, so UTF-8 survives.
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            text += c;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    if (auto comment = out.find("--"); comment != std::string::npos)
        out.resize(comment);
    return out;
}

void mergeLine(std::string_view line)
{
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    // Only the first "=" divides the line, so the text may hold more of them. The bound of 1e9
    // keeps the cast to int in range, and a repeated number replaces the earlier text.
    auto number = readNumber(line.substr(0, eq), false);
    if (!number || std::floor(*number) != *number || std::fabs(*number) > 1e9)
        return;
    merged()[static_cast<int>(*number)] = cleanedText(line.substr(eq + 1));
}

} // namespace

const std::map<int, std::string>& def()
{
    return builtInTexts();
}

const std::map<int, std::string>& en()
{
    return builtInTexts();
}

std::string get(int n)
{
    if (auto it = merged().find(n); it != merged().end())
        return it->second;
    if (const auto* table = languageTable(g_currentLanguage)) {
        if (auto it = table->find(n); it != table->end())
            return it->second;
    }
    if (auto it = def().find(n); it != def().end())
        return it->second;
    return "langID " + std::to_string(n);
}

std::string fillPlaces(std::string_view text, const std::vector<std::string>& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Values are copied without being scanned again: "%s of %d" with "%d" and "3" gives "%d of
        // 3".
        const bool place = text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd');
        if (place && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string fill(int n, const std::vector<std::string>& values)
{
    return fillPlaces(get(n), values);
}

void merge(std::string_view fileText)
{
    while (!fileText.empty()) {
        auto nl = fileText.find('\n');
        std::string_view line = fileText.substr(0, nl);
        // The last line may lack a line break. npos + 1 would wrap to 0, remove nothing and loop
        // forever, so that case consumes the whole rest.
        fileText.remove_prefix(nl == std::string_view::npos ? fileText.size() : nl + 1);
        if (!line.empty())
            mergeLine(line);
    }
}

// Adds to what is already merged: a number absent from the file keeps its earlier merged text
// until clearMerged() or resetState().
void reload()
{
    appPrint("reloading language file");
    if (!dev::hasPlatform())
        return;
    auto content = dev::files().read(dev::Folder::Documents, "VYLanguage.def");
    if (!content)
        return;
    merge(*content);
}

void clearMerged()
{
    merged().clear();
}

void resetState()
{
    g_currentLanguage = "en";
    merged().clear();
}

} // namespace language
