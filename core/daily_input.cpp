// Reading the daily series: a counting pass, then a storing pass, then the
// NoData values replaced by the period mean of their quantity.

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/workflow.h"
#include "textio/diagnostics.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

// Reads one day into the record buffer. True for a day read; false at a
// clean end of file between records. Anything else ends the run: a day that
// cannot be read must not silently cut the series short.
bool read_day(std::span<const textio::InTarget> targets) {
    const textio::ReadResult result =
        textio::read_free(input_unit, targets, textio::StatusRequest::asked);
    if (result.status == textio::read_done) return true;
    if (result.status > 0) textio::end_read(input_unit, result.status);
    if (result.items_done > 0)
        textio::end_run(textio::Diagnostic::end_of_file, input_unit);  // file ends inside a day
    return false;
}

}  // namespace

void read_daily_input(const ProgramProfile& profile, RunParameters& params, DailySeries& series,
                      NoDataCounts& nodata) {
    const std::size_t quantity_count = profile.quantities.size();
    std::vector<float> sums(quantity_count, 0.0f);
    nodata.counts.assign(quantity_count, 0);

    textio::open_unit(input_unit, as_text(params.input_name), textio::OpenStatus::read_existing,
                      textio::BlankMode::null);

    // One record buffer for both passes: a value left unfilled by a null or a
    // slash keeps what the previous day put there.
    std::vector<float> day(quantity_count, 0.0f);
    std::vector<textio::InTarget> targets;
    for (float& value : day) targets.emplace_back(&value);

    std::int32_t record_count = 0;
    while (read_day(targets)) {
        for (std::size_t q = 0; q < quantity_count; ++q) {
            if (is_valid(profile.quantities[q].rule, day[q])) {
                sums[q] = static_cast<float>(static_cast<double>(sums[q]) + day[q]);
            } else {
                ++nodata.counts[q];
            }
        }
        // Arrays of more than 2^31 days could never be held in memory anyway.
        if (record_count == std::numeric_limits<std::int32_t>::max())
            textio::end_run_out_of_memory();
        ++record_count;
    }

    std::vector<float> period_means(quantity_count);
    for (std::size_t q = 0; q < quantity_count; ++q) {
        // No valid value at all gives 0/0: not-a-number, which travels on.
        period_means[q] = static_cast<float>(static_cast<double>(sums[q]) /
                                             static_cast<double>(record_count - nodata.counts[q]));
    }
    params.record_count = record_count;
    params.year_count = record_count / days_per_common_year;

    // The month files take 365 days a year plus the leap days; a series that
    // lacks them must not be read past its end.
    const std::int64_t needed = std::int64_t{days_per_common_year} * params.year_count +
                                count_leap_years(params.first_year, params.year_count);
    if (record_count < needed) textio::end_run(textio::Diagnostic::end_of_file, input_unit);

    textio::rewind_unit(input_unit);

    // Allocated once, at its final size; running out of memory here is
    // diagnostic 41 through the driver.
    const auto days = static_cast<std::size_t>(record_count);
    series.block = textio::LargeArray<float>(quantity_count * days);
    series.values.clear();
    for (std::size_t q = 0; q < quantity_count; ++q) {
        series.values.emplace_back(series.block.data() + q * days, days);
    }

    // The second pass stores what the first counted: a file that grew in
    // between is not read past the arrays, and one that was cut or replaced
    // by a shorter one must not leave days at zero behind a normal report.
    for (std::int32_t index = 0; index < record_count; ++index) {
        if (!read_day(targets))
            textio::end_run(textio::Diagnostic::end_of_file,
                            input_unit);  // fewer days than counted
        for (std::size_t q = 0; q < quantity_count; ++q) series.values[q][index] = day[q];
    }
    textio::close_unit(input_unit);

    for (std::size_t q = 0; q < quantity_count; ++q) {
        const NoDataRule rule = profile.quantities[q].rule;
        for (float& value : series.values[q]) {
            if (!is_valid(rule, value)) value = period_means[q];
        }
    }
}

}  // namespace core
