// The station list of a network run: the layout told by content, CSV read
// with libcsv, every line checked before the run starts.
#include "apps/run-stations/station_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "apps/csv_lines.h"
#include "apps/run-stations/manifest.h"
#include "apps/toolkit/quote.h"
#include "textio/ascii.h"

namespace station_list {
namespace {

std::string trimmed(std::string_view text) {
    return std::string(textio::trimmed(text, textio::spaces_and_tabs));
}

// The GHCN list marks an unknown elevation so.
constexpr std::string_view no_elevation = "-999.9";

// The fields of a CSV text by row, each row with the line it starts on.
struct CsvRow {
    int line = 0;
    std::vector<std::string> fields;
};

class CsvRows final : public csv_lines::FieldSink {
public:
    explicit CsvRows(char delimiter = ',') : reader_({delimiter}, *this) {}
    // Empty on success, else libcsv's message.
    std::string feed(std::string_view line, int number) {
        if (!reader_.quote_open()) start_line_ = number;
        return reader_.feed(line);
    }
    std::string finish() { return reader_.finish(); }
    // Inside a row that goes on past the line fed last (a quoted line end).
    bool inside_row() const { return reader_.quote_open(); }
    // The line the row fed last starts on.
    int row_line() const { return start_line_; }
    std::vector<CsvRow> rows;

private:
    void field(std::optional<std::string_view> text) override {
        if (!open_) {
            rows.push_back({start_line_, {}});
            open_ = true;
        }
        rows.back().fields.emplace_back(text.value_or(std::string_view{}));
    }
    void row_end() override { open_ = false; }

    csv_lines::CsvLines reader_;
    bool open_ = false;
    int start_line_ = 0;
};

// The fields of one line as CSV separated by `delimiter`, trimmed; nothing
// when libcsv cannot read it alone.
std::optional<std::vector<std::string>> fields_of_line(std::string_view line, char delimiter) {
    CsvRows rows(delimiter);
    if (!rows.feed(line, 1).empty() || !rows.finish().empty() || rows.rows.size() != 1)
        return std::nullopt;
    auto fields = std::move(rows.rows.front().fields);
    for (auto& field : fields) field = trimmed(field);
    return fields;
}

// The lines of a text without their line ends (LF or CR LF), numbered from 1.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string line_text(int line) { return std::to_string(line); }

// An id as it matches another that differs from it only in leading zeros.
std::string without_leading_zeros(const std::string& id) {
    const auto start = id.find_first_not_of('0');
    if (start == std::string::npos) return id.empty() ? id : "0";
    return id.substr(start);
}

// Adds the station read from line `line`, after checking its numbers and
// that its id is new.
class Builder {
public:
    Builder(std::string name, StationList& list) : name_(std::move(name)), list_(list) {}

    void problem(int line, const std::string& reason) {
        list_.problems.push_back(name_ + ":" + line_text(line) + ": " + reason);
    }

