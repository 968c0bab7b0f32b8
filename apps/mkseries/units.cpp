// mkseries: temperatures and humidities from the table's units to the
// programs', in decimal.
#include "apps/mkseries/units.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace mkseries {
namespace {

// The digits of a whole number divided by 9, rounded down.
std::string divided_by_nine(const std::string& digits) {
    std::string quotient;
    int remainder = 0;
    for (const char c : digits) {
        const int part = remainder * 10 + (c - '0');
        quotient += static_cast<char>('0' + part / 9);
        remainder = part % 9;
    }
    return quotient;
}

// value x 5/9 to 2 decimals, half away from zero: the magnitude to 3
// decimals, rounded down, decides by its last digit.
Decimal five_ninths(const Decimal& value) {
    const Decimal five = multiply(value, Decimal{false, "5", 0});
    std::string digits = five.digits;
    int exponent = five.exponent;
    if (exponent > -3) {
        // Unsigned, so that no exponent overflows: -2 and -1 still add 1 and 2.
        digits.append(static_cast<std::size_t>(exponent) + 3, '0');
        exponent = -3;
    }
    std::string thousandths = divided_by_nine(digits);
    const auto beyond = static_cast<std::size_t>(-3 - exponent);  // digits below a thousandth
    if (beyond >= thousandths.size()) return Decimal{};
    thousandths.resize(thousandths.size() - beyond);
    thousandths.erase(0, std::min(thousandths.find_first_not_of('0'), thousandths.size() - 1));
    const bool up = thousandths.back() >= '5';
    thousandths.pop_back();
    Decimal rounded{false, thousandths, -2};
    if (up) rounded = add(rounded, Decimal{false, "1", -2});
    rounded.negative = value.negative;
    return rounded;
}

}  // namespace

std::optional<Unit> unit_named(std::string_view token, Quantity quantity) {
    if (quantity == Quantity::humidity) {
        if (token == "%") return Unit::percent;
        if (token == "fraction") return Unit::fraction;
        return std::nullopt;
    }
    if (token == "C") return Unit::celsius;
    if (token == "F") return Unit::fahrenheit;
    if (token == "K") return Unit::kelvin;
    return std::nullopt;
}

std::string_view unit_tokens(Quantity quantity) {
    return quantity == Quantity::humidity ? "% or fraction" : "C, F or K";
}

Decimal in_program_unit(const Decimal& value, Unit unit) {
    switch (unit) {
        case Unit::fahrenheit: return five_ninths(add(value, Decimal{true, "32", 0}));
        case Unit::kelvin: return add(value, Decimal{true, "27315", -2});
        case Unit::fraction: return multiply(value, Decimal{false, "1", 2});
        case Unit::celsius:
        case Unit::percent: break;
    }
    return value;
}

}  // namespace mkseries
