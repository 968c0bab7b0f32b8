// Reading the daily series: a pass that counts and stores the days, a pass
// that makes sure the file did not change meanwhile, then the NoData values
// replaced by the period mean of their quantity, or by its calendar month's.

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/workflow.h"
#include "textio/diagnostics.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

// The record buffer of the first pass: a value left unfilled by a null or a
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

// A value that no record has filled yet (a null or a slash before the first
// value of its quantity) is "taken over". The programs behave as if each
// pass read the values again into one record buffer: in the sums such a
// value is the 0 the buffer starts with, in the series it is what the buffer
// holds at the end of the file, the last value of its quantity. That value
// is known only once the file is read, so the first pass stores a mark no
// read can give (a signalling not-a-number) and fill_taken_over puts the
// last values in its place afterwards.
constexpr std::uint32_t taken_over_bits = 0x7f80'0d1eu;

bool is_taken_over(float value) { return std::bit_cast<std::uint32_t>(value) == taken_over_bits; }

struct FirstPass {
    std::int32_t record_count = 0;
    std::vector<float> sums;
    // The days at the front whose value of a quantity is taken over.
    std::vector<std::size_t> taken_over_days;
    // The series could not have its memory: reported once the pass is over,
    // where the run would have needed it anyway.
    bool out_of_memory = false;
};

// How many more days the input holds, judged by the bytes a day took so
// far; 0 when that cannot be told (nothing read yet, no plain file).
std::size_t expected_days_left(std::int32_t days_read) {
    const std::uint64_t size = textio::opened_size(input_unit);
    const std::uint64_t taken = textio::read_digest(input_unit).bytes;
    if (days_read == 0 || taken == 0 || taken >= size) return 0;
    const double bytes_per_day = static_cast<double>(taken) / days_read;
    return static_cast<std::size_t>(static_cast<double>(size - taken) / bytes_per_day);
}

// The first pass: reads every day, counts the records and the NoData values,
// sums the valid values of each quantity and stores the days. Lacking the
// memory for the series, it reads on and only notes it.
FirstPass read_days(const ProgramProfile& profile, DayBuffer& day, DailySeries& series,
                    NoDataCounts& nodata) {
    const std::size_t quantity_count = day.values.size();
    FirstPass pass;
    pass.sums.assign(quantity_count, 0.0f);
    pass.taken_over_days.assign(quantity_count, 0);
    bool taking_over = true;  // a value of the day may still be taken over
    day.values.assign(quantity_count, std::bit_cast<float>(taken_over_bits));
    while (read_day(day)) {
        bool any_taken_over = false;
        for (std::size_t q = 0; q < quantity_count; ++q) {
            float value = day.values[q];
            if (taking_over && is_taken_over(value)) {
                pass.taken_over_days[q] = static_cast<std::size_t>(pass.record_count) + 1;
                any_taken_over = true;
                value = 0.0f;
            }
            if (is_valid(profile.quantities[q].rule, value)) {
                pass.sums[q] = static_cast<float>(static_cast<double>(pass.sums[q]) + value);
            } else {
                ++nodata.counts[q];
            }
        }
        taking_over = any_taken_over;
        if (!pass.out_of_memory) {
            try {
                if (series.full()) series.add_block(expected_days_left(pass.record_count));
                series.append(day.values);
            } catch (const std::bad_alloc&) {
                series.clear();
                pass.out_of_memory = true;
            }
        }
        // Arrays of more than 2^31 days could never be held in memory anyway.
        if (pass.record_count == std::numeric_limits<std::int32_t>::max())
            textio::end_run_out_of_memory();
        ++pass.record_count;
    }
    return pass;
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
    if (params.record_count < days_of_years(params.first_year, params.year_count))
        textio::end_run(textio::Diagnostic::end_of_file, input_unit);
}

// The second pass must read what the first pass read: the file may have
// been cut, grown, rewritten or replaced since. It takes every record
// again and holds what it took against the first pass. A failure here that
// the first pass did not have is such a change (only a refused read stays
// what it is), and so are other bytes. Either ends the run with 24: no
// report of days that were never counted.
void check_unchanged(const textio::ReadDigest& counted) {
    const textio::ReadStatus end = textio::skip_to_end(input_unit);
    if (end == textio::ReadStatus::read_failed) textio::end_read(input_unit, end);
    if (end != textio::ReadStatus::end_of_file || textio::read_digest(input_unit) != counted)
        textio::end_run(textio::Diagnostic::end_of_file, input_unit);
}

// The values taken over from the end of the pass before; a quantity that
// no record ever filled keeps the 0 it starts with.
void fill_taken_over(const FirstPass& pass, const DayBuffer& last_day, DailySeries& series) {
    const std::size_t quantity_count = series.quantity_count();
    for (std::size_t q = 0; q < quantity_count; ++q) {
        const float last = is_taken_over(last_day.values[q]) ? 0.0f : last_day.values[q];
        series.for_each_span(0, pass.taken_over_days[q], [&](std::span<float> days) {
            for (std::size_t i = q; i < days.size(); i += quantity_count) days[i] = last;
        });
    }
}

