#include "apps/mkseries/dated_table.h"

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace mkseries {
namespace {

namespace chrono = std::chrono;

struct RawRow {
    std::vector<std::string> fields;
    int line = 0;
    std::string text;  // the line the row starts on, for messages
};

// What the parser's callbacks fill. A field arrives as a null pointer when
// nothing was written in it; between blanks that is no field at all.
struct RowCollector {
    bool blanks_separate = false;
    int line = 0;
    std::string_view line_text;
    RawRow current;
    std::vector<RawRow> rows;
};

void on_field(void* data, std::size_t size, void* collector_address) {
    auto& collector = *static_cast<RowCollector*>(collector_address);
    if (data == nullptr) {
        if (collector.blanks_separate) return;
        collector.current.fields.emplace_back();
    } else {
        collector.current.fields.emplace_back(static_cast<const char*>(data), size);
    }
    if (collector.current.fields.size() == 1) {
        collector.current.line = collector.line;
        collector.current.text = collector.line_text;
    }
}

void on_row_end(int, void* collector_address) {
    auto& collector = *static_cast<RowCollector*>(collector_address);
    RawRow row = std::move(collector.current);
    collector.current = {};
    const bool blank = std::all_of(row.fields.begin(), row.fields.end(),
                                   [](const std::string& field) { return field.empty(); });
    if (!blank) collector.rows.push_back(std::move(row));
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

Delimiter detect_delimiter(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = text.substr(start, end - start);
        if (!trimmed(without_line_end(line)).empty())
            return line.find(',') != std::string_view::npos ? Delimiter::character(',') : Delimiter::blanks();
        start = end + 1;
    }
    return Delimiter::blanks();
}

// Splits the text into rows of fields with libcsv, fed one line at a time so
// that every row knows the line it starts on.
std::vector<RawRow> split_rows(std::string_view text, Delimiter delimiter, std::string& error) {
    csv_parser parser;
    if (csv_init(&parser, CSV_EMPTY_IS_NULL) != 0) {
        error = "out of memory";
        return {};
    }
    RowCollector collector;
    collector.blanks_separate = !delimiter.separator;
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter.separator.value_or(' ')));
    std::string blanked;  // a line with its tabs made blanks, when blanks separate
    std::size_t start = 0;
    while (start < text.size() && error.empty()) {
        const auto end = std::min(text.find('\n', start), text.size() - 1) + 1;
        std::string_view line = text.substr(start, end - start);
        ++collector.line;
        collector.line_text = without_line_end(line);
        if (collector.blanks_separate) {
            blanked.assign(line);
            std::replace(blanked.begin(), blanked.end(), '\t', ' ');
            line = blanked;
        }
        if (csv_parse(&parser, line.data(), line.size(), on_field, on_row_end, &collector) != line.size())
            error = csv_strerror(csv_error(&parser));
        start = end;
    }
    if (error.empty() && csv_fini(&parser, on_field, on_row_end, &collector) != 0)
        error = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return std::move(collector.rows);
}

std::optional<int> parse_integer(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<chrono::year_month_day> valid_date(int year, int month, int day) {
    // Years of four digits: a mistyped year far out would otherwise make a
    // series of millions of absent days.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                      chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string at_line(const std::string& file_name, int line) { return file_name + ":" + std::to_string(line) + ": "; }

// The field index of every named column, or a message.
std::vector<std::size_t> find_columns(const std::vector<std::string>& names, const RawRow* header,
                                      const std::string& file_name, std::string& error) {
    std::vector<std::size_t> indexes;
    for (const auto& name : names) {
        if (header) {
            const auto found = std::find_if(header->fields.begin(), header->fields.end(),
                                            [&](const std::string& field) { return trimmed(field) == name; });
            if (found == header->fields.end()) {
                error = at_line(file_name, header->line) + "no column " + quoted(name) + " in the header " +
                        quoted(header->text);
                return {};
            }
            indexes.push_back(static_cast<std::size_t>(found - header->fields.begin()));
        } else {
            const auto number = parse_integer(name);
            if (!number || *number < 1) {
                error = "columns are numbered from 1 in a table without a header, not " + quoted(name);
                return {};
            }
            indexes.push_back(static_cast<std::size_t>(*number - 1));
        }
    }
    return indexes;
}

}  // namespace

std::optional<chrono::year_month_day> parse_date(std::string_view text) {
    text = trimmed(text);
    std::string digits;
    if (text.size() == 8) {
        digits = text;
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
    } else {
        return std::nullopt;
    }
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(digits.substr(at, length)); };
    return valid_date(field(0, 4), field(4, 2), field(6, 2));
}

