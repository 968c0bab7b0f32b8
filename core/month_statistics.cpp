// Month statistics: a month file read back, a dew point per day, and the
// month's means over all years.

#include <vector>

#include "core/dewpoint.h"
#include "core/workflow.h"
#include "textio/diagnostics.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

float mean_of(const std::vector<float>& values, std::int32_t n) {
    float sum = 0.0f;
    for (float value : values) sum = static_cast<float>(static_cast<double>(sum) + value);
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
}

}  // namespace

void compute_month_statistics(const ProgramProfile& profile, std::int32_t n, int month,
                              MonthWorkspace& workspace, MonthlyMeans& means) {
    const int unit = month_unit(month);
    const std::size_t quantity_count = profile.quantities.size();
    const std::size_t days = n > 0 ? static_cast<std::size_t>(n) : 0;
    workspace.quantities.resize(quantity_count);
    for (auto& values : workspace.quantities) {
        values.clear();
        values.reserve(days);
    }
    workspace.dewpt.clear();
    workspace.dewpt.reserve(days);

    const textio::Layout layout = month_record_layout(profile);
    std::vector<float> record(quantity_count);
    std::vector<textio::InTarget> targets;
    for (float& value : record) targets.emplace_back(&value);

    for (std::size_t i = 0; i < days; ++i) {
        const textio::ReadResult result =
            textio::read_fixed(unit, layout, targets, textio::StatusRequest::asked);
        // A day that does not read back (a field of asterisks) must not be
        // averaged as if it had been read.
        if (result.status > 0) textio::end_read(unit, result.status);
        // Our own month files hold every day; one that ends early would leave
        // days out of a mean that still divides by n.
        if (result.status != textio::read_done)
            textio::end_run(textio::Diagnostic::end_of_file, unit);
        for (std::size_t q = 0; q < quantity_count; ++q)
            workspace.quantities[q].push_back(record[q]);
    }

    for (std::size_t i = 0; i < days; ++i) {
        for (std::size_t q = 0; q < quantity_count; ++q) record[q] = workspace.quantities[q][i];
        const float saturation = profile.saturation_vapour_pressure(record);
        workspace.dewpt.push_back(dew_point(saturation, record[profile.humidity_position]));
    }

    // A month without days (no full year) divides 0 by 0: not-a-number.
    means.means[quantity_count][month - 1] = mean_of(workspace.dewpt, n);
    for (std::size_t q = 0; q < quantity_count; ++q) {
        means.means[q][month - 1] = mean_of(workspace.quantities[q], n);
    }
    textio::close_unit(unit);
}

}  // namespace core
