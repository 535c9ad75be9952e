#pragma once
// Numbers read from text as the settings file and the UI text file hold them: blanks around
// the number are allowed, the whole text must be the number, "inf" and "nan" are no numbers.
#include <optional>
#include <string_view>

std::optional<double> readNumber(std::string_view text, bool allowHex = true);
