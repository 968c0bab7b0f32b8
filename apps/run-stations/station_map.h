// The map of a network: its stations on coastlines and borders, coloured
// by their annual mean dew point, drawn by GMT.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"

namespace station_map {
struct MappedStation {
    std::string id;  // the station id, for warnings
    std::optional<double> latitude, longitude;
    std::optional<double> annual_dew_point;  // none: every month NaN, drawn grey
};
// `gmt` found on PATH, else none (checked before anything runs: status 2).
std::optional<std::string> gmt_program();
// The ids of the stations without coordinates: listed in a warning, not drawn.
std::vector<std::string> without_coordinates(const std::vector<MappedStation>& stations);
// Draws the PNG at `png` (the caller's staged temporary name, renamed into
// place by the caller) using `scratch` (an existing private folder) for GMT's
// session files. A failure says why.
apps::Outcome draw_map(const std::string& gmt, const std::vector<MappedStation>& stations,
                       const std::string& png, const std::string& scratch);
}  // namespace station_map
