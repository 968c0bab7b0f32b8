// mkseries: turns tables of dated station observations into the input
// series of mirel and dew, one line per day from 1 January on.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/mkseries/coverage.h"
#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/ghcn_dly.h"
#include "apps/mkseries/join.h"
#include "apps/mkseries/series.h"
#include "apps/mkseries/staging.h"
#include "apps/mkseries/units.h"
#include "apps/profiles.h"
#include "apps/station_id.h"
#include "apps/tool_options.h"
#include "apps/toolkit/exit_status.h"
#include "apps/toolkit/staged_name.h"
#include "core/completeness.h"
#include "textio/answers.h"
#include "textio/freeform.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace {

namespace fs = std::filesystem;
using namespace mkseries;

namespace platform = textio::platform;
using tool_options::data_error;
using tool_options::usage_error;
// Every series of the stations that could be written was written; the
// others were skipped, each with its reason.
constexpr int stations_skipped = toolkit::stations_skipped;
// The mark that OUTPUT and --reports patterns hold where each station's name goes.
// --station-from-name must hold it exactly once.
constexpr std::string_view station_mark = "{station}";

// The options as parsed, before any check: make_job checks them and turns them into a Job. An
// empty string means the option was not given, except for the fields that have their own defaults
// here.
struct Arguments {
    std::vector<std::string> files;  // the inputs, then OUTPUT
    // The default missing marks are split and trimmed by trimmed_list. A numeric mark such as -999
    // also matches the same number written another way.
    std::string date, columns, scale, flags, missing = "NA,NaN,-999,-9999";
    // Left empty when --accept is absent. make_job then uses "0" for tables and "" for GHCN-Daily,
    // and "" yields one empty item: a blank flag.
    std::optional<std::string> accept;  // none: 0, or a blank flag in GHCN-Daily files
    std::string delimiter, station, manifest, reports, coverage;
    std::optional<std::string> date_format, units, trailing_flags;
    // Checked by make_job, which accepts only "table" or "ghcn-dly".
    std::string format = "table", element, value, station_from_name;
    // The default is the name of the usual completeness rule, so --rule shows it and make_job
    // finds it again by name.
    std::string rule = core::usual_completeness_rule.name();
    bool no_header = false, decimal_comma = false, pad = false;
    // Each is limited to 1..9999 by the option checks; make_job refuses a --from after --to.
    std::optional<int> from, to;
};

// What a run does, checked.
struct Job {
    // Every file name but the last, in the order given.
    std::vector<std::string> inputs;
    // Used as written for a single series. When splitting, with_station fills in each station's
    // name.
    std::string output;  // a pattern holding {station} when splitting
    TableLayout layout;
    ValueLayout values;
    ValueRules rules;
    // Partial first and last years are dropped unless --pad asks to keep them padded.
    PartialYears partial_years = PartialYears::drop;
    YearRange years;
    std::string coverage, manifest, reports;
    // The value columns' labels as written in --columns, in order, used in every message and
    // report.
    std::vector<std::string> labels;
    core::CompletenessRule rule;

    // One series per station, named by OUTPUT's {station}.
    bool splitting() const { return layout.station_column || values.station_from_name; }
    // One entry per value column, in --columns order, saying whether its unit was given or
    // implied. unconfirmed_units gets this together with the labels.
    std::vector<bool> confirmed_units() const {
        std::vector<bool> confirmed;
        for (const auto& column : rules.columns) confirmed.push_back(column.unit_confirmed);
        return confirmed;
    }
};

// "a,,b" is a, an empty item and b; "" one empty item.
std::vector<std::string> split_list(const std::string& text, char separator = ',') {
    std::vector<std::string> items;
    // Each pass takes the text up to the next separator. For "a,,b" the passes give "a" (end 1),
    // "" (end 2) and, with end npos, "b", after which the list is returned. When end is npos, the
    // substr call takes the rest of the text.
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        items.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return items;
        start = end + 1;
    }
}

// The items of a list of marks or flags, each trimmed of blanks: "0, 1"
// is 0 and 1, ",0" an empty item and 0, "" the empty item alone.
std::vector<std::string> trimmed_list(const std::string& text) {
    // Blanks are trimmed only after splitting, so "0, 1" gives "0" and "1". An empty item survives
    // as "", which for --accept stands for a blank flag.
    auto items = split_list(text);
    for (auto& item : items) item = std::string(trimmed(item));
    return items;
}

// Replaces every {station} in the pattern with the station's name.
std::string with_station(std::string pattern, const std::string& station) {
    // Each later search starts just past the text that was put in. A station whose name itself
    // holds "{station}" is therefore not replaced again, and the loop cannot run forever.
    for (auto at = pattern.find(station_mark); at != std::string::npos;
         at = pattern.find(station_mark, at + station.size()))
        pattern.replace(at, station_mark.size(), station);
    return pattern;
}

