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

// One record buffer for both passes: a value left unfilled by a null or a
// slash keeps what the previous day put there.
struct DayBuffer {
    std::vector<float> values;
    std::vector<textio::InTarget> targets;

    explicit DayBuffer(std::size_t quantity_count) : values(quantity_count, 0.0f) {
        for (float& value : values) targets.emplace_back(&value);
    }
};

// Reads one day into the record buffer. True for a day read; false at a
// clean end of file between records. Anything else ends the run: a day that
// cannot be read must not silently cut the series short.
bool read_day(DayBuffer& day) {
    const textio::ReadResult result =
        textio::read_free(input_unit, day.targets, textio::StatusRequest::asked);
    if (result.status == textio::ReadStatus::done) return true;
    if (textio::is_failure(result.status)) textio::end_read(input_unit, result.status);
    if (result.items_done > 0)
        textio::end_run(textio::Diagnostic::end_of_file, input_unit);  // file ends inside a day
    return false;
}

// The counting pass: the records, the NoData values and the sums of the
// valid values of each quantity.
std::int32_t count_days(const ProgramProfile& profile, DayBuffer& day, std::vector<float>& sums,
                        NoDataCounts& nodata) {
    std::int32_t record_count = 0;
    while (read_day(day)) {
        for (std::size_t q = 0; q < sums.size(); ++q) {
            if (is_valid(profile.quantities[q].rule, day.values[q])) {
                sums[q] = static_cast<float>(static_cast<double>(sums[q]) + day.values[q]);
            } else {
                ++nodata.counts[q];
            }
        }
        // Arrays of more than 2^31 days could never be held in memory anyway.
        if (record_count == std::numeric_limits<std::int32_t>::max())
            textio::end_run_out_of_memory();
        ++record_count;
    }
    return record_count;
}

std::vector<float> period_means(const std::vector<float>& sums, const NoDataCounts& nodata,
                                std::int32_t record_count) {
    std::vector<float> means(sums.size());
    for (std::size_t q = 0; q < sums.size(); ++q) {
        // No valid value at all gives 0/0: not-a-number, which travels on.
        means[q] = static_cast<float>(static_cast<double>(sums[q]) /
                                      static_cast<double>(record_count - nodata.counts[q]));
    }
    return means;
}

// The month files take 365 days a year plus the leap days; a series that
// lacks them must not be read past its end.
void check_whole_years(const RunParameters& params) {
    const std::int64_t needed = std::int64_t{days_per_common_year} * params.year_count +
                                count_leap_years(params.first_year, params.year_count);
    if (params.record_count < needed) textio::end_run(textio::Diagnostic::end_of_file, input_unit);
}

// Allocated once, at its final size; running out of memory here is
// diagnostic 41 through the driver.
void allocate_series(std::size_t quantity_count, std::int32_t record_count, DailySeries& series) {
    const auto days = static_cast<std::size_t>(record_count);
    series.block = textio::LargeArray<float>(quantity_count * days);
    series.values.clear();
    for (std::size_t q = 0; q < quantity_count; ++q) {
        series.values.emplace_back(series.block.data() + q * days, days);
    }
}

// The storing pass must read what the counting pass read: the file may have
// been cut, grown, rewritten or replaced since. A failure here that the
// first pass did not have is such a change (only a refused read stays what
// it is), and so is a pass that ends elsewhere or takes other bytes.
// Either ends the run with 24: no report of days that were never counted.
void store_days(DayBuffer& day, std::int32_t record_count, const textio::ReadDigest& counted,
                DailySeries& series) {
    const auto changed = [] { textio::end_run(textio::Diagnostic::end_of_file, input_unit); };
    const auto read_again = [&day] {
        const textio::ReadResult result =
            textio::read_free(input_unit, day.targets, textio::StatusRequest::asked);
        if (result.status == textio::ReadStatus::read_failed)
            textio::end_read(input_unit, result.status);
        return result;
    };
    for (std::int32_t index = 0; index < record_count; ++index) {
        if (read_again().status != textio::ReadStatus::done) changed();
        for (std::size_t q = 0; q < series.values.size(); ++q)
            series.values[q][index] = day.values[q];
    }
    const textio::ReadResult end = read_again();
    if (end.status != textio::ReadStatus::end_of_file || end.items_done > 0) changed();
    if (textio::read_digest(input_unit) != counted) changed();
}

void replace_nodata(const ProgramProfile& profile, const std::vector<float>& means,
                    DailySeries& series) {
    for (std::size_t q = 0; q < series.values.size(); ++q) {
        const NoDataRule rule = profile.quantities[q].rule;
        for (float& value : series.values[q]) {
            if (!is_valid(rule, value)) value = means[q];
        }
    }
}

}  // namespace

void read_daily_input(const ProgramProfile& profile, RunParameters& params, DailySeries& series,
                      NoDataCounts& nodata) {
    const std::size_t quantity_count = profile.quantities.size();
    std::vector<float> sums(quantity_count, 0.0f);
    nodata.counts.assign(quantity_count, 0);

    textio::open_unit(input_unit, as_text(params.input_name), textio::OpenStatus::read_existing,
                      textio::BlankMode::null);
    DayBuffer day(quantity_count);
    params.record_count = count_days(profile, day, sums, nodata);
    const textio::ReadDigest counted = textio::read_digest(input_unit);
    const std::vector<float> means = period_means(sums, nodata, params.record_count);
    params.year_count = params.record_count / days_per_common_year;
    check_whole_years(params);

    textio::rewind_unit(input_unit);
    allocate_series(quantity_count, params.record_count, series);
    store_days(day, params.record_count, counted, series);
    textio::close_unit(input_unit);

    replace_nodata(profile, means, series);
}

}  // namespace core