    void add(int line, const std::string& id, StationInfo info) {
        if (id.empty()) return problem(line, "no station id");
        bool good = true;
        // A NetCDF file's texts end at a NUL byte: the name would be cut there.
        for (const auto& [what, text] :
             {std::pair<const char*, const std::string&>{"id", id}, {"name", info.name}}) {
            if (text.find('\0') == std::string::npos) continue;
            problem(line, std::string("the station ") + what + " \"" + toolkit::shown(text) +
                              "\" holds a NUL byte");
            good = false;
        }
        for (const auto& [what, text, limit] :
             {std::tuple<const char*, const std::string&, double>{"latitude", info.latitude, 90},
              {"longitude", info.longitude, 180},
              {"elevation", info.elevation, 0}}) {
            if (text.empty()) continue;
            const auto value = number_of(text);
            if (!value) {
                problem(line, std::string("the ") + what + " \"" + toolkit::shown(text) +
                                  "\" is not a number");
                good = false;
            } else if (limit > 0 && std::fabs(*value) > limit) {
                problem(line, std::string("the ") + what + " " + text + " is beyond " +
                                  std::to_string(static_cast<int>(limit)) + " degrees");
                good = false;
            }
        }
        const auto [at, added] = line_of_id_.emplace(id, line);
        if (!added) {
            problem(line, "the station id \"" + toolkit::shown(id) + "\" is the one of line " +
                              std::to_string(at->second));
            return;
        }
        if (good) list_.stations.emplace(id, std::move(info));
    }

private:
    std::string name_;
    StationList& list_;
    std::unordered_map<std::string, int> line_of_id_;
};

// A line the GHCN list could begin with: an id in columns 1-11 (padded
// with blanks, no field separator in it) and a blank in column 12.
bool looks_fixed_column(std::string_view line) {
    return line.size() >= 12 && line[0] != ' ' && line[11] == ' ' &&
           line.substr(0, 11).find_first_of(",;\t|\"") == std::string_view::npos;
}

void read_fixed_columns(const std::vector<std::string_view>& lines, Builder& builder) {
    const auto column = [](std::string_view line, std::size_t first, std::size_t last) {
        return first > line.size() ? std::string()
                                   : trimmed(line.substr(first - 1, last - first + 1));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const int number = static_cast<int>(i + 1);
        if (is_blank(line)) continue;
        if (line.size() < 30) {
            builder.problem(number,
                            "too short for the station list's columns (ID 1-11, "
                            "LATITUDE 13-20, LONGITUDE 22-30, ...): a CSV list names "
                            "its columns in its first line");
            continue;
        }
        StationInfo info{column(line, 42, 71), column(line, 13, 20), column(line, 22, 30),
                         column(line, 32, 37)};
        if (info.elevation == no_elevation) info.elevation.clear();
        builder.add(number, column(line, 1, 11), std::move(info));
    }
}

// The rows of the CSV from line index `first` on; nothing when libcsv
// refuses it, the problem given.
std::optional<std::vector<CsvRow>> csv_rows(const std::vector<std::string_view>& lines,
                                            std::size_t first, char delimiter, Builder& builder) {
    CsvRows csv(delimiter);
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!csv.inside_row() && is_blank(lines[i])) continue;
        if (const std::string error = csv.feed(lines[i], static_cast<int>(i + 1)); !error.empty()) {
            builder.problem(static_cast<int>(i + 1), error);
            return std::nullopt;
        }
    }
    if (const std::string error = csv.finish(); !error.empty()) {
        builder.problem(csv.row_line(), error);
        return std::nullopt;
    }
    return std::move(csv.rows);
}

// The index of each of `columns` (lower case) in the header, letter case
// aside; nothing when one is missing or named twice, every such fault given.
std::optional<std::vector<std::size_t>> column_indexes(const CsvRow& header,
                                                       const std::vector<std::string_view>& columns,
                                                       Builder& builder) {
    std::vector<std::size_t> wanted;
    bool complete = true;
    for (const std::string_view column : columns) {
        std::vector<std::size_t> found;
        for (std::size_t c = 0; c < header.fields.size(); ++c)
            if (textio::equals_ignoring_case(trimmed(header.fields[c]), column)) found.push_back(c);
        if (found.empty()) {
            builder.problem(header.line, "no column " + std::string(column));
            complete = false;
        } else if (found.size() > 1) {
            builder.problem(header.line, "the column " + std::string(column) +
                                             " is named twice (columns " +
                                             std::to_string(found[0] + 1) + " and " +
                                             std::to_string(found[1] + 1) + ")");
            complete = false;
        } else {
            wanted.push_back(found.front());
        }
    }
    if (!complete) return std::nullopt;
    return wanted;
}

// The trimmed fields `wanted` of a row; empty for one the row lacks.
std::vector<std::string> picked(const CsvRow& row, const std::vector<std::size_t>& wanted) {
    std::vector<std::string> fields;
    fields.reserve(wanted.size());
    for (const std::size_t c : wanted)
        fields.push_back(c < row.fields.size() ? trimmed(row.fields[c]) : std::string());
    return fields;
}

