// Reading fixed F fields.
//
// A field in the form the writer gives it (blanks, an optional minus,
// digits, the point in its place and every decimal) is read the quick way,
// by table for F6.2; any other field is put in the form of a decimal (its
// blanks dropped or made zeros) and read by the decimal reader, unless it
// holds one of the words NaN and Infinity.
#include "textio/edit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "textio/ascii.h"
#include "textio/decimal.h"
#include "textio/diagnostic_numbers.h"

namespace textio {
namespace {

constexpr ReadStatus conversion_error = ReadStatus::conversion_error;

// The words a field may hold instead of a number (blanks around them count
// for nothing in either blank mode).
bool read_word(std::string_view word, float& value) {
    if (equals_ignoring_case(word, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    bool negative = !word.empty() && word.front() == '-';
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
    if (equals_ignoring_case(word, "infinity")) {
        value = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        return true;
    }
    return false;
}

// A field that ends in the last letter of NaN or Infinity holds a word, if
// anything; a number never ends in a letter.
bool holds_word(std::string_view body) {
    const char last = body[body.find_last_not_of(' ')];
    return (last | 0x20) == 'n' || (last | 0x20) == 'y';
}

// The field's characters that count: blanks inside dropped (null mode) or
// read as zeros (zero mode). A NUL byte is no end of field.
std::string_view without_blanks(std::string_view body, BlankMode mode, std::string& room) {
    if (body.find(' ') == std::string_view::npos) return body;
    room.clear();
    for (const char c : body) {
        if (c != ' ') {
            room.push_back(c);
        } else if (mode == BlankMode::zero) {
            room.push_back('0');
        }
    }
    return room;
}

// The form the writer gives an F field with decimals: blanks, an optional
// minus, digits, the point in its place and every decimal. Month files hold
// nothing else, so it is read without a branch that depends on the
// characters. False for any other form, which the general reading takes.
bool read_written_form(const char* field, std::size_t width, std::size_t places, float& value) {
    // Up to 15 digits and 8 decimals, as for any plain decimal.
    if (places == 0 || places > 8 || width <= places || width > 16) return false;
    const std::size_t point = width - places - 1;
    if (field[point] != '.') return false;
    // Flags as unsigned 0 or 1, combined with bit operations. The digits
    // before and behind the point are two sums, which do not wait on
    // each other.
    std::uint64_t whole = 0;
    unsigned negative = 0;
    unsigned blanks_only = 1;  // nothing but blanks so far
    unsigned broken = 0;
    for (std::size_t i = 0; i < point; ++i) {
        const unsigned c = static_cast<unsigned char>(field[i]);
        const unsigned digit = c - '0';
        const unsigned is_digit = digit <= 9 ? 1 : 0;
        const unsigned is_minus = c == '-' ? 1 : 0;
        const unsigned is_blank = c == ' ' ? 1 : 0;
        broken |= 1 ^ (is_digit | (blanks_only & (is_minus | is_blank)));
        negative |= is_minus;
        blanks_only &= is_blank;
        whole = is_digit != 0 ? whole * 10 + digit : whole;
    }
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    for (std::size_t i = point + 1; i < width; ++i) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(field[i])) - '0';
        broken |= digit > 9 ? 1 : 0;
        fraction = fraction * 10 + digit;
        scale *= 10;
    }
    const std::uint64_t n = whole * scale + fraction;
    if (broken != 0) return false;
    value = plain_decimal_value(n, static_cast<int>(places), negative != 0);
    return true;
}

// What a character of a field is, for the month files' fields.
enum CharacterKind : unsigned { blank_kind, minus_kind, digit_kind, other_kind };

constexpr auto character_kinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        kinds[c] = c == ' '               ? blank_kind
                   : c == '-'             ? minus_kind
                   : c >= '0' && c <= '9' ? digit_kind
                                          : other_kind;
    }
    return kinds;
}();

