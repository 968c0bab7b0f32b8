// Sorting the days into twelve month files, year by year.

#include <array>
#include <string_view>
#include <vector>

#include "core/workflow.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

constexpr std::array<std::string_view, 12> month_file_names{
    "jan.viz", "feb.viz", "mar.viz", "apr.viz", "may.viz", "jun.viz",
    "jul.viz", "aug.viz", "sep.viz", "oct.viz", "nov.viz", "dec.viz"};

constexpr std::array<int, 12> days_in_month{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

textio::Layout month_record_layout(const ProgramProfile& profile) {
    return {{textio::ItemKind::F, static_cast<int>(profile.quantities.size()), 6, 2}};
}

bool is_leap_year(std::int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int32_t count_leap_years(std::int32_t first_year, std::int32_t year_count) {
    std::int32_t leap_years = 0;
    for (std::int32_t i = 0; i < year_count; ++i) {
        if (is_leap_year(year_after(first_year, i))) ++leap_years;
    }
    return leap_years;
}

std::int32_t write_month_files(const ProgramProfile& profile, std::int32_t first_year,
                               std::int32_t year_count, const DailySeries& series) {
    for (int month = 1; month <= 12; ++month) {
        textio::open_unit(month_unit(month), month_file_names[month - 1], "scratch",
                          textio::BlankMode::null);
    }

    const textio::Layout layout = month_record_layout(profile);
    std::vector<textio::OutValue> record(profile.quantities.size());
    std::int32_t leap_day_count = 0;
    std::size_t day = 0;  // the running day index, from the first record on
    for (std::int32_t i = 0; i < year_count; ++i) {
        const bool leap = is_leap_year(year_after(first_year, i));
        if (leap) ++leap_day_count;
        for (int month = 1; month <= 12; ++month) {
            const int days = days_in_month[month - 1] + (month == 2 && leap ? 1 : 0);
            for (int d = 0; d < days; ++d, ++day) {
                for (std::size_t q = 0; q < record.size(); ++q) record[q] = series.values[q][day];
                textio::write_fixed(month_unit(month), layout, record);
            }
        }
    }

    for (int month = 1; month <= 12; ++month) textio::rewind_unit(month_unit(month));
    return leap_day_count;
}

}  // namespace core
