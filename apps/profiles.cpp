// What tells mirel and dew apart: their quantities, NoData rules, dew point
// inputs and texts, each profile whole in one place.
#include "apps/profiles.h"

#include <initializer_list>

#include "core/dewpoint.h"

namespace apps {

using core::NoDataRule;

// Built once, on the first call, and returned by reference, so every call yields the same object;
// the report reader's profile_of_first_line and profile_named both take its address, and those
// pointers compare equal.
const core::ProgramProfile& mirel_profile() {
    // Designated initializers must follow the order in which ProgramProfile declares its members.
    // The labels are padded to one width, ten characters from "tmp_max = " to "hmd     = ", and
    // humidity_position 2 is the index of hmd among the three quantities.
    static const core::ProgramProfile profile{
        .program_name = "mirel",
        .report_program = "mirel.exe",
        .banner_lines = {"This program calculates average daily dew point temperatures using daily",
                         "max. and min. temperature and mean humidity data.",
                         "The first value of the input file must have the value of January 1st",
                         "and the last one of December 31st!"},
        .quantities = {{"tmp_max", NoDataRule::temperature, "tmp_max = "},
                       {"tmp_min", NoDataRule::temperature, "tmp_min = "},
                       {"hmd", NoDataRule::humidity, "hmd     = "}},
        .saturation_vapour_pressure = core::mean_saturation_of_max_and_min,
        .humidity_position = 2,
        // The degree sign is the single byte B0 (octal 260).
        .legend_lines = {"tmp_max = average daily maximum temperature in month [\260C]",
                         "tmp_min = average daily minimum temperature in month [\260C]",
                         "hmd     = average daily humidity in month [%]",
                         "dewpt   = average daily dew point temperature in month [\260C]"},
    };
    return profile;
}

const core::ProgramProfile& dew_profile() {
    // Same shape as mirel's, with two quantities: the labels are padded to six characters, and
    // humidity_position is 1 because hmd follows tmp.
    static const core::ProgramProfile profile{
        .program_name = "dew",
        .report_program = "viz.exe",
        .banner_lines =
            {"This program calculates average daily dew point temperatures using average",
             "temperature and humidity data. The first value of the input file must have",
             "the value of January 1st and the last one of December 31st!"},
        .quantities = {{"tmp", NoDataRule::temperature, "tmp = "},
                       {"hmd", NoDataRule::humidity, "hmd = "}},
        .saturation_vapour_pressure = core::saturation_of_mean,
        .humidity_position = 1,
        .legend_lines = {"tmp = average daily temperature in month [\260C]",
                         "hmd = average daily humidity in month [%]",
                         "dewpt = average daily dew point temperature in month [\260C]"},
    };
    return profile;
}

// Picks by quantity count alone, trying mirel before dew: 3 gives mirel, 2 gives dew, and 0, 1 or
// 4 give a null pointer that the caller must check.
const core::ProgramProfile* profile_reading(std::size_t values_per_day) {
    for (const auto* profile : {&mirel_profile(), &dew_profile()})
        if (profile->quantities.size() == values_per_day) return profile;
    return nullptr;
}

}  // namespace apps
