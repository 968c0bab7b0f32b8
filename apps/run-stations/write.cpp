/*
 * Turns a finished run into its outputs: a CSV table, a NetCDF file, a monthly table and a monthly
 * NetCDF file, gnuplot pictures and a GMT map. make_outputs hands the plan, the gathered reports
 * and the series facts to a Writer, which builds the table rows once and then writes each output
 * that was asked for, checking for a noticed signal before each one after the table. Every output
 * is first written to a fresh file of the run's own beside its place and recorded as a promotion;
 * put_in_place later renames those into place. A failure is said on standard error and marks the
 * outputs failed, but the later outputs are still tried.
 */
#include "apps/run-stations/write.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string_view>

#include "apps/reports/report_reader.h"
#include "apps/run-stations/monthly_series.h"
#include "apps/run-stations/station_map.h"
#ifdef RUN_STATIONS_NETCDF
#include "apps/run-stations/monthly_netcdf.h"
#include "apps/run-stations/network_netcdf.h"
#endif
#include "apps/toolkit/fresh.h"
#include "apps/toolkit/process.h"
#include "apps/toolkit/quote.h"
#include "textio/answers.h"

namespace run_stations {
namespace {

namespace cleanup = toolkit::cleanup;

void say(const std::string& text) { std::cerr << "run-stations: " << text << '\n'; }

// sysconf gives -1 when the count is unknown; the fallback of 1 leaves run_all at least one slot.
int processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// Loops over short writes and retries a write interrupted by a signal; any other error, or a write
// of nothing, gives false with errno left for the caller, which saves it before close can change
// it.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A file of the run's own beside where an output goes, open for writing.
toolkit::Fresh fresh_beside(const OutputPlace& place, const std::string& extension = "") {
    // Cuts the extension and all but one character of staged_suffix off the end of the staged
    // name, so fresh_file can add its own unique part and put the extension back on.
    std::string beside = staged_beside(place, extension);
    beside.resize(beside.size() - extension.size() - (staged_suffix.size() - 1));
    // The file is made with owner-only permissions while it is still staged.
    return toolkit::fresh_file(beside, extension, 0600);
}

// The same for an output made by another writer (libnetcdf, GMT): made
// empty, and closed.
toolkit::Fresh closed_beside(const OutputPlace& place, const std::string& extension = "") {
    // The fd is closed because the other writer opens the file by its name; the fresh file only
    // reserves that name. When making failed the fd is negative, nothing is closed, and the failed
    // outcome is passed on.
    auto made = fresh_beside(place, extension);
    if (made.fd >= 0) close(made.fd);
    return made;
}

// `text` as a gnuplot string in single quotes, which gnuplot takes as it
// is: only the quote itself is doubled. A control character (a line end
// would end the string, and the line) shows as a blank; a text that is not
// UTF-8 is taken as Latin-1, so that every picture format can show it.
std::string gnuplot_string(std::string_view text) {
    // Example: it's becomes 'it''s', and a tab inside the text becomes a blank, so the quoted
    // string always stays on one line.
    std::string quoted = "'";
    for (const char c : toolkit::as_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'') {
            quoted += "''";
        } else {
            quoted += byte < 0x20 || byte == 0x7f ? ' ' : c;
        }
    }
    return quoted + "'";
}

// A file name as gnuplot is given it: gnuplot runs a name that starts with
// '<' (data) or '|' (output) as a command, so a relative one starts with "./".
std::string gnuplot_path(const std::string& name) {
    // Example: out.png becomes ./out.png, and <x becomes ./<x, which gnuplot no longer reads as a
    // command; /tmp/a.png is kept as it is.
    return name.starts_with('/') ? name : "./" + name;
}

// A mean as the report prints it; NaN for asterisks.
double mean_of(const std::string& text) {
    // Only a text that strtod reads to its very end counts: 12.5 is 12.5, while ***, an empty text
    // or 12.5 followed by a blank give NaN. Callers check the result with isfinite.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? value : std::nan("");
}

// A month whose mean rests on fewer than 80 % valid days of a quantity.
bool mostly_filled(const series_coverage::MonthCoverage& month) {
    // valid * 5 < days * 4 is valid / days < 0.8 without a division: of 31 days, 24 valid gives
    // 120 < 124 (true), 25 valid gives 125 (false). A single quantity below that is enough.
    for (const std::int64_t valid : month.valid) {
        if (valid * 5 < month.days * 4) return true;
    }
    return false;
}

// The annual mean dew point of a report: the mean of its monthly means
// that are numbers; nothing when no month has one.
std::optional<double> annual_dew_point(const report_reader::ReportValues& values) {
    // The dew point is taken as the last field of each month's row. Example: means 10, 12 and ***
    // give (10 + 12) / 2 = 11; twelve months of asterisks give none.
    double sum = 0;
    int months = 0;
    for (const auto& month : values.months) {
        const double mean = mean_of(month.back());
        if (!std::isfinite(mean)) continue;
        sum += mean;
        ++months;
    }
    if (months == 0) return std::nullopt;
    return sum / months;
}

// A year as the report prints it; none for asterisks.
std::optional<long> year_of(const std::string& text) {
    // Base 10, and the whole text must be read: 1990 is 1990, **** is none.
    char* end = nullptr;
    const long year = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' ? std::optional<long>(year) : std::nullopt;
}

using Rows = std::vector<std::array<std::vector<std::string>, core::months_per_year>>;

// A pointer into facts, or null when station i has no coverage; i must be below facts.size().
const series_coverage::Coverage* coverage_of(const std::vector<SeriesFacts>& facts, std::size_t i) {
    return facts[i].coverage ? &*facts[i].coverage : nullptr;
}

// Runs the commands, as many at a time as there are cores, the standard
// error of command k in `errors`k; stops when a signal is noticed. Each
// command's wait status, or none when it did not start or end.
std::vector<std::optional<int>> run_all(const std::vector<std::vector<std::string>>& commands,
                                        const std::string& errors, std::string& problem) {
    // At most one program per online core runs at a time. A status stays none for a command that
    // could not start or that was still running when a signal stopped the loop.
    const auto slots = static_cast<std::size_t>(processor_count());
    std::vector<std::optional<int>> statuses(commands.size());
    std::size_t next = 0;
    std::vector<std::pair<pid_t, std::size_t>> running;  // a program and its command
    while ((next < commands.size() || !running.empty()) && !cleanup::noticed_signal()) {
        while (running.size() < slots && next < commands.size()) {
            toolkit::Launch launch;
            launch.words = commands[next];
            launch.errors_file = errors + std::to_string(next);
            const auto started = toolkit::start_program(launch);
            // Only the first start failure is kept in problem; the loop goes on with the next
            // command.
            if (started.outcome.failed()) {
                if (problem.empty()) problem = started.outcome.problem();
            } else {
                running.emplace_back(started.pid, next);
            }
            ++next;
        }
        bool any_ended = false;
        for (auto program = running.begin(); program != running.end();) {
            siginfo_t info{};
            const pid_t pid = program->first;
            // WNOWAIT leaves the ended program waiting to be reaped, so reap_program still
            // collects its status; with WNOHANG and nothing ended yet, waitid returns 0 with
            // si_pid zero, hence the second test.
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                statuses[program->second] = toolkit::reap_program(pid);
                program = running.erase(program);
                any_ended = true;
            } else {
                ++program;
            }
        }
        // With nothing ended, it waits up to 5 ms on the cleanup wake descriptor, so a signal ends
        // the wait at once instead of the loop spinning.
        if (!any_ended && !running.empty()) {
            pollfd watched{cleanup::wake_fd(), POLLIN, 0};
            poll(&watched, 1, 5);
        }
    }
    return statuses;
}

