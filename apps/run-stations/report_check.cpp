// A report against its line: the values the report shows, read back, next
// to the values a report made from the line and the series would show.
#include "apps/run-stations/report_check.h"

#include <algorithm>
#include <limits>

#include "apps/run-stations/manifest.h"
#include "apps/toolkit/quote.h"
#include "core/calendar.h"

namespace run_stations {
namespace {

// A report by its input, period and records, as it prints them.
std::string described(const std::string& input, const report_reader::ReportValues& values) {
    return toolkit::shown(input) + ", " + values.first_year + "-" + values.last_year + ", " +
           values.records + " records";
}

}  // namespace

apps::Outcome check_report(const report_reader::ReadReport& report,
                           const ReportExpected& expected) {
    const std::int64_t years = core::year_count_of(expected.record_count);
    const bool countable = expected.record_count >= 0 &&
                           expected.record_count <= std::numeric_limits<std::int32_t>::max();
    // The programs take such a series and write a report of no years.
    if (countable && (years == 0 || expected.record_count <
                                        core::days_of_years(expected.first_year,
                                                            static_cast<std::int32_t>(years))))
        return "the series " + toolkit::shown(expected.input) + " holds " +
               std::to_string(expected.record_count) + " records, not " +
               (years <= 1 ? std::string("one whole year")
                           : std::to_string(years) + " whole years") +
               " from " + std::to_string(expected.first_year);

    const report_reader::ReportValues& got = report.values;
    if (!countable)
        return "the report is of " + described(got.input, got) + ", not of " +
               toolkit::shown(expected.input) + ", " + std::to_string(expected.record_count) +
               " records";
    core::RunParameters params;
    params.input_name.fill(' ');
    std::copy_n(expected.input.begin(), std::min(expected.input.size(), params.input_name.size()),
                params.input_name.begin());
    params.first_year = expected.first_year;
    params.record_count = static_cast<std::int32_t>(expected.record_count);
    params.year_count = static_cast<std::int32_t>(years);
    const report_reader::ReportValues want = report_reader::header_values(*report.profile, params);
    if (got.input != want.input || got.first_year != want.first_year ||
        got.last_year != want.last_year || got.years != want.years || got.records != want.records ||
        got.first_year_number != want.first_year_number)
        return "the report is of " + described(got.input, got) + ", not of " +
               described(expected.input, want);
    return {};
}

}  // namespace run_stations
