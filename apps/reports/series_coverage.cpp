// How much of a series is real: its valid days per month and quantity,
// read as the programs read the series.
#include "apps/reports/series_coverage.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/day_reader.h"
#include "textio/ascii.h"
#include "textio/freeform.h"
#include "textio/units.h"

namespace series_coverage {
namespace {

// A whole file read at once, handed out record by record as a unit hands
// out its records (one carriage return less, a control-Z line ends it),
// knowing the line it is at.
class FileRecords final : public textio::RecordSource {
public:
    // The view is kept, not copied, so the text it points into must outlive the source and every
    // record it hands out.
    explicit FileRecords(std::string_view text) : text_(text) {}

    textio::ReadStatus next_record(std::string_view& record) override {
        if (at_end_ || position_ >= text_.size()) return textio::ReadStatus::end_of_file;
        const std::size_t line_feed = text_.find('\n', position_);
        const std::size_t end = line_feed == std::string_view::npos ? text_.size() : line_feed;
        const std::string_view line = text_.substr(position_, end - position_);
        // With no line feed left, end is the text's size, so position_ passes the size and the
        // next call reports the end.
        position_ = end + 1;
        ++line_;
        const textio::ReadStatus status = textio::record_of_line(line, record);
        // Once record_of_line has reported the end, every later call reports it too, without
        // reading the lines after it.
        if (status == textio::ReadStatus::end_of_file) at_end_ = true;
        // Kept so that a failed read can be explained from the record it stopped in.
        current_ = record;
        return status;
    }

