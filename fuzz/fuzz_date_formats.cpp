// The dates of mkseries' tables: the first line of the input is a
// --date-format, the rest a date field. A format is either refused with a
// reason or reads only real dates; the automatic forms (YYYYMMDD,
// YYYY-MM-DD, year month day fields) read only real dates of the years 1 to
// 9999; every format said to read a text reads it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "apps/mkseries/dated_table.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace chrono = std::chrono;

void check_date(const std::optional<chrono::year_month_day>& date) {
    if (!date) return;
    FUZZ_CHECK(date->ok());
    FUZZ_CHECK(int(date->year()) >= 1 && int(date->year()) <= 9999);
}

std::string iso(const chrono::year_month_day& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = bytes.find('\n');
    const std::string_view format = bytes.substr(0, line_end);
    const std::string_view text =
        line_end == std::string_view::npos ? std::string_view{} : bytes.substr(line_end + 1);

    if (mkseries::date_format_problem(format).empty()) {
        check_date(mkseries::parse_date(text, format));
    } else {
        FUZZ_CHECK(!mkseries::date_format_problem(format).empty());
    }

    const auto automatic = mkseries::parse_date(text);
    check_date(automatic);
    // The same day written the other automatic way reads as itself.
    if (automatic) FUZZ_CHECK(mkseries::parse_date(iso(*automatic)) == automatic);

    for (const std::string& found : mkseries::formats_reading(text)) {
        FUZZ_CHECK(mkseries::date_format_problem(found).empty());
        const auto read = mkseries::parse_date(text, found);
        FUZZ_CHECK(read.has_value());
        check_date(read);
    }

    // Year, month and day fields: the text cut at its first two commas.
    const std::size_t first = text.find(',');
    const std::size_t second =
        first == std::string_view::npos ? std::string_view::npos : text.find(',', first + 1);
    if (second != std::string_view::npos) {
        check_date(mkseries::parse_date(text.substr(0, first),
                                        text.substr(first + 1, second - first - 1),
                                        text.substr(second + 1)));
    }
    return 0;
}
