/*
 * Measures how complete each month of a built series is and turns that, with counts of missing and
 * out-of-range values, into reports: a multi-line summary, a one-line station summary, CSV rows
 * and suspected-unit messages. Every value is read as the programs read it (as_read) and judged by
 * the NoData rule of its column in the profile of the program that takes a series of that many
 * columns, so the counts here match what the programs will drop. count_values gathers per-column
 * counts and temperature figures in one pass over the days, and doubts_of turns those figures into
 * UnitDoubt records that the summary, the station line and unconfirmed_units each word
 * differently. month_coverage makes one pass of its own, opening a row per column at each month's
 * start.
 */
#include "apps/mkseries/coverage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>

#include "apps/profiles.h"
#include "apps/tool_csv.h"
#include "core/nodata.h"
#include "textio/decimal.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;

// At most five breaking months are listed by name; the rest are only counted.
constexpr std::size_t worst_months_named = 5;
// As wide as the summary's labels, so lines that continue a label line up under its values.
constexpr const char* indent = "                       ";

// Single precision, by the programs' own decimal reader; too large a value
// becomes an infinity and is NoData for them too, as is what is no number.
float as_read(const std::string& value) {
    float read = 0.0f;
    // A value that cannot be read becomes NaN, which TemperatureFigures::add skips as not finite.
    return textio::read_decimal(value, 0, read) ? read : std::numeric_limits<float>::quiet_NaN();
}

std::string year_month(int year, unsigned month) {
    std::string text = std::to_string(year) + "-";
    // Zero-padded month: 2021 and 3 give "2021-03".
    if (month < 10) text += '0';
    return text + std::to_string(month);
}

// The program that reads the series: which column is the humidity and
// what each column's NoData rule is. --columns names two or three.
const core::ProgramProfile& profile_of(const Series& series) {
    // The profile is dereferenced unchecked, so column_count must be one that
    // apps::profile_reading knows.
    return *apps::profile_reading(series.column_count);
}

// The numbers of one temperature column that tell a scale forgotten or a
// unit other than degrees Celsius: every number read counts, in range or
// not, since a temperature in tenths is mostly out of it.
struct TemperatureFigures {
    std::size_t values = 0, above_40 = 0, beyond_60 = 0;
    // Starting at minus and plus infinity, the first value sets both extremes; with no values they
    // stay infinite.
    float highest = -HUGE_VALF, lowest = HUGE_VALF;
    std::array<double, 12> month_sums{};
    std::array<std::size_t, 12> month_values{};

    void add(float value, unsigned month) {
        if (!std::isfinite(value)) return;
        ++values;
        // Each test adds 1 when true.
        above_40 += value > 40.0f;
        beyond_60 += value > 60.0f || value < -60.0f;
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
        // month comes from chrono and runs 1 to 12.
        month_sums[month - 1] += value;
        ++month_values[month - 1];
    }
    // Strictly more than half, with integer halving: of 7 values, 4 are needed; with no values the
    // answer is false.
    bool mostly(std::size_t count) const { return count > values / 2; }
    // Of the calendar months over the whole series; none without values.
    std::optional<double> warmest_month_mean() const {
        std::optional<double> warmest;
        for (std::size_t m = 0; m < 12; ++m)
            if (month_values[m] > 0)
                warmest = std::max(warmest.value_or(-HUGE_VAL),
                                   month_sums[m] / static_cast<double>(month_values[m]));
        return warmest;
    }
};

// What the series holds, counted per column: values outside a column's
// range are NoData to the programs, the mark of a forgotten scale or of a
// column taken for another.
struct ValueCounts {
    std::size_t absent_days = 0;
    std::vector<std::size_t> missing, out_of_range;
    std::size_t humidity = 0;  // the column
    float highest_humidity = 0.0f;
    // Sized to every column so it can be indexed by column directly.
    std::vector<TemperatureFigures> temperatures;  // one per column; the humidity's unused
};

