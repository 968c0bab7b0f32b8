#include "apps/mkseries/dated_table.h"

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <functional>

#include "textio/ascii.h"

namespace mkseries {
namespace {

namespace chrono = std::chrono;

constexpr const char* date_forms =
    "dates are written YYYYMMDD or YYYY-MM-DD, or as year, month and day with --date Y,M,D";

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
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

// The date in one column's field, in the layout's format or the usual forms.
std::optional<chrono::year_month_day> date_in(std::string_view field,
                                              const std::optional<std::string>& format) {
    return format ? parse_date(field, *format) : parse_date(field);
}

// " (--date-format %d.%m.%Y or %m.%d.%Y would read it)", when a format would.
std::string formats_hint(std::string_view date) {
    const auto formats = formats_reading(date);
    if (formats.empty()) return {};
    std::string hint = " (--date-format ";
    for (std::size_t i = 0; i < formats.size(); ++i) hint += (i == 0 ? "" : " or ") + formats[i];
    return hint + " would read it)";
}

// The lines of a text, each with its line end, numbered from 1.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (start_ >= text_.size()) return false;
        const auto end = std::min(text_.find('\n', start_), text_.size() - 1) + 1;
        line = text_.substr(start_, end - start_);
        start_ = end;
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t start_ = 0;
    int number_ = 0;
};

// The separator a header line shows: a comma, else a semicolon, else a tab,
// else blanks.
Delimiter delimiter_in(std::string_view line) {
    for (const char c : {',', ';', '\t'})
        if (line.find(c) != std::string_view::npos) return Delimiter::character(c);
    return Delimiter::blanks();
}

// Without a header: a comma when the first line that is not empty holds
// one, else blanks.
Delimiter delimiter_without_header(std::string_view text) {
    Lines lines(text);
    for (std::string_view line; lines.next(line);)
        if (!trimmed(without_line_end(line)).empty())
            return line.find(',') != std::string_view::npos ? Delimiter::character(',')
                                                            : Delimiter::blanks();
    return Delimiter::blanks();
}

std::string header_name(std::string_view field) {
    field = trimmed(field);
    if (!field.empty() && field.front() == '#') field.remove_prefix(1);
    return std::string(trimmed(field));
}

// The fields of one row as the parser gives them, kept in one buffer that
// serves row after row.
class RawRow {
public:
    void add(std::string_view field) {
        chars_.append(field);
        ends_.push_back(chars_.size());
    }
    void clear() {
        chars_.clear();
        ends_.clear();
    }
    // Room for the fields of `bytes` more of text at once: a field of
    // megabytes then takes its length once, not again as the row grows.
    void make_room(std::size_t bytes) { chars_.reserve(chars_.size() + bytes); }
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    bool blank() const { return chars_.empty(); }  // every field empty
    std::string_view operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(chars_).substr(start, ends_[index] - start);
    }

    int line = 0;
    std::string_view text;  // the line the row starts on

private:
    std::string chars_;
    std::vector<std::size_t> ends_;
};

// libcsv fed one line at a time, so that every row knows the line it starts
// on; a row spread over lines by a quoted line end is known by the line its
// first field ends on. A field arrives as a null pointer when nothing was
// written in it; between blanks that is no field at all. Rows of empty
// fields only are not passed on.
class FieldSplitter {
public:
    using RowSink = std::function<void(const RawRow&)>;

    FieldSplitter(Delimiter delimiter, RowSink sink)
        : blanks_separate_(!delimiter.separator), sink_(std::move(sink)) {
        ready_ = csv_init(&parser_, CSV_EMPTY_IS_NULL) == 0;
        csv_set_delim(&parser_, static_cast<unsigned char>(delimiter.separator.value_or(' ')));
        // libcsv grows its field buffer by this much at a time: a field of
        // megabytes then grows in place in a few steps instead of moving
        // again and again, leaving copies of itself behind in memory. What
        // a small field never touches costs nothing.
        csv_set_blk_size(&parser_, std::size_t{1} << 20);
    }
    ~FieldSplitter() {
        if (ready_) csv_free(&parser_);
    }
    FieldSplitter(const FieldSplitter&) = delete;
    FieldSplitter& operator=(const FieldSplitter&) = delete;

