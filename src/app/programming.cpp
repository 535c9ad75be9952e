/*
 * Holds the programming tables as globals and looks up products in them.
 */
#include "app/programming.h"

std::optional<std::unordered_map<int, tPLU>> g_tPLUs;
std::optional<std::unordered_map<int, tListPLU>> g_tListPLUs;
std::optional<std::map<int, tSetMenu>> g_tSetMenus;
std::optional<std::map<int, tClerk>> g_tClerks;
std::optional<std::vector<std::string>> g_tPresetMessages;
std::map<int, std::string> g_tFixedCharacters;
std::unordered_map<int, tStockInfo> g_tOutOfStockProducts;

const tPLU* findPLU(int number)
{
    // An absent table and an unknown number both give null; a found pointer lasts only as long as
    // its table entry.
    if (!g_tPLUs)
        return nullptr;
    auto it = g_tPLUs->find(number);
    return it == g_tPLUs->end() ? nullptr : &it->second;
}
