#include "apps/mkseries/coverage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

#include "apps/tool_csv.h"
#include "core/nodata.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;

constexpr int most_missing_days = 5;
constexpr int longest_allowed_run = 3;
constexpr std::size_t worst_months_named = 5;
constexpr const char* indent = "                       ";

bool value_missing(const SeriesDay& day, std::size_t column) {
    return !day.present || !day.values[column];
}

// Single precision, as the programs read it; too large a value becomes an
// infinity and is NoData for them too.
float as_read(const std::string& value) { return std::strtof(value.c_str(), nullptr); }

std::string year_month(int year, unsigned month) {
    std::string text = std::to_string(year) + "-";
    if (month < 10) text += '0';
    return text + std::to_string(month);
}

// What the series holds, counted per column. Every column but the last is
// a temperature, the last one the relative humidity: a value outside its
// range is NoData to the programs, the mark of a forgotten scale or of a
// column taken for another.
struct ValueCounts {
    std::size_t absent_days = 0;
    std::vector<std::size_t> missing, out_of_range;
    float highest_humidity = 0.0f;
};

ValueCounts count_values(const Series& series) {
    ValueCounts counts;
    counts.missing.assign(series.column_count, 0);
    counts.out_of_range.assign(series.column_count, 0);
    for (const auto& day : series.days) {
        counts.absent_days += !day.present;
        for (std::size_t c = 0; day.present && c < series.column_count; ++c) {
            counts.missing[c] += !day.values[c];
            if (!day.values[c]) continue;
            const float value = as_read(*day.values[c]);
            const bool humidity = c + 1 == series.column_count;
            const auto rule = humidity ? core::NoDataRule::humidity : core::NoDataRule::temperature;
            counts.out_of_range[c] += !core::is_valid(rule, value);
            if (humidity) counts.highest_humidity = std::max(counts.highest_humidity, value);
        }
    }
    return counts;
}

std::vector<std::size_t> months_breaking(const std::vector<MonthCoverage>& coverage,
                                         std::size_t column_count) {
    std::vector<std::size_t> breaking(column_count, 0);
    for (const auto& month : coverage) breaking[month.column] += !month.meets_rule;
    return breaking;
}

// The months that break the rule, most missing days first.
std::vector<MonthCoverage> worst_months(const std::vector<MonthCoverage>& coverage) {
    std::vector<MonthCoverage> worst;
    std::copy_if(coverage.begin(), coverage.end(), std::back_inserter(worst),
                 [](const MonthCoverage& month) { return !month.meets_rule; });
    std::stable_sort(
        worst.begin(), worst.end(), [](const MonthCoverage& a, const MonthCoverage& b) {
            return a.missing != b.missing ? a.missing > b.missing : a.longest_run > b.longest_run;
        });
    return worst;
}

std::string range_lines(const ValueCounts& counts, const std::vector<std::string>& labels) {
    const auto& out = counts.out_of_range;
    std::string text = "outside the range:     " + per_column(out, labels);
    text += std::any_of(out.begin(), out.end(), [](std::size_t n) { return n > 0; })
                ? " (taken as NoData by the programs: check --columns and --scale)\n"
                : "\n";
    if (counts.highest_humidity > 0.0f && counts.highest_humidity <= 1.0f)
        text += indent + labels.back() + " is never above 1: a fraction? (--scale ...,100)\n";
    return text;
}

// What a one-station run's summary warns of, in one line for a station of
// many: "outside the range: TX: 101, UG: 3; UG is never above 1: a
// fraction? (--scale ...,100)".
std::string warnings_of(const ValueCounts& counts, const std::vector<std::string>& labels) {
    std::string outside;
    for (std::size_t c = 0; c < counts.out_of_range.size(); ++c)
        if (counts.out_of_range[c] > 0)
            outside += (outside.empty() ? "" : ", ") + labels[c] + ": " +
                       std::to_string(counts.out_of_range[c]);
    std::string text;
    if (!outside.empty()) text = "outside the range: " + outside + " (check --columns and --scale)";
    if (counts.highest_humidity > 0.0f && counts.highest_humidity <= 1.0f)
        text += (text.empty() ? "" : "; ") + labels.back() +
                " is never above 1: a fraction? (--scale ...,100)";
    return text;
}

std::string dropped_line(const Series& series) {
    std::string text = "partial years dropped:";
    if (series.dropped.empty()) text += " none";
    for (std::size_t i = 0; i < series.dropped.size(); ++i)
        text += std::string(i ? ", " : " ") + std::to_string(series.dropped[i].year) + " (" +
                std::to_string(series.dropped[i].rows) + " rows)";
    return text + "\n";
}

