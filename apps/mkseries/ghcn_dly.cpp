// mkseries: the reader of GHCN-Daily's fixed-column monthly lines.
#include "apps/mkseries/ghcn_dly.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "textio/ascii.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;
using textio::is_digit;

// VALUE of day d starts at 21 + (d - 1) * 8; line_width = 21 + 31 * 8 = 269.
constexpr std::size_t days_at = 21;   // the first day's VALUE, from 0
constexpr std::size_t day_width = 8;  // VALUE, MFLAG, QFLAG, SFLAG
constexpr std::size_t value_width = 5;
// Within a day's 8 columns VALUE takes 0-4, MFLAG 5, QFLAG 6 and SFLAG 7.
constexpr std::size_t qflag_at = value_width + 1;  // within a day
constexpr std::size_t line_width = days_at + 31 * day_width;
// A line cut after its last VALUE still holds every value.
constexpr std::size_t shortest_line = line_width - day_width + value_width;
// Such days are skipped and never reach the sink.
constexpr std::string_view not_measured = "-9999";

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// The callers pass digits checked by all_digits: four for the year and two for the month.
int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// An integer, maybe negative, as VALUE holds it once trimmed.
bool integer(std::string_view text) {
    // A '-' with no digits after it is refused, because all_digits rejects the empty rest.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return all_digits(text);
}

// A field of fixed columns without the blanks that pad it. The general
// trimmed() looks each character up in a set of blanks; 31 values a line
// go faster with the one blank these files pad with.
std::string_view unpadded(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
}

std::string_view column(std::string_view line, std::size_t at, std::size_t width) {
    // The shortest line (269 - 8 + 5 = 266) ends before day 31's QFLAG at 267, so that flag reads
    // empty.
    return at < line.size() ? line.substr(at, width) : std::string_view();
}

// Reads one line into `day` and passes on its measured days; empty on
// success, else what is wrong with the line.
std::string read_line(std::string_view line, ElementDay& day, const ElementDaySink& sink) {
    // Checked first so that every fixed offset below, up to day 31's VALUE, lies inside the line.
    if (line.size() < shortest_line)
        return std::to_string(line.size()) + " characters where a line holds " +
               std::to_string(line_width) + ": " + quoted(line);
    // read_ghcn_dly drops only a final '\r'. This check comes before the over-length one, so a
    // file ended by lone carriage returns, read as one long line, is named for what it is.
    if (line.find('\r') != std::string_view::npos)
        return "a carriage return inside the line: are its lines ended by a carriage return "
               "alone? " +
               quoted(line.substr(0, days_at));
    // Only blanks may follow column 269.
    if (!unpadded(line.substr(std::min(line.size(), line_width))).empty())
        return "more than " + std::to_string(line_width) + " characters: " + quoted(line);
    day.station = unpadded(line.substr(0, 11));
    const auto year = line.substr(11, 4), month = line.substr(15, 2);
    day.element = unpadded(line.substr(17, 4));
    if (day.station.empty()) return "no station ID in columns 1-11";
    if (day.element.empty()) return "no element in columns 18-21";
    // The month is checked to be 1-12 before chrono::month is built; four digits keep the year at
    // 9999 or below.
    if (!all_digits(year) || !all_digits(month) || number(year) < 1 || number(month) < 1 ||
        number(month) > 12)
        return quoted(year) + " " + quoted(month) +
               " in columns 12-17 is no year and month: " + quoted(line.substr(0, days_at));
    const chrono::year_month month_of{chrono::year{number(year)},
                                      chrono::month{static_cast<unsigned>(number(month))}};
    // The month's real length, such as 28 for 2019-02 and 29 for 2020-02.
    const unsigned last_day =
        static_cast<unsigned>(chrono::year_month_day_last{month_of / chrono::last}.day());
    for (unsigned d = 1; d <= 31; ++d) {
        const std::size_t at = days_at + (d - 1) * day_width;
        const auto value = unpadded(line.substr(at, value_width));
        // Every one of the 31 VALUE fields must be an integer, the days past the month's end too.
        if (!integer(value))
            return "day " + std::to_string(d) + " of " + std::string(day.element) + " in columns " +
                   std::to_string(at + 1) + "-" + std::to_string(at + value_width) + " holds " +
                   quoted(line.substr(at, value_width)) + ", not a whole number";
        // Tested before the month-end check, so a -9999 in day 30 of February passes.
        if (value == not_measured) continue;
        if (d > last_day)
            return std::string(year) + "-" + std::string(month) + " has no day " +
                   std::to_string(d) + ", yet " + std::string(day.element) + " holds " +
                   quoted(value) + " there";
        day.date = month_of / chrono::day{d};
        day.value = value;
        day.flag = unpadded(column(line, at + qflag_at, 1));
        // The one `day` is reused: station, element, line and text stay for the whole line, and
        // the date, value and flag change per day.
        sink(day);
    }
    return {};
}

}  // namespace

Outcome read_ghcn_dly(const InputText& input, const ElementDaySink& sink) {
    const std::string_view text = input.text;
    ElementDay day;
    int number = 0;
    bool any_line = false;
    for (std::size_t start = 0; start < text.size();) {
        // With no '\n' left, find gives npos and min turns it into the text's end.
        const auto end = std::min(text.find('\n', start), text.size());
        auto line = text.substr(start, end - start);
        start = end + 1;
        // Every line is counted, empty ones too, so messages give the file's own line numbers.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        any_line = true;
        day.line = number;
        day.text = line;
        // The first bad line ends the reading; the days before it have already been passed to the
        // sink.
        if (auto problem = read_line(line, day, sink); !problem.empty())
            return at_line(input.file_name, number) + problem;
    }
    // An empty text, or one of empty lines only, is refused.
    if (!any_line) return input.file_name + ": no rows of data";
    return {};
}

std::optional<ElementUnit> ghcn_dly_unit(std::string_view element) {
    // tenths is 0.1, so a VALUE of -52 scaled by it is -5.2; whole leaves the value as written.
    const Decimal tenths{false, "1", -1}, whole{false, "1", 0};
    for (const auto& [name, unit] :
         {std::pair<std::string_view, ElementUnit>{"TMAX", {Quantity::temperature, tenths}},
          {"TMIN", {Quantity::temperature, tenths}},
          {"TAVG", {Quantity::temperature, tenths}},
          {"ADPT", {Quantity::temperature, tenths}},
          {"RHAV", {Quantity::humidity, whole}}})
        if (element == name) return unit;
    // Any element other than the five listed has no unit.
    return std::nullopt;
}

}  // namespace mkseries
