// The map of a network, until its drawing is built: GMT is looked for, the
// stations without coordinates are named, and drawing fails.
#include "apps/run-stations/station_map.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace station_map {

std::optional<std::string> gmt_program() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate = (folder.empty() ? "." : std::string(folder)) + "/gmt";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<std::string> without_coordinates(const std::vector<MappedStation>& stations) {
    std::vector<std::string> ids;
    for (const MappedStation& station : stations)
        if (!station.latitude || !station.longitude) ids.push_back(station.id);
    return ids;
}

apps::Outcome draw_map(const std::string&, const std::vector<MappedStation>&, const std::string&,
                       const std::string&) {
    return "maps are not built yet";
}

}  // namespace station_map
