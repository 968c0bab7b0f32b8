// The station list of a network: each station's name, coordinates and
// elevation by its id, read from any of the layouts the archives publish,
// and checked whole before anything runs. The layout is told by content:
//
//  - a CSV whose header names the columns station, name, latitude,
//    longitude and elevation, in any order and letter case (other columns
//    are ignored), separated by commas, semicolons, tabs or bars;
//  - ISD's isd-history.csv: quoted CSV whose header names USAF, WBAN,
//    STATION NAME, LAT, LON and ELEV(M); a station's id is its USAF
//    followed by its WBAN ("725030" and "14732" give 72503014732), and an
//    elevation of -999 or below is none;
//  - ECA&D's stations.txt: a text preamble, then the header
//    STAID,STANAME,CN,LAT,LON,HGHT (fields padded with blanks), then a
//    line per station with coordinates in degrees:minutes:seconds
//    (+51:58:00); an elevation of -9999 is none;
//  - the GHCN station list: fixed columns, ID 1-11, LATITUDE 13-20,
//    LONGITUDE 22-30, ELEVATION 32-37, STATE 39-40, NAME 42-71; an
//    elevation of -999.9 stands for none.
//
// Decimal numbers are kept as written, so that the table prints them as
// the list does; degrees:minutes:seconds become decimal degrees. An id
// given twice, a number that does not read as one and coordinates beyond
// 90 or 180 degrees are refused with file and line.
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
    // The layout the list was read as ("ECA&D's stations.txt"); empty when
    // it is none the reader knows.
    std::string format;

    // The station of `id`. An id matches one of the list that differs from
    // it only in leading zeros (a file name's 000162 is the list's 162),
    // unless the list holds two such ids.
    const StationInfo* find(const std::string& id) const;

    // The ids by their digits without leading zeros; empty when two share them.
    std::unordered_map<std::string, std::string> unpadded;
};

// Reads the list in the file `path`.
StationList read_station_list(const std::string& path);
// The same on a list's text, `name` naming it in messages.
StationList read_station_list_text(std::string_view text, const std::string& name);

// A coordinate or elevation as written, as a number; nothing when empty or
// when it is not a decimal number with one sign at most.
std::optional<double> number_of(const std::string& text);

// Degrees:minutes:seconds ("+51:58:00", "-005:10:48") as decimal degrees
// written to six decimals at most ("51.966667", "-5.18"); nothing unless
// it has a sign at most, whole degrees, and minutes and seconds below 60.
std::optional<std::string> decimal_degrees(std::string_view text);

}  // namespace station_list