// The last line gnuplot said that is not a warning: where its error is.
std::string last_error(const std::string& errors) {
    // Reads the whole errors file; a line with warning in any letter case, and a line of only
    // blanks, tabs or carriage returns, is skipped. An empty or missing file gives an empty text.
    std::ifstream said(errors);
    std::string last;
    for (std::string line; std::getline(said, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("warning") == std::string::npos &&
            line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    }
    return toolkit::shown(last);
}

// Writes the outputs of one run. It holds references to the plan, the gathered reports, the facts
// and the work folder, which must outlive make(), and gathers in outputs_ the promotions, the
// staged folders and whether anything failed.
class Writer {
public:
    Writer(const Plan& plan, const Gathered& gathered, const std::vector<SeriesFacts>& facts,
           const std::string& work)
        : plan_(plan), gathered_(gathered), facts_(facts), work_(work) {}

    // Meant to be called once: outputs_ is moved out at its end.
    Outputs make() {
        const auto& profile = *plan_.profile;
        // The table's rows, with the station list's fields after the
        // table's own when there is a list: the one source of the table and
        // the NetCDF file.
        std::vector<report_reader::Column> columns = report_reader::columns(profile);
        // With a station list, every row gains the list's fields, and the columns gain their names
        // to match.
        if (!plan_.options.stations.empty()) {
            for (const std::string_view name : station_list::column_names)
                columns.push_back(
                    {std::string(name), report_reader::ColumnKind::per_station, nullptr});
        }
        Rows rows;
        // Stations without a report are skipped, so rows holds only the stations done, twelve rows
        // each, in plan order; a row's index is not the station's index.
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered_.reports[i]) continue;
            auto& station_rows = rows.emplace_back();
            for (std::size_t m = 0; m < core::months_per_year; ++m) {
                station_rows[m] = report_reader::row_fields(
                    gathered_.reports[i]->values, plan_.stations[i].input, plan_.stations[i].report,
                    plan_.station_id(i), coverage_of(facts_, i), m);
                // A station the list lacks gets the fields of an empty StationInfo, so every row
                // still has as many fields as there are columns.
                if (!plan_.options.stations.empty()) {
                    const auto* info = plan_.info_of(i);
                    const auto fields =
                        station_list::fields_of(info ? *info : station_list::StationInfo{});
                    station_rows[m].insert(station_rows[m].end(), fields.begin(), fields.end());
                }
            }
        }
        // The table is written even when a signal has already been noticed; each later output is
        // tried only while none has been.
        if (!plan_.files.table.empty()) write_table(columns, rows);
        if (!plan_.files.netcdf.empty() && !cleanup::noticed_signal()) write_netcdf(columns, rows);
        if (!plan_.files.monthly_table.empty() && !cleanup::noticed_signal()) write_monthly_table();
        if (!plan_.files.monthly_netcdf.empty() && !cleanup::noticed_signal())
            write_monthly_netcdf();
        if (!plan_.files.plots.empty() && !cleanup::noticed_signal()) write_pictures(profile);
        if (!plan_.files.map.empty() && !cleanup::noticed_signal()) write_map();
        return std::move(outputs_);
    }

