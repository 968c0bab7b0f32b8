// Matching a program's output against an expected text in which '*' stands
// for any run of characters within one line (a random file name, say).
#pragma once

#include <string_view>

namespace testsupport {

inline bool matches_wildcard(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches_wildcard(text.substr(skip), pattern.substr(1))) return true;
            if (skip < text.size() && text[skip] == '\n') break;
        }
        return false;
    }
    return !text.empty() && text.front() == pattern.front() &&
           matches_wildcard(text.substr(1), pattern.substr(1));
}

}  // namespace testsupport
