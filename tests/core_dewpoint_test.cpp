// Dew points of single days, to every digit the examples print, and the
// calendar rules of the month files.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "apps/profiles.h"
#include "core/calendar.h"
#include "core/dewpoint.h"
#include "core/workflow.h"

namespace {

// "%.7g" prints seven significant digits, so a float compares as text with the digits the examples
// print, such as "5.280833".
std::string seven_digits(float value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

// day holds one day's quantities in the profile's order; a null saturation leaves that value
// unchecked and tests only the dew point.
struct DayCase {
    const core::ProgramProfile& profile;
    std::vector<float> day;
    const char* saturation;
    const char* dewpt;
};

TEST(DewPoint, DaysOfBothProfiles) {
    const DayCase cases[] = {
        {apps::mirel_profile(), {20.0f, 10.0f, 50.0f}, "17.83122", "5.280833"},
        {apps::mirel_profile(), {0.0f, 0.0f, 100.0f}, "6.108", "-0.02132237"},
        {apps::mirel_profile(), {-5.0f, -15.0f, 90.0f}, nullptr, "-10.46191"},
        {apps::dew_profile(), {20.0f, 50.0f}, "23.38281", "9.230913"},
        {apps::dew_profile(), {0.0f, 100.0f}, "6.108", "-0.02132237"},
        {apps::dew_profile(), {-10.0f, 90.0f}, nullptr, "-11.30978"},
    };
    for (const DayCase& c : cases) {
        const float es = c.profile.saturation_vapour_pressure(c.day);
        if (c.saturation) {
            EXPECT_EQ(seven_digits(es), c.saturation) << c.profile.program_name;
        }
        // The dew point takes the saturation pressure and the humidity found at the profile's
        // humidity_position.
        const float dewpt = core::dew_point(es, c.day[c.profile.humidity_position]);
        EXPECT_EQ(seven_digits(dewpt), c.dewpt) << c.profile.program_name << " day " << c.day[0];
    }
}

TEST(DewPoint, ProfilesNameTheirHumidity) {
    for (const core::ProgramProfile* profile : {&apps::mirel_profile(), &apps::dew_profile()}) {
        // ASSERT ends this test before the out-of-range index in the next line.
        ASSERT_LT(profile->humidity_position, profile->quantities.size()) << profile->program_name;
        const core::Quantity& humidity = profile->quantities[profile->humidity_position];
        EXPECT_EQ(humidity.name, "hmd") << profile->program_name;
        EXPECT_EQ(humidity.rule, core::NoDataRule::humidity) << profile->program_name;
    }
}

TEST(DewPoint, IntermediateStepsOfTheWarmDay) {
    EXPECT_EQ(seven_digits(core::saturation_vapour_pressure(20.0f)), "23.38281");
    EXPECT_EQ(seven_digits(core::saturation_vapour_pressure(10.0f)), "12.27963");
}

TEST(Calendar, LeapYears) {
    const std::pair<std::int32_t, bool> cases[] = {
        {1900, false},
        {2000, true},
        {2001, false},
        {2004, true},
        {0, true},
        {-400, true},
        {-100, false},
        {-4, true},
        {std::numeric_limits<std::int32_t>::min(), true},
        {std::numeric_limits<std::int32_t>::max(), false},
    };
    for (auto [year, leap] : cases) EXPECT_EQ(core::is_leap_year(year), leap) << year;
}

TEST(Calendar, MonthLengths) {
    int common_year = 0;
    for (int month = 1; month <= core::months_per_year; ++month) {
        common_year += core::days_in_common_month(month);
    }
    // The twelve common month lengths must add up to 365.
    EXPECT_EQ(common_year, core::days_per_common_year);
    const std::tuple<int, std::int32_t, int> cases[] = {
        {1, 2000, 31}, {2, 2000, 29}, {2, 1900, 28},  {2, 2001, 28},
        {2, -400, 29}, {4, 2000, 30}, {12, 1900, 31},
    };
    for (auto [month, year, days] : cases) {
        EXPECT_EQ(core::days_in_month(month, year), days) << month << "/" << year;
    }
}

TEST(Calendar, LeapYearCountWrapsAroundThe32BitYear) {
    // The four years 2001 to 2004 hold one leap year, 2004; a count of zero years gives zero.
    EXPECT_EQ(core::count_leap_years(2001, 4), 1);
    EXPECT_EQ(core::count_leap_years(1900, 1), 0);
    EXPECT_EQ(core::count_leap_years(1961, 0), 0);
    // 2147483647 is followed by -2147483648, which is a leap year.
    EXPECT_EQ(core::count_leap_years(std::numeric_limits<std::int32_t>::max(), 2), 1);
    // Counting on from the largest 32-bit year wraps to the smallest, as the leap-year count above
    // also shows.
    EXPECT_EQ(core::year_after(std::numeric_limits<std::int32_t>::max(), 1),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(core::year_after(1961, -1), 1960);
}

}  // namespace
