// GHCN-Daily files read line by line into element days.
#include "apps/mkseries/ghcn_dly.h"

#include <string>
#include <string_view>

#include "textio/ascii.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;

constexpr std::size_t first_day_at = 21;  // columns 22 on, 8 per day
constexpr std::size_t day_width = 8;
constexpr std::size_t line_width = first_day_at + 31 * day_width;

std::optional<unsigned> number_in(std::string_view text) {
    unsigned value = 0;
    for (const char c : text) {
        if (!textio::is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace

Outcome read_ghcn_dly(const InputText& input, const ElementDaySink& sink) {
    std::string_view text = input.text;
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimmed(line).empty()) continue;
        const auto at = at_line(input.file_name, number);
        if (line.size() < line_width)
            return at + std::to_string(line.size()) + " characters where a GHCN-Daily line has " +
                   std::to_string(line_width) + ": " + quoted(line);
        const auto year = number_in(line.substr(11, 4)), month = number_in(line.substr(15, 2));
        if (!year || !month || *month < 1 || *month > 12)
            return at + "no year and month in columns 12 to 17: " + quoted(line);
        for (unsigned d = 1; d <= 31; ++d) {
            const auto field = line.substr(first_day_at + day_width * (d - 1), day_width);
            const auto value = trimmed(field.substr(0, 5));
            const chrono::year_month_day date{chrono::year{static_cast<int>(*year)},
                                              chrono::month{*month}, chrono::day{d}};
            if (!date.ok()) {
                if (value == "-9999") continue;
                return at + "day " + std::to_string(d) + " does not exist but holds " +
                       quoted(value) + ": " + quoted(line);
            }
            sink({trimmed(line.substr(0, 11)), date, line.substr(17, 4), value,
                  trimmed(field.substr(6, 1)), number, line});
        }
    }
    return {};
}

}  // namespace mkseries
