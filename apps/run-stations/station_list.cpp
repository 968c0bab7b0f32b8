// The station list of a network run: the GHCN fixed columns or CSV read
// with libcsv, every line checked before the run starts.
#include "apps/run-stations/station_list.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "apps/csv_lines.h"
#include "apps/run-stations/manifest.h"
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

    csv_lines::CsvLines reader_{{}, *this};
    bool open_ = false;
    int start_line_ = 0;
};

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

// Adds the station read from line `line`, after checking its numbers and
// that its id is new.
class Builder {
public:
    Builder(std::string name, StationList& list) : name_(std::move(name)), list_(list) {}

    void problem(int line, const std::string& reason) {
        list_.problems.push_back(name_ + ":" + std::to_string(line) + ": " + reason);
    }

    void add(int line, const std::string& id, StationInfo info) {
        if (id.empty()) return problem(line, "no station id");
        bool good = true;
        // A NetCDF file's texts end at a NUL byte: the name would be cut there.
        for (const auto& [what, text] :
             {std::pair<const char*, const std::string&>{"id", id}, {"name", info.name}}) {
            if (text.find('\0') == std::string::npos) continue;
            problem(line, std::string("the station ") + what + " \"" + run_stations::shown(text) +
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
                problem(line, std::string("the ") + what + " \"" + run_stations::shown(text) +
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
            problem(line, "the station id \"" + run_stations::shown(id) + "\" is the one of line " +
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

void read_csv(const std::vector<CsvRow>& rows, Builder& builder) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t c = 0; c < rows.front().fields.size(); ++c)
        index.emplace(trimmed(rows.front().fields[c]), c);
    std::vector<std::size_t> wanted;
    bool complete = true;
    for (const std::string_view column : {std::string_view("station"), column_names[0],
                                          column_names[1], column_names[2], column_names[3]}) {
        const auto found = index.find(std::string(column));
        if (found == index.end()) {
            builder.problem(rows.front().line, "no column " + std::string(column));
            complete = false;
        } else {
            wanted.push_back(found->second);
        }
    }
    if (!complete) return;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& fields = rows[r].fields;
        const auto field = [&](std::size_t k) {
            return wanted[k] < fields.size() ? trimmed(fields[wanted[k]]) : std::string();
        };
        if (fields.size() == 1 && trimmed(fields.front()).empty()) continue;
        builder.add(rows[r].line, field(0), {field(1), field(2), field(3), field(4)});
    }
}

}  // namespace

std::vector<std::string> fields_of(const StationInfo& info) {
    return {info.name, info.latitude, info.longitude, info.elevation};
}

std::optional<double> number_of(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || stop != end || error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

StationList read_station_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return {{}, {path + ": cannot be read"}};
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
    CsvRows header;
    if (!header.feed(lines[first], 1).empty() || !header.finish().empty() || header.rows.empty())
        return read_fixed_columns(lines, builder), list;
    bool names_station = false;
    for (const std::string& field : header.rows.front().fields)
        names_station = names_station || trimmed(field) == "station";
    if (!names_station) return read_fixed_columns(lines, builder), list;

    CsvRows csv;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!csv.inside_row() && is_blank(lines[i])) continue;
        if (const std::string error = csv.feed(lines[i], static_cast<int>(i + 1)); !error.empty()) {
            builder.problem(static_cast<int>(i + 1), error);
            return list;
        }
    }
    if (const std::string error = csv.finish(); !error.empty()) {
        builder.problem(csv.row_line(), error);
        return list;
    }
    read_csv(csv.rows, builder);
    return list;
}

}  // namespace station_list
