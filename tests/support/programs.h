// The two programs as the whole-run tests see them: their binaries, the
// days of their input and the length of their report.
#pragma once

#include <cstddef>
#include <string>

#include "files.h"

namespace testsupport {

struct Program {
    const char* name;
    const char* binary;
    std::size_t temperatures;  // values of a day before its humidity
    std::size_t report_lines;
    std::size_t quantities() const { return temperatures + 1; }
    // A day from a temperature and a humidity; mirel takes the temperature
    // as its maximum and its minimum.
    std::string day(const std::string& temperature, const std::string& humidity) const {
        std::string text;
        for (std::size_t i = 0; i < temperatures; ++i) text += temperature + " ";
        return text + humidity + "\n";
    }
    // Valid days, all alike.
    std::string days(std::size_t count) const { return repeat(day("20", "50"), count); }
};

inline const Program mirel{"mirel", MIREL_BINARY, 2, 40};
inline const Program dew{"dew", DEW_BINARY, 1, 38};
inline const Program* const both_programs[] = {&mirel, &dew};

}  // namespace testsupport
