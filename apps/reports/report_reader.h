// Reading mirel and dew reports back, for report-table and run-stations:
// a report is taken only when it is, byte for byte, the report its program
// writes from the values it holds. Each value is read from its field, the
// lines are made again from them by the programs' own report writer, and a
// file that differs anywhere (a word, a blank, a value written otherwise, a
// period that is not its year count, anything behind the last line) is
// refused with its line number. Line ends may be CR LF or LF, and a last
// line may end with an end-of-file mark (control-Z). Every value is kept as
// the report prints it, blanks trimmed: NaN stays NaN, asterisks stay
// asterisks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/outcome.h"
#include "apps/reports/series_coverage.h"
#include "core/workflow.h"

namespace report_reader {

// What one report gives the table.
struct ReportValues {
    std::string input;  // as its header names it, cut to 50 characters
    std::string first_year, last_year, years, records;
    // The first year as a number where the report tells it: printed, or,
    // where it prints as asterisks, from the last year and the year count;
    // none where both years print as asterisks.
    std::optional<std::int32_t> first_year_number;
    std::string fill;                 // "period" or "month": how its NoData values were filled
    std::vector<std::string> nodata;  // one per quantity
    std::array<std::vector<std::string>, core::months_per_year> months;  // quantities, dewpt
};

struct ReadReport {
    const core::ProgramProfile* profile;
    ReportValues values;
};

// The report in the file `path` (the name exactly as given), read whole
// (the connection is closed again before it returns); a refused report
// gives the message naming `shown_name` (default: the path) and the line at
// fault, or why the file could not be opened. The caller decides what a
// refusal means: report-table stops, run-stations skips the station.
apps::Result<ReadReport> read_report_file(const std::string& path,
                                          const std::string& shown_name = {});

// The values of the header lines (input, years, records, period) that a
// report of `profile` made from `params` shows, read as read_report_file
// reads them; the rows and NoData counts are left empty. What a report
// should say is compared with what it says through these.
ReportValues header_values(const core::ProgramProfile& profile, const core::RunParameters& params);

// mirel's or dew's profile; nullptr for any other name.
const core::ProgramProfile* profile_named(std::string_view program);

// What a column of the table holds: a value of the report or the station
// (the same in its twelve rows), the month, a monthly mean as the report
// prints it, or a count of days or years of that month from the series.
enum class ColumnKind { per_station, month, monthly_mean, monthly_count };

struct Column {
    std::string name;
    ColumnKind kind;
    const core::Quantity* quantity;  // the mean's or count's quantity; none for dewpt and others
};

// The table's columns in order, as its header names them.
std::vector<Column> columns(const core::ProgramProfile& profile);

// The table's header line, without its line end.
std::string header_line(const core::ProgramProfile& profile, char separator);

// How the fields of a table line are separated: commas with CSV quoting,
// or tabs with each value as it is.
enum class TableFormat { csv, tabs };

// Why `text` cannot be a field of a tab-separated table (it holds a tab or
// a line end); success when it can.
apps::Outcome tab_field_problem(std::string_view text);

// The fields of the row of month `month` (0 for January) of one report, one
// per column of table_columns, as the table prints them before quoting.
std::vector<std::string> row_fields(const ReportValues& values, std::string_view input,
                                    std::string_view report, std::string_view station,
                                    const series_coverage::Coverage* coverage, std::size_t month);

// One line of the table from its fields, ending with CR LF. With tabs, no
// field may hold a tab or a line end (table_rows checks that).
std::string table_line(const std::vector<std::string>& fields, TableFormat format);

// The twelve rows of one report, each ending with CR LF, with `input` and
// `report` as its first two columns, `station` after the report's own, and
// the coverage of its series when it was counted (empty columns when not).
// With tabs, a field holding a tab or a line end refuses the rows.
apps::Result<std::string> table_rows(const ReportValues& values, std::string_view input,
                                     std::string_view report, std::string_view station,
                                     const series_coverage::Coverage* coverage, TableFormat format);

}  // namespace report_reader
