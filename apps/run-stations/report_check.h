// Whether a station's staged report is the report of its own line: made
// from the input the dialog was answered with (as far as the report keeps
// the name: its first 50 characters), from the first year answered, and
// from the series as it was while the station ran (its record count, and
// so its years and period). A report read whole but of another input, year
// or length of series, and a series with no whole year at all (the program
// writes a report of no years for it), make the station failed, and its
// old report stays.
//
// The caller counts the station's series once while the station runs
// (series_coverage::count_series, which gives the record count; a series
// it cannot read fails the station before this check), reads the staged
// report with report_reader::read_report_file after the program ended with
// 0, and calls check_report before the report is promoted.
#pragma once

#include <cstdint>
#include <string>

#include "apps/outcome.h"
#include "apps/reports/report_reader.h"

namespace run_stations {

// What the station's line and its series say the report must be of.
struct ReportExpected {
    std::string input;          // the input name as the dialog reads the line's field
    std::int32_t first_year;    // as the dialog reads the line's year
    std::int64_t record_count;  // the series' records
};

// Success, or why the report is not the station's, e.g. "the report is of
// b.txt, 2001-2005, 1826 records, not of a.txt, 1991-2020, 10957 records",
// or "the series a.txt holds 100 records, not one whole year from 2019".
apps::Outcome check_report(const report_reader::ReadReport& report, const ReportExpected& expected);

}  // namespace run_stations
