// Digits and letters the way the record layer sees them: ASCII only, no
// locale, whatever the console's character set.
#pragma once

#include <string_view>

namespace textio {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
