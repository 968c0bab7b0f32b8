// Decimal values as text: reading a table's number, adding and scaling it
// and writing the result, all without binary floating point, so that 52
// scaled by 0.1 is written 5.2 and never 5.2000000000000002.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mkseries {

// The decimal mark a table writes its numbers with.
enum class DecimalMark { point, comma };

// A number written [+-]digits[.digits][e[+-]digits], with at least one
// digit before the exponent; value = (negative ? -1 : 1) * digits * 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading zeros; empty for zero
    int exponent = 0;
};

// Reads a whole text as a number; nothing else may be in it. Exponents
// beyond +-100 are refused rather than written out in full.
std::optional<Decimal> parse_decimal(std::string_view text, DecimalMark mark = DecimalMark::point);

Decimal multiply(const Decimal& a, const Decimal& b);
Decimal add(const Decimal& a, const Decimal& b);

// Equal as numbers: -9999 equals -9999.0 and -9.999e3; 0 equals -0.
bool same_value(const Decimal& a, const Decimal& b);

// The shortest plain form: no exponent, no trailing zeros after the point,
// no point without digits behind it, "0" for zero of either sign.
// format_decimal(multiply(52, 0.1)) gives "5.2", of (-5, 0.1) "-0.5".
std::string format_decimal(const Decimal& value);

}  // namespace mkseries
