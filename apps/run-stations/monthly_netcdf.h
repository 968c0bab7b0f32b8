// The monthly series of every year of a network as a CF-1.8 station time
// series (cf_station_file.h): one time step per month that any station's
// whole years hold, at the middle of the month, with time_bounds from the
// month's start to the next month's start. The means are floats (NaN where
// a month fails the rule, has no valid day or lies outside the station's
// period), with cell_methods as monthly tables of climate archives give
// them: "time: maximum within days time: mean over days" for a mean of
// daily maxima, "time: mean" for a mean of daily means. The valid days,
// days and meets_rule are integers, 0 outside the station's period.
#pragma once

#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/run-stations/monthly_series.h"
#include "core/workflow.h"

namespace monthly_netcdf {

struct Station {
    std::string id, name;                   // name empty when unknown
    double latitude, longitude, elevation;  // NaN when unknown
    monthly_series::Series series;
};

struct Network {
    const core::ProgramProfile* profile = nullptr;
    std::vector<Station> stations;
    std::string title, history, source;  // the global attributes
    std::string rule;                    // the completeness rule's name, e.g. 5/3
};

// Writes the file `path` (a new file, or one replaced whole); a network of
// no station is refused, and nothing is written.
apps::Outcome write_monthly(const std::string& path, const Network& network);

}  // namespace monthly_netcdf
