// How much of each calendar month of a daily series is real: the series
// read record by record with the record layer's free-form reader, as the
// programs read it, each value judged by its quantity's NoData rule, and
// each month of each year judged by a completeness rule. Only the days that
// go into the month means count: whole years from the first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/completeness.h"
#include "core/workflow.h"

namespace series_coverage {

// The check of a --rule option: the rules core/completeness.h names.
std::string rule_problem(const std::string& name);

struct MonthCoverage {
    std::int64_t days = 0;            // of this calendar month in the whole years
    std::vector<std::int64_t> valid;  // valid days, one count per quantity
    std::int32_t years_meeting_rule = 0;
};

struct Coverage {
    std::array<MonthCoverage, core::months_per_year> months;
};

// Where a series stops being readable as the programs read it: the line
// and what is wrong there, e.g. `"1O.2" is not a number`.
struct Unreadable {
    std::int64_t line = 0;
    std::string reason;
};

// Each day of a series' text as its valid quantities, bit q for quantity q
// of the profile (at most 8), judged as the programs judge the day: a value
// taken over from the end of the file by that value. An Unreadable where a
// record cannot be read or the text ends inside one.
struct ValidDays {
    std::vector<std::uint8_t> days;
    std::optional<Unreadable> unreadable;
};
// `each_day`, when given, is handed each day's values as the reader gives
// them, so that a caller learns more from the same pass.
using EachDay = std::function<void(std::span<const float>)>;
ValidDays valid_days(std::string_view text, const core::ProgramProfile& profile,
                     const EachDay& each_day = {});

// The coverage of the series `path` for `profile` from `first_year`; an
// Unreadable when a record cannot be read or the file ends inside one, or
// fewer records than one whole year hold; nothing when the file cannot be
// opened at all. The records are counted whenever the whole file reads,
// whole years or not.
struct CountResult {
    std::optional<Coverage> coverage;
    std::optional<Unreadable> unreadable;
    bool opened = false;
    std::int64_t record_count = 0;  // when nothing is unreadable
};
CountResult count_series(const std::string& path, const core::ProgramProfile& profile,
                         std::int32_t first_year, const core::CompletenessRule& rule,
                         const EachDay& each_day = {});

// The coverage columns of a report's rows: the series `input` counted from
// `first_year`, the first year a caller knows (a manifest line's), else
// the one the report tells (report_reader::ReportValues::first_year_number).
// Without one (both of the report's years print as asterisks) nothing is
// counted and `unknown_year` says so: the columns stay empty. `problem`,
// naming the series, when it cannot be counted as its program reads it.
struct ReportSeries {
    std::optional<Coverage> coverage;
    bool unknown_year = false;
    std::string problem;
};
ReportSeries count_report_series(const std::string& input, std::optional<std::int32_t> first_year,
                                 const core::ProgramProfile& profile,
                                 const core::CompletenessRule& rule);

// The values the series' first record holds as the free-form reader takes
// them (a slash ends them), and that record's line; nothing when the file
// cannot be opened or holds no record with a value.
struct FirstRecord {
    std::int64_t line = 0;
    std::string text;  // the record, blanks at its ends trimmed
    int values = 0;
};
std::optional<FirstRecord> first_record_width(const std::string& path);

}  // namespace series_coverage