// A digit's value, 0 for any other character.
constexpr auto digit_values = [] {
    std::array<unsigned char, 256> values{};
    for (std::size_t c = '0'; c <= '9'; ++c) values[c] = static_cast<unsigned char>(c - '0');
    return values;
}();

// The three characters before the point of an F6.2 field the writer made,
// as their kinds: "  d", " dd", "ddd", " -d", "-dd". One bit for each.
constexpr std::uint64_t written_whole_parts = [] {
    const unsigned forms[][3] = {{blank_kind, blank_kind, digit_kind},
                                 {blank_kind, digit_kind, digit_kind},
                                 {digit_kind, digit_kind, digit_kind},
                                 {blank_kind, minus_kind, digit_kind},
                                 {minus_kind, digit_kind, digit_kind}};
    std::uint64_t bits = 0;
    for (const auto& form : forms)
        bits |= std::uint64_t{1} << (form[0] * 16 + form[1] * 4 + form[2]);
    return bits;
}();

// An F6.2 field as the writer makes it, every field of a month file: read
// by table, without a branch that depends on the characters.
bool read_written_hundredths(const char* field, float& value) {
    const auto kind = [field](int i) {
        return unsigned{character_kinds[static_cast<unsigned char>(field[i])]};
    };
    const auto digit = [field](int i) {
        return std::uint64_t{digit_values[static_cast<unsigned char>(field[i])]};
    };
    const unsigned whole_form = kind(0) * 16 + kind(1) * 4 + kind(2);
    const bool written = ((written_whole_parts >> whole_form) & 1) != 0 && field[3] == '.' &&
                         kind(4) == digit_kind && kind(5) == digit_kind;
    if (!written) return false;
    // Blanks and the minus are worth 0 as digits.
    const std::uint64_t n =
        digit(0) * 10000 + digit(1) * 1000 + digit(2) * 100 + digit(4) * 10 + digit(5);
    value = plain_decimal_value(n, 2, kind(0) == minus_kind || kind(1) == minus_kind);
    return true;
}

// Any other nonblank field: blanks inside, exponents, the words, many digits.
ReadStatus read_number_field(std::string_view body, int decimals, BlankMode mode, float& value) {
    if (holds_word(body)) {
        return read_word(body.substr(0, body.find_last_not_of(' ') + 1), value) ? ReadStatus::done
                                                                                : conversion_error;
    }
    std::string room;
    return read_decimal(without_blanks(body, mode, room), decimals, value) ? ReadStatus::done
                                                                           : conversion_error;
}

// Any field that is not in the written form: the blank field, blanks inside,
// signs, exponents, the words and many digits. Kept out of line, so that the
// written form needs none of its registers saved.
[[gnu::noinline]] ReadStatus read_any_fixed_field(std::string_view field, int decimals,
                                                  BlankMode mode, float& value) {
    decimals = std::max(decimals, 0);
    // Leading blanks never count; a blank field reads as zero.
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        value = 0.0f;
        return ReadStatus::done;
    }
    std::string_view body = field.substr(first);
    // Most others: a plain decimal, no blanks inside.
    const char* const end = body.data() + body.size();
    float plain = 0.0f;
    if (scan_plain_decimal(body.data(), end, decimals, plain) == end) {
        value = plain;
        return ReadStatus::done;
    }
    return read_number_field(body, decimals, mode, value);
}

}  // namespace

ReadStatus read_fixed_field(std::string_view field, int decimals, BlankMode mode, float& value) {
    // The fields of a month file, F6.2, and any other in the form the
    // writer gives it.
    if (field.size() == 6 && decimals == 2) {
        if (read_written_hundredths(field.data(), value)) return ReadStatus::done;
    } else if (decimals >= 0 && read_written_form(field.data(), field.size(),
                                                  static_cast<std::size_t>(decimals), value)) {
        return ReadStatus::done;
    }
    return read_any_fixed_field(field, decimals, mode, value);
}

}  // namespace textio
