// The monthly series of every year of a station: for each month of each
// whole year, the mean of each quantity and of the daily dew point over
// the days on which it is valid, the valid days, the days, and whether the
// month meets a completeness rule.
//
// An Accumulator is fed the series' days in file order, one day at a time,
// from the same read that counts the series for its other outputs. Each
// day's values go through the two-decimal records of the programs' month
// files (core's month record layout); a value is valid when core's NoData
// rule takes it both as read and as its record holds it (a humidity of
// 0.004 is 0.00 there). The dew point of a day is core's, from the
// recorded values, on a day whose every value is valid. The sums are
// core's running sums, so that for a series with no NoData a year's means
// are the floats that the program's report of that year alone prints.
//
// Unlike the report, whose means are taken after NoData values are filled,
// these are taken over the valid days alone; a month that fails the rule
// has no means (NaN), and its counts are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/completeness.h"
#include "core/workflow.h"

namespace monthly_series {

struct Month {
    std::int32_t year = 0;  // as the series' calendar names it (32-bit, wrapping)
    int month = 0;          // 1 = January
    std::int32_t days = 0;
    bool meets_rule = false;
    std::vector<float> means;         // the profile's quantities, then dewpt
    std::vector<std::int32_t> valid;  // valid days, in the same order
};

struct Series {
    std::int32_t first_year = 0;
    std::vector<Month> months;  // of the whole years, in order; twelve a year
};

class Accumulator {
public:
    Accumulator(const core::ProgramProfile& profile, std::int32_t first_year,
                const core::CompletenessRule& rule);

    // The next day: the profile's quantities in record order, as read (a
    // quantity the span lacks is not valid that day). A value that core's
    // day reader takes over from the end of the file is not known yet at
    // the front of the series; it comes as the reader gives it, 0.
    void add_day(std::span<const float> values);

    // The months of the whole years, as the month files take them (days
    // after the last whole year are left out); nothing when the days fall
    // short of the leap days their years need, where the program fails.
    std::optional<Series> finish() const;

private:
    void end_month();

    const core::ProgramProfile& profile_;
    core::CompletenessRule rule_;
    int width_ = 0, decimals_ = 0;  // of a month file's field
    std::int32_t first_year_ = 0;
    std::int64_t days_read_ = 0;
    std::int32_t year_ = 0;  // the month being filled
    int month_ = 1;
    int day_ = 0;  // days of it so far
    std::vector<float> sums_;
    std::vector<std::int32_t> valid_;
    std::vector<core::MonthCompleteness> completeness_;
    std::vector<float> recorded_;
    std::vector<Month> months_;
};

// The CSV table of the monthly series of the stations, each a station id
// and its series: the header station,year,month, the quantities and
// dewpt, valid_ and each of them, days,meets_rule; then a row per month,
// the means as the report prints them (two decimals), empty where there
// is none, meets_rule 1 or 0. RFC 4180, CR LF after every line.
struct StationSeries {
    std::string station;
    Series series;
};
std::string monthly_table(const core::ProgramProfile& profile,
                          const std::vector<StationSeries>& stations);

}  // namespace monthly_series
