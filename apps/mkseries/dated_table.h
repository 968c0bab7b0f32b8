// Reading one table of dated station observations: where its header is,
// and its rows with their date, their station and the text of the fields
// asked for.
//
// The header is the first line in which one field, trimmed of blanks and
// of one leading '#', is the date column's name ("# STN,YYYYMMDD,TG" holds
// "STN" and "YYYYMMDD"). Its fields are split by the delimiter given, or
// else by the comma, semicolon or tab the line holds, or else by blanks;
// the rows below it the same way. The lines above it are skipped and
// counted; below it empty lines and lines starting with '#' are skipped.
// Without a header the columns are numbered from 1 and every line is data.
//
// A header that names a column twice, a dated row above the header (as
// many fields as the header, a date where it names the date) and lines
// that end with a carriage return alone are refused.
//
// Dates are written YYYYMMDD or YYYY-MM-DD in one column, or as year, month
// and day in three; a date format given replaces the forms of one column. What the fields mean
// (numbers, missing marks, flags) is the business of the series' values; rows keep the table's
// order.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/outcome.h"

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
    std::optional<std::string> date_format;  // of one column: "%d.%m.%Y"
    std::optional<std::string> station_column;
    std::optional<Delimiter> delimiter;  // none: found in the header line
    HeaderLine header = HeaderLine::present;
};

// One input file as read: its name for messages and its whole text.
struct InputText {
    std::string file_name;
    std::string text;
};

struct TableHeader {
    std::vector<std::string> names;  // trimmed of blanks and '#'; empty without a header
    Delimiter delimiter;
    int line = 0;          // of the header, 0 without one
    int lines_before = 0;  // skipped above the header
    std::string text;      // the header line, for messages
};

// The header of a table, or why none was found.
apps::Outcome find_header(const InputText& input, const TableLayout& layout, TableHeader& header);

// The field index of a column the header names (or of a column number
// without a header).
std::optional<std::size_t> column_index(const TableHeader& header, const std::string& name);
// Why `name` has no column_index in the input's table.
std::string no_column(const InputText& input, const TableHeader& header, const std::string& name);

// One row as read_rows passes it on. Its fields refer to the reader's
// buffer and the input's text: they hold only during the call.
//
// With a station column, a row at fault whose station can be read is passed
// on too, with what is wrong in `fault` (and no date or fields to trust):
// the fault is that station's. Any other row at fault ends the reading.
struct TableRow {
    std::chrono::year_month_day date;
    std::string_view station;              // empty without a station column
    std::vector<std::string_view> fields;  // trimmed, in the order asked for
    int line = 0;
    std::string_view text;  // the line the row starts on, for messages
    std::string fault;      // "file:line: what is wrong", empty for a good row
};
using RowSink = std::function<void(const TableRow&)>;

// The name of a column, neither a date nor one of `values`, that holds one
// value until the dates first go back and another one there: the likely
// station column of a table that holds several stations.
std::optional<std::string> column_changing_where_dates_restart(
    const InputText& input, const TableHeader& header, const TableLayout& layout,
    const std::vector<std::string>& values);

// Passes the rows below the header, with the fields at `wanted` (indexes
// into a line's fields), to `sink` in the table's order. A failure names
// the file, the line and the text at fault; the rows before it have been
// passed on.
apps::Outcome read_rows(const InputText& input, const TableHeader& header,
                        const TableLayout& layout, const std::vector<std::size_t>& wanted,
                        const RowSink& sink);

// A date written YYYYMMDD or YYYY-MM-DD that exists in the calendar, in the
// years 1 to 9999.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
// A date written in `format`: %Y four digits, %m and %d one or two, or two
// beside another field, any other character itself ("%d.%m.%Y" reads
// 01.02.2019 and 1.2.2019, "%Y%m%d" 20190201 but not 2019021).
std::optional<std::chrono::year_month_day> parse_date(std::string_view text,
                                                      std::string_view format);
// Why `format` is no date format, empty when it is one: it holds %Y, %m and
// %d once each and no other '%'.
std::string date_format_problem(std::string_view format);
// The formats of digits and the characters between them that read `text`
// as a date in the years 1000 to 2999: "01.02.2019" gives %d.%m.%Y and
// %m.%d.%Y.
std::vector<std::string> formats_reading(std::string_view text);
// A date from three integer fields.
std::optional<std::chrono::year_month_day> parse_date(std::string_view year, std::string_view month,
                                                      std::string_view day);

std::string_view trimmed(std::string_view text);
// "text" in double quotes; a text of more than 1024 characters by its
// start: "20000000000...", 20000001 characters.
std::string quoted(std::string_view text);
// "file:line: ", the start of a message about that line.
std::string at_line(const std::string& file_name, int line);
// "a.csv", "a.csv and b.csv", "a.csv, b.csv and c.csv"
std::string list_of(const std::vector<std::string>& names);

}  // namespace mkseries