std::string rule_lines(const Series& series, const std::vector<MonthCoverage>& coverage,
                       const std::vector<std::string>& labels) {
    std::string text =
        "months short of the completeness rule (at most 5 days missing, at most 3 in a row):\n";
    text += indent + per_column(months_breaking(coverage, series.column_count), labels) + "\n";
    const auto worst = worst_months(coverage);
    for (std::size_t i = 0; i < worst.size() && i < worst_months_named; ++i)
        text += "  " + year_month(worst[i].year, worst[i].month) + " " + labels[worst[i].column] +
                ": " + std::to_string(worst[i].missing) + " days missing, longest run " +
                std::to_string(worst[i].longest_run) + "\n";
    if (worst.size() > worst_months_named)
        text += "  and " + std::to_string(worst.size() - worst_months_named) + " more\n";
    return text;
}

std::string first_year(const Series& series) {
    return std::to_string(static_cast<int>(series.first_day.year()));
}

}  // namespace

bool meets_monthly_rule(int missing, int longest_run) {
    return missing <= most_missing_days && longest_run <= longest_allowed_run;
}

std::vector<MonthCoverage> month_coverage(const Series& series) {
    std::vector<MonthCoverage> coverage;
    std::vector<int> run(series.column_count, 0);
    std::size_t month_start = 0;  // index in `coverage` of the current month's first column
    const chrono::sys_days first{series.first_day};
    for (std::size_t i = 0; i < series.days.size(); ++i) {
        const chrono::year_month_day date{first + chrono::days{static_cast<long>(i)}};
        if (i == 0 || date.day() == chrono::day{1}) {
            month_start = coverage.size();
            for (std::size_t c = 0; c < series.column_count; ++c) {
                coverage.push_back(
                    {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), c});
                run[c] = 0;
            }
        }
        for (std::size_t c = 0; c < series.column_count; ++c) {
            MonthCoverage& month = coverage[month_start + c];
            ++month.days;
            if (value_missing(series.days[i], c)) {
                ++month.missing;
                month.longest_run = std::max(month.longest_run, ++run[c]);
            } else {
                run[c] = 0;
            }
        }
    }
    for (auto& month : coverage)
        month.meets_rule = meets_monthly_rule(month.missing, month.longest_run);
    return coverage;
}

std::string coverage_csv_header(bool with_station) {
    return std::string(with_station ? "station," : "") +
           "year,month,column,days,missing,longest_run,meets_rule\n";
}

std::string coverage_csv_rows(const std::vector<MonthCoverage>& coverage,
                              const std::vector<std::string>& labels, const std::string* station) {
    const std::string first = station ? tool_csv::field(*station) + "," : "";
    std::string text;
    for (const auto& month : coverage) {
        text += first + std::to_string(month.year) + "," + std::to_string(month.month) + "," +
                tool_csv::field(labels[month.column]) + "," + std::to_string(month.days) + "," +
                std::to_string(month.missing) + "," + std::to_string(month.longest_run) + "," +
                (month.meets_rule ? "yes" : "no") + "\n";
    }
    return text;
}

std::string per_column(const std::vector<std::size_t>& counts,
                       const std::vector<std::string>& labels) {
    std::string text;
    for (std::size_t c = 0; c < counts.size(); ++c)
        text += (c ? ", " : "") + labels[c] + ": " + std::to_string(counts[c]);
    return text;
}

std::string summary_text(const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels) {
    const ValueCounts counts = count_values(series);
    std::string text;
    text += "first day:             " + iso_date(series.first_day) + "\n";
    text += "last day:              " + iso_date(series.last_day()) + "\n";
    text += "first year to answer:  " + first_year(series) + " (at \"First year (yyyy):\")\n";
    text += "days:                  " + std::to_string(series.days.size()) + "\n";
    text += "days absent:           " + std::to_string(counts.absent_days) +
            " (-999 in every column)\n";
    text += "values missing:        " + per_column(counts.missing, labels) +
            " (-999, besides the absent days)\n";
    text += range_lines(counts, labels);
    text += dropped_line(series);
    text += rule_lines(series, coverage, labels);
    return text;
}

std::string station_line(const std::string& station, const std::string& series_path,
                         const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels) {
    const auto warnings = warnings_of(count_values(series), labels);
    return "station " + station + ": " + series_path + ", " + std::to_string(series.days.size()) +
           " days, first year " + first_year(series) + ", months short of the rule: " +
           per_column(months_breaking(coverage, series.column_count), labels) +
           (warnings.empty() ? "" : "; warning: " + warnings) + "\n";
}

}  // namespace mkseries
