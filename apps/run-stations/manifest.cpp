/*
 * Checks a run's manifest before anything runs and turns its lines into stations, then checks
 * every file the run would read or write. check_manifest reads the file whole and hands the text
 * to check_manifest_text, which splits tab-separated lines into Station values and leaves out any
 * line with a name, year or id problem, collecting messages prefixed by manifest name and line.
 * From the good stations and the run's own files it builds a list of touched files, asks
 * platform::file_keys for them all at once, and reports non-regular files, missing folders and two
 * uses of one file where anything is written. A last pass checks the station ids derived from
 * input names, only on lines with nothing else at fault.
 */
#include "apps/run-stations/manifest.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "apps/station_id.h"
#include "apps/toolkit/quote.h"
#include "apps/toolkit/staged_name.h"
#include "textio/answers.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace run_stations {
namespace {

namespace platform = textio::platform;

using toolkit::in_quotes;

// Only space and tab count as blanks here; any other whitespace is left to the dialog's reading.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Why the dialog would not open `name` as written, or nothing when it would.
std::optional<std::string> name_problem(const std::string& what, const std::string& name) {
    if (name.empty()) return "no " + what + " name";
    // A name is good only when the dialog reads it back unchanged; every later test only chooses
    // the message for a name that fails this.
    const std::optional<std::string> read = textio::name_in_answer(name);
    if (read && *read == name) return std::nullopt;
    // Tested before the blank check, so a trailing carriage return gets its own message.
    if (name.back() == '\r')
        return "the " + what + " name " + in_quotes(name) +
               " ends with a carriage return: write the manifest with LF line ends";
    if (is_blank(name.front()) || is_blank(name.back()))
        return "the " + what + " name " + in_quotes(name) + " starts or ends with a blank";
    if (name.front() == '\'' || name.front() == '"' || name.front() == ',')
        return "the " + what + " name " + toolkit::shown(name) +
               " starts with a quote or a comma, which the dialog reads otherwise";
    // Reached only when the dialog reads nothing, after the more telling causes above were ruled
    // out.
    if (!read) return "the programs cannot open the " + what + " name " + in_quotes(name);
    return "the dialog reads the " + what + " name " + in_quotes(name) + " as " + in_quotes(*read);
}

// A year is an integer written as such; which integers the programs take
// is the dialog's to say.
std::optional<std::string> year_problem(const std::string& year, bool first_line) {
    std::string_view digits = year;
    // The sign is set aside only for the digit test; a lone "+" or "-" leaves no digits and is
    // refused as not an integer.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return "the first year " + in_quotes(year) + " is not an integer" +
               (first_line ? " (a header line?)" : "");
    }
    const std::optional<std::int32_t> read = textio::year_in_answer(year);
    // A well-formed integer the dialog does not take at all is out of range.
    if (!read) return "the first year " + year + " is out of range";
    // The number written, against the number read (digits alone, so that
    // no length of them overflows the comparison).
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    const std::string value = std::to_string(*read);
    const std::string_view read_digits = std::string_view(value).substr(*read < 0 ? 1 : 0);
    // "-0" or "-000" counts as not negative, since no digits remain once zeros are stripped.
    const bool negative = year.front() == '-' && !digits.empty();
    // For example "+0042" strips to "42" and agrees with a read of 42, while a read that lost or
    // changed digits gives the message with the value read.
    if (read_digits != (digits.empty() ? std::string_view("0") : digits) || negative != (*read < 0))
        return "the dialog reads the first year " + in_quotes(year) + " as " + value;
    return std::nullopt;
}

