// Reading a table of dated station observations: a header line naming the
// columns (or none, the columns then numbered from 1), one row per day, a
// date in one column (YYYYMMDD or YYYY-MM-DD) or in three (year, month, day),
// and the value columns wanted, each scaled by its decimal factor.
//
// A value is kept as the text of the scaled number ("52" at 0.1 gives "5.2")
// or as nothing when the field is empty or holds a missing word. Rows keep
// the table's order; sorting and the calendar are the series' business.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/mkseries/decimal.h"

namespace mkseries {

// How the fields of a line are separated: a character, or runs of blanks
// and tabs.
struct Delimiter {
    static Delimiter blanks() { return Delimiter{}; }
    static Delimiter character(char c) { return Delimiter{c}; }
    std::optional<char> separator;
};

enum class HeaderLine { present, absent };

struct TableLayout {
    std::vector<std::string> date_columns;   // one, or year, month, day
    std::vector<std::string> value_columns;  // names, or numbers from 1 without a header
    std::vector<std::string> scales;         // decimal factors, one per value column
    std::vector<std::string> missing_words;  // besides the empty field
    std::optional<Delimiter> delimiter;  // none: a comma when the first line holds one, else blanks
    HeaderLine header = HeaderLine::present;
    DecimalMark decimal_mark = DecimalMark::point;
};

struct DatedRow {
    std::chrono::year_month_day date;
    std::vector<std::optional<std::string>> values;  // in the order of the value columns
    int line = 0;
};

struct DatedTable {
    std::vector<std::string> labels;  // of the value columns: header names, or "column N"
    std::vector<DatedRow> rows;
};

// On failure `error` holds one message naming the file, the line and the
// text at fault, and `table` is incomplete.
struct TableResult {
    DatedTable table;
    std::string error;
};

TableResult read_dated_table(std::string_view text, const std::string& file_name,
                             const TableLayout& layout);

// A date written YYYYMMDD or YYYY-MM-DD that exists in the calendar, in the
// years 1 to 9999.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
// A date from three integer fields.
std::optional<std::chrono::year_month_day> parse_date(std::string_view year, std::string_view month,
                                                      std::string_view day);

}  // namespace mkseries