// The value columns, each maybe a sum, with their scales and flags (one
// flag column, or one per value column, or per addend in a sum); or a
// message saying what is wrong with the options. Without --scale an
// element of GHCN-Daily whose unit the archive fixes, in a column of its
// quantity, takes that unit as confirmed.
Outcome make_columns(const Arguments& arguments, const std::string& flag_list, bool ghcn_dly,
                     ValueRules& rules) {
    // The count of value columns picks the program: two for dew, three for mirel. Commas separate
    // columns, and '+' separates the addends of one column.
    const auto columns = split_list(arguments.columns);
    if (columns.size() != 2 && columns.size() != 3)
        return "--columns names two value columns (dew) or three (mirel)";
    // The humidity's position comes from the reading profile for that many columns. Every other
    // position is a temperature, which decides the quantity checked below.
    const std::size_t humidity = apps::profile_reading(columns.size())->humidity_position;
    // Without --scale every column gets a factor of "1". With it, there must be exactly one factor
    // per column.
    const auto scales = arguments.scale.empty() ? std::vector<std::string>(columns.size(), "1")
                                                : split_list(arguments.scale);
    if (scales.size() != columns.size()) return "--scale needs one factor per value column";
    // Without --flags every column gets "-", which means no flag column for any addend.
    const auto flags =
        flag_list.empty() ? std::vector<std::string>(columns.size(), "-") : split_list(flag_list);
    if (flags.size() != columns.size())
        return "--flags needs one flag column per value column (- for none)";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // The label keeps the whole text as written, for example "TX+TN". The addends are its
        // parts split at '+'. Flags are filled in below, and the scale is set next.
        ValueColumn column{columns[c], split_list(columns[c], '+'), {}, {}};
        for (const auto& addend : column.addends)
            if (addend.empty()) return "--columns: \"" + columns[c] + "\" names an empty column";
        const auto scale = parse_decimal(scales[c]);
        if (!scale) return "--scale: \"" + scales[c] + "\" is not a number";
        // A factor with no digits is refused, since the message calls it a factor of 0 that would
        // make every value 0.
        if (scale->digits.empty()) return "--scale: a factor of 0 would make every value 0";
        column.scale = *scale;
        // A --scale given by the user confirms the unit of every column, so values that look like
        // another unit are taken as meant.
        column.unit_confirmed = !arguments.scale.empty();
        const auto quantity = c == humidity ? Quantity::humidity : Quantity::temperature;
        // The GHCN-Daily unit is used only when the format is ghcn-dly, --scale is absent, and the
        // element's unit measures the quantity this position needs. An element whose unit is a
        // temperature in the humidity position keeps scale 1 and stays unconfirmed.
        if (const auto unit = ghcn_dly_unit(columns[c]);
            ghcn_dly && arguments.scale.empty() && unit && unit->quantity == quantity) {
            column.scale = unit->scale;
            column.unit_confirmed = true;
        }
        // Either one flag name covers every addend, or there is one per addend. For example,
        // "TX+TN" with flags "Q" gives Q to both, while "QX+QN" gives each addend its own.
        const auto flag_names = split_list(flags[c], '+');
        if (flag_names.size() != 1 && flag_names.size() != column.addends.size())
            return "--flags: \"" + flags[c] + "\" names one flag column for " + columns[c] +
                   " or one per addend";
        for (std::size_t a = 0; a < column.addends.size(); ++a) {
            const auto& name = flag_names[flag_names.size() == 1 ? 0 : a];
            // "-" or an empty name means that addend has no flag column.
            column.flags.push_back(name == "-" || name.empty() ? std::nullopt
                                                               : std::optional(name));
        }
        rules.columns.push_back(std::move(column));
    }
    return {};
}

// The unit of each value column; the humidity is the column the program
// reading the series takes it from.
Outcome make_units(const Arguments& arguments, ValueRules& rules) {
    // Without --units every column keeps its default unit (Celsius, or percent for the humidity)
    // and its confirmation from make_columns.
    if (!arguments.units) return {};
    const auto units = split_list(*arguments.units);
    if (units.size() != rules.columns.size())
        return "--units needs one unit per value column, e.g. F,F,%";
    // As in make_columns, the humidity's position follows from the number of columns. The unit
    // names allowed for a position depend on its quantity.
    const std::size_t humidity = apps::profile_reading(units.size())->humidity_position;
    for (std::size_t c = 0; c < units.size(); ++c) {
        const auto quantity = c == humidity ? Quantity::humidity : Quantity::temperature;
        const auto unit = unit_named(units[c], quantity);
        if (!unit)
            return "--units: \"" + units[c] + "\" is no unit of " + rules.columns[c].label +
                   (quantity == Quantity::humidity ? ", the humidity: " : ", a temperature: ") +
                   std::string(unit_tokens(quantity));
        rules.columns[c].unit = *unit;
        // A unit given explicitly confirms the column, even when make_columns left it unconfirmed.
        rules.columns[c].unit_confirmed = true;
    }
    return {};
}

// An empty option leaves the layout's delimiter unset, so the delimiter is judged from the header
// line, as the option's help says.
Outcome make_delimiter(const std::string& d, TableLayout& layout) {
    if (d.empty()) return {};
    // "tab" and a literal backslash-t both mean the tab character. A single blank and "blanks"
    // both mean runs of blanks.
    if (d == "tab" || d == "\\t")
        layout.delimiter = Delimiter::character('\t');
    else if (d == " " || d == "blanks")
        layout.delimiter = Delimiter::blanks();
    else if (d.size() == 1 && d != "\"")
        layout.delimiter = Delimiter::character(d[0]);
    else
        return "--delimiter takes one character, tab or blanks, not \"" + d + "\"";
    return {};
}

