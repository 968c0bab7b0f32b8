// One day's value of one element, as the long layouts hold their values:
// a table with a row per station, date and element, or GHCN-Daily's
// monthly lines of 31 days. Both are read into these and pivoted into the
// value columns the series asks for.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace mkseries {

// Its views refer to the reader's input text: they hold only during the
// call that passes it on.
struct ElementDay {
    std::string_view station;
    std::chrono::year_month_day date;
    std::string_view element;
    std::string_view value;  // as written, trimmed of blanks
    std::string_view flag;   // the quality flag, trimmed; empty when blank
    int line = 0;
    std::string_view text;  // the line it is on, for messages
};
using ElementDaySink = std::function<void(const ElementDay&)>;

}  // namespace mkseries
