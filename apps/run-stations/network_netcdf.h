// The network's table as a CF-1.8 station time series (cf_station_file.h):
// twelve time steps, one per calendar month, each a climatological
// statistic over the years of the widest period of the network. Its time
// is the middle of the month in the period's first year, its
// climatology_bounds run from the month's start in the first year to its
// end in the last, and the means' cell_methods say "mean over years".
// Each station's own first_year and last_year are kept beside: a station
// with a shorter period has its means over its own years, under the bounds
// of the widest. The table's monthly means are floats holding what it
// prints (NaN for NaN and asterisks); its counts are integers, never
// missing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/reports/report_reader.h"
#include "core/workflow.h"

namespace network_netcdf {

// A station's years as integers.
struct Period {
    std::int32_t first_year = 0;
    std::int32_t year_count = 0;  // 0 for a series of no whole year
};

struct Network {
    // The table's columns, the station list's (name, latitude, longitude,
    // elevation) after them when there is one.
    std::vector<report_reader::Column> columns;
    // Per station, the fields of its twelve rows, one per column.
    std::vector<std::array<std::vector<std::string>, core::months_per_year>> stations;
    std::string title, history, source;  // the global attributes
    std::string rule;                    // the completeness rule's name, e.g. 5/3
    // Per station, its period as the run knows it. When empty, it is read
    // from the rows' first_year and years as the reports print them.
    std::vector<Period> periods = {};
};

// Writes the file `path` (a new file, or one replaced whole). A network of
// no station, a station without its counts (its series could not be
// counted: it is a failed station) or a year that does not read as one is
// refused, and nothing is written.
apps::Outcome write_network(const std::string& path, const Network& network);

}  // namespace network_netcdf
