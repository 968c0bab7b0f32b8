// Reading a report back: its values read from their fields, the report
// its program would write from them made again, and the two compared byte
// for byte, line by line.
#include "apps/reports/report_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>

#include "apps/profiles.h"
#include "apps/tool_csv.h"
#include "core/fill.h"
#include "core/report_layout.h"
#include "textio/ascii.h"
#include "textio/edit.h"
#include "textio/records.h"
#include "textio/units.h"

namespace report_reader {

namespace {

namespace fs = std::filesystem;

// A refusal found deep in the reading, carried out to read_report_file,
// which gives it back as a value.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
using core::LineHolds;
using textio::ReadStatus;

// The report is read on the unit the programs read their series on: the
// record layer connects one file to it at a time.
constexpr int reading_unit = core::input_unit;
constexpr std::string_view record_end = "\r\n";

// A field without the spaces that pad it.
std::string_view unpadded(std::string_view field) { return textio::trimmed(field, textio::spaces); }

// The writer's mark for a number too wide for its field.
bool all_asterisks(std::string_view text) {
    return !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
}

// The number an I or F field holds, read leniently: whether the writer
// could have written the field is settled when the line is made again.
// Asterisks read as the largest number, which every field too narrow for
// it prints as asterisks again.
std::optional<std::int32_t> integer_in(std::string_view field) {
    const std::string_view text = unpadded(field);
    if (all_asterisks(text)) return std::numeric_limits<std::int32_t>::max();
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    if (text.empty() || std::from_chars(text.data(), end, value).ptr != end) return std::nullopt;
    return value;
}

std::optional<float> real_in(std::string_view field) {
    if (all_asterisks(unpadded(field))) return std::numeric_limits<float>::max();
    float value = 0.0f;
    if (textio::read_fixed_field(field, core::mean_decimals, textio::BlankMode::null, value) !=
        ReadStatus::done)
        return std::nullopt;
    return value;
}

// The fields of `record` under `layout`; a record too short for the layout
// gives short or empty fields.
std::vector<std::string_view> fields_of(std::string_view record, const textio::Layout& layout) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    for (const textio::LayoutItem& item : layout) {
        const auto width = static_cast<std::size_t>(item.width);
        for (int r = 0; r < item.repeat; ++r, position += width)
            fields.push_back(position < record.size() ? record.substr(position, width) : "");
    }
    return fields;
}

// The records a line of the report is written as, without their line ends.
std::vector<std::string> records_of(const core::ReportLine& line) {
    const std::string text = line.layout.empty()
                                 ? textio::free_records({std::string_view(line.text)})
                                 : textio::fixed_records(line.layout, line.values);
    std::vector<std::string> records;
    for (std::size_t start = 0, end; (end = text.find(record_end, start)) != std::string::npos;
         start = end + record_end.size())
        records.push_back(text.substr(start, end - start));
    return records;
}

// What a report says: the values the writer wrote it from.
struct Written {
    core::RunParameters params;
    core::NoDataCounts nodata;
    core::MonthlyMeans means;
    // The period's years as printed, the largest integer where asterisks
    // hide them.
    std::optional<std::int32_t> first_year, last_year;
};

// Reads one report's records on its unit, knowing the line it is at.
class ReportReader {
public:
    explicit ReportReader(std::string shown) : shown_(std::move(shown)) {}

    // The next record, which must be there.
    const std::string& next() {
        ++line_;
        const ReadStatus status = textio::read_record(reading_unit, record_);
        if (status == ReadStatus::end_of_file) fail(line_, "the report ends here");
        if (status != ReadStatus::done)
            fail(line_, "cannot be read (status " +
                            std::to_string(textio::number_of(textio::diagnostic_of(status))) + ")");
        return record_;
    }

    // Nothing after the last record: not a line, nor bytes behind an
    // end-of-file mark.
    void expect_end() {
        std::string ignored;
        if (textio::read_record(reading_unit, ignored) != ReadStatus::end_of_file)
            fail(line_ + 1, "a line after the end of the report");
        if (textio::read_digest(reading_unit).bytes < textio::opened_size(reading_unit))
            fail(line_ + 1, "bytes after the end-of-file mark");
    }