    // The number of lines handed out so far, which is the line of the current record counted from
    // 1.
    std::int64_t line() const { return line_; }
    std::string_view current() const { return current_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::int64_t line_ = 0;
    bool at_end_ = false;
    std::string_view current_;
};

// One record alone, for judging a piece of it on its own.
class OneRecord final : public textio::RecordSource {
public:
    explicit OneRecord(std::string_view record) : record_(record) {}
    // The record is handed out once. A read that wants more values than it holds then meets the
    // end of file right after it.
    textio::ReadStatus next_record(std::string_view& record) override {
        if (given_) return textio::ReadStatus::end_of_file;
        given_ = true;
        record = record_;
        return textio::ReadStatus::done;
    }

private:
    std::string_view record_;
    bool given_ = false;
};

// Only a regular file: a pipe without a writer would never end.
bool is_regular(const std::string& path) {
    // The error_code overload reports a missing or unreachable path as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Reads in binary mode, so carriage returns reach record_of_line untouched.
std::optional<std::string> whole_file(const std::string& path) {
    if (!is_regular(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected here, so only a bad stream counts as a failed read.
    if (in.bad()) return std::nullopt;
    return text;
}

// The first piece of a record the free-form reader does not take as a
// number, quoted; the record itself when no single piece is at fault.
std::string why_unreadable(std::string_view record) {
    // Each piece between blanks, tabs, commas or slashes is read alone into one float. For
    // example, the record "1.0 1O.2 3" gives the reason "\"1O.2\" is not a number".
    std::size_t start = 0;
    while (start < record.size()) {
        // find gives npos when no separator is left, and min turns that into the record's end.
        const std::size_t end = std::min(record.find_first_of(" \t,/", start), record.size());
        const std::string_view piece = record.substr(start, end - start);
        if (!piece.empty()) {
            float value = 0.0f;
            const textio::InTarget target{&value};
            OneRecord source(piece);
            if (textio::is_failure(textio::scan_free(source, {&target, 1}).status))
                return "\"" + std::string(piece) + "\" is not a number";
        }
        // Steps past the separator. After the last piece, start passes the size and the loop ends.
        start = end + 1;
    }
    // Every piece read on its own, so the record as a whole is quoted, without its leading blanks.
    // An all-blank record is quoted as empty.
    const auto first = record.find_first_not_of(" \t");
    const std::string_view shown =
        first == std::string_view::npos ? std::string_view{} : record.substr(first);
    return "\"" + std::string(shown) + "\" cannot be read as numbers";
}

}  // namespace

// An empty string means the name is known. Otherwise every known name is listed, joined by " or ",
// for example `the rule is a or b, not "x"`.
std::string rule_problem(const std::string& name) {
    if (core::completeness_rule_named(name)) return {};
    std::string names;
    for (const core::CompletenessRule& rule : core::completeness_rules)
        names += (names.empty() ? "" : " or ") + rule.name();
    return "the rule is " + names + ", not \"" + name + "\"";
}

ValidDays valid_days(std::string_view text, const core::ProgramProfile& profile,
                     const EachDay& each_day) {
    ValidDays result;
    // This is only a capacity hint; the vector grows past it as needed.
    result.days.reserve(text.size() / 16);
    // One reader reads the whole text in order, because the values it takes over carry from day to
    // day.
    core::DayReader reader(profile);
    const std::size_t quantities = profile.quantities.size();
    FileRecords records(text);
    for (;;) {
        const textio::ReadResult read = reader.next(records);
        // An end with no value read falls between records, so the text is complete. An end after
        // some values falls inside a record. For example, with 3 quantities and 2 values read, the
        // reason reads "after 2 of 3 values".
        if (read.status == textio::ReadStatus::end_of_file && read.items_done == 0) break;
        if (read.status == textio::ReadStatus::end_of_file) {
            result.unreadable =
                Unreadable{records.line(), "the file ends inside a record, after " +
                                               std::to_string(read.items_done) + " of its " +
                                               std::to_string(quantities) + " values"};
            return result;
        }
        if (read.status != textio::ReadStatus::done) {
            result.unreadable = Unreadable{records.line(), why_unreadable(records.current())};
            return result;
        }
        // Bit q is set for a value that is valid and not taken over. Taken-over values are settled
        // after the pass, once the file's last values are known.
        std::uint8_t bits = 0;
        for (std::size_t q = 0; q < quantities; ++q) {
            if (!reader.is_taken_over(q) && reader.is_valid(q)) bits |= std::uint8_t(1u << q);
        }
        result.days.push_back(bits);
        if (each_day) each_day(reader.values());
    }
    // The first taken_over_days(q) days hold the file's last value of q, so they are all valid or
    // all not, as that value is judged by q's rule.
    for (std::size_t q = 0; q < quantities; ++q) {
        if (!core::is_valid(profile.quantities[q].rule, reader.last_value(q))) continue;
        for (std::size_t d = 0; d < reader.taken_over_days(q); ++d)
            result.days[d] |= std::uint8_t(1u << q);
    }
    return result;
}

CountResult count_series(const std::string& path, const core::ProgramProfile& profile,
                         std::int32_t first_year, const core::CompletenessRule& rule,
                         const EachDay& each_day) {
    CountResult result;
    const std::optional<std::string> text = whole_file(path);
    // A file that cannot be read leaves opened false and everything else unset.
    if (!text) return result;
    result.opened = true;

    const std::size_t quantities = profile.quantities.size();
    ValidDays read = valid_days(*text, profile, each_day);
    // An unreadable series gives no record count and no coverage.
    if (read.unreadable) {
        result.unreadable = std::move(read.unreadable);
        return result;
    }
    const std::vector<std::uint8_t>& valid_bits = read.days;

    // The whole years, as the month files take them.
    const auto record_count = static_cast<std::int64_t>(valid_bits.size());
    result.record_count = record_count;
    const auto year_count = static_cast<std::int32_t>(core::year_count_of(record_count));
    // Records that do not fill year_count whole years from first_year, counted by that calendar,
    // leave the coverage unset, while the record count is still given.
    if (record_count < core::days_of_years(first_year, year_count)) return result;

    Coverage coverage;
    // Each month's counts start at zero for every quantity; the years are added into them.
    for (MonthCoverage& month : coverage.months) month.valid.assign(quantities, 0);
    // d walks the days of every year in order. Records after the last whole year are never looked
    // at.
    std::size_t d = 0;
    for (std::int32_t i = 0; i < year_count; ++i) {
        // Each year is stepped from first_year by core, so days_in_month sees the right leap
        // years.
        const std::int32_t year = core::year_after(first_year, i);
        for (int m = 0; m < core::months_per_year; ++m) {
            MonthCoverage& month = coverage.months[static_cast<std::size_t>(m)];
            const int days = core::days_in_month(m + 1, year);
            // Completeness is counted afresh for this month of this year.
            std::vector<core::MonthCompleteness> completeness(quantities);
            for (int k = 0; k < days; ++k, ++d) {
                for (std::size_t q = 0; q < quantities; ++q) {
                    const bool valid = (valid_bits[d] >> q) & 1u;
                    month.valid[q] += valid;
                    completeness[q].add_day(valid);
                }
            }
            month.days += days;
            // A month of a year counts only when every quantity meets the rule. For example, with
            // two quantities, a January in which one falls short adds no year.
            bool meets = true;
            for (const core::MonthCompleteness& quantity : completeness)
                meets = meets && quantity.meets(rule);
            month.years_meeting_rule += meets;
        }
    }
    result.coverage = std::move(coverage);
    return result;
}

ReportSeries count_report_series(const std::string& input, std::optional<std::int32_t> first_year,
                                 const core::ProgramProfile& profile,
                                 const core::CompletenessRule& rule) {
    ReportSeries series;
    // Without a first year nothing is read, and coverage and problem stay empty.
    if (!first_year) {
        series.unknown_year = true;
        return series;
    }
    CountResult result = count_series(input, profile, *first_year, rule);
    if (!result.opened) {
        series.problem = input + ": cannot read the series";
    } else if (result.unreadable) {
        // Gives the form path:line: reason, with the line counted from 1.
        series.problem = input + ":" + std::to_string(result.unreadable->line) + ": " +
                         result.unreadable->reason;
    } else if (!result.coverage) {
        series.problem = input + ": not one whole year of records";
    }
    series.coverage = std::move(result.coverage);
    return series;
}

std::optional<FirstRecord> first_record_width(const std::string& path) {
    if (!is_regular(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The first record with anything but blanks on it.
    std::string line;
    std::int64_t number = 0;
    std::string_view record;
    while (std::getline(in, line)) {
        ++number;
        // A control-Z line before any value ends the search with nothing.
        if (textio::record_of_line(line, record) == textio::ReadStatus::end_of_file)
            return std::nullopt;
        if (!textio::trimmed(record, textio::spaces_and_tabs).empty()) break;
        // The record is cleared so that a file of blank records leaves it empty after the loop.
        // After a break, it still views line, which is not read into again.
        record = {};
    }
    if (record.empty()) return std::nullopt;
    // More targets than any series has values on a line: the read ends
    // with the record.
    constexpr std::size_t most = 64;
    std::array<float, most> values{};
    std::vector<textio::InTarget> targets;
    targets.reserve(most);
    for (float& value : values) targets.emplace_back(&value);
    // The read stops at the record's end, because OneRecord reports the end of file after it.
    OneRecord source(record);
    const textio::ReadResult read = textio::scan_free(source, targets);
    // A failed read gives nothing. Otherwise items_done is the number of values taken, up to the
    // 64 targets.
    if (textio::is_failure(read.status)) return std::nullopt;
    return FirstRecord{number, std::string(textio::trimmed(record, textio::spaces_and_tabs)),
                       read.items_done};
}

}  // namespace series_coverage
