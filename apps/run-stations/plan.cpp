/*
 * Turns the command line into Options and then into a Plan: read_command_line parses and checks
 * the words alone, and plan_run checks everything else before any station runs. It looks, in
 * order, at the timeout, Slurm, job slots, $PARALLEL, the program's report profile, the output
 * files and their folders, the map and plots, the manifest and the tools needed, and finds the
 * program. It then checks the manifest and the station list, plans each output's place and marks
 * series of the wrong width as not run. Each check returns a Refusal at once, except that manifest
 * and station list problems are gathered and reported together.
 */
#include "apps/run-stations/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <system_error>
#include <tuple>

#include <CLI/CLI.hpp>

#include "apps/reports/report_reader.h"
#include "apps/reports/series_coverage.h"
#include "apps/run-stations/runner.h"
#include "apps/run-stations/slurm.h"
#include "apps/run-stations/station_map.h"
#include "apps/station_id.h"
#include "apps/tool_options.h"
#include "apps/toolkit/exit_status.h"
#include "apps/toolkit/quote.h"

namespace run_stations {
namespace {

namespace fs = std::filesystem;

// The one text of --help; the options below are declared without one.
const char* const help_text = R"(usage: run-stations [OPTIONS] mirel|dew MANIFEST [JOBS]

Runs the program once per line of MANIFEST, "input<TAB>first year<TAB>report",
with an optional fourth field, the station's id (empty lines and lines starting
with # skipped), JOBS at a time (N, N%, +N or -N of the cores; default: one per
core), each as soon as a slot is free. Names are taken from the current folder.
Each report is written under a staged name beside it and becomes the report
when every station has ended, its program ended with 0 and it reads as a whole
report; MANIFEST.joblog lists every station with its exit status, signal and
seconds. With -S, --sshlogin, --slf or --sshloginfile in $PARALLEL, or with
--transfer, the stations run through GNU parallel on the machines it names.

