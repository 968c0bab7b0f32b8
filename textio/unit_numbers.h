// The units the record layer connects by itself: the console.
#pragma once

namespace textio {

inline constexpr int console_input = 5;
inline constexpr int console_output = 6;

}  // namespace textio
