#include "apps/mkseries/coverage.h"

#include <csv.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace mkseries {
namespace {

namespace chrono = std::chrono;

constexpr int most_missing_days = 5;
constexpr int longest_allowed_run = 3;
constexpr std::size_t worst_months_named = 5;

bool value_missing(const SeriesDay& day, std::size_t column) {
    return !day.present || !day.values[column];
}

// The plausible range the programs hold a value to: every column but the
// last is a temperature, the last one the relative humidity. A value
// outside it is NoData to them, the mark of a forgotten scale or a column
// taken for another.
// Single precision, as the programs read it; too large a value becomes an
// infinity and is out of range for them too.
float as_read(const std::string& value) { return std::strtof(value.c_str(), nullptr); }

bool in_programs_range(float value, bool humidity) {
    return humidity ? value > 0.0f && value <= 100.0f : value > -100.0f && value < 100.0f;
}

std::string csv_field(const std::string& text) {
    std::string quoted(text.size() * 2 + 2, '\0');
    quoted.resize(csv_write(quoted.data(), quoted.size(), text.data(), text.size()));
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : quoted;
}

std::string year_month(int year, unsigned month) {
    std::string text = std::to_string(year) + "-";
    if (month < 10) text += '0';
    return text + std::to_string(month);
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

std::string coverage_csv(const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels) {
    std::string text = "year,month,column,days,missing,longest_run,meets_rule\n";
    for (const auto& month : coverage) {
        text += std::to_string(month.year) + "," + std::to_string(month.month) + "," +
                csv_field(labels[month.column]) + "," + std::to_string(month.days) + "," +
                std::to_string(month.missing) + "," + std::to_string(month.longest_run) + "," +
                (month.meets_rule ? "yes" : "no") + "\n";
    }
    return text;
}

std::string summary_text(const Series& series, const std::vector<MonthCoverage>& coverage,
                         const std::vector<std::string>& labels) {
    std::size_t absent_days = 0;
    std::vector<std::size_t> missing_values(series.column_count, 0),
        out_of_range(series.column_count, 0);
    float highest_humidity = 0.0f;
    for (const auto& day : series.days) {
        if (!day.present) {
            ++absent_days;
            continue;
        }
        for (std::size_t c = 0; c < series.column_count; ++c) {
            missing_values[c] += !day.values[c];
            if (!day.values[c]) continue;
            const float value = as_read(*day.values[c]);
            const bool humidity = c + 1 == series.column_count;
            out_of_range[c] += !in_programs_range(value, humidity);
            if (humidity) highest_humidity = std::max(highest_humidity, value);
        }
    }
    std::vector<std::size_t> breaking(series.column_count, 0);
    std::vector<MonthCoverage> worst;
    for (const auto& month : coverage) {
        if (month.meets_rule) continue;
        ++breaking[month.column];
        worst.push_back(month);
    }
    std::stable_sort(
        worst.begin(), worst.end(), [](const MonthCoverage& a, const MonthCoverage& b) {
            return a.missing != b.missing ? a.missing > b.missing : a.longest_run > b.longest_run;
        });
    const auto per_column = [&](const std::vector<std::size_t>& counts) {
        std::string text;
        for (std::size_t c = 0; c < counts.size(); ++c)
            text += (c ? ", " : "") + labels[c] + ": " + std::to_string(counts[c]);
        return text;
    };

    std::string text;
    text += "first day:             " + iso_date(series.first_day) + "\n";
    text += "last day:              " + iso_date(series.last_day()) + "\n";
    text += "first year to answer:  " + std::to_string(static_cast<int>(series.first_day.year())) +
            " (at \"First year (yyyy):\")\n";
    text += "days:                  " + std::to_string(series.days.size()) + "\n";
    text += "days absent:           " + std::to_string(absent_days) + " (-999 in every column)\n";
    text += "values missing:        " + per_column(missing_values) +
            " (-999, besides the absent days)\n";
    text += "outside the range:     " + per_column(out_of_range);
    text +=
        std::any_of(out_of_range.begin(), out_of_range.end(), [](std::size_t n) { return n > 0; })
            ? " (taken as NoData by the programs: check --columns and --scale)\n"
            : "\n";
    if (highest_humidity > 0.0f && highest_humidity <= 1.0f)
        text += "                       " + labels.back() +
                " is never above 1: a fraction? (--scale ...,100)\n";
    text += "partial years dropped:";
    if (series.dropped.empty()) text += " none";
    for (std::size_t i = 0; i < series.dropped.size(); ++i)
        text += std::string(i ? ", " : " ") + std::to_string(series.dropped[i].year) + " (" +
                std::to_string(series.dropped[i].rows) + " rows)";
    text +=
        "\nmonths short of the completeness rule (at most 5 days missing, at most 3 in a row):\n";
    text += "                       " + per_column(breaking) + "\n";
    for (std::size_t i = 0; i < worst.size() && i < worst_months_named; ++i)
        text += "  " + year_month(worst[i].year, worst[i].month) + " " + labels[worst[i].column] +
                ": " + std::to_string(worst[i].missing) + " days missing, longest run " +
                std::to_string(worst[i].longest_run) + "\n";
    if (worst.size() > worst_months_named)
        text += "  and " + std::to_string(worst.size() - worst_months_named) + " more\n";
    return text;
}

}  // namespace mkseries
