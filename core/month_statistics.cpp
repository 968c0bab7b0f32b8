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

// Working arrays of one month, kept between months so that each month reuses
// the memory the previous one touched.
struct MonthArrays {
    std::vector<std::vector<float>> quantities;
    std::vector<float> dewpt;
};

MonthArrays& month_arrays() {
    static MonthArrays arrays;
    return arrays;
}

float mean_of(const std::vector<float>& values, std::int32_t n) {
    float sum = 0.0f;
    for (float value : values) sum = static_cast<float>(static_cast<double>(sum) + value);
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
}

}  // namespace

std::size_t humidity_index(const ProgramProfile& profile) {
    for (std::size_t q = 0; q < profile.quantities.size(); ++q) {
        if (profile.quantities[q].rule == NoDataRule::humidity) return q;
    }
    return profile.quantities.size() - 1;
}

void compute_month_statistics(const ProgramProfile& profile, std::int32_t n, int month,
                              int unit, MonthlyMeans& means) {
    const std::size_t quantity_count = profile.quantities.size();
    const std::size_t days = n > 0 ? static_cast<std::size_t>(n) : 0;
    MonthArrays& arrays = month_arrays();
    arrays.quantities.resize(quantity_count);
    for (auto& values : arrays.quantities) {
        values.clear();
        values.reserve(days);
    }
    arrays.dewpt.clear();
    arrays.dewpt.reserve(days);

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
        if (result.status != textio::read_done) break;
        for (std::size_t q = 0; q < quantity_count; ++q) arrays.quantities[q].push_back(record[q]);
    }

    const std::size_t humidity = humidity_index(profile);
    const std::size_t read = arrays.quantities.empty() ? 0 : arrays.quantities[0].size();
    for (std::size_t i = 0; i < read; ++i) {
        for (std::size_t q = 0; q < quantity_count; ++q) record[q] = arrays.quantities[q][i];
        const float saturation = profile.saturation_vapour_pressure(record);
        arrays.dewpt.push_back(dew_point(saturation, record[humidity]));
    }

    // The means always divide by the days asked for.
    means.means[quantity_count][month - 1] = mean_of(arrays.dewpt, n);
    for (std::size_t q = 0; q < quantity_count; ++q) {
        means.means[q][month - 1] = mean_of(arrays.quantities[q], n);
    }
    textio::close_unit(unit);
}

}  // namespace core