    // Empty on success, else libcsv's message.
    std::string feed(std::string_view line, int number) {
        if (!ready_) return "out of memory";
        line_ = number;
        line_text_ = without_line_end(line);
        if (blanks_separate_ && line.find('\t') != std::string_view::npos) {
            blanked_.assign(line);
            std::replace(blanked_.begin(), blanked_.end(), '\t', ' ');
            line = blanked_;
        }
        const bool was_open = inside_row();
        current_.make_room(line.size());
        if (csv_parse(&parser_, line.data(), line.size(), on_field, on_row_end, this) !=
            line.size())
            return csv_strerror(csv_error(&parser_));
        if (!was_open && inside_row()) open_row_line_ = number;
        return {};
    }
    // A quoted field begun and not yet closed: libcsv's state "field begun"
    // (2) of a quoted field. At the end of the text the quote was never
    // closed, and libcsv would pass on the rest of the text as its field.
    bool quote_open() const { return parser_.pstate == 2 && parser_.quoted != 0; }
    // Empty on success, else libcsv's message.
    std::string finish() {
        if (!ready_) return "out of memory";
        if (csv_fini(&parser_, on_field, on_row_end, this) != 0)
            return csv_strerror(csv_error(&parser_));
        return {};
    }
    // Inside a row that goes on past the line fed last (a quoted field
    // holding its line end): its next line is no comment.
    bool inside_row() const { return parser_.pstate != 0; }
    // The line the row left open began on.
    int open_row_line() const { return open_row_line_; }

private:
    static void on_field(void* data, std::size_t size, void* self_address) {
        auto& self = *static_cast<FieldSplitter*>(self_address);
        auto& row = self.current_;
        if (data == nullptr) {
            if (self.blanks_separate_) return;
            row.add({});
        } else {
            row.add({static_cast<const char*>(data), size});
        }
        if (row.size() == 1) {
            self.current_.line = self.line_;
            self.current_.text = self.line_text_;
        }
    }
    static void on_row_end(int, void* self_address) {
        auto& self = *static_cast<FieldSplitter*>(self_address);
        if (!self.current_.blank()) self.sink_(self.current_);
        self.current_.clear();
    }

    csv_parser parser_{};
    bool ready_ = false;
    bool blanks_separate_;
    RowSink sink_;
    int line_ = 0;
    int open_row_line_ = 0;
    std::string_view line_text_;
    std::string blanked_;  // a line with its tabs made blanks, when blanks separate
    RawRow current_;
};

// Where the quote that is never closed opens, as line (counted from the
// start of `text`, 0 for its first) and column (from 1): for a message
// only, the fields themselves are libcsv's.
std::pair<int, std::size_t> open_quote_in(std::string_view text, Delimiter delimiter) {
    const auto separates = [&](char c) {
        return delimiter.separator ? c == *delimiter.separator : c == ' ' || c == '\t';
    };
    bool field_start = true, quoted = false;
    int line = 0, open_line = 0;
    std::size_t column = 0, open_column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        ++column;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                ++i;
                ++column;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (separates(c) || c == '\n' || c == '\r') {
            field_start = true;
        } else if (c == '"' && field_start) {
            quoted = true;
            field_start = false;
            open_line = line;
            open_column = column;
        } else if (c != ' ' && c != '\t') {
            field_start = false;
        }
        if (c == '\n') {
            ++line;
            column = 0;
        }
    }
    return {open_line, open_column};
}

// Passes the fields of one line to `take` as the splitter holds them, with
// no copy of its own: false when the line cannot be split.
bool with_fields(std::string_view line, Delimiter delimiter,
                 const std::function<void(const RawRow&)>& take) {
    FieldSplitter splitter(delimiter, take);
    return splitter.feed(line, 1).empty() && splitter.finish().empty();
}

std::vector<std::string> split_line(std::string_view line, Delimiter delimiter) {
    std::vector<std::string> fields;
    const bool split = with_fields(line, delimiter, [&](const RawRow& row) {
        fields.clear();
        for (std::size_t i = 0; i < row.size(); ++i) fields.emplace_back(row[i]);
    });
    if (!split) return {};
    return fields;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters to change, add or remove to make one name the other, case aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name most like `name`, when one is like it at all: a typo, not
// another column.
std::optional<std::string> closest_name(const std::vector<std::string>& names,
                                        const std::string& name) {
    std::optional<std::string> closest;
    std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
    bool tied = false;  // two names as close: no guess
    for (const auto& candidate : names) {
        if (candidate.empty() || candidate == closest) continue;
        const auto distance = edit_distance(candidate, name);
        if (distance >= std::max(candidate.size(), name.size())) continue;
        if (distance < best) {
            best = distance;
            closest = candidate;
            tied = false;
        } else if (distance == best && closest) {
            tied = true;
        }
    }
    if (tied) return std::nullopt;
    return closest;
}

bool holds_date(const std::vector<std::string>& fields, const TableLayout& layout) {
    return std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
        return date_in(field, layout.date_format).has_value();
    });
}