ValueCounts count_values(const Series& series) {
    const auto& profile = profile_of(series);
    ValueCounts counts;
    counts.missing.assign(series.column_count, 0);
    counts.out_of_range.assign(series.column_count, 0);
    counts.temperatures.assign(series.column_count, {});
    counts.humidity = profile.humidity_position;
    const chrono::sys_days first{series.first_day};
    // Day i of the series is first_day plus i days.
    for (std::size_t i = 0; i < series.days.size(); ++i) {
        const auto& day = series.days[i];
        // An absent day counts once here and is not counted again as missing in any column.
        if (!day.present) {
            ++counts.absent_days;
            continue;
        }
        const unsigned month = static_cast<unsigned>(
            chrono::year_month_day{first + chrono::days{static_cast<long>(i)}}.month());
        for (std::size_t c = 0; c < series.column_count; ++c) {
            // missing counts values that are not written on a present day; a written value that
            // fails its column's rule counts in out_of_range instead.
            counts.missing[c] += !day.values[c];
            if (!day.values[c]) continue;
            const float value = as_read(*day.values[c]);
            counts.out_of_range[c] += !core::is_valid(profile.quantities[c].rule, value);
            // highest_humidity starts at 0, so no humidity at or below 0 ever changes it.
            if (c == counts.humidity)
                counts.highest_humidity = std::max(counts.highest_humidity, value);
            else
                counts.temperatures[c].add(value, month);
        }
    }
    return counts;
}

std::string one_decimal(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.1f", value);
    // snprintf returns the length it would have written; a failure or a cut text gives "?".
    return length > 0 && static_cast<std::size_t>(length) < sizeof text ? text : "?";
}

// E.g. 77.5 gives (77.5 - 32) * 5 / 9, written "25.3".
std::string fahrenheit_in_celsius(float value) { return one_decimal((value - 32.0) * 5.0 / 9.0); }

// No air temperature measured went above 60 or below -90 degrees Celsius:
// a value above 140 or below -130 is no degree Fahrenheit.
bool could_be_fahrenheit(const TemperatureFigures& figures) {
    // E.g. a highest of 150 rules Fahrenheit out, since 150 degrees Fahrenheit is about 65.6
    // degrees Celsius.
    return figures.highest <= 140.0f && figures.lowest >= -130.0f;
}

// Why tenths of a degree are likelier than degrees Fahrenheit, or the
// reverse, for a column that looks like both.
std::string likelier_because(const TemperatureFigures& figures, bool tenths) {
    // Called with tenths only when could_be_fahrenheit failed, so either the highest is above 140
    // or the lowest is below -130; the extreme that breaks it is quoted, e.g. "the highest, 250.0,
    // would be 121.1 degrees Celsius in Fahrenheit".
    if (tenths) {
        const bool high = figures.highest > 140.0f;
        const float value = high ? figures.highest : figures.lowest;
        return std::string(high ? "the highest, " : "the lowest, ") + one_decimal(value) +
               ", would be " + fahrenheit_in_celsius(value) + " degrees Celsius in Fahrenheit";
    }
    return "its values, " + one_decimal(figures.lowest) + " to " + one_decimal(figures.highest) +
           ", are " + fahrenheit_in_celsius(figures.lowest) + " to " +
           fahrenheit_in_celsius(figures.highest) + " degrees Celsius in Fahrenheit, " +
           one_decimal(figures.lowest / 10.0) + " to " + one_decimal(figures.highest / 10.0) +
           " in tenths";
}

// The units a column's values look like, when they are not the programs':
// "TX looks like degrees Fahrenheit (the warmest calendar month's mean is
// 77.5)". A humidity never above 1 looks like a fraction. A temperature
// that looks like both tenths of a degree and degrees Fahrenheit is said to
// be the likelier of them, the other named after it.
std::vector<UnitDoubt> doubts_of(const ValueCounts& counts,
                                 const std::vector<std::string>& labels) {
    std::vector<UnitDoubt> doubts;
    for (std::size_t c = 0; c < counts.temperatures.size(); ++c) {
        if (c == counts.humidity) {
            // Only a humidity whose highest value is above 0 and at most 1 is doubted; a column of
            // zeros or with no values is not.
            if (counts.highest_humidity > 0.0f && counts.highest_humidity <= 1.0f)
                doubts.push_back({c, LikelyUnit::fraction, labels[c] + " is never above 1"});
            continue;
        }
        const auto& figures = counts.temperatures[c];
        const auto warmest = figures.warmest_month_mean();
        std::string fahrenheit;
        // A warmest monthly mean above 45 suggests Fahrenheit, as does more than half the values
        // being above 40; either reason alone is enough.
        if (warmest && *warmest > 45.0)
            fahrenheit = "the warmest calendar month's mean is " + one_decimal(*warmest);
        if (figures.mostly(figures.above_40))
            fahrenheit += (fahrenheit.empty() ? "" : ", ") + std::to_string(figures.above_40) +
                          " of " + std::to_string(figures.values) + " values are above 40";
        std::string tenths;
        // Tenths are suspected when more than half the values lie above 60 or below -60, e.g. 200
        // of 365.
        if (figures.mostly(figures.beyond_60))
            tenths = std::to_string(figures.beyond_60) + " of " + std::to_string(figures.values) +
                     " values are beyond +-60";
        if (tenths.empty() && fahrenheit.empty()) continue;
        const std::string as_tenths = "tenths of a degree", as_fahrenheit = "degrees Fahrenheit";
        // With both suspicions, could_be_fahrenheit decides which unit is named first: e.g. values
        // from -5 to 150 pass the 40 test and the 60 test, but 150 is above 140, so tenths are
        // named as likelier.
        if (fahrenheit.empty()) {
            doubts.push_back({c, LikelyUnit::tenths,
                              labels[c] + " looks like " + as_tenths + " (" + tenths + ")"});
        } else if (tenths.empty()) {
            doubts.push_back(
                {c, LikelyUnit::fahrenheit,
                 labels[c] + " looks like " + as_fahrenheit + " (" + fahrenheit + ")"});
        } else if (!could_be_fahrenheit(figures)) {
            doubts.push_back({c, LikelyUnit::tenths,
                              labels[c] + " looks like " + as_tenths + " (" + tenths + "; " +
                                  likelier_because(figures, true) + "), less likely " +
                                  as_fahrenheit + " (" + fahrenheit + ")"});
        } else {
            doubts.push_back({c, LikelyUnit::fahrenheit,
                              labels[c] + " looks like " + as_fahrenheit + " (" + fahrenheit +
                                  "; " + likelier_because(figures, false) + "), less likely " +
                                  as_tenths + " (" + tenths + ")"});
        }
    }
    return doubts;
}