bool is_blank_row(const CsvRow& row) {
    return row.fields.size() == 1 && trimmed(row.fields.front()).empty();
}

void read_csv(const std::vector<CsvRow>& rows, Builder& builder) {
    const auto wanted = column_indexes(
        rows.front(),
        {"station", column_names[0], column_names[1], column_names[2], column_names[3]}, builder);
    if (!wanted) return;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (is_blank_row(rows[r])) continue;
        auto f = picked(rows[r], *wanted);
        builder.add(rows[r].line, f[0], {f[1], f[2], f[3], f[4]});
    }
}

// ISD pads its numbers to a width ("+0003.4", "-073.880"); the table gets
// them as people write them. Text that is no such number stays, for the
// check to name.
std::string unpadded_number(const std::string& text) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !textio::is_digit(digits.front())) return text;
    const auto first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    digits.remove_prefix(textio::is_digit(digits[first]) ? first : first - 1);
    return (negative ? "-" : "") + std::string(digits);
}

void read_isd(const std::vector<CsvRow>& rows, Builder& builder) {
    const auto wanted = column_indexes(
        rows.front(), {"usaf", "wban", "station name", "lat", "lon", "elev(m)"}, builder);
    if (!wanted) return;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (is_blank_row(rows[r])) continue;
        auto f = picked(rows[r], *wanted);
        // The list marks an unknown elevation by -999 or so; no land is that low.
        if (const auto elevation = number_of(f[5]); elevation && *elevation <= -999) f[5].clear();
        builder.add(rows[r].line, f[0] + f[1],
                    {f[2], unpadded_number(f[3]), unpadded_number(f[4]), unpadded_number(f[5])});
    }
}

// Line `line` at most 60 bytes long, for a message.
std::string excerpt(std::string_view line) {
    constexpr std::size_t most = 60;
    return toolkit::shown(std::string(line.substr(0, most))) + (line.size() > most ? "..." : "");
}

// ECA&D's columns, in their order.
constexpr std::string_view ecad_columns[] = {"staid", "staname", "cn", "lat", "lon", "hght"};

// ECA&D's lines from the header at line index `header` on. Fields are
// split at commas; a name holding a comma is kept whole, as the four
// fields after it hold none.
void read_ecad(const std::vector<std::string_view>& lines, std::size_t header, Builder& builder) {
    const auto commas = [](std::string_view line) {
        std::vector<std::size_t> at;
        for (std::size_t c = line.find(','); c != std::string_view::npos; c = line.find(',', c + 1))
            at.push_back(c);
        return at;
    };
    // The field between two commas; after npos (npos + 1 is 0) the first.
    const auto field = [](std::string_view line, std::size_t after, std::size_t before) {
        return trimmed(line.substr(after + 1, before - after - 1));
    };
    const std::string_view header_line = lines[header];
    const auto header_commas = commas(header_line);
    bool named = header_commas.size() + 1 == std::size(ecad_columns);
    for (std::size_t f = 0; named && f < std::size(ecad_columns); ++f)
        named = textio::equals_ignoring_case(
            field(header_line, f == 0 ? std::string_view::npos : header_commas[f - 1],
                  f < header_commas.size() ? header_commas[f] : header_line.size()),
            ecad_columns[f]);
    if (!named)
        return builder.problem(static_cast<int>(header + 1),
                               "the header names STAID,STANAME,CN,LAT,LON,HGHT in this order, "
                               "not \"" +
                                   excerpt(header_line) + "\"");
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const int number = static_cast<int>(i + 1);
        if (is_blank(line)) continue;
        const auto at = commas(line);
        if (at.size() + 1 < std::size(ecad_columns)) {
            builder.problem(number, "holds " + std::to_string(at.size() + 1) +
                                        " fields, not the 6 of STAID,STANAME,CN,LAT,LON,HGHT");
            continue;
        }
        const std::size_t n = at.size();
        const std::string height = field(line, at[n - 1], line.size());
        StationInfo info{field(line, at[0], at[n - 4]), "", "", height == "-9999" ? "" : height};
        bool good = true;
        for (const auto& [what, text, to] :
             {std::tuple<const char*, std::string, std::string*>{
                  "latitude", field(line, at[n - 3], at[n - 2]), &info.latitude},
              {"longitude", field(line, at[n - 2], at[n - 1]), &info.longitude}}) {
            if (text.empty()) continue;
            if (const auto degrees = decimal_degrees(text)) {
                *to = *degrees;
                continue;
            }
            builder.problem(number, std::string("the ") + what + " \"" + toolkit::shown(text) +
                                        "\" is not degrees:minutes:seconds like +51:58:00");
            good = false;
        }
        if (good) builder.add(number, field(line, std::string_view::npos, at[0]), std::move(info));
    }
}

