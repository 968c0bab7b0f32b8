// The calendar of a series: month lengths and Gregorian leap years.
//
// A series starts on 1 January of its first year and holds 365 days a year
// plus one 29 February per leap year. Years are 32-bit and wrap around like
// 32-bit integers: the year after 2147483647 is -2147483648.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace core {

inline constexpr int months_per_year = 12;
inline constexpr std::int32_t days_per_common_year = 365;

// Days of month m (1 = January) in a year without 29 February.
constexpr int days_in_common_month(int month) {
    constexpr std::array<int, months_per_year> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[static_cast<std::size_t>(month - 1)];
}

// Divisible by 4, except centuries not divisible by 400; the remainder of
// truncating division keeps the rule for 0 and negative years (0 and -400
// are leap years, -100 is not).
constexpr bool is_leap_year(std::int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of month m in the given year.
constexpr int days_in_month(int month, std::int32_t year) {
    return days_in_common_month(month) + (month == 2 && is_leap_year(year) ? 1 : 0);
}

// The year `offset` years after `year`, with 32-bit wrap-around.
constexpr std::int32_t year_after(std::int32_t year, std::int32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(year) +
                                     static_cast<std::uint32_t>(offset));
}

// Walks the months of `year_count` whole years from `first_year` on, in
// order: visit(first day, days, month) with the day counted from 1 January
// of the first year and the month from 1. Returns the day after the last.
template <typename Visit>
constexpr std::size_t for_each_month(std::int32_t first_year, std::int32_t year_count,
                                     Visit visit) {
    std::size_t day = 0;
    for (std::int32_t i = 0; i < year_count; ++i) {
        const std::int32_t year = year_after(first_year, i);
        for (int month = 1; month <= months_per_year; ++month) {
            const auto days = static_cast<std::size_t>(days_in_month(month, year));
            visit(day, days, month);
            day += days;
        }
    }
    return day;
}

// Leap years among the `year_count` years from `first_year` on.
constexpr std::int32_t count_leap_years(std::int32_t first_year, std::int32_t year_count) {
    std::int32_t leap_years = 0;
    for (std::int32_t i = 0; i < year_count; ++i) {
        if (is_leap_year(year_after(first_year, i))) ++leap_years;
    }
    return leap_years;
}

// The whole years a series of `record_count` records is taken for: one per
// 365 records, whatever its leap days.
constexpr std::int64_t year_count_of(std::int64_t record_count) {
    return record_count / days_per_common_year;
}

// The records that `year_count` whole years from `first_year` take.
constexpr std::int64_t days_of_years(std::int32_t first_year, std::int32_t year_count) {
    return std::int64_t{days_per_common_year} * year_count +
           count_leap_years(first_year, year_count);
}

}  // namespace core
