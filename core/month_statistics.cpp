// Month statistics: a month file read back, a dew point per day, and the
// month's means over all years.

#include <vector>

#include "core/dewpoint.h"
#include "core/running_sum.h"
#include "core/workflow.h"
#include "textio/diagnostics.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

// Reads the days of a month file, every value, into `days`.
void read_days(int unit, const textio::Layout& layout, std::span<float> days) {
    const textio::ReadResult result =
        textio::read_fixed(unit, layout, days, textio::StatusRequest::asked);
    // A day that does not read back (a field of asterisks) must not be
    // averaged as if it had been read.
    if (textio::is_failure(result.status)) textio::end_read(unit, result.status);
    // Our own month files hold every day; one that ends early would leave
    // days out of a mean that still divides by n.
    if (result.status != textio::ReadStatus::done)
        textio::end_run(textio::Diagnostic::end_of_file, unit);
}

}  // namespace

void compute_month_statistics(const ProgramProfile& profile, std::int32_t n, int month,
                              MonthWorkspace& workspace, MonthlyMeans& means) {
    const int unit = month_unit(month);
    const std::size_t quantity_count = profile.quantities.size();
    const std::size_t days = n > 0 ? static_cast<std::size_t>(n) : 0;
    workspace.days.resize(days * quantity_count);

    const textio::Layout layout = month_record_layout(profile);
    // Every day is read before the first dew point: a month file that does
    // not read back ends the run before any mathematics error could.
    read_days(unit, layout, workspace.days);

    // Means are running sums divided by every day of the month.
    std::vector<float> sums(quantity_count, 0.0f);
    float dewpt_sum = 0.0f;
    for (std::size_t i = 0; i < workspace.days.size(); i += quantity_count) {
        const std::span<const float> day(workspace.days.data() + i, quantity_count);
        for (std::size_t q = 0; q < quantity_count; ++q) add_to(sums[q], day[q]);
        const float saturation = profile.saturation_vapour_pressure(day);
        add_to(dewpt_sum, dew_point(saturation, day[profile.humidity_position]));
    }

    // A month without days (no full year) divides 0 by 0: not-a-number.
    means.means[quantity_count][month - 1] = mean_of(dewpt_sum, n);
    for (std::size_t q = 0; q < quantity_count; ++q) {
        means.means[q][month - 1] = mean_of(sums[q], n);
    }
    textio::close_unit(unit);
}

}  // namespace core
