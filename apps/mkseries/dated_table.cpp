#include "apps/mkseries/dated_table.h"

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace mkseries {
namespace {

namespace chrono = std::chrono;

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

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string at_line(const std::string& file_name, int line) {
    return file_name + ":" + std::to_string(line) + ": ";
}

std::optional<int> parse_integer(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<chrono::year_month_day> valid_date(int year, int month, int day) {
    // Years of four digits: a mistyped year far out would otherwise make a
    // series of millions of absent days.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const chrono::year_month_day date{chrono::year{year},
                                      chrono::month{static_cast<unsigned>(month)},
                                      chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

Delimiter detect_delimiter(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = text.substr(start, end - start);
        if (!trimmed(without_line_end(line)).empty())
            return line.find(',') != std::string_view::npos ? Delimiter::character(',')
                                                            : Delimiter::blanks();
        start = end + 1;
    }
    return Delimiter::blanks();
}

struct RawRow {
    std::vector<std::string> fields;
    int line = 0;
    std::string_view text;  // the line the row starts on, for messages
};

// Turns the rows, as the parser ends them, into dated rows: the first one
// into the columns' places when there is a header. Stops at the first error.
class RowReader {
public:
    RowReader(const std::string& file_name, const TableLayout& layout, TableResult& result)
        : file_name_(file_name), layout_(layout), result_(result) {
        for (const auto& scale : layout.scales)
            scales_.push_back(parse_decimal(scale).value_or(Decimal{}));
        if (layout.header == HeaderLine::absent) find_columns(nullptr);
    }

    bool failed() const { return !result_.error.empty(); }
    bool found_columns() const { return !value_at_.empty(); }

    void take(const RawRow& row) {
        if (failed()) return;
        if (!found_columns()) {
            find_columns(&row);
            return;
        }
        if (row.fields.size() < needed_) {
            fail(row, std::to_string(row.fields.size()) + " fields where " +
                          std::to_string(needed_) + " are needed: " + quoted(row.text));
            return;
        }
        // More fields than the header names means a value was split, most
        // often a decimal comma in a comma-separated table: never guess.
        if (header_fields_ > 0 && row.fields.size() > header_fields_) {
            fail(row, std::to_string(row.fields.size()) + " fields where the header has " +
                          std::to_string(header_fields_) + ": " + quoted(row.text));
            return;
        }
        const auto field = [&](std::size_t index) { return trimmed(row.fields[index]); };
        const auto date = date_at_.size() == 3 ? parse_date(field(date_at_[0]), field(date_at_[1]),
                                                            field(date_at_[2]))
                                               : parse_date(field(date_at_[0]));
        if (!date) {
            std::string written(field(date_at_[0]));
            for (std::size_t d = 1; d < date_at_.size(); ++d)
                written += "," + std::string(field(date_at_[d]));
            fail(row, quoted(written) + " is not a date: " + quoted(row.text));
            return;
        }
        DatedRow dated{*date, {}, row.line};
        dated.values.reserve(value_at_.size());
        for (std::size_t v = 0; v < value_at_.size(); ++v) {
            const auto text = field(value_at_[v]);
            if (text.empty() ||
                std::find(layout_.missing_words.begin(), layout_.missing_words.end(), text) !=
                    layout_.missing_words.end()) {
                dated.values.emplace_back();
                continue;
            }
            const auto value = parse_decimal(text, layout_.decimal_mark);
            if (!value) {
                fail(row, quoted(text) + " in " + result_.table.labels[v] +
                              " is neither a number nor a missing value: " + quoted(row.text));
                return;
            }
            dated.values.push_back(
                format_decimal(v < scales_.size() ? multiply(*value, scales_[v]) : *value));
        }
        result_.table.rows.push_back(std::move(dated));
    }

private:
    void fail(const RawRow& row, const std::string& message) {
        result_.error = at_line(file_name_, row.line) + message;
    }

    // The field index of every named column, from the header or from the
    // numbers of a table without one.
    void find_columns(const RawRow* header) {
        const auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
            if (header) {
                const auto found =
                    std::find_if(header->fields.begin(), header->fields.end(),
                                 [&](const std::string& field) { return trimmed(field) == name; });
                if (found == header->fields.end()) {
                    fail(*header,
                         "no column " + quoted(name) + " in the header " + quoted(header->text));
                    return std::nullopt;
                }
                return static_cast<std::size_t>(found - header->fields.begin());
            }
            const auto number = parse_integer(name);
            if (!number || *number < 1) {
                result_.error =
                    "columns are numbered from 1 in a table without a header, not " + quoted(name);
                return std::nullopt;
            }
            return static_cast<std::size_t>(*number - 1);
        };
        std::vector<std::size_t> date_at, value_at;
        for (const auto& name : layout_.date_columns) {
            const auto index = index_of(name);
            if (!index) return;
            date_at.push_back(*index);
        }
        for (const auto& name : layout_.value_columns) {
            const auto index = index_of(name);
            if (!index) return;
            value_at.push_back(*index);
            result_.table.labels.push_back(header ? name : "column " + std::to_string(*index + 1));
        }
        for (const auto index : date_at) needed_ = std::max(needed_, index + 1);
        for (const auto index : value_at) needed_ = std::max(needed_, index + 1);
        if (header) header_fields_ = header->fields.size();
        date_at_ = std::move(date_at);
        value_at_ = std::move(value_at);
    }

    const std::string& file_name_;
    const TableLayout& layout_;
    TableResult& result_;
    std::vector<Decimal> scales_;
    std::vector<std::size_t> date_at_, value_at_;
    std::size_t needed_ = 0;
    std::size_t header_fields_ = 0;  // 0 without a header
};

// What the parser's callbacks work on. A field arrives as a null pointer
// when nothing was written in it; between blanks that is no field at all.
struct RowCollector {
    RowReader& reader;
    bool blanks_separate = false;
    int line = 0;
    std::string_view line_text;
    RawRow current;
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
    auto& fields = collector.current.fields;
    const bool blank = std::all_of(fields.begin(), fields.end(),
                                   [](const std::string& field) { return field.empty(); });
    if (!blank) collector.reader.take(collector.current);
    fields.clear();
}

// Feeds the text to libcsv one line at a time, so that every row knows the
// line it starts on; a row spread over lines by a quoted line end is known
// by the line its first field ends on.
std::string parse_rows(std::string_view text, Delimiter delimiter, RowReader& reader) {
    csv_parser parser;
    if (csv_init(&parser, CSV_EMPTY_IS_NULL) != 0) return "out of memory";
    RowCollector collector{reader, !delimiter.separator, 0, {}, {}};
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter.separator.value_or(' ')));
    std::string error;
    std::string blanked;  // a line with its tabs made blanks, when blanks separate
    std::size_t start = 0;
    while (start < text.size() && error.empty() && !reader.failed()) {
        const auto end = std::min(text.find('\n', start), text.size() - 1) + 1;
        std::string_view line = text.substr(start, end - start);
        ++collector.line;
        collector.line_text = without_line_end(line);
        if (collector.blanks_separate) {
            blanked.assign(line);
            std::replace(blanked.begin(), blanked.end(), '\t', ' ');
            line = blanked;
        }
        if (csv_parse(&parser, line.data(), line.size(), on_field, on_row_end, &collector) !=
            line.size())
            error = csv_strerror(csv_error(&parser));
        start = end;
    }
    if (error.empty() && !reader.failed() &&
        csv_fini(&parser, on_field, on_row_end, &collector) != 0)
        error = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return error;
}

}  // namespace