// The line index of ECA&D's header, at or after `first`: the line whose
// first two fields are STAID and STANAME.
std::optional<std::size_t> ecad_header(const std::vector<std::string_view>& lines,
                                       std::size_t first) {
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto comma = line.find(',');
        if (comma == std::string_view::npos ||
            !textio::equals_ignoring_case(trimmed(line.substr(0, comma)), "staid"))
            continue;
        const auto next = line.find(',', comma + 1);
        if (textio::equals_ignoring_case(trimmed(line.substr(comma + 1, next - comma - 1)),
                                         "staname"))
            return i;
    }
    return std::nullopt;
}

bool names(const std::vector<std::string>& fields, std::string_view column) {
    return std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
        return textio::equals_ignoring_case(field, column);
    });
}

// The separators a CSV list may use, and how the reader names them.
constexpr std::pair<char, std::string_view> separators[] = {
    {',', "commas"}, {';', "semicolons"}, {'\t', "tabs"}, {'|', "bars"}};

// The character that follows the word "station" in `line`, past blanks
// and a quote, when it is punctuation: what a header separates its fields by.
std::optional<char> separator_after_station(std::string_view line) {
    for (std::size_t at = 0; at + 7 <= line.size(); ++at) {
        if (!textio::equals_ignoring_case(line.substr(at, 7), "station")) continue;
        std::size_t next = at + 7;
        while (next < line.size() && (line[next] == ' ' || line[next] == '"')) ++next;
        if (next == line.size()) return std::nullopt;
        const auto c = static_cast<unsigned char>(line[next]);
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (letter || textio::is_digit(line[next]) || c == '_' || c >= 0x80) return std::nullopt;
        return line[next];
    }
    return std::nullopt;
}

std::string separator_name(char c) {
    if (c == ' ') return "blanks";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        return std::string("the byte 0x") + hex[byte >> 4] + hex[byte & 15];
    }
    return std::string("'") + c + "'";
}

