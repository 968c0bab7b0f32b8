// run-stations' station lists, in any layout (CSV naming its columns, ISD's,
// ECA&D's, GHCN's fixed columns). Every station kept has an id, numbers that
// read as numbers within their ranges, and is found by its id; a list with
// stations names its layout; every problem names the list and a line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/run-stations/station_list.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const station_list::StationList list = station_list::read_station_list_text(text, "list");
    for (const auto& [id, info] : list.stations) {
        FUZZ_CHECK(!id.empty());
        for (const auto& [number, limit] :
             {std::pair{&info.latitude, 90.0}, {&info.longitude, 180.0}, {&info.elevation, 0.0}}) {
            if (number->empty()) continue;
            const auto value = station_list::number_of(*number);
            FUZZ_CHECK(value.has_value());
            FUZZ_CHECK(limit == 0 || std::fabs(*value) <= limit);
        }
        FUZZ_CHECK(station_list::fields_of(info).size() == std::size(station_list::column_names));
        FUZZ_CHECK(list.find(id) == &info);
    }
    FUZZ_CHECK(list.stations.empty() || !list.format.empty());
    for (const std::string& problem : list.problems) FUZZ_CHECK(problem.starts_with("list:"));
    return 0;
}
