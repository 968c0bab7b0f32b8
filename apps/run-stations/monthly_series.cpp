// The monthly series of every year, day by day.
#include "apps/run-stations/monthly_series.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "apps/reports/report_reader.h"
#include "core/calendar.h"
#include "core/dewpoint.h"
#include "core/report_layout.h"
#include "core/running_sum.h"
#include "textio/ascii.h"
#include "textio/edit.h"

namespace monthly_series {

// The width and decimals of the month record's first field set the round trip each value takes in
// `add_day`. Sums and valid counts have a column per quantity plus the dew point; completeness and
// recorded values are per quantity only.
Accumulator::Accumulator(const core::ProgramProfile& profile, std::int32_t first_year,
                         const core::CompletenessRule& rule)
    : profile_(profile), rule_(rule), first_year_(first_year), year_(first_year) {
    const textio::LayoutItem field = core::month_record_layout(profile).front();
    width_ = field.width;
    decimals_ = field.decimals;
    const std::size_t columns = profile.quantities.size() + 1;
    sums_.assign(columns, 0.0f);
    valid_.assign(columns, 0);
    completeness_.assign(profile.quantities.size(), {});
    recorded_.assign(profile.quantities.size(), 0.0f);
}

void Accumulator::add_day(std::span<const float> values) {
    const std::size_t quantities = profile_.quantities.size();
    bool all_valid = true;
    std::string field(static_cast<std::size_t>(width_), ' ');
    for (std::size_t q = 0; q < quantities; ++q) {
        const core::NoDataRule rule = profile_.quantities[q].rule;
        // A day short of a value has none there.
        const float value = q < values.size() ? values[q] : std::numeric_limits<float>::quiet_NaN();
        // The value as a month file's record holds it; a field that does
        // not read back (asterisks) holds no value.
        field.assign(field.size(), ' ');
        // The value is written into a fixed field and read back; a field that overflows into
        // asterisks or fails to read gives NaN. For example, a humidity of 0.004 at two decimals
        // reads back as 0.00.
        textio::put_fixed_field(field.data(), value, width_, decimals_);
        float recorded = std::numeric_limits<float>::quiet_NaN();
        if (textio::read_fixed_field(field, decimals_, textio::BlankMode::null, recorded) !=
            textio::ReadStatus::done)
            recorded = std::numeric_limits<float>::quiet_NaN();
        // Both the value as read and its recorded form must pass the quantity's NoData rule.
        const bool valid = core::is_valid(rule, value) && core::is_valid(rule, recorded);
        // Kept even when not valid, since the dew point below reads every quantity's recorded
        // value, and it is used only on days when all are valid.
        recorded_[q] = recorded;
        // Every day counts toward completeness, valid or not.
        completeness_[q].add_day(valid);
        if (valid) {
            // The recorded value is summed, not the raw one, so the means match what the month
            // files hold.
            core::add_to(sums_[q], recorded);
            ++valid_[q];
        }
        all_valid = all_valid && valid;
    }
    // Valid temperatures and a humidity above 0 keep exp and log10 in
    // their domains: core's dew point never ends the run here.
    if (all_valid) {
        const float saturation = profile_.saturation_vapour_pressure(recorded_);
        core::add_to(sums_[quantities],
                     core::dew_point(saturation, recorded_[profile_.humidity_position]));
        ++valid_[quantities];
    }
    // Every day is counted, whether or not its month ends, for the whole-year check in `finish`.
    ++days_read_;
    // A month ends when its day count reaches the calendar's length, e.g. 29 for February of a
    // leap year.
    if (++day_ == core::days_in_month(month_, year_)) end_month();
}

void Accumulator::end_month() {
    Month month{year_, month_, day_, true, {}, {}};
    // The month meets the rule only if every quantity's completeness meets it.
    for (const core::MonthCompleteness& quantity : completeness_)
        month.meets_rule = month.meets_rule && quantity.meets(rule_);
    for (std::size_t c = 0; c < sums_.size(); ++c)
        month.means.push_back(month.meets_rule && valid_[c] > 0
                                  ? core::mean_of(sums_[c], valid_[c])
                                  : std::numeric_limits<float>::quiet_NaN());
    // Valid counts are kept even when the means are dropped.
    month.valid = valid_;
    months_.push_back(std::move(month));
    // Resetting sums, counts and completeness starts the next month fresh.
    sums_.assign(sums_.size(), 0.0f);
    valid_.assign(valid_.size(), 0);
    completeness_.assign(completeness_.size(), {});
    day_ = 0;
    // After December the year advances through `core::year_after`, which wraps as the series'
    // calendar does.
    if (++month_ > core::months_per_year) {
        month_ = 1;
        year_ = core::year_after(year_, 1);
    }
}

// For example, 730 days give 2 years; if those two years hold one leap day they need 731, so
// nothing is returned.
std::optional<Series> Accumulator::finish() const {
    // The years the programs take: as many as the days hold 365 times.
    const std::int64_t years = days_read_ / core::days_per_common_year;
    // The year count is capped at the largest 32-bit year count.
    const auto year_count = static_cast<std::int32_t>(
        std::min<std::int64_t>(years, std::numeric_limits<std::int32_t>::max()));
    if (days_read_ < std::int64_t{core::days_per_common_year} * year_count +
                         core::count_leap_years(first_year_, year_count))
        return std::nullopt;
    Series series{first_year_, {}};
    // The months after the last whole year are cut off; the `min` keeps the cut within the months
    // ended so far.
    const auto kept = static_cast<std::size_t>(year_count) * core::months_per_year;
    series.months.assign(months_.begin(), months_.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(kept, months_.size())));
    return series;
}

// The header columns follow the order of `Month::means` and `Month::valid`, so each row's fields
// line up with it.
std::string monthly_table(const core::ProgramProfile& profile,
                          const std::vector<StationSeries>& stations) {
    std::vector<std::string> names{"station", "year", "month"};
    for (const core::Quantity& quantity : profile.quantities) names.emplace_back(quantity.name);
    names.emplace_back(core::dew_point_heading);
    for (const core::Quantity& quantity : profile.quantities)
        names.push_back("valid_" + std::string(quantity.name));
    names.push_back("valid_" + std::string(core::dew_point_heading));
    names.insert(names.end(), {"days", "meets_rule"});
    std::string table = report_reader::table_line(names, report_reader::TableFormat::csv);
    for (const StationSeries& station : stations) {
        for (const Month& month : station.series.months) {
            std::vector<std::string> fields{station.station, std::to_string(month.year),
                                            std::to_string(month.month)};
            for (const float mean : month.means) {
                std::string printed;
                // A NaN mean leaves its field empty; others are printed at the report's width and
                // decimals, then trimmed of spaces and tabs.
                if (!std::isnan(mean))
                    textio::append_fixed_field(printed, mean, core::column_width,
                                               core::mean_decimals);
                fields.emplace_back(textio::trimmed(printed, textio::spaces_and_tabs));
            }
            for (const std::int32_t valid : month.valid) fields.push_back(std::to_string(valid));
            fields.push_back(std::to_string(month.days));
            fields.push_back(month.meets_rule ? "1" : "0");
            table += report_reader::table_line(fields, report_reader::TableFormat::csv);
        }
    }
    return table;
}

}  // namespace monthly_series
