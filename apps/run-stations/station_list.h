// The station list of a network: each station's name, coordinates and
// elevation by its id, read from either of two layouts, and checked whole
// before anything runs.
//
//  - the GHCN station list: fixed columns, ID 1-11, LATITUDE 13-20,
//    LONGITUDE 22-30, ELEVATION 32-37, STATE 39-40, NAME 42-71; an
//    elevation of -999.9 stands for none;
//  - CSV whose header names the columns station, name, latitude, longitude
//    and elevation, in any order (other columns are ignored).
//
// A list whose first line that is not empty names a `station` column is
// read as CSV. Numbers are kept as written, so that the table prints them
// as the list does; an id given twice, a number that does not read as one
// and coordinates beyond 90 or 180 degrees are refused with file and line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace station_list {

struct StationInfo {
    std::string name;
    std::string latitude, longitude, elevation;  // as written; empty when unknown
};

// The table's columns from the list, after its own.
inline constexpr std::string_view column_names[] = {"name", "latitude", "longitude", "elevation"};

// The four fields of `info` in the order of column_names.
std::vector<std::string> fields_of(const StationInfo& info);

// A list is checked whole: every fault is collected, so that one run
// shows all a list needs, rather than the first one ending the read.
struct StationList {
    std::unordered_map<std::string, StationInfo> stations;  // by station id
    std::vector<std::string> problems;  // each a whole message, without the tool's name
};

// Reads the list in the file `path`.
StationList read_station_list(const std::string& path);
// The same on a list's text, `name` naming it in messages.
StationList read_station_list_text(std::string_view text, const std::string& name);

// A coordinate or elevation as written, as a number; nothing when empty.
std::optional<double> number_of(const std::string& text);

}  // namespace station_list
