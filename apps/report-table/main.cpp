// report-table: the monthly rows of mirel and dew reports as one CSV table.
//
// Each report is read back by the report reader (report_reader.h), which
// refuses a file that does not follow its program's layout line for line.
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/reports/report_reader.h"
#include "apps/reports/series_coverage.h"
#include "apps/station_id.h"
#include "apps/tool_options.h"
#include "core/completeness.h"
#include "textio/diagnostics.h"

namespace {

using report_reader::ReadReport;
using tool_options::data_error;
using tool_options::usage_error;

struct Arguments {
    std::vector<std::string> reports;
    std::vector<std::string> inputs;
    std::string program;
    std::string rule = "5/3";
    bool no_header = false;
    bool tabs = false;
};

// The coverage of the series `input` that the report `path` was made from;
// a series that cannot be read as its program reads it is refused. A
// report that does not tell its first year leaves the counts empty.
apps::Result<std::optional<series_coverage::Coverage>> counted(
    const std::string& input, const std::string& path, const report_reader::ReportValues& values,
    const core::ProgramProfile& profile, const core::CompletenessRule& rule) {
    auto series =
        series_coverage::count_report_series(input, values.first_year_number, profile, rule);
    if (!series.problem.empty()) return apps::Failure{series.problem};
    if (series.unknown_year) {
        std::string names;
        for (const report_reader::Column& column : report_reader::columns(profile)) {
            if (column.kind == report_reader::ColumnKind::monthly_count)
                names += (names.empty() ? "" : ", ") + column.name;
        }
        std::cerr << "report-table: " << path << ": its first year prints as " << values.first_year
                  << ", so " << input << " is not counted: " << names << " left empty\n";
    }
    return std::optional<series_coverage::Coverage>(std::move(series.coverage));
}

// A refused table: nothing is written, the run ends with a data error.
int refuse(const std::string& problem) {
    std::cerr << "report-table: " << problem << '\n';
    return data_error;
}

int make_table(const Arguments& arguments) {
    const core::ProgramProfile* profile = report_reader::profile_named(arguments.program);
    const char separator = arguments.tabs ? '\t' : ',';

    // The whole table is made before a byte of it is written: a bad report
    // leaves no half table behind.
    std::string table;
    std::vector<ReadReport> reports;
    for (const std::string& path : arguments.reports) {
        auto read = report_reader::read_report_file(path);
        if (read.failed()) return refuse(read.problem());
        if (!profile) profile = read->profile;
        if (read->profile != profile) {
            return refuse(path + ": a report of " + std::string(read->profile->program_name) +
                          ", not of " + std::string(profile->program_name));
        }
        reports.push_back(std::move(read.value()));
    }
    if (!profile) return refuse("no report, and no --program to give the header");
    if (!arguments.no_header) table += report_reader::header_line(*profile, separator) + "\r\n";
    const core::CompletenessRule rule = *core::completeness_rule_named(arguments.rule);
    const auto format =
        arguments.tabs ? report_reader::TableFormat::tabs : report_reader::TableFormat::csv;
    for (std::size_t r = 0; r < reports.size(); ++r) {
        const auto& values = reports[r].values;
        const std::string& input = arguments.inputs.empty() ? values.input : arguments.inputs[r];
        // Given the series, the table says how much of each month is real.
        std::optional<series_coverage::Coverage> coverage;
        if (!arguments.inputs.empty()) {
            auto count = counted(input, arguments.reports[r], values, *profile, rule);
            if (count.failed()) return refuse(count.problem());
            coverage = std::move(count.value());
        }
        const auto rows = report_reader::table_rows(values, input, arguments.reports[r],
                                                    apps::station_of_series(input),
                                                    coverage ? &*coverage : nullptr, format);
        if (rows.failed()) return refuse(rows.problem());
        table += rows.value();
    }
    std::cout << table << std::flush;
    if (!std::cout) {
        std::cerr << "report-table: cannot write the table\n";
        return data_error;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing escapes, not even from setting up the options: an exception
    // would end the run with a status of its own and no word of what went wrong.
    try {
        CLI::App app{
            "Writes the monthly rows of mirel and dew reports as one CSV table on standard "
            "output:\n"
            "one row per report and month, values as the reports print them."};
        app.set_version_flag("--version", std::string("report-table ") + MIREL_VERSION);
        Arguments arguments;
        app.add_option("REPORT", arguments.reports, "reports of one program, in the table's order");
        app.add_option("--input", arguments.inputs,
                       "the series of each report in turn: its input column, and the series whose "
                       "days and valid values the table counts (default: the name in its header, "
                       "nothing counted)")
            ->allow_extra_args(false);
        app.add_option(
               "--rule", arguments.rule,
               "the completeness rule of years_meeting_rule: at most 5 days missing and 3 in "
               "a row (5/3, the default) or 10 and 4 (10/4)")
            ->check(series_coverage::rule_problem, "5/3|10/4");
        app.add_option("--program", arguments.program, "the program whose columns the table has")
            ->check(CLI::IsMember({"mirel", "dew"}));
        app.add_flag("--no-header", arguments.no_header, "leave out the header line");
        app.add_flag("--tabs", arguments.tabs,
                     "tab-separated values without quoting (a value with a tab is refused)");
        if (const auto answered = tool_options::parse(app, argc, argv)) return *answered;
        if (!arguments.inputs.empty() && arguments.inputs.size() != arguments.reports.size()) {
            std::cerr << "report-table: " << arguments.inputs.size() << " --input for "
                      << arguments.reports.size() << " reports: give one per report or none\n";
            return usage_error;
        }
        if (!textio::start_tool_run("report-table")) {
            std::cerr << "report-table: cannot install the handlers of control-C\n";
            return data_error;
        }
        const int status = make_table(arguments);
        if (status != 0) return status;
        return textio::finish_run();
    } catch (const std::bad_alloc&) {
        std::cerr << "report-table: not enough memory for the table\n";
    } catch (const std::exception& error) {
        std::cerr << "report-table: " << error.what() << '\n';
    }
    return data_error;
}