  --fill month|period
                     how the program fills NoData values (its --fill option);
                     the table's fill column says which fill each report has
  --timeout SECONDS  end a station that runs longer, and count it as failed
  --table FILE       write the monthly rows of every report done as one CSV table,
                     with the station, its fill, and per month the days, the
                     valid days of each quantity and the years meeting the rule
  --stations FILE    the station list: GHCN's fixed columns, or CSV with the
                     columns station,name,latitude,longitude,elevation; the table
                     gets name, latitude, longitude and elevation after its own
  --netcdf FILE      write the table as a NetCDF-4 file (CF conventions)
  --monthly-table FILE
                     write the monthly series of every year of every station
                     done as one CSV table: the means over the valid days,
                     empty for a month failing --rule, and the counts
  --monthly-netcdf FILE
                     write the same series as a NetCDF-4 file (CF conventions)
  --map FILE         draw the stations done on a map, coloured by their annual
                     mean dew point and labelled (needs --stations and GMT);
                     FILE ends in .png or .pdf
  --map-range MIN/MAX
                     the dew points (°C) the map's colours span, so that two
                     maps can be compared (default: the stations' own range)
  --rule 5/3|10/4    the completeness rule of the table's years_meeting_rule:
                     at most 5 days missing and 3 in a row (default), or 10 and 4
  --plots DIR        write DIR/<report name>.png per station and DIR/network.png
  --plots-format png|pdf|svg
                     the pictures' file type and extension (default png)
  --any-width        run a series whose first record holds another number of
                     values than the program reads (3 for mirel, 2 for dew)
  --transfer         send each input to the machine that runs it and bring its
                     report back (machines from $PARALLEL, e.g. --sshloginfile;
                     run-stations and the program on every machine's PATH)
  --slurm            run the stations as one Slurm job array, from a folder every
                     node sees; JOBS (N only) caps the tasks running at once
  --slurm-stations-per-task N
                     stations per array task (default 1000, fewer to spread a
                     small network over JOBS tasks)
  --slurm-option ARG one sbatch option, its value joined by = (repeatable)
  -h, --help         print this help
  --version          print the version

Every output is written under a temporary name and put in place when all are
made; SIGINT, SIGTERM or SIGHUP before then keeps every old output.

Exit status: 0 every station done, 1 a station or the run failed, 2 a usage
error, a manifest that does not pass the check or sbatch refusing the job
(nothing ran).
)";

// Reads the /proc/self/exe link; an empty string means the run's own path is unknown, so callers
// skip the folders beside it or refuse a Slurm run.
std::string own_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

// sysconf gives -1 when it cannot tell; falling back to 1 keeps job_slots working from at least
// one core.
int processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// Looks beside the executable, then in ../share/mirel/plots, then in the build's source folder
// when one was compiled in; the first folder holding both scripts wins, and an empty result makes
// plan_run refuse --plots.
std::string find_plot_scripts() {
    std::vector<fs::path> folders;
    const fs::path self = own_path();
    if (!self.empty()) {
        folders.push_back(self.parent_path() / "plots");
        folders.push_back(self.parent_path().parent_path() / "share/mirel/plots");
    }
#ifdef RUN_STATIONS_SOURCE_PLOTS
    folders.emplace_back(RUN_STATIONS_SOURCE_PLOTS);
#endif
    for (const fs::path& folder : folders) {
        std::error_code error;
        // With an error_code, is_regular_file gives false instead of throwing, so a folder that
        // cannot be read is passed over.
        if (fs::is_regular_file(folder / "station.gp", error) &&
            fs::is_regular_file(folder / "network.gp", error))
            return folder.string();
    }
    return {};
}

// The words of $PARALLEL, split at blanks as parallel splits them.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The appended blank flushes the last word without a check after the loop: "-S host  --tag"
    // gives "-S", "host" and "--tag". Quotes are not treated specially.
    for (const char c : text + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The name of an option word without its "=value".
std::string option_name(const std::string& word) { return word.substr(0, word.find('=')); }

// Every refusal built here exits with the usage error status; usage_line is passed through for
// refusals that concern how the command was written.
Refusal refused(std::string message, bool usage_line = false) {
    return Refusal{toolkit::usage_error, {std::move(message)}, usage_line};
}

// A series that holds another number of values a day than the program
// reads would run and give nonsense (a mirel series read by dew): the first
// record tells, read as the programs read it.
std::vector<std::string> widths_not_run(const Plan& plan) {
    // One entry per station, empty when it runs; all stay empty for a program without a report
    // profile or with --any-width, and a series whose first record cannot be read also runs. With
    // dew (two quantities) a first record of three values gives "holds 3 values, dew reads 2 a
    // day", the line's text cut to 60 characters.
    std::vector<std::string> not_run(plan.stations.size());
    if (!plan.profile || plan.options.any_width) return not_run;
    const std::size_t expected = plan.profile->quantities.size();
    for (std::size_t i = 0; i < plan.stations.size(); ++i) {
        const auto first = series_coverage::first_record_width(plan.stations[i].input);
        if (!first || static_cast<std::size_t>(first->values) == expected) continue;
        not_run[i] = "not run: line " + std::to_string(first->line) + " \"" +
                     toolkit::shown(first->text.substr(0, 60)) + "\" holds " +
                     std::to_string(first->values) + " value" + (first->values == 1 ? "" : "s") +
                     ", " + plan.program_name + " reads " + std::to_string(expected) +
                     " a day (--any-width runs it)";
    }
    return not_run;
}

// Where each output goes, looked at before anything runs: a file at its
// name that cannot be written refuses the run.
Refusal plan_places(Plan& plan) {
    // Every output is planned even after a failure, so a single refusal lists every output that
    // cannot be written; an empty name is an option not given and is skipped.
    Refusal refusal;
    const auto place = [&](const std::string& name, OutputPlace& where, const std::string& line) {
        if (name.empty()) return;
        if (const auto planned = plan_output(name, where); planned.failed())
            refusal.messages.push_back(line + planned.problem());
    };
    // Sized to the stations so that report_places[i] always belongs to stations[i], even when a
    // report is skipped.
    plan.report_places.resize(plan.stations.size());
    for (std::size_t i = 0; i < plan.stations.size(); ++i)
        place(plan.stations[i].report, plan.report_places[i],
              plan.files.manifest + ":" + std::to_string(plan.stations[i].line) + ": ");
    place(plan.files.table, plan.table_place, "");
    place(plan.files.netcdf, plan.netcdf_place, "");
    place(plan.files.monthly_table, plan.monthly_table_place, "");
    place(plan.files.monthly_netcdf, plan.monthly_netcdf_place, "");
    place(plan.files.map, plan.map_place, "");
    if (!plan.files.plots.empty()) {
        plan.picture_places.resize(plan.stations.size());
        std::error_code error;
        // A folder the run makes holds no picture yet.
        const bool folder_there = fs::is_directory(plan.files.plots, error);
        const auto place_picture = [&](const std::string& name, OutputPlace& where) {
            if (folder_there)
                place(name, where, "");
            else
                where = OutputPlace{name, name, false, std::nullopt};
        };
        for (std::size_t i = 0; i < plan.stations.size(); ++i)
            place_picture(plan.stations[i].picture, plan.picture_places[i]);
        // The network picture is planned like the stations' pictures, under the name
        // network_picture_name gives for the folder and format.
        place_picture(network_picture_name(plan.files.plots, plan.files.plots_format),
                      plan.network_place);
    }
    // The count is of failed outputs only, pushed after them so it comes last.
    if (!refusal.messages.empty())
        refusal.messages.push_back(std::to_string(refusal.messages.size()) +
                                   " output(s) cannot be written: nothing ran");
    return refusal;
}

// The settings of a run through Slurm: what JOBS means there, the share,
// the sbatch options, and the ways to other machines that do not go with it.
Refusal plan_slurm(Plan& plan, const std::string& parallel) {
    // Without --slurm the Slurm-only options are refused; with it, plan.slurm is set first and the
    // combinations with other machines are refused before any value is checked.
    const Options& options = plan.options;
    if (!options.slurm) {
        if (!options.slurm_per_task.empty() || !options.slurm_options.empty())
            return refused("--slurm-stations-per-task and --slurm-option go with --slurm", true);
        return {};
    }
    plan.slurm = true;
    if (options.transfer)
        return refused(
            "--slurm runs the stations on the cluster's nodes, from the folder they share: "
            "--transfer does not go with it",
            true);
    if (names_other_machines(parallel))
        return refused(
            "--slurm runs the stations on the cluster's nodes: $PARALLEL names machines to log in "
            "to, which does not go with it");
    // JOBS is only checked the Slurm way when it was given; otherwise slurm_jobs keeps its
    // default.
    if (options.jobs_given) {
        const auto jobs = slurm::check_jobs(options.jobs);
        if (!jobs.value) return refused(jobs.error, true);
        plan.slurm_jobs = jobs.value;
    }
    if (!options.slurm_per_task.empty()) {
        // At most nine digits keeps stoul in range, so it neither throws nor overflows; "0"
        // matches and is refused by the test after it.
        static const std::regex number("[0-9]{1,9}");
        if (!std::regex_match(options.slurm_per_task, number) ||
            std::stoul(options.slurm_per_task) == 0)
            return refused("--slurm-stations-per-task is a whole number from 1, not \"" +
                               options.slurm_per_task + "\"",
                           true);
        plan.slurm_per_task = std::stoul(options.slurm_per_task);
    }
    for (const std::string& argument : options.slurm_options) {
        const auto checked = slurm::check_option(argument);
        if (!checked.value) return refused(checked.error, true);
        plan.slurm_options.push_back(*checked.value);
    }
    // The four commands are checked last, after every option, so a bad option is reported even on
    // a machine without Slurm.
    for (const char* command : {"sbatch", "squeue", "scontrol", "scancel"})
        if (!on_path(command))
            return refused(std::string("--slurm needs ") + command +
                           " on PATH (Debian package slurm-client)");
    return {};
}

}  // namespace

// Help is looked for before parsing and before any "--", so -h prints help even when the required
// positionals are missing, and it ends the run with toolkit::done.
std::variant<Options, int> read_command_line(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
            std::cout << help_text;
            return toolkit::done;
        }
    }
    CLI::App app{"run-stations", "run-stations"};
    // Called with no name, this drops the parser's own help flag, since help was handled above.
    app.set_help_flag();
    app.set_version_flag("--version", std::string("run-stations ") + MIREL_VERSION);
    Options options;
    app.add_option("--timeout", options.timeout)->type_name("SECONDS");
    app.add_option("--table", options.table)->type_name("FILE");
    app.add_option("--netcdf", options.netcdf)->type_name("FILE");
    app.add_option("--monthly-table", options.monthly_table)->type_name("FILE");
    app.add_option("--monthly-netcdf", options.monthly_netcdf)->type_name("FILE");
    app.add_option("--map", options.map)->type_name("FILE");
    app.add_option("--stations", options.stations)->type_name("FILE");
    app.add_option("--plots", options.plots)->type_name("DIR");
    app.add_option("--plots-format", options.plots_format)
        ->check(CLI::IsMember({"png", "pdf", "svg"}))
        ->type_name("png|pdf|svg");
    app.add_option("--map-range", options.map_range)->type_name("MIN/MAX");
    app.add_option("--fill", options.fill)
        ->check(CLI::IsMember({"month", "period"}))
        ->type_name("month|period");
    app.add_option("--rule", options.rule)
        ->check(series_coverage::rule_problem, "5/3|10/4")
        ->type_name("5/3|10/4");
    app.add_flag("--any-width", options.any_width);
    app.add_flag("--transfer", options.transfer);
    app.add_flag("--slurm", options.slurm);
    app.add_option("--slurm-stations-per-task", options.slurm_per_task)->type_name("N");
    // One value per --slurm-option, so a later word is not taken as a second value of it.
    app.add_option("--slurm-option", options.slurm_options)
        ->type_name("ARG")
        ->allow_extra_args(false);
    app.add_option("PROGRAM", options.program)->required();
    app.add_option("MANIFEST", options.manifest)->required();
    app.add_option("JOBS", options.jobs);
    app.positionals_at_end();
    // tool_options::parse gives an exit status when parsing ends the run, such as after --version
    // or on a parse error.
    if (const auto answered = tool_options::parse(app, argc, argv)) return *answered;
    // Read by plan_slurm, which checks JOBS as a Slurm task cap only when the user gave it.
    options.jobs_given = app.count("JOBS") > 0;
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"--timeout", options.timeout},
          {"--table", options.table},
          {"--netcdf", options.netcdf},
          {"--monthly-table", options.monthly_table},
          {"--monthly-netcdf", options.monthly_netcdf},
          {"--map", options.map},
          {"--stations", options.stations},
          {"--slurm-stations-per-task", options.slurm_per_task},
          {"--plots", options.plots},
          {"--map-range", options.map_range}}) {
        // An option written as "--table=" is counted but holds an empty string, which would
        // otherwise read as the option not given.
        if (value.empty() && app.count(name) > 0) {
            std::cerr << "run-stations: an option needs a value\n"
                      << "usage: run-stations [OPTIONS] mirel|dew MANIFEST [JOBS] (--help for "
                         "more)\n";
            return toolkit::usage_error;
        }
    }
    options.command_line = "run-stations";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An empty argument is not plain, so it is quoted and still shows in the logged command
        // line; "a b" or "x*" are quoted as well.
        const bool plain =
            !argument.empty() && argument.find_first_not_of(
                                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                                     "QRSTUVWXYZ0123456789-_./=:%+,") == std::string_view::npos;
        options.command_line +=
            " " + (plain ? std::string(argument) : toolkit::shell_quoted(argument));
    }
    return options;
}

