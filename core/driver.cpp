// The run: each step once, in order.

#include <array>
#include <new>

#include "core/workflow.h"
#include "textio/diagnostics.h"

namespace core {
namespace {

constexpr std::array<std::int32_t, 12> days_per_year{31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};

// The month entry: n is every day of the month over all years.
void run_month_entry(const ProgramProfile& profile, int month, const RunParameters& params,
                     MonthlyMeans& means) {
    std::int32_t n = params.year_count * days_per_year[month - 1];
    if (month == 2) n += params.leap_day_count;
    compute_month_statistics(profile, n, month, month_unit(month), means);
}

}  // namespace

int run_program(const ProgramProfile& profile) {
    textio::start_run(profile.program_name);

    RunParameters params;
    DailySeries series;
    NoDataCounts nodata;
    MonthlyMeans means;
    means.means.resize(profile.quantities.size() + 1);

    // Memory can run out in any step, not only for the daily series (the
    // month statistics' working arrays, a record being built): that is
    // diagnostic 41 as well, never an abort without a diagnostic line.
    try {
        run_dialog(profile, params);
        read_daily_input(profile, params, series, nodata);
        params.leap_day_count = write_month_files(profile, params.first_year, params.year_count, series);
        for (int month = 1; month <= 12; ++month) run_month_entry(profile, month, params, means);
        write_report(profile, params, nodata, means);
    } catch (const std::bad_alloc&) {
        textio::end_run_out_of_memory();
    }

    series = DailySeries{};
    return textio::finish_run();
}

}  // namespace core