// Reads the list by the layout its first lines show, from line index
// `first`, the first that is not blank; `format` names the layout taken.
void read_layout(const std::vector<std::string_view>& lines, std::size_t first, Builder& builder,
                 std::string& format) {
    const auto read_rows = [&](char delimiter, auto read) {
        const auto rows = csv_rows(lines, first, delimiter, builder);
        if (rows && !rows->empty()) read(*rows, builder);
    };
    for (const auto& [delimiter, called] : separators) {
        const auto header = fields_of_line(lines[first], delimiter);
        if (!header || !names(*header, "station")) continue;
        format = "a CSV list with a header";
        if (delimiter != ',') format += ", separated by " + std::string(called);
        return read_rows(delimiter, read_csv);
    }
    if (const auto header = fields_of_line(lines[first], ',');
        header && names(*header, "usaf") && names(*header, "wban")) {
        format = "ISD's isd-history.csv, a station's id its USAF and WBAN";
        return read_rows(',', read_isd);
    }
    if (const auto at = ecad_header(lines, first)) {
        format = "ECA&D's stations.txt, degrees:minutes:seconds made decimal";
        return read_ecad(lines, *at, builder);
    }
    if (looks_fixed_column(lines[first])) {
        format = "the GHCN station list in fixed columns";
        return read_fixed_columns(lines, builder);
    }
    const int line = static_cast<int>(first + 1);
    const auto other = separator_after_station(lines[first]);
    if (other && std::none_of(std::begin(separators), std::end(separators),
                              [&](const auto& known) { return known.first == *other; }))
        return builder.problem(line, "the header's fields are separated by " +
                                         separator_name(*other) +
                                         ", which a list cannot use: separate them by commas, "
                                         "semicolons, tabs or bars");
    builder.problem(line, "\"" + excerpt(lines[first]) +
                              "\" begins no station list known here: a CSV whose header names a "
                              "station column, ISD's isd-history.csv (\"USAF\",\"WBAN\",...), "
                              "ECA&D's stations.txt (STAID,STANAME,CN,LAT,LON,HGHT after its "
                              "preamble) or the GHCN list in fixed columns (ID 1-11, LATITUDE "
                              "13-20, LONGITUDE 22-30, ...)");
}

}  // namespace

std::vector<std::string> fields_of(const StationInfo& info) {
    return {info.name, info.latitude, info.longitude, info.elevation};
}

const StationInfo* StationList::find(const std::string& id) const {
    if (const auto found = stations.find(id); found != stations.end()) return &found->second;
    const auto listed = unpadded.find(without_leading_zeros(id));
    if (listed == unpadded.end() || listed->second.empty()) return nullptr;
    const auto found = stations.find(listed->second);
    return found == stations.end() ? nullptr : &found->second;
}

std::optional<double> number_of(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-') && digits != text)
        return std::nullopt;
    double value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || stop != end || error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> decimal_degrees(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t parts[3] = {};
    for (int p = 0; p < 3; ++p) {
        const auto end = std::min(text.find(':'), text.size());
        const std::string_view part = text.substr(0, end);
        // Degrees up to 3 digits, minutes and seconds up to 2, each below 60.
        if (part.empty() || part.size() > (p == 0 ? 3u : 2u) ||
            !std::all_of(part.begin(), part.end(), textio::is_digit))
            return std::nullopt;
        std::from_chars(part.data(), part.data() + part.size(), parts[p]);
        if (p > 0 && parts[p] >= 60) return std::nullopt;
        if ((p < 2) != (end < text.size())) return std::nullopt;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    // Millionths of a degree, rounded half up: a second is 1/3600 degree.
    const std::uint64_t seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    const std::uint64_t millionths = (seconds * 2'000'000 + 3600) / 7200;
    std::string fraction = std::to_string(millionths % 1'000'000);
    fraction.insert(0, 6 - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return std::string(negative && millionths != 0 ? "-" : "") +
           std::to_string(millionths / 1'000'000) + (fraction.empty() ? "" : "." + fraction);
}

StationList read_station_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return {{}, {path + ": cannot be read"}, {}, {}};
    return read_station_list_text(text.str(), path);
}

StationList read_station_list_text(std::string_view text, const std::string& name) {
    StationList list;
    Builder builder(name, list);
    // A spreadsheet's CSV may begin with the UTF-8 byte order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::vector<std::string_view> lines = lines_of(text);
    std::size_t first = 0;
    while (first < lines.size() && is_blank(lines[first])) ++first;
    if (first == lines.size()) {
        list.problems.push_back(name + ": no station in the list");
        return list;
    }
    read_layout(lines, first, builder, list.format);
    for (const auto& [id, info] : list.stations) {
        const auto [at, added] = list.unpadded.emplace(without_leading_zeros(id), id);
        if (!added) at->second.clear();
    }
    return list;
}

}  // namespace station_list