// With 8 cores: "50%" gives 8*50/100 = 4, "+2" gives 10, "-3" gives 5, and "-8", "10%" or "0" give
// 0 and are refused. stol stops at the '%', and the nine-character limit keeps it in range.
std::variant<int, std::string> job_slots(const std::string& jobs, int cores) {
    static const std::regex form("[0-9]+%?|[+-][0-9]+");
    if (!std::regex_match(jobs, form) || jobs.size() > 9)
        return "JOBS is N, N%, +N or -N (as GNU parallel takes it), not \"" + jobs + "\"";
    long slots = 0;
    if (jobs.back() == '%') {
        slots = static_cast<long>(cores) * std::stol(jobs) / 100;
    } else if (jobs.front() == '+') {
        slots = cores + std::stol(jobs.substr(1));
    } else if (jobs.front() == '-') {
        slots = cores - std::stol(jobs.substr(1));
    } else {
        slots = std::stol(jobs);
    }
    if (slots < 1)
        return "JOBS \"" + jobs + "\" leaves no station running at a time on " +
               std::to_string(cores) + " core" + (cores == 1 ? "" : "s");
    // Capped before the cast to int, so a large N cannot overflow.
    return static_cast<int>(std::min<long>(slots, 1'000'000));
}

// A prefix test on "-S" covers both "-S host" and "-Shost"; the long options are matched by name,
// with or without "=value".
bool names_other_machines(const std::string& parallel) {
    for (const std::string& word : words_of(parallel)) {
        const std::string name = option_name(word);
        if (word.starts_with("-S") || name == "--sshlogin" || name == "--slf" ||
            name == "--sshloginfile")
            return true;
    }
    return false;
}

