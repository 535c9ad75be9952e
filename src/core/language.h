#pragma once
// The UI texts, looked up by number. The built-in texts are English; a translated or edited
// set from the till ("VYLanguage.def" in the documents folder) is merged over them.
#include <map>
#include <string>
#include <string_view>

// The current language's name; the shell sets it before the texts are first used.
extern std::string g_currentLanguage;

namespace language {

// Text n: a merged text, else the current language's, else the built-in one, else
// "langID " followed by n. Never fails.
std::string get(int n);

// Merges "VYLanguage.def" from the documents folder (opened for reading only). A missing
// or unreadable file leaves the texts as they are.
void reload();
// Merges a text in the file's form: one "number=text" entry a line.
void merge(std::string_view fileText);
// Forgets every merged text (the built-in ones stay).
void clearMerged();

// The built-in texts by number ("def"; "en" is the same table).
const std::map<int, std::string>& def();
const std::map<int, std::string>& en();

} // namespace language
