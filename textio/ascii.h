// Digits and letters the way the record layer sees them: ASCII only, no
// locale, whatever the console's character set.
#pragma once

#include <cstddef>
#include <string_view>

namespace textio {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What counts as blank differs by reader: the programs' dialog trims
// spaces alone, a table's fields spaces and tabs.
inline constexpr std::string_view spaces = " ";
inline constexpr std::string_view spaces_and_tabs = " \t";

// `text` without the `blanks` at either end.
constexpr std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// True when `text` is `lower_case` with any of its letters in capitals.
constexpr bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower_case[i]) return false;
    }
    return true;
}

}  // namespace textio