std::optional<chrono::year_month_day> parse_date(std::string_view year, std::string_view month,
                                                 std::string_view day) {
    const auto y = parse_integer(year), m = parse_integer(month), d = parse_integer(day);
    if (!y || !m || !d) return std::nullopt;
    return valid_date(*y, *m, *d);
}

TableResult read_dated_table(std::string_view text, const std::string& file_name, const TableLayout& layout) {
    TableResult result;
    std::string& error = result.error;
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark) text.remove_prefix(byte_order_mark.size());

    const Delimiter delimiter = layout.delimiter.value_or(detect_delimiter(text));
    std::vector<RawRow> rows = split_rows(text, delimiter, error);
    if (!error.empty()) {
        error = file_name + ": " + error;
        return result;
    }
    const bool has_header = layout.header == HeaderLine::present;
    if (rows.size() <= (has_header ? 1u : 0u)) {
        error = file_name + ": no rows of data";
        return result;
    }
    const RawRow* header = has_header ? &rows.front() : nullptr;
    const auto date_at = find_columns(layout.date_columns, header, file_name, error);
    const auto value_at = find_columns(layout.value_columns, header, file_name, error);
    if (!error.empty()) return result;

    for (std::size_t i = 0; i < layout.value_columns.size(); ++i)
        result.table.labels.push_back(has_header ? layout.value_columns[i]
                                                 : "column " + std::to_string(value_at[i] + 1));
    std::vector<Decimal> scales;
    for (const auto& scale : layout.scales) scales.push_back(parse_decimal(scale).value_or(Decimal{}));

    std::size_t needed = 0;
    for (const auto index : date_at) needed = std::max(needed, index + 1);
    for (const auto index : value_at) needed = std::max(needed, index + 1);

    for (std::size_t r = has_header ? 1 : 0; r < rows.size(); ++r) {
        const RawRow& row = rows[r];
        const std::string where = at_line(file_name, row.line);
        if (row.fields.size() < needed) {
            error = where + std::to_string(row.fields.size()) + " fields where " + std::to_string(needed) +
                    " are needed: " + quoted(row.text);
            return result;
        }
        DatedRow dated;
        dated.line = row.line;
        const auto date = date_at.size() == 3
                              ? parse_date(row.fields[date_at[0]], row.fields[date_at[1]], row.fields[date_at[2]])
                              : parse_date(row.fields[date_at[0]]);
        if (!date) {
            std::string written(trimmed(row.fields[date_at[0]]));
            for (std::size_t d = 1; d < date_at.size(); ++d) written += "," + std::string(trimmed(row.fields[date_at[d]]));
            error = where + quoted(written) + " is not a date: " + quoted(row.text);
            return result;
        }
        dated.date = *date;
        for (std::size_t v = 0; v < value_at.size(); ++v) {
            const auto field = trimmed(row.fields[value_at[v]]);
            if (field.empty() || std::find(layout.missing_words.begin(), layout.missing_words.end(), field) !=
                                     layout.missing_words.end()) {
                dated.values.emplace_back();
                continue;
            }
            const auto value = parse_decimal(field, layout.decimal_mark);
            if (!value) {
                error = where + quoted(field) + " in " + result.table.labels[v] +
                        " is neither a number nor a missing value: " + quoted(row.text);
                return result;
            }
            dated.values.push_back(format_decimal(v < scales.size() ? multiply(*value, scales[v]) : *value));
        }
        result.table.rows.push_back(std::move(dated));
    }
    return result;
}

}  // namespace mkseries
