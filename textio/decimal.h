// Decimal numbers read exactly: the one decimal reader under both the
// free-form and the fixed-field reads.
//
// A decimal is an optional sign, digits with at most one point (one digit at
// least), and optionally an exponent: a letter E, D or Q in either case, an
// optional sign and one digit or more. Without a point the last
// `implied_decimals` digits are the fraction, with an exponent too ("1234"
// with 2 is 12.34, "15e1" with 2 is 1.5). The value is the one of the target
// type nearest the decimal, a tie going to the even one; a decimal beyond
// the type's range reads as infinity of its sign, one too small for it as
// zero of its sign.
#pragma once

#include <cstdint>
#include <string_view>

namespace textio {

constexpr bool is_exponent_letter(char c) {
    switch (c) {
        case 'E':
        case 'e':
        case 'D':
        case 'd':
        case 'Q':
        case 'q': return true;
        default: return false;
    }
}

// A decimal that fills all of `text`. For any other text it returns false
// and leaves `value` alone.
bool read_decimal(std::string_view text, int implied_decimals, float& value);
bool read_decimal(std::string_view text, int implied_decimals, double& value);

// The fast way for plain decimals, which most numbers in daily series and
// every field the programs write themselves are: an optional sign, then
// digits with at most one point, no exponent, at most 15 digits and at most
// 8 decimals (written or implied).
//
// scan_plain_decimal reads the plain decimal at the front of [first, last)
// and returns the first character behind it, whatever that is: a blank, a
// second point, an exponent letter, a sign. Whether the decimal may end
// there is the caller's to judge. nullptr (and `value` untouched) when no
// plain decimal stands at the front: no digit, or too many digits or
// decimals.
const char* scan_plain_decimal(const char* first, const char* last, int implied_decimals,
                               float& value);
// The same for a plain decimal that fills all of `text`.
bool read_plain_decimal(std::string_view text, int implied_decimals, float& value);
// The float nearest the plain decimal +-digits / 10^decimals, for digits
// below 10^15 and at most 8 decimals: the value the two above give.
float plain_decimal_value(std::uint64_t digits, int decimals, bool negative);

}  // namespace textio
