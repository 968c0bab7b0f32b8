// The dew point workflow shared by both programs.
//
// A run: the console dialog, the input file read in two passes (the days
// counted, summed and stored, then the bytes checked to be the same), NoData
// values replaced by the mean the fill chooses (core/fill.h: the period's
// or the calendar month's), the days sorted into twelve month files, each
// month read back with a dew point per day and its means stored, and the
// report written. A ProgramProfile tells the programs apart (the quantities
// of a day, their NoData rules, the saturation vapour pressure, the texts).
// Failures end the run through the record layer's diagnostics: no step
// returns an error.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/daily_series.h"
#include "core/fill.h"
#include "core/nodata.h"
#include "textio/freeform.h"
#include "textio/layout.h"

namespace core {

struct Quantity {
    std::string_view name;  // column label of the report, e.g. "tmp_max"
    NoDataRule rule;
    std::string_view nodata_label;  // "tmp_max = "
};

struct ProgramProfile {
    std::string_view program_name;    // prefix word of diagnostics
    std::string_view report_program;  // named in the report's first line
    std::vector<std::string_view> banner_lines;
    std::vector<Quantity> quantities;  // in record order
    // The day's saturation vapour pressure from its values in record order.
    float (*saturation_vapour_pressure)(std::span<const float> day);
    // Where the humidity stands among the quantities: the dew point needs it.
    std::size_t humidity_position;
    std::vector<std::string_view> legend_lines;
};

// A file name holds the whole answer, up to the longest value a read takes,
// so that a long name is compared whole and never cut into the name of
// another file; the record layer refuses to open one over 255 characters.
inline constexpr std::size_t name_length = textio::max_free_value_length;
using FileName = std::array<char, name_length>;  // blank-padded

// All its characters; the record layer drops the padding when it opens a file.
inline std::string_view as_text(const FileName& name) { return {name.data(), name.size()}; }

struct RunParameters {
    Fill fill = Fill::period;
    FileName input_name{};
    FileName output_name{};
    std::int32_t first_year = 0;
    std::int32_t record_count = 0;
    std::int32_t year_count = 0;
    std::int32_t leap_day_count = 0;
};

struct NoDataCounts {
    std::vector<std::int32_t> counts;  // one per quantity
};

// The month statistics' results: one column per quantity of the profile,
// then dewpt, all zero until their month is computed.
struct MonthlyMeans {
    explicit MonthlyMeans(std::size_t quantity_count) : means(quantity_count + 1) {}

    // means[q][m - 1]: quantity q of the profile, then dewpt as the last entry.
    std::vector<std::array<float, months_per_year>> means;
};

// The month statistics' working arrays, owned by the run: each month reuses
// the memory the previous month touched instead of asking for fresh pages.
struct MonthWorkspace {
    std::vector<float> days;  // a day's values side by side, in record order
};

// The steps, in the order the driver calls them.
void run_dialog(const ProgramProfile& profile, RunParameters& params);
// A file that holds other bytes at the second pass than at the first (cut,
// grown, rewritten or replaced in between) ends the run with diagnostic 24
// for the input unit.
void read_daily_input(const ProgramProfile& profile, RunParameters& params, DailySeries& series,
                      NoDataCounts& nodata);
// Returns the leap-day count; leaves the twelve month files rewound.
std::int32_t write_month_files(const ProgramProfile& profile, std::int32_t first_year,
                               std::int32_t year_count, const DailySeries& series);
// The month file record: one F6.2 field per quantity.
textio::Layout month_record_layout(const ProgramProfile& profile);
// Reads the n days of month m back from its month file on month_unit(m),
// computes their dew points, stores the month's means and closes the unit.
// A month file that ends before n days ends the run with diagnostic 24.
void compute_month_statistics(const ProgramProfile& profile, std::int32_t n, int month,
                              MonthWorkspace& workspace, MonthlyMeans& means);
void write_report(const ProgramProfile& profile, const RunParameters& params,
                  const NoDataCounts& nodata, const MonthlyMeans& means);

// The whole run; returns the exit status of a normal end.
int run_program(const ProgramProfile& profile, Fill fill = Fill::period);
// The same from the command line. `--fill month`, `--fill=month` (and the
// same with `period`, the default) choose the fill and start the run. Any
// other argument ends the program before the dialog: --help or -h prints
// the usage, --version the name and version, both with status 0
// (diagnostic 38 for unit 6 when standard output refuses the text);
// anything else prints the usage on standard error and ends with
// usage_status, a status no diagnostic uses.
int run_program(const ProgramProfile& profile, int argc, char** argv);
inline constexpr int usage_status = 4;

// Closes the banner and the report: the project and the date of this version.
inline constexpr std::string_view credit_line =
    "mirel and dew, dew point tools of the mirel project, December 2026";

// Unit numbers of the connections the workflow makes.
inline constexpr int input_unit = 10;
inline constexpr int report_unit = 400;
inline constexpr int month_unit(int month) { return 100 + month; }

}  // namespace core