    [[noreturn]] void fail(int line, const std::string& reason) const {
        fail(std::to_string(line) + ": " + reason);
    }
    // `where` begins with the line number.
    [[noreturn]] void fail(const std::string& where) const { throw Refused(shown_ + ":" + where); }

private:
    std::string shown_;
    std::string record_;
    int line_ = 0;
};

// The record of a free-form line of `text`.
std::string free_record(std::string_view text) {
    std::string record = textio::free_records({text});
    record.resize(record.size() - record_end.size());
    return record;
}

const core::ProgramProfile* profile_of_first_line(ReportReader& reader, const std::string& line) {
    for (const core::ProgramProfile* profile : {&apps::mirel_profile(), &apps::dew_profile()}) {
        if (line == free_record(core::first_line(profile->report_program))) return profile;
    }
    reader.fail(1, "not a report of mirel or dew");
}

// The values of one line, `record` of line `number`, into `written`, and
// their texts, as printed, into `values`.
void take_values(const core::ReportLine& line, const std::string& record, int number,
                 const ReportReader& reader, Written& written, ReportValues& values) {
    const std::vector<std::string_view> fields = fields_of(record, line.layout);
    const auto count = [&](std::string_view field, std::string& text) {
        text = unpadded(field);
        const std::optional<std::int32_t> value = integer_in(field);
        if (!value) reader.fail(number, "\"" + text + "\" is no count");
        if (*value < 0) reader.fail(number, "a count below 0");
        return *value;
    };
    switch (line.holds) {
        case LineHolds::nothing: break;
        case LineHolds::input_name: {
            const std::string_view name = fields[1];
            auto& padded = written.params.input_name;
            padded.fill(' ');
            name.copy(padded.data(), std::min(name.size(), padded.size()));
            values.input = unpadded(name);
            break;
        }
        case LineHolds::year_count:
            written.params.year_count = count(fields[1], values.years);
            break;
        case LineHolds::record_count:
            written.params.record_count = count(fields[1], values.records);
            break;
        case LineHolds::fill: {
            const bool by_month = record == free_record(core::month_fill_note);
            written.params.fill = by_month ? core::Fill::month : core::Fill::period;
            values.fill = core::fill_name(written.params.fill);
            break;
        }
        case LineHolds::nodata_count:
            values.nodata.emplace_back();
            written.nodata.counts[line.which] = count(fields[1], values.nodata.back());
            break;
        case LineHolds::period:
            values.first_year = unpadded(fields[2]);
            values.last_year = unpadded(fields[4]);
            written.first_year = integer_in(fields[2]);
            written.last_year = integer_in(fields[4]);
            if (!written.first_year || !written.last_year)
                reader.fail(number, "the period's years do not read as years");
            break;
        case LineHolds::month_row:
            for (std::size_t c = 0; c < written.means.means.size(); ++c) {
                const std::string_view field = fields[c + 1];
                const std::optional<float> mean = real_in(field);
                if (!mean)
                    reader.fail(number, "\"" + std::string(unpadded(field)) + "\" is no mean");
                written.means.means[c][line.which] = *mean;
                values.months[line.which].emplace_back(unpadded(field));
            }
            break;
    }
}

// The first years the writer may have started the period from: the one
// printed, or, where asterisks hide it, the one the last year and the year
// count give, or, where both years are asterisks, one that prints as
// asterisks with a last year that does too.
std::vector<std::int32_t> first_years(const Written& written) {
    const std::int32_t years = written.params.year_count;
    const std::int32_t asterisks = std::numeric_limits<std::int32_t>::max();
    if (*written.first_year != asterisks) return {*written.first_year};
    if (*written.last_year != asterisks) {
        // last - (years - 1), wrapping as the writer's year arithmetic does.
        return {core::year_after(
            *written.last_year, static_cast<std::int32_t>(1u - static_cast<std::uint32_t>(years)))};
    }
    // Years past the four digits, 11000 apart: the last year of one of
    // them is past them too, whatever the year count.
    return {10000, 21000};
}

// The first year where the years printed tell it.
std::optional<std::int32_t> known_first_year(const Written& written) {
    const std::vector<std::int32_t> candidates = first_years(written);
    if (candidates.size() != 1) return std::nullopt;
    return candidates.front();
}

std::string not_as_written(const core::ProgramProfile& profile, std::size_t column) {
    return "not as " + std::string(profile.program_name) + " writes it (column " +
           std::to_string(column) + ")";
}

// The column where the fixed texts of the record `got` part from those of
// `expected`, the record of its line with no value read yet; nothing
// when they agree.
std::optional<std::size_t> text_difference(const core::ReportLine& line, std::string_view got,
                                           std::string_view expected) {
    const auto column = [](std::string_view a, std::string_view b, std::size_t start) {
        return start +
               static_cast<std::size_t>(
                   std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin()) +
               1;
    };
    if (line.holds == LineHolds::nothing) {
        if (got == expected) return std::nullopt;
        return column(got, expected, 0);
    }
    if (line.layout.empty()) return std::nullopt;  // the fill line: a value of its own
    const auto got_fields = fields_of(got, line.layout);
    const auto expected_fields = fields_of(expected, line.layout);
    std::size_t start = 0;
    for (std::size_t f = 0; f < got_fields.size(); start += expected_fields[f].size(), ++f) {
        const bool text = std::holds_alternative<std::string_view>(line.values[f]) &&
                          !(line.holds == LineHolds::input_name && f == 1);
        if (text && got_fields[f] != expected_fields[f])
            return column(got_fields[f], expected_fields[f], start);
    }
    return std::nullopt;
}

// What is wrong with the record `got` of a line that its writer writes as
// `expected`: the number written otherwise, the period that is not the year
// count's, or where the two part.
std::string how_it_differs(const core::ReportLine& line, std::string_view got,
                           std::string_view expected, const core::ProgramProfile& profile,
                           const ReportValues& values) {
    const std::string writer(profile.program_name);
    if (!line.layout.empty() && got.size() == expected.size()) {
        const auto got_fields = fields_of(got, line.layout);
        const auto expected_fields = fields_of(expected, line.layout);
        const auto [got_field, expected_field] = std::mismatch(
            got_fields.begin(), got_fields.end(), expected_fields.begin(), expected_fields.end());
        const auto field = static_cast<std::size_t>(got_field - got_fields.begin());
        if (line.holds == LineHolds::period && (field == 2 || field == 4))
            return "the period does not span the " + values.years + " years";
        // A number written otherwise; not one only padded otherwise.
        if (field < line.values.size() &&
            !std::holds_alternative<std::string_view>(line.values[field]) &&
            unpadded(*got_field) != unpadded(*expected_field)) {
            return "\"" + std::string(unpadded(*got_field)) + "\" where " + writer + " writes \"" +
                   std::string(unpadded(*expected_field)) + "\"";
        }
    }
    const auto column = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return not_as_written(profile, static_cast<std::size_t>(column.first - got.begin()) + 1);
}

// A report of no values: where each value stands, and the records of every
// line. The same for every report of a program, so made once.
struct Skeleton {
    std::vector<core::ReportLine> lines;
    std::vector<std::vector<std::string>> records;  // of each line
};

const Skeleton& skeleton_of(const core::ProgramProfile& profile) {
    // The tools read their reports on one thread.
    static std::map<const core::ProgramProfile*, Skeleton> made;
    const auto [entry, fresh] = made.try_emplace(&profile);
    if (fresh) {
        static const core::RunParameters no_values{};
        const std::size_t quantities = profile.quantities.size();
        entry->second.lines =
            core::report_lines(profile, no_values, {std::vector<std::int32_t>(quantities)},
                               core::MonthlyMeans(quantities));
        for (const core::ReportLine& line : entry->second.lines)
            entry->second.records.push_back(records_of(line));
    }
    return entry->second;
}

ReportValues read_report(ReportReader& reader, const core::ProgramProfile& profile,
                         const std::string& first_record) {
    const std::size_t quantities = profile.quantities.size();
    Written written{
        {}, {std::vector<std::int32_t>(quantities)}, core::MonthlyMeans(quantities), {}, {}};

    const Skeleton& skeleton = skeleton_of(profile);
    const std::vector<core::ReportLine>& layout = skeleton.lines;
    std::vector<std::string> records{first_record};
    std::vector<std::size_t> first_record_of{0};  // each line's
    for (std::size_t i = 1; i < layout.size(); ++i) {
        first_record_of.push_back(records.size());
        for (const std::string& expected : skeleton.records[i]) {
            records.push_back(reader.next());
            // Its fixed texts are known before any value is: a line left
            // out or put in shows where it happened.
            if (const auto column = text_difference(layout[i], records.back(), expected)) {
                reader.fail(static_cast<int>(records.size()), not_as_written(profile, *column));
            }
        }
    }
    reader.expect_end();

    ReportValues values;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        take_values(layout[i], records[first_record_of[i]],
                    static_cast<int>(first_record_of[i] + 1), reader, written, values);
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].holds == LineHolds::nodata_count &&
            written.nodata.counts[layout[i].which] > written.params.record_count)
            reader.fail(static_cast<int>(first_record_of[i] + 1),
                        "more NoData values than records");
    }

    // The report made again from its values must be the report, byte for
    // byte.
    std::string difference;
    for (const std::int32_t first_year : first_years(written)) {
        written.params.first_year = first_year;
        difference.clear();
        std::size_t record = 0;
        const std::vector<core::ReportLine> lines =
            core::report_lines(profile, written.params, written.nodata, written.means);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const core::ReportLine& line = lines[i];
            if (line.holds == LineHolds::nothing) {  // compared as it was read
                record += skeleton.records[i].size();
                continue;
            }
            for (const std::string& expected : records_of(line)) {
                const std::string& got = records[record++];
                if (difference.empty() && got != expected) {
                    difference = std::to_string(record) + ": " +
                                 how_it_differs(line, got, expected, profile, values);
                }
            }
        }
        if (difference.empty()) {
            values.first_year_number = known_first_year(written);
            return values;
        }
    }
    reader.fail(difference);
}