private:
    // Callers return right after it, so only the output at hand is given up.
    void failed(const std::string& text) {
        say(text);
        outputs_.failed = true;
    }

    // The CSV header comes from the column names, then one line per station and month, in the
    // order of rows.
    void write_table(const std::vector<report_reader::Column>& columns, const Rows& rows) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const auto& column : columns) names.push_back(column.name);
        std::string table = report_reader::table_line(names, report_reader::TableFormat::csv);
        for (const auto& station_rows : rows)
            for (const auto& row : station_rows)
                table += report_reader::table_line(row, report_reader::TableFormat::csv);
        auto made = fresh_beside(plan_.table_place);
        if (made.outcome.failed())
            return failed("cannot write the table " + plan_.files.table + ": " +
                          made.outcome.problem());
        const bool written = write_all(made.fd, table);
        // errno is saved before close; the message shows close's error when the write went well,
        // else the write's.
        const int error = errno;
        if (close(made.fd) != 0 || !written)
            return failed("cannot write the table " + plan_.files.table + ": " +
                          std::strerror(written ? errno : error));
        // The promotion carries the staged name, the place and the cleanup entry of the fresh
        // file.
        outputs_.promotions.push_back({made.name, plan_.table_place, made.entry});
    }

    void write_netcdf([[maybe_unused]] const std::vector<report_reader::Column>& columns,
                      [[maybe_unused]] const Rows& rows) {
#ifdef RUN_STATIONS_NETCDF
        // With no station done nothing is staged for the NetCDF file.
        if (rows.empty())
            return failed("no station is done: the NetCDF file " + plan_.files.netcdf +
                          " is not written");
        network_netcdf::Network network{columns, rows, {}, {}, {}, plan_.options.rule};
        // Example: 1 station gives "for a network of 1 station", 3 give "3 stations".
        network.title = "Monthly means of " + plan_.program_name + " for a network of " +
                        std::to_string(rows.size()) + " station" + (rows.size() == 1 ? "" : "s");
        network.history = history();
        network.source = source();
        network.periods = periods();
        const auto made = closed_beside(plan_.netcdf_place);
        apps::Outcome written = made.outcome;
        // write_network runs only when the file could be reserved; otherwise the failed outcome of
        // making it is what is reported.
        if (!written.failed()) written = network_netcdf::write_network(made.name, network);
        if (written.failed())
            return failed("cannot write the NetCDF file " + plan_.files.netcdf + ": " +
                          written.problem());
        outputs_.promotions.push_back({made.name, plan_.netcdf_place, made.entry});
#endif
    }