// The line that looks like the header, when none names the date column:
// the last line above the first line holding a date that has as many
// fields as it and no date itself.
std::optional<std::pair<int, std::string_view>> header_like_line(const InputText& input,
                                                                 const TableLayout& layout) {
    Lines lines(input.text);
    std::vector<std::pair<int, std::string_view>> above;
    for (std::string_view line; lines.next(line);) {
        line = without_line_end(line);
        if (trimmed(line).empty()) continue;
        const auto fields = split_line(line, layout.delimiter.value_or(delimiter_in(line)));
        if (!holds_date(fields, layout)) {
            above.emplace_back(lines.number(), line);
            continue;
        }
        for (auto candidate = above.rbegin(); candidate != above.rend(); ++candidate)
            if (split_line(candidate->second, layout.delimiter.value_or(delimiter_in(line)))
                    .size() == fields.size())
                return *candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

// Why no header was found, with the remedy the first line suggests.
std::string no_header_message(const InputText& input, const TableLayout& layout) {
    std::string message =
        input.file_name + ": no line names the date column " + quoted(layout.date_columns[0]);
    if (const auto like = header_like_line(input, layout)) {
        std::vector<std::string> names;
        for (const auto& field :
             split_line(like->second, layout.delimiter.value_or(delimiter_in(like->second))))
            names.push_back(header_name(field));
        message += "; line " + std::to_string(like->first) +
                   " looks like the header: " + quoted(like->second);
        if (const auto closest = closest_name(names, layout.date_columns[0]))
            message += " (its closest name is " + quoted(*closest) + ")";
        return message;
    }
    Lines lines(input.text);
    std::string_view first;
    while (lines.next(first) && trimmed(without_line_end(first)).empty()) {
    }
    first = without_line_end(first);
    const auto used = layout.delimiter.value_or(delimiter_in(first)).separator;
    if (first.find(';') != std::string_view::npos && used != ';')
        return message + "; the first line holds semicolons: try --delimiter ';'";
    if (first.find('\t') != std::string_view::npos && used != '\t')
        return message + "; the first line holds tabs: try --delimiter tab";
    if (trimmed(first).empty()) return message + "; the file is empty or blank";
    return message + "; the first line is " + quoted(first);
}

// The line as a header, when one of its fields names the date column.
std::optional<TableHeader> header_candidate(std::string_view line, const TableLayout& layout,
                                            int number) {
    // A line that does not hold the name as written names no such column:
    // it is not split into copies of its fields, which for a line of
    // megabytes would cost them several times over.
    const std::string& date_name = layout.date_columns[0];
    if (date_name.find('"') == std::string::npos && line.find(date_name) == std::string_view::npos)
        return std::nullopt;
    const auto delimiter = layout.delimiter.value_or(delimiter_in(without_line_end(line)));
    std::vector<std::string> names;
    for (const auto& field : split_line(line, delimiter)) names.push_back(header_name(field));
    if (std::find(names.begin(), names.end(), layout.date_columns[0]) == names.end())
        return std::nullopt;
    return TableHeader{std::move(names), delimiter, number, 0, std::string(without_line_end(line))};
}

// Whether the line, split as the header is, is a dated row: as many fields
// as the header, a date where the header names the date. A preamble line
// such as "Period 20210301 to 20210331: ..." is none.
bool starts_data(std::string_view line, const TableHeader& header, const TableLayout& layout) {
    bool dated = false;
    const auto judge = [&](const RawRow& row) {
        dated = false;
        if (row.size() != header.names.size()) return;
        std::vector<std::string_view> date;
        for (const auto& name : layout.date_columns) {
            const auto at = std::find(header.names.begin(), header.names.end(), name);
            const auto index = static_cast<std::size_t>(at - header.names.begin());
            if (at == header.names.end() || index >= row.size()) return;
            date.push_back(row[index]);
        }
        dated = date.size() == 3 ? parse_date(date[0], date[1], date[2]).has_value()
                                 : date_in(date[0], layout.date_format).has_value();
    };
    return with_fields(line, header.delimiter, judge) && dated;
}

// Turns the parser's rows below the header into dated rows for the sink;
// stops at the first error.
class RowReader {
public:
    RowReader(const InputText& input, const TableHeader& header, std::vector<std::size_t> date_at,
              std::optional<std::string> date_format, std::optional<std::size_t> station_at,
              const std::vector<std::size_t>& wanted, const RowSink& sink)
        : input_(input),
          header_(header),
          date_at_(std::move(date_at)),
          date_format_(std::move(date_format)),
          station_at_(station_at),
          wanted_(wanted),
          sink_(sink) {
        for (const auto index : date_at_) needed_ = std::max(needed_, index + 1);
        for (const auto index : wanted_) needed_ = std::max(needed_, index + 1);
        if (station_at_) needed_ = std::max(needed_, *station_at_ + 1);
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    void take(const RawRow& row) {
        if (failed() || !has_field_count(row)) return;
        const auto date = date_of(row);
        if (!date) return;
        dated_.fault.clear();
        dated_.date = *date;
        dated_.station = station_at_ ? trimmed(row[*station_at_]) : std::string_view();
        dated_.fields.clear();
        for (const auto index : wanted_) dated_.fields.push_back(trimmed(row[index]));
        dated_.line = row.line;
        dated_.text = row.text;
        sink_(dated_);
    }

private:
    // A fault of a row whose station can be read is that station's: the
    // row goes on with it; any other ends the reading.
    void fail(const RawRow& row, const std::string& message) {
        if (station_at_ && *station_at_ < row.size() && !trimmed(row[*station_at_]).empty()) {
            dated_.fault = at_line(input_.file_name, row.line) + message;
            dated_.station = trimmed(row[*station_at_]);
            dated_.fields.clear();
            dated_.line = row.line;
            dated_.text = row.text;
            sink_(dated_);
            return;
        }
        error_ = at_line(input_.file_name, row.line) + message;
    }

    bool has_field_count(const RawRow& row) {
        if (row.size() < needed_) {
            fail(row, std::to_string(row.size()) + " fields where " + std::to_string(needed_) +
                          " are needed: " + quoted(row.text));
            return false;
        }
        // More fields than the header names means a value was split, most
        // often a decimal comma in a comma-separated table: never guess.
        const std::size_t header_fields = header_.names.size();
        if (header_fields > 0 && row.size() > header_fields) {
            fail(row, std::to_string(row.size()) + " fields where the header has " +
                          std::to_string(header_fields) + ": " + quoted(row.text));
            return false;
        }
        return true;
    }

    std::optional<chrono::year_month_day> date_of(const RawRow& row) {
        const auto field = [&](std::size_t index) { return trimmed(row[index]); };
        const auto date = date_at_.size() == 3 ? parse_date(field(date_at_[0]), field(date_at_[1]),
                                                            field(date_at_[2]))
                                               : date_in(field(date_at_[0]), date_format_);
        if (!date) {
            std::string written(field(date_at_[0]));
            for (std::size_t d = 1; d < date_at_.size(); ++d)
                written += "," + std::string(field(date_at_[d]));
            const std::string hint = date_at_.size() == 1 ? formats_hint(written) : "";
            if (date_format_)
                fail(row, quoted(written) + " is not a date of the form " + *date_format_ + ": " +
                              quoted(row.text) + hint);
            else
                fail(row, quoted(written) + " is not a date: " + quoted(row.text) +
                              (hint.empty() ? " (" + std::string(date_forms) + ")" : hint));
        }
        return date;
    }

    const InputText& input_;
    const TableHeader& header_;
    std::vector<std::size_t> date_at_;
    std::optional<std::string> date_format_;
    std::optional<std::size_t> station_at_;
    const std::vector<std::size_t>& wanted_;
    const RowSink& sink_;
    std::size_t needed_ = 0;
    TableRow dated_;  // the row passed on, its buffers kept from row to row
    std::string error_;
};

// The rows of the text below the header, through the reader.
std::string split_rows(const InputText& input, const TableHeader& header, RowReader& reader) {
    FieldSplitter splitter(header.delimiter, [&](const RawRow& row) { reader.take(row); });
    Lines lines(input.text);
    std::string_view line;
    while (lines.number() < header.line && lines.next(line)) {
    }
    const bool comments = header.line > 0;
    std::size_t open_row_start = 0;  // offset in the text of the line a row left open began on
    while (!reader.failed() && lines.next(line)) {
        const auto content = trimmed(without_line_end(line));
        if (comments && !splitter.inside_row() && (content.empty() || content.front() == '#'))
            continue;
        const bool was_open = splitter.inside_row();
        if (auto error = splitter.feed(line, lines.number()); !error.empty())
            return input.file_name + ": " + error;
        if (!was_open && splitter.inside_row())
            open_row_start = static_cast<std::size_t>(line.data() - input.text.data());
        // A quote closed on a later line than it opened: legal CSV, but in a
        // table of days it is a quote left out, and the row it swallowed
        // would be a day lost without a word.
        if (was_open && !splitter.quote_open()) {
            const std::size_t row_end =
                static_cast<std::size_t>(line.data() - input.text.data()) + line.size();
            const std::string_view row_text =
                std::string_view(input.text).substr(open_row_start, row_end - open_row_start);
            const auto [line_offset, column] = open_quote_in(row_text, header.delimiter);
            Lines open_lines(row_text);
            std::string_view opened;
            for (int l = 0; l <= line_offset && open_lines.next(opened);) ++l;
            return at_line(input.file_name, splitter.open_row_line() + line_offset) +
                   "the quote in column " + std::to_string(column) + " is closed only on line " +
                   std::to_string(lines.number()) + ": " + quoted(without_line_end(opened)) +
                   " (a field holds no line end: is a quote missing?)";
        }
    }
    if (reader.failed()) return {};
    if (splitter.quote_open()) {
        const std::string_view rest = std::string_view(input.text).substr(open_row_start);
        const auto [line_offset, column] = open_quote_in(rest, header.delimiter);
        Lines open_lines(rest);
        std::string_view opened;
        for (int l = 0; l <= line_offset && open_lines.next(opened);) ++l;
        return at_line(input.file_name, splitter.open_row_line() + line_offset) +
               "the quote in column " + std::to_string(column) +
               " is never closed: " + quoted(without_line_end(opened)) +
               " (every line below it would be one field)";
    }
    if (auto error = splitter.finish(); !error.empty()) return input.file_name + ": " + error;
    return {};
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    return textio::trimmed(text, textio::spaces_and_tabs);
}

std::string quoted(std::string_view text) {
    // A message holds what shows the fault, not a line of megabytes.
    constexpr std::size_t longest_shown = 1024, start_shown = 40;
    if (text.size() <= longest_shown) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, start_shown)) + "...\", " +
           std::to_string(text.size()) + " characters";
}

std::string at_line(const std::string& file_name, int line) {
    return file_name + ":" + std::to_string(line) + ": ";
}

std::string no_column(const InputText& input, const TableHeader& header, const std::string& name) {
    if (header.line == 0)
        return "columns are numbered from 1 in a table without a header, not " + quoted(name);
    std::string message = at_line(input.file_name, header.line) + "no column " + quoted(name) +
                          " in the header " + quoted(header.text);
    if (const auto closest = closest_name(header.names, name))
        message += " (its closest name is " + quoted(*closest) + ")";
    return message;
}

std::optional<std::string> column_changing_where_dates_restart(
    const InputText& input, const TableHeader& header, const TableLayout& layout,
    const std::vector<std::string>& values) {
    if (header.line == 0) return std::nullopt;
    TableLayout plain = layout;
    plain.station_column.reset();
    std::vector<std::size_t> every(header.names.size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    std::vector<std::string> previous;
    std::vector<bool> changed(every.size(), false);  // within the dates so far
    std::optional<chrono::sys_days> previous_date;
    std::optional<std::string> found;
    const auto is_date = [&](std::size_t i) {
        return std::find(layout.date_columns.begin(), layout.date_columns.end(), header.names[i]) !=
                   layout.date_columns.end() ||
               std::find(values.begin(), values.end(), header.names[i]) != values.end();
    };
    // A table that cannot be read holds no likely column: what it held
    // before its fault is all there is to go by.
    (void)read_rows(input, header, plain, every, [&](const TableRow& row) {
        if (found || !row.fault.empty()) return;
        const chrono::sys_days date{row.date};
        const bool restart = previous_date && date <= *previous_date;
        // A column that held one value until the dates went back.
        for (std::size_t i = 0; restart && !found && i < row.fields.size(); ++i)
            if (row.fields[i] != previous[i] && !is_date(i) && !changed[i]) found = header.names[i];
        if (restart && !found) previous_date.reset();
        if (found) return;
        for (std::size_t i = 0; previous_date && i < row.fields.size(); ++i)
            changed[i] = changed[i] || row.fields[i] != previous[i];
        previous_date = date;
        previous.assign(row.fields.begin(), row.fields.end());
    });
    return found;
}

std::string list_of(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? (i + 1 == names.size() ? " and " : ", ") : "") + names[i];
    return text;
}

apps::Outcome find_header(const InputText& input, const TableLayout& layout, TableHeader& found) {
    // Lines ended by a carriage return alone would be one line to everything
    // below, quoted whole in every message.
    if (const auto cr = input.text.find('\r');
        cr != std::string::npos && cr < input.text.find('\n') &&
        (cr + 1 == input.text.size() || input.text[cr + 1] != '\n')) {
        return input.file_name +
               ": its lines end with a carriage return alone; make them line feeds first, e.g. "
               "tr '\\r' '\\n' < " +
               input.file_name + " > fixed.csv";
    }
    found = TableHeader{};
    if (layout.header == HeaderLine::absent) {
        found.delimiter = layout.delimiter.value_or(delimiter_without_header(input.text));
        return {};
    }
    // A preamble may describe the date column on a line of its own ("DATE :
    // Date YYYYMMDD"): of the lines naming it, the header is the last one
    // before the first row whose date field holds a date.
    std::optional<TableHeader> header;
    Lines lines(input.text);
    for (std::string_view line; lines.next(line);) {
        const auto content = trimmed(without_line_end(line));
        if (content.empty()) continue;
        if (auto candidate = header_candidate(line, layout, lines.number())) {
            header = std::move(candidate);
            continue;
        }
        if (header && content.front() != '#' && starts_data(line, *header, layout)) break;
    }
    if (!header) return no_header_message(input, layout);
    for (std::size_t i = 0; i < header->names.size(); ++i)
        if (!header->names[i].empty() &&
            std::find(header->names.begin() + static_cast<long>(i) + 1, header->names.end(),
                      header->names[i]) != header->names.end())
            return at_line(input.file_name, header->line) + "the header names the column " +
                   quoted(header->names[i]) + " twice: " + quoted(header->text);
    Lines above(input.text);
    for (std::string_view line; above.next(line) && above.number() < header->line;) {
        const auto content = trimmed(without_line_end(line));
        if (content.empty() || content.front() == '#' || !starts_data(line, *header, layout))
            continue;
        return at_line(input.file_name, above.number()) + "a dated row above the header on line " +
               std::to_string(header->line) + ": " + quoted(without_line_end(line)) +
               " (the header comes first: move it up, or the rows below it)";
    }
    header->lines_before = header->line - 1;
    found = std::move(*header);
    return {};
}

std::optional<std::size_t> column_index(const TableHeader& header, const std::string& name) {
    if (header.line == 0) {
        const auto number = parse_integer(name);
        if (!number || *number < 1) return std::nullopt;
        return static_cast<std::size_t>(*number - 1);
    }
    const auto found = std::find(header.names.begin(), header.names.end(), name);
    if (found == header.names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - header.names.begin());
}

apps::Outcome read_rows(const InputText& input, const TableHeader& header,
                        const TableLayout& layout, const std::vector<std::size_t>& wanted,
                        const RowSink& sink) {
    auto columns = layout.date_columns;
    if (layout.station_column) columns.push_back(*layout.station_column);
    std::vector<std::size_t> at;
    for (const auto& name : columns) {
        const auto index = column_index(header, name);
        if (!index) return no_column(input, header, name);
        at.push_back(*index);
    }
    std::optional<std::size_t> station_at;
    if (layout.station_column) {
        station_at = at.back();
        at.pop_back();
    }
    RowReader reader(input, header, std::move(at), layout.date_format, station_at, wanted, sink);
    if (auto error = split_rows(input, header, reader); !error.empty()) return error;
    return reader.error();
}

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

std::optional<chrono::year_month_day> parse_date(std::string_view text, std::string_view format) {
    // The format's items: a field ('Y', 'm' or 'd') or a character of its own.
    struct Item {
        bool field;
        char c;
    };
    std::vector<Item> items;
    for (std::size_t f = 0; f < format.size(); ++f) {
        const bool field = format[f] == '%' && f + 1 < format.size() && format[f + 1] != '%';
        f += format[f] == '%' && f + 1 < format.size();
        items.push_back({field, format[f]});
    }
    text = trimmed(text);
    int parts[3] = {0, 0, 0};  // year, month, day
    std::size_t at = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].field) {
            if (at == text.size() || text[at] != items[i].c) return std::nullopt;
            ++at;
            continue;
        }
        // A field beside another one takes its full width, so that 2001113
        // is no date of %Y%m%d rather than 3 November or 13 January.
        const char part = items[i].c;
        const bool beside_field =
            (i > 0 && items[i - 1].field) || (i + 1 < items.size() && items[i + 1].field);
        const std::size_t most = part == 'Y' ? 4 : 2;
        const std::size_t least = part == 'Y' || beside_field ? most : 1;
        std::size_t digits = 0;
        int value = 0;
        for (; digits < most && at < text.size() && textio::is_digit(text[at]); ++digits, ++at)
            value = value * 10 + (text[at] - '0');
        if (digits < least) return std::nullopt;
        parts[part == 'Y' ? 0 : part == 'm' ? 1 : 2] = value;
    }
    if (at != text.size()) return std::nullopt;
    return valid_date(parts[0], parts[1], parts[2]);
}

