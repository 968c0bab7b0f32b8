// The run: each step once, in order.

#include <new>

#include "core/calendar.h"
#include "core/workflow.h"
#include "textio/diagnostics.h"

namespace core {
namespace {

// The month entry: n is every day of the month over all years.
void run_month_entry(const ProgramProfile& profile, int month, const RunParameters& params,
                     MonthWorkspace& workspace, MonthlyMeans& means) {
    std::int32_t n = params.year_count * days_in_common_month(month);
    if (month == 2) n += params.leap_day_count;
    compute_month_statistics(profile, n, month, workspace, means);
}

}  // namespace

int run_program(const ProgramProfile& profile, Fill fill) {
    textio::start_run(profile.program_name);

    // Everything a run keeps lives here, for this run only; the record
    // layer's unit table stays outside, where the interrupt handler finds it.
    RunParameters params;
    params.fill = fill;
    DailySeries series;
    NoDataCounts nodata;
    MonthWorkspace workspace;
    MonthlyMeans means(profile.quantities.size());

    // Memory can run out in any step, not only for the daily series (the
    // month statistics' working arrays, a record being built): that is
    // diagnostic 41 as well, never an abort without a diagnostic line.
    try {
        run_dialog(profile, params);
        read_daily_input(profile, params, series, nodata);
        params.leap_day_count =
            write_month_files(profile, params.first_year, params.year_count, series);
        for (int month = 1; month <= months_per_year; ++month) {
            run_month_entry(profile, month, params, workspace, means);
        }
        write_report(profile, params, nodata, means);
    } catch (const std::bad_alloc&) {
        textio::end_run_out_of_memory();
    }

    series = DailySeries{};
    return textio::finish_run();
}

}  // namespace core
