/*
 * Reads a mirel or dew report back, line by line, through fixed-field reads on one unit, and lays
 * its values out as rows of a CSV or tab-separated table. read_report_file checks the name and the
 * kind of file, opens the unit, and lets the first line choose the profile. read_report then walks
 * the rest in printed order against the layout core builds for that program, keeping every number
 * as the text printed. Any mismatch throws a BadReport that names the file and the line. columns,
 * row_fields and table_line give each row one fixed column order.
 */
#include "apps/report-table/report_reader.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "apps/profiles.h"
#include "apps/tool_csv.h"
#include "core/report_layout.h"
#include "textio/ascii.h"
#include "textio/diagnostics.h"
#include "textio/edit.h"
#include "textio/records.h"
#include "textio/units.h"

namespace report_reader {

namespace {

namespace fs = std::filesystem;
using textio::ItemKind;

// Every open, read and close below goes through this one unit number, so one report is read at a
// time; read_report_file_at closes it after a full read and when a BadReport leaves.
constexpr int report_unit = core::input_unit;

// Longer than any line of a report: a line read whole is never cut.
constexpr int longest_line = 256;

// A report's fields are padded with spaces only.
std::string_view trimmed(std::string_view text) { return textio::trimmed(text, textio::spaces); }

// An empty text is no run of asterisks, so an empty field never passes as an overflowed number.
bool all_asterisks(std::string_view text) {
    return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
}

// An integer field as I items print it: digits with an optional minus sign,
// or asterisks when the number did not fit.
bool printed_integer(std::string_view text) {
    // Worked cases: "-12" and "***" pass; "-", "+3" and "-**" fail, because only digits may follow
    // the minus sign.
    if (all_asterisks(text)) return true;
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A value field as an F item prints it: anything the record layer reads
// back as a real (NaN and Infinity included), or asterisks.
bool printed_real(std::string_view field) {
    // Only the read's status counts, and the value is thrown away. A field of blanks alone is
    // refused before the record layer is asked.
    float value = 0.0f;
    return all_asterisks(trimmed(field)) ||
           (!trimmed(field).empty() &&
            textio::read_fixed_field(field, core::mean_decimals, textio::BlankMode::null, value) ==
                textio::ReadStatus::done);
}

// A line or a label written free-form: behind the blank that begins it.
std::string free_text(std::string_view text) { return " " + std::string(text); }

// Reads one report line by line on its unit, knowing the line it is at.
class ReportReader {
public:
    explicit ReportReader(std::string path) : path_(std::move(path)) {}

    // The fields of the next line under `layout`, every field read as text
    // (what a number field prints is checked by the caller).
    std::vector<std::string> fields(const textio::Layout& layout) {
        // Each item becomes an A item of the same repeat and width, so numbers come back as the
        // characters printed. For example, an item of repeat 2 and width 8 yields two strings of 8
        // blanks to be overwritten.
        textio::Layout text_layout;
        std::vector<std::string> texts;
        for (const textio::LayoutItem& item : layout) {
            text_layout.push_back({ItemKind::A, item.repeat, item.width, 0});
            texts.insert(texts.end(), static_cast<std::size_t>(item.repeat),
                         std::string(static_cast<std::size_t>(item.width), ' '));
        }
        // The targets are spans into the strings of texts, so texts is complete before the first
        // span is taken.
        std::vector<textio::InTarget> targets;
        for (std::string& text : texts) targets.emplace_back(std::span<char>(text));
        // Counted before the read, so a failure names this line with a number counted from 1.
        ++line_;
        const textio::ReadResult result =
            textio::read_fixed(report_unit, text_layout, targets, textio::StatusRequest::asked);
        if (result.status == textio::ReadStatus::end_of_file) fail("the report ends here");
        if (result.status != textio::ReadStatus::done)
            fail("cannot be read (status " +
                 std::to_string(textio::number_of(textio::diagnostic_of(result.status))) + ")");
        return texts;
    }

    // The next line whole.
    std::string whole_line() { return fields({{ItemKind::A, 1, longest_line, 0}}).front(); }

    // The next line, which must read `expected` (trailing blanks aside).
    void expect(std::string_view expected) {
        // Only trailing blanks are ignored; leading ones count. expect(" ") trims to an empty
        // string, so it accepts an empty line or a line of blanks only.
        const std::string line = whole_line();
        if (trimmed_right(line) != trimmed_right(expected)) {
            fail("expected \"" + std::string(trimmed(expected)) + "\"");
        }
    }

    // A count line: the label's text must match; returns the count.
    std::string count(std::string_view label) {
        // The label field must be exactly a blank followed by the label. The count is kept as
        // printed, so an overflowed count passes on as asterisks.
        const auto parts = fields(core::count_line_layout(label));
        if (parts[0] != free_text(label)) fail("expected \"" + std::string(trimmed(label)) + "\"");
        std::string text(trimmed(parts[1]));
        if (!printed_integer(text)) fail("\"" + text + "\" is no count");
        return text;
    }

    // The line after the last must be the end of the file.
    void expect_end() {
        std::array<char, 1> ignored{};
        const textio::InTarget target{std::span<char>(ignored)};
        ++line_;
        const textio::ReadResult result = textio::read_fixed(
            report_unit, {{ItemKind::A, 1, 1, 0}}, {&target, 1}, textio::StatusRequest::asked);
        // Any further line, even an empty one, gives a status other than end_of_file.
        if (result.status != textio::ReadStatus::end_of_file)
            fail("a line after the end of the report");
    }

    // The message reads "name:line: reason". The function never returns, so no caller needs a
    // value after it.
    [[noreturn]] void fail(const std::string& reason) const {
        throw BadReport{path_ + ":" + std::to_string(line_) + ": " + reason};
    }

private:
    static std::string_view trimmed_right(std::string_view text) {
        const auto last = text.find_last_not_of(' ');
        return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
    }

    std::string path_;
    int line_ = 0;
};

// The trimmed first line is matched against the first line core prints for each report_program,
// mirel first. When nothing matches, fail throws, so no return is needed after the loop.
const core::ProgramProfile* profile_of_first_line(ReportReader& reader) {
    const std::string line = std::string(trimmed(reader.whole_line()));
    for (const core::ProgramProfile* profile : {&apps::mirel_profile(), &apps::dew_profile()}) {
        if (line == core::first_line(profile->report_program)) return profile;
    }
    reader.fail("not a report of mirel or dew");
}

ReportValues read_report(ReportReader& reader, const core::ProgramProfile& profile) {
    const std::size_t quantities = profile.quantities.size();
    const int columns = core::table_columns(profile);
    const std::string rule = core::table_rule(columns);
    ReportValues values;
    const auto input = reader.fields(core::input_name_layout());
    if (input[0] != core::input_name_label) {
        reader.fail("expected \"" + std::string(trimmed(core::input_name_label)) + "\"");
    }
    values.input = trimmed(input[1]);
    values.years = reader.count(core::year_count_label);
    values.records = reader.count(core::record_count_label);
    // Empty after a run that filled with period means, else the note.
    const std::string fill_line = reader.whole_line();
    // A line of blanks means period. Otherwise the line holds a character other than a blank, so
    // the cut below removes only the trailing blanks.
    if (trimmed(fill_line).empty()) {
        values.fill = "period";
    } else if (fill_line.substr(0, fill_line.find_last_not_of(' ') + 1) ==
               free_text(core::month_fill_note)) {
        values.fill = "month";
    } else {
        reader.fail("expected \"\" or \"" + std::string(core::month_fill_note) + "\"");
    }
    reader.expect(free_text(core::nodata_heading));
    // One NoData count per quantity, in profile order, so nodata ends with as many entries as
    // there are quantities.
    for (const core::Quantity& quantity : profile.quantities) {
        values.nodata.push_back(reader.count(quantity.nodata_label));
    }
    reader.expect(" ");
    reader.expect(" ");

    const auto period = reader.fields(core::period_layout());
    // Fields 0 to 5 are the label, the opening mark, the first year, the mark between, the last
    // year and the closing mark.
    if (period[0] != free_text(core::period_label) || period[1] != core::period_open ||
        period[3] != core::period_between || period[5] != core::period_close) {
        reader.fail("expected the period (first - last)");
    }
    values.first_year = trimmed(period[2]);
    values.last_year = trimmed(period[4]);
    if (!printed_integer(values.first_year) || !printed_integer(values.last_year)) {
        reader.fail("the period's years do not read as years");
    }
    reader.expect(" ");
    reader.expect(free_text(rule));
    reader.expect(" ");

    // One field more than the table has: blank unless a line goes on.
    const textio::LayoutItem after_last_column{ItemKind::A, 1, 1, 0};
    // A line wider than the table puts a character other than a blank in the extra field and is
    // refused. That field is dropped before the checks.
    textio::Layout heading_layout = core::table_heading_layout(columns);
    heading_layout.push_back(after_last_column);
    auto heading = reader.fields(heading_layout);
    if (heading.back() != " ") reader.fail("more columns than the report has");
    heading.pop_back();
    // The heading must name the month column, then each quantity in profile order, and must end
    // with the dew point heading.
    bool heading_matches = trimmed(heading[0]) == core::month_heading;
    for (std::size_t q = 0; q < quantities; ++q) {
        heading_matches = heading_matches && trimmed(heading[q + 1]) == profile.quantities[q].name;
    }
    if (!heading_matches || trimmed(heading.back()) != core::dew_point_heading)
        reader.fail("expected the column names");
    reader.expect(free_text(rule));
    reader.expect(" ");

    textio::Layout row_layout = core::table_row_layout(columns);
    row_layout.push_back(after_last_column);
    // Twelve rows, each labelled with its month in order. Every value must read as a mean or be
    // asterisks, and is stored trimmed as printed.
    for (std::size_t m = 0; m < core::months_per_year; ++m) {
        auto row = reader.fields(row_layout);
        if (row.back() != " ") reader.fail("more columns than the report has");
        row.pop_back();
        if (trimmed(row[0]) != core::month_labels[m]) {
            reader.fail("expected the row of " + std::string(core::month_labels[m]));
        }
        for (std::size_t c = 1; c < row.size(); ++c) {
            if (!printed_real(row[c]))
                reader.fail("\"" + std::string(trimmed(row[c])) + "\" is no mean");
            values.months[m].emplace_back(trimmed(row[c]));
        }
    }
    // The closing lines are fixed text: the rule, blank lines, the profile's legend lines in
    // order, the credit line, and then the end of the file.
    reader.expect(free_text(rule));
    reader.expect(" ");
    reader.expect(" ");
    for (std::string_view legend : profile.legend_lines) reader.expect(free_text(legend));
    reader.expect(" ");
    reader.expect(" ");
    reader.expect(free_text(core::credit_line));
    reader.expect_end();
    return values;
}

ReadReport read_report_file_at(const std::string& path, const std::string& shown) {
    // A name the record layer would open otherwise than written, and what
    // is no regular file (a pipe without a writer would never end), are
    // refused before the open.
    if (path.empty() || path.front() == ' ' || path.back() == ' ') {
        throw BadReport{shown + ": a name with a blank at either end"};
    }
    std::error_code error;
    // The error_code form does not throw, so a status that cannot be read shows as no such file.
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw BadReport{shown + ": no such file"};
    if (!fs::is_regular_file(status)) throw BadReport{shown + ": not a regular file"};

    textio::open_unit(report_unit, path, textio::OpenStatus::read_existing,
                      textio::BlankMode::null);
    ReportReader reader(shown);
    try {
        const core::ProgramProfile* profile = profile_of_first_line(reader);
        ReadReport report{profile, read_report(reader, *profile)};
        textio::close_unit(report_unit);
        return report;
    } catch (const BadReport&) {
        textio::close_unit(report_unit);
        throw;
    }
}

}  // namespace

ReadReport read_report_file(const std::string& path, const std::string& shown_name) {
    return read_report_file_at(path, shown_name.empty() ? path : shown_name);
}

const core::ProgramProfile* profile_named(std::string_view program) {
    if (program == "mirel") return &apps::mirel_profile();
    if (program == "dew") return &apps::dew_profile();
    return nullptr;
}

// This order is the table's column order, and row_fields must fill the same order. With q
// quantities there are 12 + 3q columns: 21 for mirel, 18 for dew.
std::vector<Column> columns(const core::ProgramProfile& profile) {
    std::vector<Column> columns;
    const auto add = [&](std::string name, ColumnKind kind, const core::Quantity* quantity) {
        columns.push_back({std::move(name), kind, quantity});
    };
    for (const char* name : {"input", "report", "first_year", "last_year", "years", "records"})
        add(name, ColumnKind::per_station, nullptr);
    add("month", ColumnKind::month, nullptr);
    for (const core::Quantity& quantity : profile.quantities)
        add(std::string(quantity.name), ColumnKind::monthly_mean, &quantity);
    add("dewpt", ColumnKind::monthly_mean, nullptr);
    for (const core::Quantity& quantity : profile.quantities)
        add("nodata_" + std::string(quantity.name), ColumnKind::per_station, &quantity);
    add("station", ColumnKind::per_station, nullptr);
    add("fill", ColumnKind::per_station, nullptr);
    add("days", ColumnKind::monthly_count, nullptr);
    for (const core::Quantity& quantity : profile.quantities)
        add("valid_" + std::string(quantity.name), ColumnKind::monthly_count, &quantity);
    add("years_meeting_rule", ColumnKind::monthly_count, nullptr);
    return columns;
}

std::string header_line(const core::ProgramProfile& profile, char separator) {
    std::string line;
    for (const Column& column : columns(profile)) {
        if (!line.empty()) line += separator;
        line += column.name;
    }
    return line;
}

// A tab-separated field is written unquoted, so a tab, CR or LF in it throws a BadReport that
// carries no file name or line.
std::string table_field(std::string_view text, bool tabs) {
    if (!tabs) return tool_csv::field(text);
    if (text.find_first_of("\t\r\n") != std::string_view::npos) {
        throw BadReport{"\"" + std::string(text) + "\" holds a tab or a line end: use CSV"};
    }
    return std::string(text);
}

std::vector<std::string> row_fields(const ReportValues& values, std::string_view input,
                                    std::string_view report, std::string_view station,
                                    const series_coverage::Coverage* coverage, std::size_t month) {
    std::vector<std::string> fields{
        std::string(input), std::string(report), values.first_year,        values.last_year,
        values.years,       values.records,      std::to_string(month + 1)};
    fields.insert(fields.end(), values.months[month].begin(), values.months[month].end());
    fields.insert(fields.end(), values.nodata.begin(), values.nodata.end());
    fields.emplace_back(station);
    fields.push_back(values.fill);
    if (coverage) {
        const series_coverage::MonthCoverage& counted = coverage->months[month];
        fields.push_back(std::to_string(counted.days));
        for (const std::int64_t valid : counted.valid) fields.push_back(std::to_string(valid));
        fields.push_back(std::to_string(counted.years_meeting_rule));
    } else {
        // Without a series, the counted columns stay empty: days, one valid count per quantity and
        // years_meeting_rule. That is nodata.size() + 2 blanks, 5 for mirel.
        fields.insert(fields.end(), values.nodata.size() + 2, std::string());
    }
    return fields;
}

std::string table_line(const std::vector<std::string>& fields, bool tabs) {
    std::string line;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) line += tabs ? '\t' : ',';
        line += table_field(fields[f], tabs);
    }
    // Every line ends with CR LF, as the header does in make_table.
    return line + "\r\n";
}

std::string table_rows(const ReportValues& values, std::string_view input, std::string_view report,
                       std::string_view station, const series_coverage::Coverage* coverage,
                       bool tabs) {
    std::string rows;
    for (std::size_t m = 0; m < core::months_per_year; ++m)
        rows += table_line(row_fields(values, input, report, station, coverage, m), tabs);
    return rows;
}

}  // namespace report_reader