Outcome check_split(const Arguments& arguments, const Job& job) {
    // The option named in the first message is whichever one made the run split: --station if
    // given, otherwise --station-from-name.
    const bool splitting = job.splitting();
    const std::string option = arguments.station.empty() ? "--station-from-name" : "--station";
    if (splitting && job.output.find(station_mark) == std::string::npos)
        return option + " writes one series per station: OUTPUT needs {station} in its name";
    // A manifest lists each series with its report name, so the two options must be given together
    // or not at all.
    if (arguments.manifest.empty() != arguments.reports.empty())
        return "--manifest and --reports go together";
    if (!arguments.manifest.empty() && !splitting)
        return "--manifest needs --station (or --station-from-name)";
    if (!arguments.reports.empty() && arguments.reports.find(station_mark) == std::string::npos)
        return "--reports needs {station} in its pattern";
    // Manifest lines are tab-separated fields ended by a line end, as run builds them. So an
    // output or report pattern holding a tab or line end would break a line when there is a
    // manifest.
    for (const auto* pattern : {&job.output, &job.reports})
        if (!arguments.manifest.empty() && pattern->find_first_of("\t\r\n") != std::string::npos)
            return "a manifest cannot hold a name with a tab or a line end: \"" + *pattern + "\"";
    return {};
}

// "5/3 or 10/4", "5/3|10/4"
std::string rule_names(std::string_view separator) {
    // Joins every rule's name with the separator, with none before the first. This gives " or "
    // for messages and "|" for the option's type name.
    std::string text;
    for (const auto& rule : core::completeness_rules)
        text += (text.empty() ? "" : std::string(separator)) + rule.name();
    return text;
}

// The options of tables that a GHCN-Daily file, in fixed columns, has no
// use for: their message when one is given.
Outcome check_ghcn_dly(const Arguments& arguments) {
    // Each entry pairs whether a table-only option was given with its name. The first one given is
    // reported.
    const std::pair<bool, const char*> table_only[] = {
        {!arguments.date.empty(), "--date"},
        {!arguments.delimiter.empty(), "--delimiter"},
        {arguments.decimal_comma, "--decimal-comma"},
        {arguments.no_header, "--no-header"},
        {!arguments.element.empty(), "--element"},
        {!arguments.value.empty(), "--value"},
        {!arguments.flags.empty(), "--flags"},
        {!arguments.station_from_name.empty(), "--station-from-name"},
    };
    for (const auto& [given, option] : table_only)
        if (given)
            return std::string(option) +
                   " does not go with --format ghcn-dly: its lines hold their fields in fixed "
                   "columns, a value's flag in its QFLAG";
    // The station of a GHCN-Daily line can only be its ID field, so --station is accepted only as
    // "ID".
    if (!arguments.station.empty() && arguments.station != "ID")
        return "--station: the station of a GHCN-Daily line is its ID field: --station ID, not "
               "\"" +
               arguments.station + "\"";
    return {};
}

// Where the station comes from: a column, or the inputs' names.
Outcome make_station(const Arguments& arguments, Job& job) {
    // The station column is recorded before the pattern is checked. When both options are given,
    // the message below ends the run anyway.
    if (!arguments.station.empty()) job.layout.station_column = arguments.station;
    const auto& pattern = arguments.station_from_name;
    if (pattern.empty()) return {};
    if (!arguments.station.empty())
        return "--station and --station-from-name both say where the station is: give one";
    const auto mark = pattern.find(station_mark);
    // A second {station} is searched for from one character past the first, so a pattern with the
    // mark twice is refused.
    if (mark == std::string::npos || pattern.find(station_mark, mark + 1) != std::string::npos)
        return "--station-from-name needs {station} once in its pattern, e.g. "
               "'*_STAID{station}.txt'";
    // Every input's name must match the pattern now, before any file is read. A name that gives no
    // station fails the options, not the run.
    for (const auto& input : job.inputs)
        if (!station_from_name(pattern, input))
            return "--station-from-name " + pattern + ": the name of " + input +
                   " does not match it (the name without its folder, '*' standing for any "
                   "characters)";
    job.values.station_from_name = pattern;
    return {};
}

