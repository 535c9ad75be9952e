#pragma once
// The UI texts, looked up by number. The built-in texts are English; a translated or edited
// set from the till ("VYLanguage.def" in the documents folder) is merged over them.
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The current language's name; the shell sets it before the texts are first used.
extern std::string g_currentLanguage;

namespace language {

// Text n: a merged text, else the current language's, else the built-in one, else
// "langID " followed by n. Never fails.
std::string get(int n);

// A text with places ("%s" and "%d", left to right) with the places filled by the values
// in order. Texts come from the till, so nothing else in them is read as a format: any
// other "%", a place beyond the values and whatever the values hold stay as they stand.
std::string fillPlaces(std::string_view text, const std::vector<std::string>& values);
// Text n with its places filled.
std::string fill(int n, const std::vector<std::string>& values);

// Merges "VYLanguage.def" from the documents folder (opened for reading only). A missing
// or unreadable file leaves the texts as they are.
void reload();
// Merges a text in the file's form: one "number=text" entry a line.
void merge(std::string_view fileText);
// Forgets every merged text (the built-in ones stay).
void clearMerged();
// The language of the start of the run, without the till's texts.
void resetState();

// The built-in texts by number ("def"; "en" is the same table).
const std::map<int, std::string>& def();
const std::map<int, std::string>& en();

} // namespace language
