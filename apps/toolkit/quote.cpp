/*
 * Prepares names and texts for messages, shell commands and UTF-8 readers. in_quotes builds on
 * shown, and as_utf8 returns a valid UTF-8 text unchanged, re-encoding every byte only when the
 * check fails.
 */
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
            // A quote closes the quoted run, adds an escaped quote and opens a new run, so it's
            // becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

namespace {

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length; 0x80 to 0xc1 and 0xf5 upwards give 0 and fail,
        // as does a sequence cut short by the end.
        const std::size_t length = byte < 0x80                   ? 1
                                   : byte >= 0xc2 && byte < 0xe0 ? 2
                                   : byte >= 0xe0 && byte < 0xf0 ? 3
                                   : byte >= 0xf0 && byte < 0xf5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string as_utf8(std::string_view text) {
    if (is_utf8(text)) return std::string(text);
    std::string converted;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            // Each byte from 0x80 up becomes two bytes, 0xe9 giving 0xc3 then 0xa9.
            converted += static_cast<char>(0xc0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return converted;
}

}  // namespace toolkit