// A doubt as the summary warns of it, with the option that would convert.
std::string warning_text(const UnitDoubt& doubt) {
    // The final return is reached only by a value that none of the cases name.
    switch (doubt.likely) {
        case LikelyUnit::fraction: return doubt.evidence + ": a fraction? (--units ...,fraction)";
        case LikelyUnit::tenths: return doubt.evidence + ": --scale 0.1?";
        case LikelyUnit::fahrenheit:
            return doubt.evidence + ": the programs take degrees Celsius (--units F)";
    }
    return doubt.evidence;
}

std::vector<std::string> unit_warnings(const ValueCounts& counts,
                                       const std::vector<std::string>& labels) {
    std::vector<std::string> warnings;
    for (const auto& doubt : doubts_of(counts, labels)) warnings.push_back(warning_text(doubt));
    return warnings;
}

std::vector<std::size_t> months_breaking(const std::vector<MonthCoverage>& coverage,
                                         std::size_t column_count) {
    std::vector<std::size_t> breaking(column_count, 0);
    // Each month that fails the rule adds 1 to its column.
    for (const auto& month : coverage) breaking[month.column] += !month.meets_rule;
    return breaking;
}

// The months that break the rule, most missing days first.
std::vector<MonthCoverage> worst_months(const std::vector<MonthCoverage>& coverage) {
    std::vector<MonthCoverage> worst;
    std::copy_if(coverage.begin(), coverage.end(), std::back_inserter(worst),
                 [](const MonthCoverage& month) { return !month.meets_rule; });
    // Most missing days first, then the longest run; stable_sort keeps tied months in series
    // order, month by month and column by column.
    std::stable_sort(
        worst.begin(), worst.end(), [](const MonthCoverage& a, const MonthCoverage& b) {
            return a.missing != b.missing ? a.missing > b.missing : a.longest_run > b.longest_run;
        });
    return worst;
}

std::string range_lines(const ValueCounts& counts, const std::vector<std::string>& labels) {
    const auto& out = counts.out_of_range;
    std::string text = "outside the range:     " + per_column(out, labels);
    // The NoData note is added only when some column has a value out of range.
    text += std::any_of(out.begin(), out.end(), [](std::size_t n) { return n > 0; })
                ? " (taken as NoData by the programs: check --columns and --scale)\n"
                : "\n";
    for (const auto& warning : unit_warnings(counts, labels)) text += indent + warning + "\n";
    return text;
}

// What a one-station run's summary warns of, in one line for a station of
// many: "outside the range: TX: 101, UG: 3; UG is never above 1: a
// fraction? (--scale ...,100)".
std::string warnings_of(const ValueCounts& counts, const std::vector<std::string>& labels) {
    std::string outside;
    // Only the columns with out-of-range values are named, unlike range_lines, which names every
    // column.
    for (std::size_t c = 0; c < counts.out_of_range.size(); ++c)
        if (counts.out_of_range[c] > 0)
            outside += (outside.empty() ? "" : ", ") + labels[c] + ": " +
                       std::to_string(counts.out_of_range[c]);
    std::string text;
    if (!outside.empty()) text = "outside the range: " + outside + " (check --columns and --scale)";
    // Unit warnings follow the range note, joined with "; " to keep one line.
    for (const auto& warning : unit_warnings(counts, labels))
        text += (text.empty() ? "" : "; ") + warning;
    return text;
}

