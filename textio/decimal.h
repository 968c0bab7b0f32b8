// Plain decimals read exactly without a general number parser.
//
// read_plain_decimal takes an optional sign, then digits with at most one
// point, and nothing else: no blanks, no exponent, no words. Without a point
// the last `implied_decimals` digits are the fraction ("1234" with 2 is
// 12.34). It gives the single-precision value nearest the decimal, exactly
// as a correctly rounding parser would, for at most 15 digits and at most 8
// decimals; for any other text it returns false and leaves `value` alone,
// and the caller reads the text its general way. Most numbers in daily
// series and every field the programs write themselves take this way.
#pragma once

#include <string_view>

namespace textio {

bool read_plain_decimal(std::string_view text, int implied_decimals, float& value);

// The same for a plain decimal at the front of [first, last), ended by
// anything that can be in no plain decimal: returns where it stopped, or
// nullptr (and `value` untouched) when no plain decimal stands there.
const char* scan_plain_decimal(const char* first, const char* last, int implied_decimals,
                               float& value);

}  // namespace textio
