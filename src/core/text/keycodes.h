#pragma once
// `keycodes`: native key codes to key texts, one table for Android key codes and one for
// Windows virtual-key codes. A key text is one character or the word "enter".
#include <string>
#include <unordered_map>

namespace keycodes {

using KeyTable = std::unordered_map<int, std::string>;

void load();
const KeyTable& android();
const KeyTable& windows();
// The table's text for a code, or "unknown key " and the code.
std::string keyText(const KeyTable& table, int code);

} // namespace keycodes