// The job the options describe, or a message saying what is wrong with them.
Outcome make_job(const Arguments& arguments, Job& job) {
    // With one file there would be no input besides OUTPUT, so at least two names are needed.
    if (arguments.files.size() < 2) return "give one INPUT or more, then OUTPUT";
    job.inputs.assign(arguments.files.begin(), arguments.files.end() - 1);
    job.output = arguments.files.back();
    // The format is decided first, because it changes which options are required and which are
    // refused.
    if (arguments.format == "ghcn-dly")
        job.values.format = InputFormat::ghcn_dly;
    else if (arguments.format != "table")
        return "--format takes table or ghcn-dly, not \"" + arguments.format + "\"";
    const bool ghcn_dly = job.values.format == InputFormat::ghcn_dly;
    if (ghcn_dly)
        if (auto problem = check_ghcn_dly(arguments); problem.failed()) return problem;
    if (!ghcn_dly && arguments.date.empty()) return "--date is required: the date column, or Y,M,D";
    if (arguments.columns.empty()) return "--columns is required: the value columns";
    // For GHCN-Daily the date is empty, and split_list gives one empty item. The count check that
    // follows applies only to tables.
    job.layout.date_columns = split_list(arguments.date);
    if (!ghcn_dly && job.layout.date_columns.size() != 1 && job.layout.date_columns.size() != 3)
        return "--date names one column of dates or three of year, month and day";
    if (arguments.element.empty() != arguments.value.empty())
        return "--element and --value go together: the column naming the element and the one "
               "holding its value";
    // By element every element's flag is in one column (or a GHCN-Daily
    // line's QFLAG): that flag for every value column.
    std::string flags = arguments.flags;
    if (!arguments.element.empty()) {
        job.values.element_column = arguments.element;
        job.values.value_column = arguments.value;
        // With a long table every element shares the one flag column, so a list or sum of flag
        // columns is refused.
        if (flags.find_first_of(",+") != std::string::npos)
            return "--flags names the one flag column of every element with --element, not \"" +
                   flags + "\"";
    }
    // GHCN-Daily always takes each value's flag from its QFLAG field, since --flags was refused
    // for that format.
    if (ghcn_dly) flags = "QFLAG";
    // By element, the single flag column is repeated once per value column. For example, --flags Q
    // with --columns TX,TN,RH gives "Q,Q,Q", which make_columns then reads as one flag per column.
    if (job.values.by_element() && !flags.empty()) {
        std::string every = flags;
        for (std::size_t c = 1; c < split_list(arguments.columns).size(); ++c) every += "," + flags;
        flags = every;
    }
    if (auto problem = make_columns(arguments, flags, ghcn_dly, job.rules); problem.failed())
        return problem;
    for (const auto& column : job.rules.columns) job.labels.push_back(column.label);
    // Marks are trimmed items, so "NA, -999" gives NA and -999. An empty item would add the empty
    // mark, which an empty field already is.
    job.rules.missing_marks = trimmed_list(arguments.missing);
    // The mark of a day without a value in GHCN-Daily's fixed columns,
    // whatever else --missing names.
    if (ghcn_dly) job.rules.missing_marks.push_back("-9999");
    // The default accepted flag is "0" for tables. For GHCN-Daily it is "", a single blank item,
    // so only values with a blank QFLAG are kept.
    job.rules.accepted_flags = trimmed_list(arguments.accept.value_or(ghcn_dly ? "" : "0"));
    if (auto problem = make_delimiter(arguments.delimiter, job.layout); problem.failed())
        return problem;
    job.layout.header = arguments.no_header ? HeaderLine::absent : HeaderLine::present;
    job.rules.decimal_mark = arguments.decimal_comma ? DecimalMark::comma : DecimalMark::point;
    // Units are set after make_columns, since make_units checks its count against the columns and
    // overrides their units.
    if (auto problem = make_units(arguments, job.rules); problem.failed()) return problem;
    job.rules.trailing_flags = arguments.trailing_flags.value_or("");
    // A digit or decimal mark as a flag would cut real digits off a value.
    if (job.rules.trailing_flags.find_first_of("0123456789.,") != std::string::npos)
        return "--trailing-flags: \"" + job.rules.trailing_flags +
               "\" holds a digit or a decimal mark, which ends a number itself";
    // The option was given but was empty, which would read nothing off a value, so it is refused.
    if (arguments.trailing_flags && job.rules.trailing_flags.empty())
        return "--trailing-flags needs the characters that may follow a value, e.g. '*'";
    if (arguments.date_format) {
        // A date format reads a single date column, so it is refused with Y,M,D columns.
        if (job.layout.date_columns.size() != 1)
            return job.layout.date_columns.empty()
                       ? "--date-format reads the --date column of a table"
                       : "--date-format reads a date of one column; --date Y,M,D names three";
        if (auto problem = date_format_problem(*arguments.date_format); !problem.empty())
            return "--date-format: " + problem;
        job.layout.date_format = *arguments.date_format;
    }
    // This is checked only for a delimiter given explicitly. A comma delimiter would split a value
    // such as 5,2 into two fields.
    if (arguments.decimal_comma && job.layout.delimiter && job.layout.delimiter->separator == ',')
        return "--decimal-comma needs another --delimiter than a comma";
    // make_station needs job.inputs, which are already set, and it sets the station column that
    // check_split tests through splitting().
    if (auto problem = make_station(arguments, job); problem.failed()) return problem;
    job.partial_years = arguments.pad ? PartialYears::pad : PartialYears::drop;
    job.years = {arguments.from, arguments.to};
    if (arguments.from && arguments.to && *arguments.from > *arguments.to)
        return "--from " + std::to_string(*arguments.from) + " comes after --to " +
               std::to_string(*arguments.to);
    const auto rule = core::completeness_rule_named(arguments.rule);
    if (!rule) return "--rule takes " + rule_names(" or ") + ", not \"" + arguments.rule + "\"";
    job.rule = *rule;
    job.coverage = arguments.coverage;
    job.manifest = arguments.manifest;
    job.reports = arguments.reports;
    // The split checks come last: they need job.output, the station settings and the manifest and
    // reports fields, all of which are set by now.
    return check_split(arguments, job);
}

// Turns the reason the platform gives for an unknown file key into words for the message. Any
// fault without its own case is described as one the system could not say.
std::string fault_text(platform::Fault fault) {
    switch (fault) {
        case platform::Fault::access_denied: return "a folder on its way may not be searched";
        case platform::Fault::bad_name: return "the name is invalid, too long or a loop of links";
        case platform::Fault::not_found: return "a folder on its way does not exist";
        default: return "the system could not say";
    }
}