apps::Result<ReadReport> read_report_file_at(const std::string& path, const std::string& shown) {
    // What is no regular file (a pipe without a writer would never end) is
    // refused before the open.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return apps::Failure{shown + ": not a regular file"};

    if (const auto fault = textio::open_unit_to_read(reading_unit, path, textio::BlankMode::null);
        fault != textio::platform::Fault::none) {
        return apps::Failure{shown + ": " + std::string(textio::open_failure(fault))};
    }
    ReportReader reader(shown);
    try {
        const std::string first_record = reader.next();
        const core::ProgramProfile* profile = profile_of_first_line(reader, first_record);
        ReadReport report{profile, read_report(reader, *profile, first_record)};
        textio::close_unit(reading_unit);
        return report;
    } catch (const Refused& refused) {
        textio::close_unit(reading_unit);
        return apps::Failure{refused.what()};
    } catch (...) {
        textio::close_unit(reading_unit);
        throw;
    }
}

}  // namespace

apps::Result<ReadReport> read_report_file(const std::string& path, const std::string& shown_name) {
    return read_report_file_at(path, shown_name.empty() ? path : shown_name);
}

ReportValues header_values(const core::ProgramProfile& profile, const core::RunParameters& params) {
    const std::size_t quantities = profile.quantities.size();
    Written written{
        {}, {std::vector<std::int32_t>(quantities)}, core::MonthlyMeans(quantities), {}, {}};
    ReportValues values;
    const ReportReader reader("the report made from the run's values");
    for (const core::ReportLine& line :
         core::report_lines(profile, params, written.nodata, written.means)) {
        switch (line.holds) {
            case LineHolds::input_name:
            case LineHolds::year_count:
            case LineHolds::record_count:
            case LineHolds::period:
                take_values(line, records_of(line).front(), 0, reader, written, values);
                break;
            default: break;
        }
    }
    values.first_year_number = known_first_year(written);
    return values;
}

