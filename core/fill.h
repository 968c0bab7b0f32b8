// What a NoData value is replaced by: the mean of the valid values of its
// quantity over the whole period, or over the same calendar month of every
// year of the series (a month with no valid value anywhere takes the period
// mean, so that the station is not lost). The names are those of the
// programs' --fill option and of the tools' fill column: "period", "month".
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace core {

enum class Fill { period, month };

inline constexpr std::array<Fill, 2> fills{Fill::period, Fill::month};

constexpr std::string_view fill_name(Fill fill) { return fill == Fill::month ? "month" : "period"; }

// The fill an option names; nothing for any other text.
constexpr std::optional<Fill> fill_named(std::string_view name) {
    const auto found = std::find_if(fills.begin(), fills.end(),
                                    [&](Fill fill) { return fill_name(fill) == name; });
    if (found == fills.end()) return std::nullopt;
    return *found;
}

}  // namespace core
