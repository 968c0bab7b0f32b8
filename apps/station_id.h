// The id of a station that nothing names: the file name of its series
// without folder and extension, as the network table and mkseries' coverage
// file key it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace apps {

inline std::string station_of_series(std::string_view series) {
    return std::filesystem::path(series).stem().string();
}

}  // namespace apps
