/*
 * Builds two lookup tables from native key codes to key texts and reads a text out of them. Each
 * table is built on the first call of its accessor and never changed afterwards, so returned
 * references stay valid while the program runs. A code means something only together with its
 * table: 66 is "enter" in android() but "b" in windows().
 */
#include "core/text/keycodes.h"

#include "core/lib/lib.h"

namespace keycodes {

void load()
{
    lib::ScopedTrace trace("load", "KEYCODES");
    // Called for their side effect: the first call builds the table, so no later key lookup pays
    // for it.
    android();
    windows();
}

const KeyTable& android()
{
    static const KeyTable table = [] {
        KeyTable t;
        for (int d = 0; d <= 9; ++d) {
            // Two runs of digits share one loop: 7 to 16 and 144 to 153 both give "0" to "9".
            t[7 + d] = std::string(1, static_cast<char>('0' + d));
            t[144 + d] = std::string(1, static_cast<char>('0' + d));
        }
        for (int l = 0; l < 26; ++l)
            t[29 + l] = std::string(1, static_cast<char>('a' + l));
        t[66] = "enter";
        t[160] = "enter";
        const std::pair<int, const char*> others[] = {
            { 17, "*" }, { 18, "#" }, { 55, "," }, { 56, "." }, { 62, " " }, { 68, "`" }, { 69, "-" },
            { 70, "=" }, { 71, "[" }, { 72, "]" }, { 73, "\\" }, { 74, ";" }, { 75, "'" }, { 76, "/" },
            { 77, "@" }, { 81, "+" }, { 154, "/" }, { 155, "*" }, { 156, "-" }, { 157, "+" }, { 158, "." },
            { 159, "," }, { 161, "=" }, { 162, "(" }, { 163, ")" },
        };
        for (const auto& [code, text] : others)
            t[code] = text;
        return t;
    }();
    return table;
}

const KeyTable& windows()
{
    static const KeyTable table = [] {
        KeyTable t;
        for (int d = 0; d <= 9; ++d) {
            t[48 + d] = std::string(1, static_cast<char>('0' + d));
            // A second run of digits, so for d = 5 both 53 and 101 give "5".
            t[96 + d] = std::string(1, static_cast<char>('0' + d));
        }
        for (int l = 0; l < 26; ++l)
            t[65 + l] = std::string(1, static_cast<char>('a' + l));
        t[13] = "enter";
        const std::pair<int, const char*> others[] = {
            { 106, "*" }, { 107, "+" }, { 108, "," }, { 109, "-" }, { 110, "." }, { 111, "/" },
        };
        for (const auto& [code, text] : others)
            t[code] = text;
        return t;
    }();
    return table;
}

std::string keyText(const KeyTable& table, int code)
{
    // find() leaves the table alone for an unlisted code; code 112 with windows() gives "unknown
    // key 112".
    auto it = table.find(code);
    return it == table.end() ? "unknown key " + std::to_string(code) : it->second;
}

} // namespace keycodes
