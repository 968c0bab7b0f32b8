#include "apps/toolkit/quote.h"

namespace toolkit {

std::string shown(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (c == '\r') {
            text += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            text += "\\x";
            text += hex[(static_cast<unsigned char>(c) >> 4) & 0xf];
            text += hex[static_cast<unsigned char>(c) & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

std::string in_quotes(std::string_view name) { return "\"" + shown(name) + "\""; }

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace toolkit