std::string folder_of(const std::string& name) {
    // For example "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

bool leaves_current_folder(const std::string& name) {
    // The name must not be empty; callers pass only names name_problem accepted, and it refuses
    // empty ones.
    if (name.front() == '/') return true;
    std::size_t start = 0;
    // Visits each slash-separated component, the last one included, where end is the name's size;
    // a component exactly ".." counts as leaving, while "..b" does not.
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

enum class FileKind { missing, regular, other };

FileKind kind_of(const std::string& name) {
    struct stat status {};
    // stat follows links, so a link to a regular file counts as regular and a dangling link as
    // missing.
    if (stat(name.c_str(), &status) != 0) return FileKind::missing;
    return S_ISREG(status.st_mode) ? FileKind::regular : FileKind::other;
}

bool is_folder(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// What a file the run touches is to the run.
enum class Role {
    input,
    report,
    picture,
    manifest,
    job_log,
    table,
    netcdf,
    monthly_table,
    monthly_netcdf,
    map,
    station_list
};

// The role as messages name it.
std::string role_name(Role role) {
    switch (role) {
        case Role::input: return "input";
        case Role::report: return "report";
        case Role::picture: return "picture";
        case Role::manifest: return "manifest";
        case Role::job_log: return "job log";
        case Role::table: return "table";
        case Role::netcdf: return "NetCDF file";
        case Role::monthly_table: return "monthly table";
        case Role::monthly_netcdf: return "monthly NetCDF file";
        case Role::map: return "map";
        case Role::station_list: return "station list";
    }
    // Reached only for a value outside the listed roles.
    return "file";
}

// One file the run touches: what it is, and the line it comes from (0 for
// the run's own files).
struct Touched {
    std::string name;
    Role role;
    int line;
};

std::string described(const Touched& file) {
    if (file.line == 0) return "the " + role_name(file.role) + " " + file.name;
    return "the " + role_name(file.role) + " of line " + std::to_string(file.line);
}

// Reading one file twice is harmless; anything written is written once.
bool only_read(Role role) {
    // A file shared by two roles is refused unless both are among these.
    return role == Role::input || role == Role::manifest || role == Role::station_list;
}

}  // namespace

std::string picture_name(const std::string& plots, const std::string& report,
                         const std::string& format) {
    // Keeps the part after the last slash, the whole name when there is none, and drops its
    // extension unless the only dot leads the name: plots "p", report "out/abc.txt" and format
    // "png" give "p/abc.png", and ".rc" gives "p/.rc.png".
    std::string name = report.substr(report.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return plots + "/" + name + "." + format;
}

std::string network_picture_name(const std::string& plots, const std::string& format) {
    return plots + "/network." + format;
}

CheckResult check_manifest(const RunFiles& files) {
    // Binary mode keeps the bytes as they are, so a carriage return stays in the text to be
    // reported.
    std::ifstream in(files.manifest, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A manifest that could not be opened leaves the stream failed and not at end of file; an
    // empty readable one gives empty text and no stations.
    if (!in && !in.eof()) return {{}, {files.manifest + ": cannot be read"}};
    return check_manifest_text(text.str(), files);
}

CheckResult check_manifest_text(const std::string& text, const RunFiles& files) {
    CheckResult result;
    std::unordered_set<int> lines_at_fault;
    // Each problem marks its line, so the last id pass skips lines already at fault.
    const auto problem = [&](int line, const std::string& reason) {
        result.problems.push_back(files.manifest + ":" + std::to_string(line) + ": " + reason);
        lines_at_fault.insert(line);
    };
    std::unordered_map<std::string, int> line_of_station;
    int number = 0;
    bool first_line = true;
    std::size_t start = 0;
    // Splits on line feeds only; a final newline ends the loop without an empty last line, and
    // number counts every line, comments and blanks too, so messages point at the file's own
    // lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#' ||
            line.find_first_not_of(" \t\r\f\v") == std::string::npos)
            continue;
        // Only the first line with content may be a header, and only its year message carries that
        // hint.
        const bool is_first = first_line;
        first_line = false;

        std::vector<std::string> fields;
        std::size_t from = 0;
        // Empty fields are kept: "a\t\tb" gives three fields, the middle one empty, which then
        // fails as a year.
        for (;;) {
            const auto tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (fields.size() < 3 || fields.size() > 4) {
            // For example a line with one tab has two fields and gives "1 tabs: ...".
            if (fields.size() == 1 && line.find(' ') != std::string::npos) {
                problem(number, "the fields are separated by blanks, not by tabs");
            } else {
                problem(number,
                        std::to_string(fields.size() - 1) +
                            " tabs: a line is input<TAB>first year<TAB>report[<TAB>station]");
            }
            continue;
        }
        // Checked after the field count, so a carriage return on a line of the right shape gets
        // this message rather than a name problem.
        if (line.back() == '\r') {
            problem(number,
                    "the line ends with a carriage return: write the manifest with LF line ends");
            continue;
        }
        Station station{
            number, fields[0], fields[1], fields[2], fields.size() == 4 ? fields[3] : std::string(),
            {}};
        bool good = true;
        // A refusal marks the line bad but later checks still run, so one line may give several
        // messages.
        const auto refuse = [&](const std::string& reason) {
            problem(number, reason);
            good = false;
        };
        for (const auto& [what, name] :
             {std::pair<std::string, const std::string&>{"input", station.input},
              {"report", station.report}}) {
            if (const auto reason = name_problem(what, name)) {
                refuse(*reason);
            } else if (files.transfer && leaves_current_folder(name)) {
                refuse("with --transfer the " + what + " name " + name +
                       " must be relative and stay below the current folder");
            }
        }
        // The report reads as itself, so its staged name does unless that
        // name is longer than the programs open.
        if (const std::size_t longest = toolkit::longest_staged_final_name(textio::max_name_length);
            good && station.report.size() > longest) {
            refuse("the report name " + station.report + " is too long: it is written under a " +
                   "longer name first, which the programs open only for a name of at most " +
                   std::to_string(longest) + " characters");
        }
        if (const auto reason = year_problem(station.year, is_first)) refuse(*reason);
        if (fields.size() == 4) {
            // An id of only spaces or carriage returns counts as empty; for a repeated id the
            // first line keeps it and each later one is refused, naming that first line.
            if (station.station.empty() ||
                station.station.find_first_not_of(" \r") == std::string::npos) {
                refuse("an empty station id");
            } else if (const auto [at, added] = line_of_station.emplace(station.station, number);
                       !added) {
                refuse("the station id " + in_quotes(station.station) + " is the one of line " +
                       std::to_string(at->second));
            }
        }
        // A refused line is left out of the stations, so none of its files are checked below.
        if (!good) continue;
        if (!files.plots.empty())
            station.picture = picture_name(files.plots, station.report, files.plots_format);
        result.stations.push_back(std::move(station));
    }

    // Every file the run reads or writes, by what it is: two names of one
    // file (another spelling, a symbolic or a hard link, a name not made yet
    // under a folder link) have one key.
    std::vector<Touched> touched;
    touched.reserve(result.stations.size() * 3 + 7);
    for (const Station& station : result.stations) {
        touched.push_back({station.input, Role::input, station.line});
        touched.push_back({station.report, Role::report, station.line});
        if (!station.picture.empty())
            touched.push_back({station.picture, Role::picture, station.line});
    }
    touched.push_back({files.manifest, Role::manifest, 0});
    touched.push_back({files.joblog, Role::job_log, 0});
    for (const auto& [name, role] : {std::pair<const std::string&, Role>{files.table, Role::table},
                                     {files.netcdf, Role::netcdf},
                                     {files.monthly_table, Role::monthly_table},
                                     {files.monthly_netcdf, Role::monthly_netcdf},
                                     {files.map, Role::map},
                                     {files.stations, Role::station_list}}) {
        if (!name.empty()) touched.push_back({name, role, 0});
    }
    if (!files.plots.empty())
        touched.push_back(
            {network_picture_name(files.plots, files.plots_format), Role::picture, 0});

    // What exists is asked once per name, and once per folder.
    std::unordered_map<std::string, std::size_t> first_of_key;
    first_of_key.reserve(touched.size() * 2);
    std::unordered_map<std::string, bool> folder_exists;
    std::vector<std::string> names;
    names.reserve(touched.size());
    for (const Touched& file : touched) names.push_back(file.name);
    // Keys come back in the order of names, so keys[i] belongs to touched[i].
    const std::vector<platform::FileKey> keys = platform::file_keys(names);
    for (std::size_t i = 0; i < touched.size(); ++i) {
        const Touched& file = touched[i];
        const platform::FileKey& key = keys[i];
        const auto report = [&](const std::string& reason) {
            if (file.line == 0) {
                result.problems.push_back(reason);
            } else {
                problem(file.line, reason);
            }
        };
        // An input or report whose identity is known exists and must be a regular file; a report
        // with no identity does not exist yet and needs an existing folder.
        if (key.known() && (file.role == Role::input || file.role == Role::report)) {
            // A pipe would hold the run up; a report needs its folder.
            if (key.identity.known && kind_of(file.name) == FileKind::other) {
                report(file.role == Role::input
                           ? "the input " + file.name + " is not a regular file"
                           : "the report " + file.name + " exists and is not a regular file");
                continue;
            }
            if (file.role == Role::report && !key.identity.known) {
                const std::string folder = folder_of(file.name);
                // Each folder is asked once, its answer kept for every later report in it.
                const auto [at, added] = folder_exists.emplace(folder, false);
                if (added) at->second = is_folder(folder);
                if (!at->second) {
                    report("there is no folder " + folder + " for the report " + file.name);
                    continue;
                }
            }
        }
        // A file with no key at all cannot be compared with the others and is reported and passed
        // over.
        if (!key.known()) {
            report(file.line == 0
                       ? "cannot tell which file " + described(file) + " is"
                       : "cannot tell which file its " + role_name(file.role) + " " + file.name +
                             " is (a folder on its way that may not be searched?)");
            continue;
        }
        const auto [at, added] = first_of_key.emplace(key.text(), i);
        if (added) continue;
        const Touched& other = touched[at->second];
        if (only_read(file.role) && only_read(other.role)) continue;
        if (file.line == 0) {
            report(described(file) + " is the same file as " + described(other) + " (" +
                   other.name + ")");
        } else {
            report("its " + role_name(file.role) + " " + file.name + " is the same file as " +
                   described(other));
        }
    }
    // A station is its id in the table and the pictures; one without a
    // fourth field is named by its series' file name, which another line
    // may share. Asked last, of lines with nothing else at fault.
    for (const Station& station : result.stations) {
        // Explicit ids were entered while parsing, so a derived id is refused whether it matches
        // one of those or another derived id.
        if (!station.station.empty() || lines_at_fault.contains(station.line)) continue;
        const std::string id = apps::station_of_series(station.input);
        if (const auto [at, added] = line_of_station.emplace(id, station.line); !added) {
            problem(station.line, "the station id " + in_quotes(id) + " is the one of line " +
                                      std::to_string(at->second) +
                                      " (a fourth field names each station)");
        }
    }
    return result;
}

}  // namespace run_stations