#ifdef RUN_STATIONS_NETCDF
    // The time is UTC in ISO 8601 with seconds; when gmtime_r fails the buffer keeps its empty
    // start, so the line begins with ": " and the command line.
    std::string history() const {
        char now[32] = "";
        const std::time_t seconds = std::time(nullptr);
        std::tm utc{};
        // A time that does not fit leaves the array undefined: then no time.
        if (gmtime_r(&seconds, &utc) &&
            std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
            now[0] = '\0';
        return std::string(now) + ": " + plan_.options.command_line;
    }

    std::string source() const {
        return plan_.program_name + " " + MIREL_VERSION + ", run by run-stations " + MIREL_VERSION;
    }

    // Each station done's years, from its manifest year and the records
    // its series holds; none when one is not known (then the file takes
    // them from the reports).
    std::vector<network_netcdf::Period> periods() const {
        // All or nothing: one station done with an unknown year, or with facts that were not read
        // or are unreadable, empties the whole list.
        std::vector<network_netcdf::Period> known;
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered_.reports[i]) continue;
            const auto year = textio::year_in_answer(plan_.stations[i].year);
            if (!year || !facts_[i].read || facts_[i].unreadable) return {};
            // The count of years comes from core::year_count_of applied to the records its series
            // holds.
            known.push_back(
                {*year, static_cast<std::int32_t>(core::year_count_of(facts_[i].records))});
        }
        return known;
    }