// Names of parallel options whose output would not keep the stations' status lines; all found are
// returned in order, and plan_run names only the first.
std::vector<std::string> output_options(const std::string& parallel) {
    static const std::vector<std::string> changing{
        "--tag",           "--tagstring", "--results", "--res",
        "--files",         "--files0",    "--tee",     "--output-as-files",
        "--outputasfiles", "--ungroup",   "-u",        "--pipe",
        "--pipepart",      "--cat",       "--fifo",    "--dry-run",
        "--dryrun",        "--header",    "--colsep",  "-C",
        "--null",          "-0",          "--quote",   "-q",
        "--tmux",          "--tmuxpane",  "--rpl",     "--plus"};
    std::vector<std::string> found;
    for (const std::string& word : words_of(parallel)) {
        const std::string name = option_name(word);
        if (std::find(changing.begin(), changing.end(), name) != changing.end())
            found.push_back(name);
    }
    return found;
}

// The manifest's fourth field when it has one; otherwise the id is taken from the input's name by
// station_of_series.
std::string Plan::station_id(std::size_t i) const {
    return stations[i].station.empty() ? apps::station_of_series(stations[i].input)
                                       : stations[i].station;
}

// A null result means the list does not know the station; plan_run only notes it and the station
// runs with empty fields.
const station_list::StationInfo* Plan::info_of(std::size_t i) const {
    return list.find(station_id(i));
}