// A byte order mark is dropped.
Outcome read_input(const std::string& name, InputText& input) {
    input.file_name = name;
    // The file is read in binary mode, so line ends and bytes reach the table reader unchanged.
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return "cannot read " + name + ": " + std::generic_category().message(errno);
    std::error_code no_size;
    // When the size is known, the text is reserved once. If the size query fails, the read goes on
    // without a reserve.
    if (const auto size = fs::file_size(name, no_size); !no_size) input.text.reserve(size);
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) input.text.append(buffer, n);
    // errno is kept from a read error first. A close error is used only when reading raised none.
    int error = std::ferror(file) ? errno : 0;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    if (error != 0) return "cannot read " + name + ": " + std::generic_category().message(error);
    // Only a UTF-8 byte order mark at the very start is dropped, after the whole file has been
    // read.
    if (input.text.starts_with("\xEF\xBB\xBF")) input.text.erase(0, 3);
    return {};
}

// One series to write: its station and its name.
struct Planned {
    std::string station;
    std::string path;
};

// Refuses a file to write (or a report for run-stations to write) that is
// an input, another file to write, or a folder, whatever its spelling and
// whether it exists yet: every name is asked for its file key once, and the
// keys are looked up, not compared pair by pair.
Outcome check_targets(const Job& job, const std::vector<Planned>& series) {
    // Keys of inputs are taken without error: an input whose key is unknown is not registered.
    // Repeated inputs keep the first description.
    std::unordered_map<std::string, std::string> taken;  // key text: what the file is
    for (const auto& input : job.inputs)
        if (const auto key = platform::file_key(input); key.known())
            taken.try_emplace(key.text(), "the input file " + input);
    // A file to write must have a known key. That key must not be taken already: an input gets "is
    // the input file", and another target gets "is also".
    const auto claim = [&](const std::string& option, const std::string& path) -> Outcome {
        const auto key = platform::file_key(path);
        if (!key.known())
            return option + " " + path + ": cannot tell which file this is (" +
                   fault_text(key.fault) + ")";
        const auto [entry, fresh] = taken.try_emplace(key.text(), option);
        if (!fresh)
            return option + " " + path + " is " +
                   (entry->second.starts_with("the input") ? "" : "also ") + entry->second +
                   "; choose another name";
        std::error_code error;
        // The folder test is made only when the key has an identity. This holds for a file that
        // exists, and a name not yet created cannot be a folder.
        if (key.identity.known && fs::is_directory(path, error))
            return option + " " + path + " is a folder";
        return {};
    };
    // Claims are made in a fixed order: every series, then the coverage, the manifest and every
    // station's report. So the message names the later of any two names that clash.
    for (const auto& written : series)
        if (auto problem = claim("OUTPUT", written.path); problem.failed()) return problem;
    if (!job.coverage.empty())
        if (auto problem = claim("--coverage", job.coverage); problem.failed()) return problem;
    if (!job.manifest.empty())
        if (auto problem = claim("--manifest", job.manifest); problem.failed()) return problem;
    // Not written here, but by the program run-stations starts.
    if (!job.reports.empty())
        for (const auto& written : series)
            if (auto problem = claim("--reports", with_station(job.reports, written.station));
                problem.failed())
                return problem;
    return {};
}

// Why a name made from a station could not be given to the programs as
// written, if it could not: their dialog must read it as exactly itself, within
// their length and the file system's. Every file is first written under a
// longer name beside it; a report, by run-stations, under a name the
// programs themselves open.
class NameCheck {
public:
    enum class Kind { series, report };
    Outcome problem(const std::string& name, Kind kind) {
        const bool report = kind == Kind::report;
        // A report is named by run-stations through a staged name, so its limit is the longest
        // final name that staging leaves within the programs' length. A series uses the programs'
        // length as it is.
        const std::size_t most = report
                                     ? toolkit::longest_staged_final_name(textio::max_name_length)
                                     : textio::max_name_length;
        if (name.size() > most)
            return "the name " + mkseries::quoted(name) + " is longer than the " +
                   std::to_string(most) + " characters the programs take" +
                   (report ? " while run-stations writes it" : "");
        // The name must come back unchanged through the dialog's reading of an answer. A name that
        // cannot be read, or reads as something else, is refused.
        const auto read = textio::name_in_answer(name);
        if (!read)
            return "the programs' dialog cannot take the name " + mkseries::quoted(name) +
                   " as written";
        if (*read != name)
            return "the programs' dialog would read the name " + mkseries::quoted(name) + " as " +
                   mkseries::quoted(*read);
        const fs::path path(name);
        // The file system's limit is asked for the folder the name is in. The last part is counted
        // with the extra characters of its staged name, since it is first written under that
        // longer name.
        const std::size_t limit = longest_entry(path.parent_path().string());
        const std::size_t last = path.filename().string().size() + toolkit::staged_name_extra;
        std::size_t longest = last;
        // Every folder part of the path is held to the same limit as the file's own part.
        for (const auto& part : path.parent_path())
            longest = std::max(longest, part.string().size());
        if (longest > limit)
            return "the name " + mkseries::quoted(name) + " has a part longer than the " +
                   std::to_string(limit) + " characters its file system takes" +
                   (last > limit ? " while it is written" : "");
        return {};
    }

private:
    // The limit of each folder is asked for only once. Names of many stations in the same folder
    // reuse the cached value.
    std::size_t longest_entry(const std::string& folder) {
        const auto [entry, fresh] = limits_.try_emplace(folder, 0);
        if (fresh) entry->second = platform::longest_entry_name(folder);
        return entry->second;
    }
    std::unordered_map<std::string, std::size_t> limits_;
};

// One indented line per skipped station, each ending in a line end. run drops the last line end
// when the lines end a failure message.
std::string skipped_lines(const std::vector<SkippedStation>& skipped) {
    std::string text;
    for (const auto& station : skipped)
        text += "  station " + station.station + ": " + station.reason + "\n";
    return text;
}

