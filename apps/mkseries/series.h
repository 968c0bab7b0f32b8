// From dated rows to the input series of the dew point programs: one line
// per day from 1 January of the first year to 31 December of the last, in
// date order, every absent day and every missing value written as -999.
//
// Partial years at the ends are dropped unless asked to be padded; the
// years may be limited to a range first.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"

namespace mkseries {

enum class PartialYears { drop, pad };

struct DatedRow {
    std::chrono::year_month_day date;
    std::vector<std::optional<std::string>> values;  // in the order of the value columns
};

struct SeriesDay {
    bool present = false;                            // false: no row held this date
    std::vector<std::optional<std::string>> values;  // empty when absent
};

struct DroppedYear {
    int year = 0;
    std::size_t rows = 0;
};

struct Series {
    std::chrono::year_month_day first_day;
    std::vector<SeriesDay> days;  // consecutive from first_day
    std::size_t column_count = 0;
    std::vector<DroppedYear> dropped;
    std::size_t rows_outside_years = 0;  // left out by the years asked for

    std::chrono::year_month_day last_day() const;
};

// The years to keep, both ends included; none: no limit.
struct YearRange {
    std::optional<int> from, to;
};

// The series of rows of distinct dates; `source` names them in messages
// (the input, or the input and the station). Rows outside `years` are left
// out first.
apps::Outcome build_series(std::vector<DatedRow> rows, std::size_t column_count,
                           PartialYears partial_years, const std::string& source,
                           const YearRange& years, Series& series);

// The series as the programs read it: values separated by a blank, LF ends.
std::string series_text(const Series& series);

// "1991-01-01"
std::string iso_date(std::chrono::year_month_day date);

}  // namespace mkseries