void replace_nodata(const ProgramProfile& profile, const std::vector<float>& means,
                    DailySeries& series) {
    const std::size_t quantity_count = series.quantity_count();
    series.for_each_span(0, series.day_count(), [&](std::span<float> days) {
        for (std::size_t i = 0; i < days.size(); i += quantity_count) {
            for (std::size_t q = 0; q < quantity_count; ++q) {
                float& value = days[i + q];
                if (!is_valid(profile.quantities[q].rule, value)) value = means[q];
            }
        }
    });
}

// The means of the valid values of each quantity in each calendar month,
// over the days that go into the month files (whole years from the first).
// A month without a valid value of a quantity takes its period mean.
std::vector<std::array<float, months_per_year>> calendar_month_means(
    const ProgramProfile& profile, const RunParameters& params,
    const std::vector<float>& period_means, const DailySeries& series) {
    const std::size_t quantity_count = series.quantity_count();
    std::vector<std::array<double, months_per_year>> sums(quantity_count);
    std::vector<std::array<std::int64_t, months_per_year>> counts(quantity_count);
    for (auto& month_sums : sums) month_sums.fill(0.0);
    for (auto& month_counts : counts) month_counts.fill(0);
    for_each_month(params.first_year, params.year_count,
                   [&](std::size_t day, std::size_t days, int month) {
                       const auto m = static_cast<std::size_t>(month - 1);
                       series.for_each_span(day, days, [&](std::span<const float> values) {
                           for (std::size_t v = 0; v < values.size(); v += quantity_count) {
                               for (std::size_t q = 0; q < quantity_count; ++q) {
                                   if (!is_valid(profile.quantities[q].rule, values[v + q]))
                                       continue;
                                   sums[q][m] += values[v + q];
                                   ++counts[q][m];
                               }
                           }
                       });
                   });
    std::vector<std::array<float, months_per_year>> means(quantity_count);
    for (std::size_t q = 0; q < quantity_count; ++q) {
        for (std::size_t m = 0; m < months_per_year; ++m) {
            means[q][m] = counts[q][m] == 0
                              ? period_means[q]
                              : static_cast<float>(sums[q][m] / static_cast<double>(counts[q][m]));
        }
    }
    return means;
}

// Each NoData value of the whole years by its calendar month's mean; the
// records after the last whole year, which no month file takes, by the
// period mean.
void replace_nodata_by_month(const ProgramProfile& profile, const RunParameters& params,
                             const std::vector<float>& period_means, DailySeries& series) {
    const auto month_means = calendar_month_means(profile, params, period_means, series);
    const std::size_t quantity_count = series.quantity_count();
    const auto fill_days = [&](std::size_t first, std::size_t count, auto mean_of) {
        series.for_each_span(first, count, [&](std::span<float> values) {
            for (std::size_t v = 0; v < values.size(); v += quantity_count) {
                for (std::size_t q = 0; q < quantity_count; ++q) {
                    float& value = values[v + q];
                    if (!is_valid(profile.quantities[q].rule, value)) value = mean_of(q);
                }
            }
        });
    };
    const std::size_t day = for_each_month(
        params.first_year, params.year_count, [&](std::size_t first, std::size_t days, int month) {
            const auto m = static_cast<std::size_t>(month - 1);
            fill_days(first, days, [&](std::size_t q) { return month_means[q][m]; });
        });
    fill_days(day, series.day_count() - day, [&](std::size_t q) { return period_means[q]; });
}

}  // namespace

void read_daily_input(const ProgramProfile& profile, RunParameters& params, DailySeries& series,
                      NoDataCounts& nodata) {
    const std::size_t quantity_count = profile.quantities.size();
    nodata.counts.assign(quantity_count, 0);
    series = DailySeries(quantity_count);

    textio::open_unit(input_unit, as_text(params.input_name), textio::OpenStatus::read_existing,
                      textio::BlankMode::null);
    DayBuffer day(quantity_count);
    const FirstPass pass = read_days(profile, day, series, nodata);
    params.record_count = pass.record_count;
    const textio::ReadDigest counted = textio::read_digest(input_unit);
    const std::vector<float> means = period_means(pass.sums, nodata, params.record_count);
    params.year_count = static_cast<std::int32_t>(year_count_of(params.record_count));
    check_whole_years(params);

    textio::rewind_unit(input_unit);
    if (pass.out_of_memory) throw std::bad_alloc();
    check_unchanged(counted);
    textio::close_unit(input_unit);

    fill_taken_over(pass, day, series);
    if (params.fill == Fill::month) {
        replace_nodata_by_month(profile, params, means, series);
    } else {
        replace_nodata(profile, means, series);
    }
}

}  // namespace core
