// The exit statuses every tool beside the programs ends with.
#pragma once

namespace toolkit {

inline constexpr int done = 0;
inline constexpr int data_error = 1;   // a file, a station or the run failed
inline constexpr int usage_error = 2;  // the command line or a checked input refused; nothing ran
inline constexpr int stations_skipped = 3;

}  // namespace toolkit
