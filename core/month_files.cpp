// Sorting the days into twelve month files, year by year.

#include <vector>

#include "core/calendar.h"
#include "core/workflow.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

// A day in a month file: each value with two decimals in six characters.
constexpr int month_field_width = 6;
constexpr int month_field_decimals = 2;

}  // namespace

textio::Layout month_record_layout(const ProgramProfile& profile) {
    return {{textio::ItemKind::F, static_cast<int>(profile.quantities.size()), month_field_width,
             month_field_decimals}};
}

std::int32_t write_month_files(const ProgramProfile& profile, std::int32_t first_year,
                               std::int32_t year_count, const DailySeries& series) {
    // Scratch files have no name of their own: nothing appears in the
    // working folder, and each vanishes when its unit is closed.
    for (int month = 1; month <= months_per_year; ++month) {
        textio::open_unit(month_unit(month), {}, textio::OpenStatus::scratch,
                          textio::BlankMode::null);
    }

    const textio::Layout layout = month_record_layout(profile);
    for_each_month(first_year, year_count, [&](std::size_t day, std::size_t days, int month) {
        // A month lies in one block of the series or in two.
        series.for_each_span(day, days, [&](std::span<const float> values) {
            textio::write_fixed(month_unit(month), layout, values);
        });
    });

    for (int month = 1; month <= months_per_year; ++month) textio::rewind_unit(month_unit(month));
    return count_leap_years(first_year, year_count);
}

}  // namespace core
