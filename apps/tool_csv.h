// The CSV fields the tools beside the programs write (mkseries' coverage,
// report-table's table): a field is quoted by libcsv, its quotes doubled,
// only when it holds a comma, a quote or a line end, so that plain values
// stay as readable as they are.
#pragma once

#include <csv.h>

#include <string>
#include <string_view>

namespace tool_csv {

inline std::string field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted(text.size() * 2 + 2, '\0');
    quoted.resize(csv_write(quoted.data(), quoted.size(), text.data(), text.size()));
    return quoted;
}

}  // namespace tool_csv