// What the run did: the lines that come before those of the series, and
// those that come after.
std::string summary_head(const Job& job, const std::vector<InputText>& inputs,
                         const std::vector<TableHeader>& headers, const JoinResult& joined,
                         std::size_t written) {
    const bool splitting = job.splitting();
    // When splitting, the first line gives the number of series written. Otherwise it gives the
    // output's name.
    std::string text = "mkseries: wrote " +
                       (splitting ? std::to_string(written) + " series" : job.output) + " from " +
                       list_of(job.inputs) + "\n";
    std::string above_header;
    // Lists only the inputs whose header had lines above it, with each file's count. GHCN-Daily
    // inputs have empty headers and so are not listed.
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i].lines_before > 0)
            above_header += (above_header.empty() ? "" : ", ") + inputs[i].file_name + ": " +
                            std::to_string(headers[i].lines_before);
    if (!above_header.empty()) text += "lines before the header: " + above_header + "\n";
    // The rejected-by-flag line appears only when some addend of some column has a flag column.
    bool flagged = false;
    for (const auto& column : job.rules.columns)
        for (const auto& flag : column.flags) flagged = flagged || flag.has_value();
    std::string accepted;
    for (const auto& flag : job.rules.accepted_flags)
        accepted += (accepted.empty() ? "" : ",") + (flag.empty() ? "(blank)" : flag);
    if (!job.rules.trailing_flags.empty())
        text += "read without a flag:   " + per_column(joined.trailing_flagged, job.labels) +
                " (values followed by one of " + job.rules.trailing_flags + ")\n";
    if (flagged)
        text += "rejected by flag:      " + per_column(joined.flag_rejected, job.labels) +
                " (written -999; flags accepted: " + accepted + ")\n";
    return text;
}

std::string summary_tail(const Job& job, const JoinResult& joined,
                         const std::vector<SkippedStation>& skipped) {
    std::string text;
    // Repeated rows are counted across all inputs and reported only when there were some.
    if (joined.repeated_rows > 0)
        text += "rows repeated:         " + std::to_string(joined.repeated_rows) +
                " (a day again with the same values: taken once)\n";
    if (!skipped.empty())
        text += "skipped " + std::to_string(skipped.size()) +
                (skipped.size() == 1 ? " station" : " stations") +
                " (nothing written for them; status 3):\n" + skipped_lines(skipped);
    if (!job.manifest.empty()) text += "run-stations manifest: " + job.manifest + "\n";
    if (!job.coverage.empty()) text += "every month's coverage: " + job.coverage + "\n";
    return text;
}

// A value the programs cannot read, which a sum, a scale or a unit made
// longer than the table's own fields, fails the series.
Outcome readable_values(const Series& series, const std::vector<std::string>& labels) {
    // Checks every present value of every day, in order. It reports the first one longer than the
    // programs read, with its column's label and its date.
    for (std::size_t d = 0; d < series.days.size(); ++d)
        for (std::size_t c = 0; c < series.days[d].values.size(); ++c)
            if (const auto& value = series.days[d].values[c];
                value && value->size() > textio::max_free_value_length)
                return "the value of " + labels[c] + " on " +
                       iso_date(std::chrono::sys_days{series.first_day} +
                                std::chrono::days{static_cast<long>(d)}) +
                       " is " + std::to_string(value->size()) + " characters long, more than the " +
                       std::to_string(textio::max_free_value_length) +
                       " the programs read of a value";
    return {};
}

// Prints the problem after the program's name and returns the data error status. Option errors use
// the usage status instead, in main.
int fail(const Outcome& outcome) {
    std::cerr << "mkseries: " << outcome.problem() << "\n";
    return data_error;
}