bool Plan::writes_outputs() const {
    return !files.table.empty() || !files.plots.empty() || !files.netcdf.empty() ||
           !files.map.empty() || writes_monthly();
}

bool Plan::writes_monthly() const {
    return !files.monthly_table.empty() || !files.monthly_netcdf.empty();
}

// The first failing check returns its Refusal; Plan fields set before it are dropped with the
// Plan.
std::variant<Plan, Refusal> plan_run(const Options& options) {
    Plan plan;
    plan.options = options;
    const std::string& timeout = options.timeout;
    if (!timeout.empty()) {
        static const std::regex seconds("[0-9]+(\\.[0-9]+)?");
        // The regex accepts "0" and "0.0", so the search for a digit from 1 to 9 is what refuses a
        // zero: "1.5" passes, "00" and "0.000" do not. strtod cannot fail on a string that passed.
        if (!std::regex_match(timeout, seconds) ||
            timeout.find_first_of("123456789") == std::string::npos)
            return refused("--timeout takes a number of seconds above 0, not \"" + timeout + "\"",
                           true);
        plan.timeout = std::strtod(timeout.c_str(), nullptr);
    }
    const char* parallel_words = std::getenv("PARALLEL");
    const std::string parallel = parallel_words ? parallel_words : "";
    // Slurm is settled before the slots because under Slurm JOBS caps array tasks and the slots
    // here stay at one.
    if (auto refusal = plan_slurm(plan, parallel); !refusal.messages.empty()) return refusal;
    if (plan.slurm) {
        // JOBS caps the tasks; each task runs as many stations at once as
        // it has processors.
        plan.slots = 1;
    } else {
        const auto slots = job_slots(options.jobs, processor_count());
        if (const auto* problem = std::get_if<std::string>(&slots)) return refused(*problem, true);
        plan.slots = std::get<int>(slots);
    }

    // Never true under Slurm, since plan_slurm has already refused --transfer and named machines
    // there.
    plan.through_parallel = !plan.slurm && (options.transfer || names_other_machines(parallel));
    if (plan.through_parallel) {
        const auto changing = output_options(parallel);
        if (!changing.empty())
            return refused("$PARALLEL holds " + changing.front() +
                           ", which changes or drops the stations' status lines: run without it");
    } else if (!parallel.empty()) {
        plan.notes.push_back(plan.slurm ? "$PARALLEL is not used on a run through Slurm"
                                        : "$PARALLEL is not used on a run on this machine alone");
    }

    plan.program_name = fs::path(options.program).filename().string();
    // Null for a program other than mirel or dew; such a run may go ahead, but only without the
    // outputs that read reports.
    plan.profile = report_reader::profile_named(plan.program_name);
    if ((!options.table.empty() || !options.plots.empty() || !options.netcdf.empty() ||
         !options.map.empty() || !options.monthly_table.empty() ||
         !options.monthly_netcdf.empty()) &&
        !plan.profile)
        return refused(
            "--table, --netcdf, --monthly-table, --monthly-netcdf, --map and --plots read "
            "reports of mirel or dew, not of " +
                plan.program_name,
            true);
#ifndef RUN_STATIONS_NETCDF
    // Without libnetcdf in the build, both NetCDF outputs are refused here, before anything runs.
    if (!options.netcdf.empty())
        return refused(
            "--netcdf needs libnetcdf, which this run-stations was built without: install the "
            "Debian package libnetcdf-dev and build again");
    if (!options.monthly_netcdf.empty())
        return refused(
            "--monthly-netcdf needs libnetcdf, which this run-stations was built without: install "
            "the Debian package libnetcdf-dev and build again");
#endif
    // Each single-file output must not be a folder and must have its parent folder already there;
    // a name without a folder is in the current one.
    for (const auto& [option, file, what] :
         {std::tuple<const char*, const std::string&, const char*>{"--table", options.table,
                                                                   "table"},
          {"--netcdf", options.netcdf, "NetCDF file"},
          {"--monthly-table", options.monthly_table, "monthly table"},
          {"--monthly-netcdf", options.monthly_netcdf, "monthly NetCDF file"},
          {"--map", options.map, "map"}}) {
        if (file.empty()) continue;
        std::error_code error;
        const bool folder_given = fs::is_directory(file, error);
        // A missing file is fine, as the run makes it; any other error from looking is refused.
        if (error && error != std::errc::no_such_file_or_directory)
            return refused("cannot look at the " + std::string(what) + " " + file + ": " +
                           error.message());
        // file.back() is safe because empty names were skipped; a trailing '/' is refused even
        // when nothing is there yet.
        if (folder_given || file.back() == '/')
            return refused(std::string(option) + " " + file + " is a folder: give the " + what +
                               "'s file name",
                           true);
        const fs::path folder = fs::path(file).parent_path();
        if (folder.empty()) continue;
        const bool has_folder = fs::is_directory(folder, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return refused("cannot look at the folder " + folder.string() + " of the " + what +
                           " " + file + ": " + error.message());
        if (!has_folder)
            return refused("there is no folder " + folder.string() + " for the " + what + " " +
                           file);
    }
    if (!options.map_range.empty()) {
        if (options.map.empty()) return refused("--map-range needs --map", true);
        // range_of gives an empty result for a text that is not MIN/MAX with MIN below MAX, and
        // that is refused.
        plan.map_range = station_map::range_of(options.map_range);
        if (!plan.map_range)
            return refused("--map-range is MIN/MAX in °C with MIN below MAX, such as -10/25, not " +
                               toolkit::in_quotes(options.map_range),
                           true);
    }
    if (!options.map.empty()) {
        if (!station_map::format_of(options.map))
            return refused("the map " + options.map +
                               " is neither .png nor .pdf: GMT draws the map in one of those",
                           true);
        if (options.stations.empty())
            return refused(
                "--map needs --stations: the map takes the stations' coordinates from the list",
                true);
        const auto gmt = station_map::gmt_program();
        if (!gmt)
            return refused("--map needs GMT (Debian packages gmt, gmt-gshhg-low and ghostscript)");
        plan.gmt = *gmt;
    }
    // The plots folder may be missing, as the run makes it, but anything else at its name is
    // refused.
    if (!options.plots.empty()) {
        std::error_code error;
        const auto status = fs::status(options.plots, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return refused("cannot look at --plots " + options.plots + ": " + error.message());
        if (fs::exists(status) && !fs::is_directory(status))
            return refused("--plots " + options.plots + " is not a folder");
    }
    // stat follows links, so a link to a regular manifest passes.
    struct stat manifest_status {};
    if (stat(options.manifest.c_str(), &manifest_status) != 0 || !S_ISREG(manifest_status.st_mode))
        return refused("no manifest " + options.manifest + " (or not a regular file)");
    if (plan.through_parallel && !on_path("parallel"))
        return refused(
            "GNU parallel is needed for other machines and --transfer (Debian package parallel)");
    if (!options.plots.empty()) {
        if (!on_path("gnuplot"))
            return refused("--plots needs gnuplot (Debian package gnuplot-nox)");
        plan.plot_scripts = find_plot_scripts();
        if (plan.plot_scripts.empty())
            return refused("cannot find the gnuplot scripts station.gp and network.gp");
    }
    {
        std::error_code error;
        plan.current_folder = fs::current_path(error).string();
        if (error) return refused("cannot tell the current folder: " + error.message());
    }

    const bool has_slash = options.program.find('/') != std::string::npos;
    const std::string self = own_path();
    // With --transfer the program must be a bare name, since each machine finds it and
    // run-stations on its own PATH.
    if (options.transfer) {
        // Each machine runs the program and the batch runner from its own PATH.
        if (has_slash)
            return refused(
                "with --transfer the program is a name found on each machine's PATH, not " +
                    options.program,
                true);
        plan.program_path = options.program;
        plan.runner = "run-stations";
    } else {
        // Outside Slurm an empty own path is allowed here; only a Slurm task needs to start this
        // executable.
        plan.runner = self;
        if (plan.slurm && self.empty())
            return refused("cannot tell where run-stations is, which each Slurm task starts");
        std::error_code error;
        // A program given without a slash is first looked for beside run-stations: with
        // /opt/bin/run-stations, "dew" becomes /opt/bin/dew when that is an executable file, else
        // the one on PATH.
        const fs::path beside = fs::path(self).parent_path() / options.program;
        if (has_slash) {
            plan.program_path = options.program;
        } else if (!self.empty() && access(beside.c_str(), X_OK) == 0 &&
                   !fs::is_directory(beside, error)) {
            plan.program_path = beside.string();
        } else if (const auto found = on_path(options.program)) {
            plan.program_path = *found;
        } else {
            return refused("cannot find the program " + options.program);
        }
    }

    plan.files.manifest = options.manifest;
    plan.files.joblog = options.manifest + ".joblog";
    plan.files.table = options.table;
    plan.files.netcdf = options.netcdf;
    plan.files.monthly_table = options.monthly_table;
    plan.files.monthly_netcdf = options.monthly_netcdf;
    plan.files.map = options.map;
    plan.files.stations = options.stations;
    plan.files.plots = options.plots;
    plan.files.plots_format = options.plots_format;
    plan.files.transfer = options.transfer;
    // The manifest is checked even when the station list fails, so the manifest refusal can carry
    // the list's messages ahead of its own.
    CheckResult check = check_manifest(plan.files);
    Refusal list_refusal;
    if (!options.stations.empty()) {
        struct stat status {};
        if (stat(options.stations.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            list_refusal.messages.push_back("no station list " + options.stations +
                                            " (or not a regular file)");
        } else {
            plan.list = station_list::read_station_list(options.stations);
            const std::string format =
                plan.list.format.empty() ? "" : options.stations + ": read as " + plan.list.format;
            // The format line comes first so that the problems after it can be read in its light.
            if (!plan.list.problems.empty()) {
                if (!format.empty()) list_refusal.messages.push_back(format);
                list_refusal.messages.insert(list_refusal.messages.end(),
                                             plan.list.problems.begin(), plan.list.problems.end());
                list_refusal.messages.push_back(options.stations + ": " +
                                                std::to_string(plan.list.problems.size()) +
                                                " problem(s) found: nothing ran");
            } else {
                plan.notes.push_back(format);
            }
        }
    }
    if (!check.problems.empty()) {
        Refusal refusal{toolkit::usage_error, list_refusal.messages, false};
        refusal.messages.insert(refusal.messages.end(), check.problems.begin(),
                                check.problems.end());
        refusal.messages.push_back(options.manifest + ": " + std::to_string(check.problems.size()) +
                                   " problem(s) found: nothing ran");
        return refusal;
    }
    // Reached only when the manifest passed, so the list's own problems refuse the run alone.
    if (!list_refusal.messages.empty()) return list_refusal;
    plan.stations = std::move(check.stations);
    if (!options.stations.empty()) {
        // A station the list does not know runs, with empty fields.
        for (std::size_t i = 0; i < plan.stations.size(); ++i)
            if (!plan.info_of(i))
                plan.notes.push_back(options.stations + ": no station " +
                                     toolkit::shown(plan.station_id(i)) + " in the list");
    }
    // Places are planned after the manifest check because the report and picture names come from
    // its stations.
    if (auto refusal = plan_places(plan); !refusal.messages.empty()) return refusal;
    plan.not_run = widths_not_run(plan);
    // Counts the stations that will run; slots are clamped to between 1 and that count, so 8 slots
    // and 3 running stations give 3, and no running station still gives 1.
    const auto running = static_cast<std::size_t>(
        std::count_if(plan.not_run.begin(), plan.not_run.end(),
                      [](const std::string& reason) { return reason.empty(); }));
    plan.slots =
        static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(plan.slots, running)));
    return plan;
}

}  // namespace run_stations