std::string dropped_line(const Series& series) {
    std::string text = "partial years dropped:";
    // Lists each dropped year with its row count, e.g. " 2019 (120 rows), 2024 (45 rows)".
    if (series.dropped.empty()) text += " none";
    for (std::size_t i = 0; i < series.dropped.size(); ++i)
        text += std::string(i ? ", " : " ") + std::to_string(series.dropped[i].year) + " (" +
                std::to_string(series.dropped[i].rows) + " rows)";
    return text + "\n";
}

std::string rule_lines(const Series& series, const std::vector<MonthCoverage>& coverage,
                       const std::vector<std::string>& labels, const core::CompletenessRule& rule) {
    std::string text = "months short of the completeness rule (" + rule.description() + "):\n";
    text += indent + per_column(months_breaking(coverage, series.column_count), labels) + "\n";
    const auto worst = worst_months(coverage);
    for (std::size_t i = 0; i < worst.size() && i < worst_months_named; ++i)
        text += "  " + year_month(worst[i].year, worst[i].month) + " " + labels[worst[i].column] +
                ": " + std::to_string(worst[i].missing) + " days missing, longest run " +
                std::to_string(worst[i].longest_run) + "\n";
    // Months beyond the first five are only counted, e.g. "and 7 more".
    if (worst.size() > worst_months_named)
        text += "  and " + std::to_string(worst.size() - worst_months_named) + " more\n";
    return text;
}

std::string first_year(const Series& series) {
    return std::to_string(static_cast<int>(series.first_day.year()));
}

}  // namespace

std::vector<MonthCoverage> month_coverage(const Series& series,
                                          const core::CompletenessRule& rule) {
    const auto& profile = profile_of(series);
    std::vector<MonthCoverage> coverage;
    std::vector<core::MonthCompleteness> months(series.column_count);
    std::size_t month_start = 0;  // index in `coverage` of the current month's first column
    // Stores the finished month's results in its rows; before the first month opens, coverage is
    // empty and the guard makes the call do nothing, as it does at the end for an empty series.
    const auto close_month = [&] {
        for (std::size_t c = 0; c < months.size() && month_start < coverage.size(); ++c) {
            MonthCoverage& month = coverage[month_start + c];
            month.missing = months[c].missing_days();
            month.longest_run = months[c].longest_run();
            month.meets_rule = months[c].meets(rule);
        }
    };
    const chrono::sys_days first{series.first_day};
    for (std::size_t i = 0; i < series.days.size(); ++i) {
        const chrono::year_month_day date{first + chrono::days{static_cast<long>(i)}};
        // The first day opens a month whichever day of the month it is; after that, only a 1st
        // does.
        if (i == 0 || date.day() == chrono::day{1}) {
            close_month();
            month_start = coverage.size();
            for (std::size_t c = 0; c < series.column_count; ++c) {
                coverage.push_back(
                    {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), c});
                // Each column's counter is reset for the new month.
                months[c] = {};
            }
        }
        const SeriesDay& day = series.days[i];
        for (std::size_t c = 0; c < series.column_count; ++c) {
            // days counts the series' days in that month, so a month cut by the series' start or
            // end has fewer.
            ++coverage[month_start + c].days;
            // A day counts as measured only if it is present, the value is written and it passes
            // the column's rule, so an out-of-range value counts as a missing day.
            months[c].add_day(day.present && day.values[c] &&
                              core::is_valid(profile.quantities[c].rule, as_read(*day.values[c])));
        }
    }
    close_month();
    return coverage;
}

std::string coverage_csv_header() {
    // Rows end in CR LF, like the header.
    return "station,year,month,column,days,missing,longest_run,meets_rule\r\n";
}

std::string coverage_csv_rows(const std::vector<MonthCoverage>& coverage,
                              const std::vector<std::string>& labels, const std::string& station) {
    // The station field is built once and starts every row.
    const std::string first = tool_csv::field(station) + ",";
    std::string text;
    for (const auto& month : coverage) {
        text += first + std::to_string(month.year) + "," + std::to_string(month.month) + "," +
                tool_csv::field(labels[month.column]) + "," + std::to_string(month.days) + "," +
                std::to_string(month.missing) + "," + std::to_string(month.longest_run) + "," +
                (month.meets_rule ? "yes" : "no") + "\r\n";
    }
    return text;
}

