// The network's map: the stations on coastlines and borders, coloured by
// their annual mean dew point and labelled, drawn by GMT into a PNG or PDF.
//
// GMT is started without a shell, in a scratch folder of the caller's that
// holds its session files; the stations reach it through a data file only,
// so no station id or other outside text is ever part of its command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/outcome.h"

namespace station_map {

struct MappedStation {
    std::string id;  // the station id, for warnings
    std::optional<double> latitude, longitude;
    std::optional<double> annual_dew_point;  // none: every month NaN, drawn grey
    std::string label;                       // beside its symbol: its name; empty: its id
};

// Above this many stations on the map none is labelled: the labels would
// hide the map.
inline constexpr std::size_t most_labels = 30;

// How the map looks besides its stations.
struct Look {
    std::string title;                               // above the map; printable ASCII
    std::optional<std::pair<double, double>> range;  // the colours' dew points; none: the stations'
    std::string format = "png";                      // png or pdf
};

// The map's file type by the extension of `file` (.png or .pdf, in any
// case); none for another.
std::optional<std::string> format_of(const std::string& file);

// MIN/MAX as two numbers, MIN below MAX; none when `text` is not that.
std::optional<std::pair<double, double>> range_of(const std::string& text);

// A label as GMT draws it from a data file: in Latin-1, GMT's text
// encoding, a character it lacks as '?', its escape character '@' doubled,
// control characters as blanks, cut to `longest` characters with "...".
std::string gmt_label(const std::string& text, std::size_t longest = 24);

// A map's region in degrees. East is greater than west and may pass 180
// when the region crosses the dateline (170/190 is 170E to 170W).
struct Region {
    double west, east, south, north;
};

inline constexpr Region whole_world{-180, 180, -90, 90};

// The region that shows the stations with coordinates: their extent with a
// margin of a tenth of it (at least a degree) on each side, and at least 10
// degrees each way, so that a single station gets a box of 10 degrees
// around it. Longitudes take the shortest arc that covers them all, across
// the dateline when that is shorter; when even that arc is longer than 180
// degrees, and when no station has coordinates, the region is the whole
// world. Latitudes stay within +-90: a box that would pass a pole is moved
// back from it.
Region region_of(const std::vector<MappedStation>& stations);

// How a region is drawn: the projection, the region it shows and its size.
// The world is a Robinson map. A region that reaches one pole is a polar
// stereographic cap around it, all longitudes from the pole to its other
// edge, past the equator when that edge is. Another region is Mercator, or plate carree when it
// comes within 5 degrees of a pole, where Mercator does not reach; when it is more than twice as
// tall as wide on the map it is widened about its middle to half its height, so that a network
// along a meridian (Fiji to the Aleutians) still shows where it lies. The longer side of the map is
// 16 cm.
struct Frame {
    std::string projection;  // GMT's -J without the width: N, M, Q, S0/90, S0/-90 (and a horizon)
    Region region;
    double width_cm;
    bool tall;  // taller than wide: the colour bar stands at its side
};
Frame frame_of(const Region& region);

// `gmt` found on PATH, else none (checked before anything runs: status 2).
std::optional<std::string> gmt_program();

// The ids of the stations without coordinates: listed in a warning, not drawn.
std::vector<std::string> without_coordinates(const std::vector<MappedStation>& stations);

// Draws the map at `file` (the caller's staged temporary name, renamed into
// place by the caller) using `scratch` (an existing private folder) for GMT's
// session files. A failure says why. Stations without coordinates are left
// out; GMT's files stay in `scratch`, for the caller to remove with it.
// Symbols are drawn whole where they meet the frame (a station on a pole or
// on the world map's dateline).
apps::Outcome draw_map(const std::string& gmt, const std::vector<MappedStation>& stations,
                       const std::string& file, const std::string& scratch, const Look& look = {});

}  // namespace station_map
