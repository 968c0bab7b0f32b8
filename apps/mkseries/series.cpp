/*
 * Turns dated rows into one dense slot per calendar day. build_series first drops rows outside the
 * asked years, then sorts the rest by date. It fixes the first and last years, trimming partial
 * end years unless padding, sizes `days` to cover them whole and puts each row into its slot by
 * its day offset. series_text then writes one line per slot, and iso_date formats dates for the
 * messages.
 */
#include "apps/mkseries/series.h"

#include <algorithm>
#include <cstdio>

namespace mkseries {
namespace {

namespace chrono = std::chrono;

// Written for each absent day and for each value that is an empty optional.
constexpr const char* no_data = "-999";

int year_of(chrono::year_month_day date) { return static_cast<int>(date.year()); }

}  // namespace

std::string iso_date(chrono::year_month_day date) {
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    // Cannot fail for a date of the calendar; say so rather than print garbage.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text)
        return "(a date out of range)";
    return text;
}

chrono::year_month_day Series::last_day() const {
    // For example, 365 days from 1991-01-01 end at 1991-12-31; with no days the result is the day
    // before first_day.
    return chrono::sys_days{first_day} + chrono::days{static_cast<long>(days.size()) - 1};
}

apps::Outcome build_series(std::vector<DatedRow> rows, std::size_t column_count,
                           PartialYears partial_years, const std::string& source,
                           const YearRange& years, Series& series) {
    // Reset first, so an early return leaves an empty series and nothing from a previous call
    // remains.
    series = Series{};
    series.column_count = column_count;
    if (years.from || years.to) {
        const auto outside = [&](const DatedRow& row) {
            const int year = year_of(row.date);
            return (years.from && year < *years.from) || (years.to && year > *years.to);
        };
        const auto before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(), outside), rows.end());
        series.rows_outside_years = before - rows.size();
    }
    // For example, only `from` set to 1991 gives " in 1991 to any year".
    const std::string in_years =
        !years.from && !years.to
            ? ""
            : " in " + (years.from ? std::to_string(*years.from) : std::string("any year")) +
                  " to " + (years.to ? std::to_string(*years.to) : std::string("any year"));
    if (rows.empty()) return source + ": no rows of data" + in_years;
    // Sorting makes front and back the earliest and latest dates and puts rows of one year
    // together, which the grouping of `dropped` below relies on.
    std::sort(rows.begin(), rows.end(), [](const DatedRow& a, const DatedRow& b) {
        return chrono::sys_days{a.date} < chrono::sys_days{b.date};
    });

    int first_year = year_of(rows.front().date);
    int last_year = year_of(rows.back().date);
    if (partial_years == PartialYears::drop) {
        // For example, rows from 1990-03-05 to 1993-12-31 keep 1991 to 1993: 1096 days.
        if (rows.front().date != chrono::year{first_year} / chrono::January / 1) ++first_year;
        if (rows.back().date != chrono::year{last_year} / chrono::December / 31) --last_year;
        if (first_year > last_year)
            return source + ": " + iso_date(rows.front().date) + " to " +
                   iso_date(rows.back().date) + " holds no whole year" + in_years +
                   " (--pad keeps partial years)";
    }
    series.first_day = chrono::year{first_year} / chrono::January / 1;
    const chrono::sys_days first{series.first_day};
    const chrono::sys_days last{chrono::year{last_year} / chrono::December / 31};
    // Both ends are included, hence the +1.
    series.days.resize(static_cast<std::size_t>((last - first).count() + 1));

    for (auto& row : rows) {
        const int year = year_of(row.date);
        if (year < first_year || year > last_year) {
            // Only end years trimmed by the drop setting reach here; sorted rows give one entry
            // per year.
            if (series.dropped.empty() || series.dropped.back().year != year)
                series.dropped.push_back({year, 0});
            ++series.dropped.back().rows;
            continue;
        }
        SeriesDay& day =
            series.days[static_cast<std::size_t>((chrono::sys_days{row.date} - first).count())];
        day.present = true;
        day.values = std::move(row.values);
    }
    return {};
}

std::string series_text(const Series& series) {
    std::string text;
    // A rough guess of six characters per value.
    text.reserve(series.days.size() * 6 * series.column_count);
    for (const auto& day : series.days) {
        for (std::size_t c = 0; c < series.column_count; ++c) {
            if (c > 0) text += ' ';
            // The check on `present` keeps the empty `values` of absent days from being indexed.
            text += day.present && day.values[c] ? *day.values[c] : no_data;
        }
        text += '\n';
    }
    return text;
}

}  // namespace mkseries
