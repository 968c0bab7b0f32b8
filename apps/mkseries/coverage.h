// How complete every month of a series is, per value column, judged by a
// completeness rule for monthly means from daily values (core/completeness.h).
// A day is missing in a column when it is absent, its value is missing or
// its value is NoData to the programs (core/nodata.h). A run of missing
// days across a month end counts in each month for the days it has there.
//
// This only describes the series; nothing in it is changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "apps/mkseries/series.h"
#include "core/completeness.h"

namespace mkseries {

struct MonthCoverage {
    int year = 0;
    unsigned month = 0;
    std::size_t column = 0;
    int days = 0;
    int missing = 0;      // absent days, missing values and NoData
    int longest_run = 0;  // of consecutive missing days within the month
    bool meets_rule = false;
};

// In the order year, month, column.
std::vector<MonthCoverage> month_coverage(
    const Series& series, const core::CompletenessRule& rule = core::usual_completeness_rule);

// station,year,month,column,days,missing,longest_run,meets_rule with a
// header line, every line ended by CR LF as CSV files are.
std::string coverage_csv_header();
std::string coverage_csv_rows(const std::vector<MonthCoverage>& coverage,
                              const std::vector<std::string>& labels, const std::string& station);

// What a user checks at a glance: the days written, the first year to give
// the programs, what was absent or missing, the partial years dropped and
// the months that break the completeness rule, the worst few of them named.
std::string summary_text(const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels,
                         const core::CompletenessRule& rule = core::usual_completeness_rule);

// One line for one station of a split table: its series, its days, its
// first year, its months short of the rule per column and, behind
// "; warning: ", what the summary of one station would warn of.
std::string station_line(const std::string& station, const std::string& series_path,
                         const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels);

// A column whose values look like another unit than the programs' degrees
// Celsius and percent, judged from every number read: a temperature whose
// warmest calendar month's mean is above 45 or that is mostly above 40
// looks like degrees Fahrenheit, one mostly beyond +-60 like tenths of a
// degree (a column that looks like both is the likelier: tenths when a
// value is beyond 140 or -130, which no Fahrenheit reading reaches), a
// humidity never above 1 like a fraction.
enum class LikelyUnit { fahrenheit, tenths, fraction };
struct UnitDoubt {
    std::size_t column = 0;
    LikelyUnit likely = LikelyUnit::fahrenheit;
    std::string evidence;  // "TX looks like degrees Fahrenheit (...)"
};
std::vector<UnitDoubt> unit_doubts(const Series& series, const std::vector<std::string>& labels);

// Why the series is not to be written as it is: the doubts on the columns
// not `confirmed`, then the options that convert them and the one that
// takes the values as they are ("give --units F,F,% to convert, or --units
// C,C,% to take the values as they are"). Empty when there are none.
// `tenths_by_format` names the inputs' format when its documentation gives
// temperatures in tenths of a degree ("GHCN-Daily"): a temperature in doubt
// is then taken for tenths, and the scale offered covers every one.
std::string unconfirmed_units(const Series& series, const std::vector<std::string>& labels,
                              const std::vector<bool>& confirmed,
                              std::string_view tenths_by_format = {});

// "TX: 1, TN: 0"
std::string per_column(const std::vector<std::size_t>& counts,
                       const std::vector<std::string>& labels);

}  // namespace mkseries