const core::ProgramProfile* profile_named(std::string_view program) {
    if (program == "mirel") return &apps::mirel_profile();
    if (program == "dew") return &apps::dew_profile();
    return nullptr;
}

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

apps::Outcome tab_field_problem(std::string_view text) {
    if (text.find_first_of("\t\r\n") == std::string_view::npos) return {};
    return "\"" + std::string(text) + "\" holds a tab or a line end: use CSV";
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
        fields.insert(fields.end(), values.nodata.size() + 2, std::string());
    }
    return fields;
}

std::string table_line(const std::vector<std::string>& fields, TableFormat format) {
    const bool tabs = format == TableFormat::tabs;
    std::string line;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) line += tabs ? '\t' : ',';
        line += tabs ? fields[f] : tool_csv::field(fields[f]);
    }
    return line + "\r\n";
}

apps::Result<std::string> table_rows(const ReportValues& values, std::string_view input,
                                     std::string_view report, std::string_view station,
                                     const series_coverage::Coverage* coverage,
                                     TableFormat format) {
    std::string rows;
    for (std::size_t m = 0; m < core::months_per_year; ++m) {
        const auto fields = row_fields(values, input, report, station, coverage, m);
        if (format == TableFormat::tabs) {
            for (const std::string& field : fields) {
                if (const auto problem = tab_field_problem(field); problem.failed())
                    return apps::Failure{problem.problem()};
            }
        }
        rows += table_line(fields, format);
    }
    return rows;
}

}  // namespace report_reader