int run(const Job& job) {
    const bool splitting = job.splitting();
    // A single output is checked against the inputs before anything is read, so a wrong OUTPUT
    // fails at once. Split outputs are checked only after the join names the stations.
    if (!splitting)
        if (auto problem = check_targets(job, {{"", job.output}}); problem.failed())
            return fail(problem);
    std::vector<InputText> inputs(job.inputs.size());
    std::vector<TableHeader> headers(job.inputs.size());
    for (std::size_t i = 0; i < job.inputs.size(); ++i) {
        if (auto problem = read_input(job.inputs[i], inputs[i]); problem.failed())
            return fail(problem);
        // GHCN-Daily files have no header line, so their header stays empty, as join_inputs
        // expects for that format.
        if (job.values.format == InputFormat::ghcn_dly) continue;
        if (auto problem = find_header(inputs[i], job.layout, headers[i]); problem.failed())
            return fail(problem);
    }
    JoinResult joined;
    if (auto problem = join_inputs(inputs, headers, job.layout, job.values, job.rules, joined);
        problem.failed())
        return fail(problem);

    // Skipped stations are taken out of the join result, because stations with unusable names or
    // failed series are added to this list below.
    auto skipped = std::move(joined.skipped);
    const auto by_station = [](const SkippedStation& a, const SkippedStation& b) {
        return a.station < b.station;
    };
    // Used when no series at all is written. It sorts the skipped stations by name and ends the
    // run with a data error that lists them, without the last line end.
    const auto nothing_written = [&] {
        std::sort(skipped.begin(), skipped.end(), by_station);
        auto lines = skipped_lines(skipped);
        if (!lines.empty()) lines.pop_back();
        return fail("nothing was written: every station was skipped\n" + lines);
    };
    NameCheck names;
    std::vector<Planned> planned;
    for (const auto& station : joined.stations()) {
        const std::string path = splitting ? with_station(job.output, station) : job.output;
        // When splitting, both the series name and, with --reports, the report name must be
        // usable. A station with either name refused is skipped with the reason, and the run goes
        // on.
        if (splitting) {
            auto problem = names.problem(path, NameCheck::Kind::series);
            if (!problem.failed() && !job.reports.empty())
                problem =
                    names.problem(with_station(job.reports, station), NameCheck::Kind::report);
            if (problem.failed()) {
                skipped.push_back({station, problem.problem()});
                continue;
            }
        }
        planned.push_back({station, path});
    }
    if (planned.empty()) return nothing_written();
    // All targets are checked together before any station's series is built, so a name clash stops
    // the run before anything is staged.
    if (auto problem = check_targets(job, planned); problem.failed()) return fail(problem);

    // One station at a time: its series built, described and staged, then
    // let go, so that only the table and the joined rows stay in memory.
    Staging staging;
    std::string coverage = coverage_csv_header(), manifest, station_lines;
    Outcome problem;
    std::size_t next = 0, written = 0;
    // for_each_station passes stations in the same order as stations(), and planned keeps that
    // order, leaving out the skipped ones. A station whose name differs from the next planned one
    // was skipped and is passed over.
    joined.for_each_station([&](const std::string& station, std::vector<DatedRow> rows) {
        if (next >= planned.size() || planned[next].station != station) return true;
        const Planned& plan = planned[next++];
        Series series;
        auto built = build_series(std::move(rows), job.rules.columns.size(), job.partial_years,
                                  list_of(job.inputs) + (splitting ? ", station " + station : ""),
                                  job.years, series);
        // Each check runs only if the one before it passed: build, then value lengths, then units.
        if (!built.failed()) built = readable_values(series, job.labels);
        if (!built.failed())
            built =
                unconfirmed_units(series, job.labels, job.confirmed_units(),
                                  job.values.format == InputFormat::ghcn_dly ? "GHCN-Daily" : "");
        // When splitting, a failed series skips that station, and returning true goes on to the
        // next. With one station, the failure is the run's problem, and returning false stops.
        if (built.failed()) {
            if (!splitting) problem = built;
            skipped.push_back({station, built.problem()});
            return splitting;
        }
        const std::string report = splitting ? with_station(job.reports, station) : "";
        // Folders are made for the series and for its report. Staging makes them, so their
        // creation is part of the run and can be undone with it.
        for (const auto& path : {fs::path(plan.path), fs::path(report)})
            if (splitting && !path.parent_path().empty())
                if (problem = staging.make_folder(path.parent_path()); problem.failed())
                    return false;
        // The series is staged under a name of its own, not yet renamed into place. A failure here
        // stops every station.
        if (problem = staging.stage(plan.path, series_text(series)); problem.failed()) return false;
        const auto months = month_coverage(series, job.rule);
        // The key of the station in run-stations' table: the series' name
        // without folder and extension when there is one station.
        coverage += coverage_csv_rows(months, job.labels,
                                      splitting ? station : apps::station_of_series(plan.path));
        station_lines += splitting ? station_line(station, plan.path, series, months, job.labels)
                                   : summary_text(series, months, job.labels, job.rule);
        // A manifest line holds the series' path, its first year, its report name and its station,
        // separated by tabs.
        manifest += plan.path + "\t" + std::to_string(static_cast<int>(series.first_day.year())) +
                    "\t" + report + "\t" + station + "\n";
        ++written;
        return true;
    });
    // A problem set inside the loop, whether staging or a single series failing, ends the run
    // before anything is committed.
    if (problem.failed()) return fail(problem);
    if (written == 0) return nothing_written();
    // Coverage and manifest are staged only after every series, because their text gathers the
    // lines of all stations written.
    if (!job.coverage.empty())
        if (problem = staging.stage(job.coverage, coverage); problem.failed()) return fail(problem);
    if (!job.manifest.empty())
        if (problem = staging.stage(job.manifest, manifest); problem.failed()) return fail(problem);
    // Nothing is renamed into place until the commit, and the summary is printed only after it
    // succeeds.
    if (problem = staging.commit(); problem.failed()) return fail(problem);
    std::sort(skipped.begin(), skipped.end(), by_station);
    std::cerr << summary_head(job, inputs, headers, joined, written) << station_lines
              << summary_tail(job, joined, skipped);
    // A signal that came during the renames waited for them and for the
    // summary; the run now ends by it, as whoever sent it expects.
    if (const auto signal_name = staging.interrupted_by(); !signal_name.empty())
        std::cerr << "mkseries: interrupted by " << signal_name
                  << " after the commit: every file above is written; the run ends by the "
                     "signal\n";
    // Status 0 when no station was skipped. Otherwise the status says that every series that could
    // be written was.
    return skipped.empty() ? 0 : stations_skipped;
}