#endif

    void write_monthly_table() {
        std::vector<monthly_series::StationSeries> stations;
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            // Only stations done that have a monthly series are written; an empty list is passed
            // on to monthly_table without being refused.
            if (gathered_.reports[i] && facts_[i].monthly)
                stations.push_back({plan_.station_id(i), *facts_[i].monthly});
        }
        auto made = fresh_beside(plan_.monthly_table_place);
        if (made.outcome.failed())
            return failed("cannot write the monthly table " + plan_.files.monthly_table + ": " +
                          made.outcome.problem());
        const bool written =
            write_all(made.fd, monthly_series::monthly_table(*plan_.profile, stations));
        const int error = errno;
        if (close(made.fd) != 0 || !written)
            return failed("cannot write the monthly table " + plan_.files.monthly_table + ": " +
                          std::strerror(written ? errno : error));
        outputs_.promotions.push_back({made.name, plan_.monthly_table_place, made.entry});
    }

    void write_monthly_netcdf() {
#ifdef RUN_STATIONS_NETCDF
        monthly_netcdf::Network network{plan_.profile, {},       {},
                                        history(),     source(), plan_.options.rule};
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered_.reports[i] || !facts_[i].monthly) continue;
            // The name stays empty and the coordinates NaN unless the station list knows the
            // station; a field that station_list::number_of cannot read as a number also becomes
            // NaN.
            monthly_netcdf::Station station{plan_.station_id(i), "",           std::nan(""),
                                            std::nan(""),        std::nan(""), *facts_[i].monthly};
            if (const auto* info = plan_.info_of(i)) {
                station.name = info->name;
                station.latitude = station_list::number_of(info->latitude).value_or(std::nan(""));
                station.longitude = station_list::number_of(info->longitude).value_or(std::nan(""));
                station.elevation = station_list::number_of(info->elevation).value_or(std::nan(""));
            }
            network.stations.push_back(std::move(station));
        }
        // Unlike the monthly table, an empty network fails here and stages no file.
        if (network.stations.empty())
            return failed("no station is done: the monthly NetCDF file " +
                          plan_.files.monthly_netcdf + " is not written");
        const std::size_t count = network.stations.size();
        network.title = "Monthly series of " + plan_.program_name + " for a network of " +
                        std::to_string(count) + " station" + (count == 1 ? "" : "s");
        const auto made = closed_beside(plan_.monthly_netcdf_place);
        apps::Outcome written = made.outcome;
        if (!written.failed()) written = monthly_netcdf::write_monthly(made.name, network);
        if (written.failed())
            return failed("cannot write the monthly NetCDF file " + plan_.files.monthly_netcdf +
                          ": " + written.problem());
        outputs_.promotions.push_back({made.name, plan_.monthly_netcdf_place, made.entry});
