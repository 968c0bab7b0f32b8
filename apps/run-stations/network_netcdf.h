// The network's table as a NetCDF-4 file following the CF conventions
// where they apply: a `station` and a `month` dimension, the station's id,
// name, coordinates, elevation, period and fill by station, and each of
// the table's monthly means (float) and counts (int) by station and month.
// A float holds the value the table prints, to the nearest float; what
// the table prints as NaN or asterisks is the float's _FillValue (NaN),
// an empty count the int's _FillValue (-1). No featureType is set: the
// stations' periods differ, so there is no shared time axis.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/report-table/report_reader.h"
#include "core/workflow.h"

namespace network_netcdf {

struct Network {
    // The table's columns, the station list's (name, latitude, longitude,
    // elevation) after them when there is one.
    std::vector<report_reader::Column> columns;
    // Per station, the fields of its twelve rows, one per column.
    std::vector<std::array<std::vector<std::string>, core::months_per_year>> stations;
    std::string title, history, source;  // the global attributes
    std::string rule;                    // the completeness rule's name, e.g. 5/3
};

// Writes the file `path` (a new file, or one replaced whole).
apps::Outcome write_network(const std::string& path, const Network& network);

}  // namespace network_netcdf