std::optional<chrono::year_month_day> parse_date(std::string_view text) {
    text = trimmed(text);
    std::string digits;
    if (text.size() == 8) {
        digits = text;
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
                 std::string(text.substr(8, 2));
    } else {
        return std::nullopt;
    }
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t length) {
        return std::stoi(digits.substr(at, length));
    };
    return valid_date(field(0, 4), field(4, 2), field(6, 2));
}

std::optional<chrono::year_month_day> parse_date(std::string_view year, std::string_view month,
                                                 std::string_view day) {
    const auto y = parse_integer(year), m = parse_integer(month), d = parse_integer(day);
    if (!y || !m || !d) return std::nullopt;
    return valid_date(*y, *m, *d);
}

TableResult read_dated_table(std::string_view text, const std::string& file_name,
                             const TableLayout& layout) {
    TableResult result;
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark)
        text.remove_prefix(byte_order_mark.size());

    RowReader reader(file_name, layout, result);
    if (reader.failed()) return result;
    const std::string parse_error =
        parse_rows(text, layout.delimiter.value_or(detect_delimiter(text)), reader);
    if (!parse_error.empty()) result.error = file_name + ": " + parse_error;
    if (result.error.empty() && result.table.rows.empty())
        result.error = file_name + ": no rows of data";
    return result;
}

}  // namespace mkseries
