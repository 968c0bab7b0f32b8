// The units a table writes its values in, and their conversion to the
// programs' own: degrees Celsius and relative humidity in percent.
//
// Conversions are in decimal, on the value already scaled:
//   F to C is (F - 32) x 5/9, rounded half away from zero to 2 decimals
//     (33.8 gives 1, 0 gives -17.78, 32.009 gives 0.01);
//   K to C is K - 273.15, exact;
//   a fraction is x 100, exact.
#pragma once

#include <optional>
#include <string_view>

#include "apps/mkseries/decimal.h"

namespace mkseries {

enum class Unit { celsius, fahrenheit, kelvin, percent, fraction };

enum class Quantity { temperature, humidity };

// The unit a token names for a column of that quantity: C, F or K for a
// temperature, % or fraction for a humidity, letter case as written.
std::optional<Unit> unit_named(std::string_view token, Quantity quantity);

// The tokens a column of that quantity takes: "C, F or K".
std::string_view unit_tokens(Quantity quantity);

// The value in degrees Celsius or percent.
Decimal in_program_unit(const Decimal& value, Unit unit);

}  // namespace mkseries