void add_options(CLI::App& app, Arguments& arguments) {
    // Every name given without an option goes to one list; make_job takes the last one as OUTPUT.
    app.add_option("INPUT... OUTPUT", arguments.files,
                   "the dated tables, grouped by station, stacked where they hold the same "
                   "columns and joined by date, and the series to write");
    app.add_option("--format", arguments.format,
                   "table, or ghcn-dly: GHCN-Daily files, their elements named by --columns")
        ->capture_default_str()
        ->type_name("table|ghcn-dly");
    app.add_option("--date", arguments.date,
                   "the date column (YYYYMMDD or YYYY-MM-DD), or Y,M,D columns (required with "
                   "tables)")
        ->type_name("COL");
    app.add_option("--element", arguments.element,
                   "a long table's column naming the element of each row; --columns names "
                   "elements")
        ->type_name("COL");
    app.add_option("--value", arguments.value, "a long table's column holding the element's value")
        ->type_name("COL");
    app.add_option("--columns", arguments.columns,
                   "value columns in the program's order: mirel TMAX,TMIN,RH; dew TMEAN,RH; "
                   "A+B is the sum of two columns (required)")
        ->type_name("A,B[,C]");
    app.add_option("--date-format", arguments.date_format,
                   "how the date column writes a date, with %Y, %m and %d, e.g. %d.%m.%Y "
                   "(default: YYYYMMDD or YYYY-MM-DD)")
        ->type_name("FMT");
    app.add_option("--scale", arguments.scale,
                   "decimal factor per value column, e.g. 0.1,0.1,1 (ghcn-dly knows its "
                   "elements' own)")
        ->type_name("S1,S2[,S3]");
    app.add_option("--units", arguments.units,
                   "the unit per value column after --scale: C, F or K for a temperature, % or "
                   "fraction for the humidity (default C and %)")
        ->type_name("U1,U2[,U3]");
    app.add_option("--trailing-flags", arguments.trailing_flags,
                   "characters that may follow a value, read without them, e.g. '*' for 31.1*")
        ->type_name("CHARS");
    app.add_option("--flags", arguments.flags,
                   "a quality flag column per value column, - for none; with --element the one "
                   "flag column of every element")
        ->type_name("F1,F2[,F3]");
    app.add_option("--accept", arguments.accept,
                   "the flag values that keep a value, '' a blank flag (default: 0; with "
                   "ghcn-dly a blank flag)")
        ->type_name("V[,V...]");
    app.add_option("--missing", arguments.missing,
                   "marks meaning no value, besides an empty field; numbers match as numbers")
        ->capture_default_str()
        ->type_name("MARKS");
    app.add_option("--delimiter", arguments.delimiter,
                   "field separator: one character, tab or blanks (default: the comma, semicolon "
                   "or tab of the header line, else blanks)")
        ->type_name("C");
    app.add_flag("--no-header", arguments.no_header,
                 "the first line is data; columns are numbered from 1");
    app.add_flag("--decimal-comma", arguments.decimal_comma, "values are written 5,2");
    app.add_flag("--pad", arguments.pad,
                 "keep partial first and last years, their absent days as -999");
    // The years are bounded by the option check; make_job then compares --from with --to.
    app.add_option("--from", arguments.from,
                   "keep the whole years from this one on, e.g. --from 1991 --to 2020")
        ->check(CLI::Range(1, 9999))
        ->type_name("YEAR");
    app.add_option("--to", arguments.to, "keep the whole years up to this one")
        ->check(CLI::Range(1, 9999))
        ->type_name("YEAR");
    app.add_option("--coverage", arguments.coverage, "write the completeness of every month as CSV")
        ->type_name("FILE");
    // The type name lists every rule's name, separated by "|", from the same list that make_job
    // looks the name up in.
    app.add_option("--rule", arguments.rule,
                   "the completeness rule of a month: at most 5 days missing and 3 in a row, or "
                   "10 and 4")
        ->capture_default_str()
        ->type_name(rule_names("|"));
    app.add_option("--station", arguments.station,
                   "one series per value of this column (ID with ghcn-dly); OUTPUT holds "
                   "{station}; a station at fault is skipped with its reason (status 3)")
        ->type_name("COL");
    app.add_option("--station-from-name", arguments.station_from_name,
                   "files without a station column: the station is the {station} of each file's "
                   "name matched to this pattern, '*' any characters; OUTPUT holds {station}")
        ->type_name("PATTERN");
    app.add_option("--manifest", arguments.manifest, "write a run-stations manifest of the series")
        ->type_name("FILE");
    app.add_option("--reports", arguments.reports, "the manifest's report names, with {station}")
        ->type_name("PATTERN");
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing escapes, not even from setting up the options: an exception
    // would end the run without unwinding, leaving staged files, and with a
    // status of its own.
    try {
        // Parsing fills the Arguments through the options added below, and make_job then checks
        // them.
        Arguments arguments;
        CLI::App app{
            "Turns tables of dated daily observations into the input series of mirel and dew:\n"
            "one line per day from 1 January of the first whole year, -999 where nothing was "
            "measured.",
            "mkseries"};
        app.set_version_flag("--version", std::string("mkseries ") + MIREL_VERSION);
        add_options(app, arguments);
        // parse gives a status to return at once when the run should end after parsing, such as
        // after help or version output.
        if (const auto answered = tool_options::parse(app, argc, argv)) return *answered;
        Job job;
        if (const auto problem = make_job(arguments, job); problem.failed()) {
            std::cerr << "mkseries: " << problem.problem() << "\n";
            // A problem with the options ends the run with the usage status, before any file is
            // read.
            return usage_error;
        }
        return run(job);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a data error rather than ending the process with a
        // status of its own.
        return fail("not enough memory for the tables");
    } catch (const fs::filesystem_error& error) {
        // A file system error names its first path with its system message.
        return fail(error.path1().string() + ": " + error.code().message());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}