// E.g. counts 3 and 0 under labels TX and RH give "TX: 3, RH: 0".
std::string per_column(const std::vector<std::size_t>& counts,
                       const std::vector<std::string>& labels) {
    std::string text;
    for (std::size_t c = 0; c < counts.size(); ++c)
        text += (c ? ", " : "") + labels[c] + ": " + std::to_string(counts[c]);
    return text;
}

std::string summary_text(const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels,
                         const core::CompletenessRule& rule) {
    const ValueCounts counts = count_values(series);
    std::string text;
    text += "first day:             " + iso_date(series.first_day) + "\n";
    text += "last day:              " + iso_date(series.last_day()) + "\n";
    // The year the programs ask for at their "First year (yyyy):" prompt.
    text += "first year to answer:  " + first_year(series) + " (at \"First year (yyyy):\")\n";
    text += "days:                  " + std::to_string(series.days.size()) + "\n";
    text += "days absent:           " + std::to_string(counts.absent_days) +
            " (-999 in every column)\n";
    text += "values missing:        " + per_column(counts.missing, labels) +
            " (-999, besides the absent days)\n";
    text += range_lines(counts, labels);
    text += dropped_line(series);
    text += rule_lines(series, coverage, labels, rule);
    return text;
}

std::vector<UnitDoubt> unit_doubts(const Series& series, const std::vector<std::string>& labels) {
    return doubts_of(count_values(series), labels);
}

std::string unconfirmed_units(const Series& series, const std::vector<std::string>& labels,
                              const std::vector<bool>& confirmed,
                              std::string_view tenths_by_format) {
    // A non-empty tenths_by_format names a format whose temperatures are documented to be in
    // tenths.
    const bool documented_tenths = !tenths_by_format.empty();
    const std::size_t humidity = profile_of(series).humidity_position;
    std::vector<std::string> scales(series.column_count, "1"), units(series.column_count, "C"),
        as_written = units;
    units[humidity] = as_written[humidity] = "%";
    bool scaled = false, converted = false;
    std::string text;
    for (const auto& doubt : unit_doubts(series, labels)) {
        // confirmed is indexed by column, so it needs an entry for every column; a confirmed
        // column adds no doubt.
        if (confirmed[doubt.column]) continue;
        text += (text.empty() ? "" : "; ") + doubt.evidence;
        // Under a format documented as tenths, a column that looks like Fahrenheit is also scaled
        // by 0.1 rather than converted.
        if (doubt.likely == LikelyUnit::tenths ||
            (documented_tenths && doubt.likely == LikelyUnit::fahrenheit)) {
            scales[doubt.column] = "0.1";
            scaled = true;
        } else {
            units[doubt.column] = doubt.likely == LikelyUnit::fahrenheit ? "F" : "fraction";
            converted = true;
        }
    }
    if (text.empty()) return {};
    // The text is empty only when every doubt was confirmed, and then no advice is given.
    if (documented_tenths && scaled) {
        // Every temperature of the format is in tenths, also one that does
        // not look it.
        for (std::size_t c = 0; c < scales.size(); ++c)
            if (c != humidity) scales[c] = "0.1";
        text = std::string(tenths_by_format) + " gives temperatures in tenths of a degree; " + text;
    }
    const auto list = [](const std::vector<std::string>& items) {
        std::string joined;
        for (const auto& item : items) joined += (joined.empty() ? "" : ",") + item;
        return joined;
    };
    // E.g. with the humidity third and only the first column in tenths: "give --scale 0.1,1,1 to
    // convert, or --units C,C,% to take the values as they are".
    const std::string convert = (scaled ? "--scale " + list(scales) : "") +
                                (scaled && converted ? " " : "") +
                                (converted ? "--units " + list(units) : "");
    return text + ": give " + convert + " to convert, or --units " + list(as_written) +
           " to take the values as they are";
}

std::string station_line(const std::string& station, const std::string& series_path,
                         const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels) {
    // The warnings are joined on one line so that one station takes one line of a run over many.
    const auto warnings = warnings_of(count_values(series), labels);
    return "station " + station + ": " + series_path + ", " + std::to_string(series.days.size()) +
           " days, first year " + first_year(series) + ", months short of the rule: " +
           per_column(months_breaking(coverage, series.column_count), labels) +
           (warnings.empty() ? "" : "; warning: " + warnings) + "\n";
}

}  // namespace mkseries