std::string date_format_problem(std::string_view format) {
    int count[3] = {0, 0, 0};
    for (std::size_t f = 0; f < format.size(); ++f) {
        if (format[f] != '%') continue;
        const char part = f + 1 < format.size() ? format[++f] : '\0';
        if (part == 'Y' || part == 'm' || part == 'd')
            ++count[part == 'Y' ? 0 : part == 'm' ? 1 : 2];
        else if (part != '%')
            return quoted(format) + " holds " +
                   quoted(format.substr(f - (part != '\0'), part != '\0' ? 2 : 1)) +
                   ": a date format knows %Y, %m, %d and %% only";
    }
    if (count[0] != 1 || count[1] != 1 || count[2] != 1)
        return quoted(format) + " needs each of %Y, %m and %d once, e.g. %d.%m.%Y";
    return {};
}

std::vector<std::string> formats_reading(std::string_view text) {
    text = trimmed(text);
    if (text.find('%') != std::string_view::npos) return {};
    // The runs of digits and the characters between them.
    std::vector<std::string_view> runs, between(1);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && textio::is_digit(text[end])) ++end;
        if (end > at) {
            runs.push_back(text.substr(at, end - at));
            between.emplace_back();
            at = end;
            continue;
        }
        while (end < text.size() && !textio::is_digit(text[end])) ++end;
        between.back() = text.substr(at, end - at);
        at = end;
    }
    std::vector<std::vector<std::string>> orders;
    if (runs.size() == 3) {
        orders = {{"%Y", "%m", "%d"}, {"%d", "%m", "%Y"}, {"%m", "%d", "%Y"}, {"%Y", "%d", "%m"}};
    } else if (runs.size() == 1 && runs[0].size() == 8) {
        orders = {{"%Y%m%d"}, {"%d%m%Y"}, {"%m%d%Y"}};
    }
    std::vector<std::string> formats;
    for (const auto& order : orders) {
        std::string format(between[0]);
        for (std::size_t r = 0; r < order.size(); ++r)
            format += order[r] + std::string(between[r + 1]);
        // A year far from those of observations is a reading to mistrust:
        // 20010229 is no 20 January 229.
        const auto date = parse_date(text, format);
        const int year = date ? static_cast<int>(date->year()) : 0;
        if (year >= 1000 && year <= 2999) formats.push_back(std::move(format));
    }
    return formats;
}

std::optional<chrono::year_month_day> parse_date(std::string_view year, std::string_view month,
                                                 std::string_view day) {
    const auto y = parse_integer(year), m = parse_integer(month), d = parse_integer(day);
    if (!y || !m || !d) return std::nullopt;
    return valid_date(*y, *m, *d);
}

}  // namespace mkseries