#endif
    }

    void write_map() {
        // Each station done goes on the map: its coordinates and label come only from the station
        // list, so a station the list lacks has none and is left out by draw_map.
        std::vector<station_map::MappedStation> mapped;
        std::optional<long> first, last;  // the years the stations done span
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered_.reports[i]) continue;
            const auto& values = gathered_.reports[i]->values;
            station_map::MappedStation station{
                plan_.station_id(i), {}, {}, annual_dew_point(values), {}};
            if (const auto* info = plan_.info_of(i)) {
                station.latitude = station_list::number_of(info->latitude);
                station.longitude = station_list::number_of(info->longitude);
                station.label = info->name;
            }
            mapped.push_back(std::move(station));
            // The span runs from the earliest first year to the latest last year among the
            // stations; a year of asterisks is skipped.
            if (const auto year = year_of(values.first_year))
                first = std::min(first.value_or(*year), *year);
            if (const auto year = year_of(values.last_year))
                last = std::max(last.value_or(*year), *year);
        }
        station_map::Look look;
        look.title = "Annual mean dew point, " + plan_.program_name;
        // The span joins the title only when both ends are known.
        if (first && last)
            look.title += ", " + std::to_string(*first) + " - " + std::to_string(*last);
        look.range = plan_.map_range;
        // A name with another extension is drawn as a PNG.
        look.format = station_map::format_of(plan_.files.map).value_or("png");
        const std::vector<std::string> unplaced = station_map::without_coordinates(mapped);
        // Stations without coordinates are named in a warning, but the map is still drawn from the
        // rest.
        if (!unplaced.empty()) {
            std::string ids;
            for (const std::string& id : unplaced)
                ids += (ids.empty() ? "" : ", ") + toolkit::shown(id);
            say("the map leaves out the stations without coordinates: " + ids);
        }
        // The staged name gets the format's extension, e.g. .pdf for a PDF map.
        const auto made = closed_beside(plan_.map_place, "." + look.format);
        apps::Outcome drawn = made.outcome;
        if (!drawn.failed()) {
            // Each map gets its own scratch folder under the work folder for GMT's session files.
            const auto scratch = toolkit::fresh_folder(work_ + "/map-", true);
            drawn = scratch.outcome.failed()
                        ? apps::Outcome("cannot make a folder in " + work_ + ": " +
                                        scratch.outcome.problem())
                        : station_map::draw_map(plan_.gmt, mapped, made.name, scratch.name, look);
        }
        // After a signal the map is neither promoted nor reported as failed.
        if (cleanup::noticed_signal()) return;
        if (drawn.failed())
            return failed("cannot draw the map " + plan_.files.map + ": " + drawn.problem());
        outputs_.promotions.push_back({made.name, plan_.map_place, made.entry});
    }

    // Writes one data file and one label file per station done, plus the network's heat-map files,
    // runs gnuplot once per station and once for the network, and promotes each picture that was
    // drawn.
    void write_pictures(const core::ProgramProfile& profile) {
        const std::string& plots = plan_.files.plots;
        // The pictures are drawn into a staged folder inside the plots folder and recorded in
        // outputs_.folders.
        const auto folder = toolkit::fresh_folder(plots + "/.pictures-", true);
        if (folder.outcome.failed())
            return failed("cannot make a folder in " + plots +
                          " for the pictures: " + folder.outcome.problem());
        outputs_.folders.push_back(folder.entry);
        // Maps a picture's path to a file of the same base name in the staged folder.
        const auto in_folder = [&](const std::string& picture) {
            return folder.name + "/" + picture.substr(picture.find_last_of('/') + 1);
        };
        // Each station's rows in a file of its own, keyed by the station's
        // number: numbers only, for no byte of a name is safe in gnuplot's
        // data rows. The texts its pictures show go beside them as gnuplot
        // strings.
        std::vector<std::vector<std::string>> commands;
        std::vector<std::pair<std::string, const OutputPlace*>> pictures;  // drawn, where it goes
        const std::string rows_folder = work_ + "/rows";
        // mkdir fails when the folder already exists, so the rows folder is made once per work
        // folder.
        if (mkdir(rows_folder.c_str(), 0700) != 0)
            return failed("cannot make the folder " + rows_folder + ": " + std::strerror(errno));
        // A file counts as written only once writing and flushing went well; otherwise the
        // pictures fail and the caller returns.
        const auto put = [&](const std::string& name, const std::string& text) {
            std::ofstream file(name, std::ios::binary);
            if (file << text && file.flush()) return true;
            failed("cannot write the pictures' rows in " + rows_folder);
            return false;
        };
        // Columns: month, each quantity of the profile, dewpt, and filled (1 for a month below 80
        // % valid days).
        std::string header = "month";
        for (const auto& quantity : profile.quantities) header += "\t" + std::string(quantity.name);
        header += "\tdewpt\tfilled\n";
        // The heat map of a large network: one line per station, by annual mean.
        struct HeatRow {
            double annual_mean;
            std::string head, tail;  // name and (id), or id
            std::vector<std::string> dew_points;
            std::vector<bool> filled;
        };
        std::vector<HeatRow> heat;
        std::string panels;  // each panel's texts, for network.gp
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered_.reports[i]) continue;
            const auto& values = gathered_.reports[i]->values;
            const auto* coverage = coverage_of(facts_, i);
            const std::string period = values.first_year + " - " + values.last_year;
            // A station the list names is titled with its name, then its id.
            const auto* info = plan_.info_of(i);
            const std::string id = plan_.station_id(i);
            const bool named = info && !info->name.empty();
            const std::string head = named ? info->name : id;
            const std::string tail = named ? "(" + id + ", " + period + ")" : "(" + period + ")";
            // 1 when the report was filled by month, else 0.
            const char* const month_fill = values.fill == "month" ? "1" : "0";
            std::string rows = header;
            // A station with no dew point at all gets NaN as its annual mean, which sorts it to
            // the bottom of the heat map.
            HeatRow heat_row{annual_dew_point(values).value_or(std::nan("")),
                             head,
                             named ? "(" + id + ")" : "",
                             {},
                             {}};
            for (std::size_t m = 0; m < core::months_per_year; ++m) {
                const bool filled = coverage && mostly_filled(coverage->months[m]);
                rows += std::to_string(m + 1);
                for (const std::string& value : values.months[m])
                    rows += "\t" + (std::isfinite(mean_of(value)) ? value : "NaN");
                rows += filled ? "\t1\n" : "\t0\n";
                heat_row.dew_points.push_back(values.months[m].back());
                heat_row.filled.push_back(filled);
            }
            heat.push_back(std::move(heat_row));
            // Stations are numbered 1, 2, … in the order drawn; the number names the files and is
            // the index into the gnuplot arrays, which start at 1.
            const std::string number = std::to_string(++drawn);
            const std::string rows_file = rows_folder + "/" + number + ".tsv";
            const std::string labels_file = rows_folder + "/" + number + ".gp";
            if (!put(rows_file, rows) ||
                !put(labels_file, "head = " + gnuplot_string(head) + "\ntail = " +
                                      gnuplot_string(tail) + "\nmonth_fill = " + month_fill + "\n"))
                return;
            panels += "head[" + number + "] = " + gnuplot_string(head) + "\ntail[" + number +
                      "] = " + gnuplot_string(tail) + "\nmonth_fill[" + number +
                      "] = " + month_fill + "\n";
            const std::string& picture = plan_.stations[i].picture;
            // Command k draws picture k: the two vectors are filled in step, which the status loop
            // at the end relies on.
            commands.push_back({"gnuplot", "-c", plan_.plot_scripts + "/station.gp",
                                gnuplot_path(rows_file), gnuplot_path(labels_file),
                                plan_.program_name, gnuplot_path(in_folder(picture)),
                                plan_.files.plots_format});
            pictures.emplace_back(in_folder(picture), &plan_.picture_places[i]);
        }
        // Warm at the top; a station without numbers (NaN) at the bottom.
        std::stable_sort(heat.begin(), heat.end(), [](const HeatRow& a, const HeatRow& b) {
            // Finite means come before NaN, larger means first; equal means and NaN stations keep
            // the plan's order.
            const bool a_number = std::isfinite(a.annual_mean);
            const bool b_number = std::isfinite(b.annual_mean);
            if (a_number != b_number) return a_number;
            return a_number && a.annual_mean > b.annual_mean;
        });
        std::string heat_rows = "row\tmonth\tdewpt\tfilled\n";
        // The arrays get at least one element, even when no station is drawn.
        const std::string size = "[" + std::to_string(std::max<std::size_t>(drawn, 1)) + "]\n";
        std::string labels = "array head" + size + "array tail" + size + "array month_fill" + size +
                             "array heat_head" + size + "array heat_tail" + size + panels;
        for (std::size_t r = 0; r < heat.size(); ++r) {
            // The first, warmest station gets the highest row number: of 3 stations the warmest is
            // row 3 and the coolest row 1.
            const std::string row = std::to_string(heat.size() - r);
            for (std::size_t m = 0; m < core::months_per_year; ++m) {
                const std::string& value = heat[r].dew_points[m];
                heat_rows += row + '\t' + std::to_string(m + 1) + '\t' +
                             (std::isfinite(mean_of(value)) ? value : "NaN") + '\t' +
                             (heat[r].filled[m] ? "1" : "0") + '\n';
            }
            // A blank line after each station's twelve lines ends its block in the data file.
            heat_rows += '\n';
            labels += "heat_head[" + row + "] = " + gnuplot_string(heat[r].head) + "\nheat_tail[" +
                      row + "] = " + gnuplot_string(heat[r].tail) + "\n";
        }
        if (!put(rows_folder + "/heat.tsv", heat_rows) || !put(rows_folder + "/labels.gp", labels))
            return;
        const std::string network = network_picture_name(plots, plan_.files.plots_format);
        // The network script gets the rows folder, the count of stations drawn, where to draw and
        // the format; its picture is the last command and the last entry of pictures.
        commands.push_back({"gnuplot", "-c", plan_.plot_scripts + "/network.gp",
                            gnuplot_path(rows_folder), std::to_string(drawn),
                            gnuplot_path(in_folder(network)), plan_.files.plots_format});
        pictures.emplace_back(in_folder(network), &plan_.network_place);
        const std::string errors = work_ + "/gnuplot-";
        std::string start_problem;
        const auto statuses = run_all(commands, errors, start_problem);
        // After a signal no picture is promoted or reported.
        if (cleanup::noticed_signal()) return;
        // A picture counts when gnuplot ended with 0 and left a file that
        // is not empty: gnuplot stopped by an error may leave a blank one.
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            const auto& [drawn_file, place] = pictures[k];
            struct stat status {};
            std::string why;
            // A picture that was not drawn is reported and skipped, so the others are still
            // promoted.
            if (!statuses[k]) {
                why = start_problem.empty() ? "gnuplot did not start" : start_problem;
            } else if (!WIFEXITED(*statuses[k]) || WEXITSTATUS(*statuses[k]) != 0) {
                why = "gnuplot ended with " + toolkit::ended_how(*statuses[k]);
                if (const std::string said = last_error(errors + std::to_string(k)); !said.empty())
                    why += ": " + said;
            } else if (stat(drawn_file.c_str(), &status) != 0 || status.st_size == 0) {
                why = "gnuplot drew nothing";
            }
            if (!why.empty()) {
                failed("no picture " + place->name + ": " + why);
                continue;
            }
            // No cleanup entry of its own: the picture lies in the staged folder recorded in
            // outputs_.folders.
            outputs_.promotions.push_back({drawn_file, *place, std::nullopt});
        }
    }

    const Plan& plan_;
    const Gathered& gathered_;
    const std::vector<SeriesFacts>& facts_;
    const std::string& work_;
    Outputs outputs_;
};

}  // namespace

Outputs make_outputs(const Plan& plan, const Gathered& gathered,
                     const std::vector<SeriesFacts>& facts, const std::string& work) {
    // A plan that writes nothing gives empty outputs, not marked failed.
    if (!plan.writes_outputs()) return {};
    return Writer(plan, gathered, facts, work).make();
}

bool put_in_place(const std::vector<Promotion>& promotions) {
    bool good = true;
    for (const Promotion& promotion : promotions) {
        apps::Outcome put;
        {
            // Each promotion runs while a cleanup::Held is alive, its scope closing right after
            // the call.
            const cleanup::Held held;
            put = promote_output(promotion.staged, promotion.place);
        }
        // A failed promotion is said and leaves its entry with cleanup; the remaining promotions
        // are still tried.
        if (put.failed()) {
            say(put.problem());
            good = false;
            continue;
        }
        if (promotion.entry) cleanup::forget(*promotion.entry);
    }
    return good;
}

apps::Outcome write_whole(const std::string& name, const std::string& text, mode_t mode) {
    // Writes to a fresh owner-only file whose name starts with name and a dot, then sets mode and
    // renames it over name, so name is only ever replaced by a whole file.
    auto made = toolkit::fresh_file(name + ".", "", 0600);
    if (made.outcome.failed()) return made.outcome;
    const bool written = write_all(made.fd, text);
    const int error = errno;
    // On a failed write or close, the error is returned as the outcome's text; the staged file
    // keeps its cleanup entry.
    if (close(made.fd) != 0 || !written) return std::string(std::strerror(written ? errno : error));
    if (chmod(made.name.c_str(), mode) != 0 || rename(made.name.c_str(), name.c_str()) != 0)
        return std::string(std::strerror(errno));
    cleanup::forget(made.entry);
    return {};
}

}  // namespace run_stations
