/*
 * Builds the sbatch command line and reads what sbatch, scontrol and sacct print, all as text,
 * with no process started. Numbers from Slurm or the user pass through whole_number, and
 * multi-line answers through lines. Array records standing for several tasks are expanded by
 * indices, so both state readers give one state per task index. check_jobs, check_option and
 * share_stations return a Checked whose error is set exactly when its value is none.
 */
#include "apps/run-stations/slurm.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace run_stations::slurm {

namespace {

// A whole number of digits only, below `limit`.
std::optional<std::size_t> whole_number(std::string_view text, std::size_t limit) {
    // Only digits pass, so a sign, a blank or an empty text gives none; a number past size_t is
    // caught by from_chars's error, one at or above limit by the comparison.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value >= limit)
        return std::nullopt;
    return value;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The lines of `text`, without their ends.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        result.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// The indices an array record stands for: "5", "2-3%1", "1,4-6", or
// "1-7:2" for every second one. An index list that does not read as one
// gives none.
std::vector<std::size_t> indices(std::string_view list) {
    // Indices stay below a billion, and one range may span at most limit / 1000, a million, more
    // indices.
    constexpr std::size_t limit = 1'000'000'000;
    // The throttle after % caps running tasks and adds no indices: "2-3%1" gives 2 and 3.
    if (const auto throttle = list.find('%'); throttle != std::string_view::npos)
        list = list.substr(0, throttle);
    std::vector<std::size_t> result;
    while (true) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        std::size_t step = 1;
        // A step applies to its own item only; a step of 0 or one that is no number refuses the
        // whole list.
        if (const auto colon = item.find(':'); colon != std::string_view::npos) {
            const auto given = whole_number(item.substr(colon + 1), limit);
            if (!given || *given == 0) return {};
            step = *given;
            item = item.substr(0, colon);
        }
        const auto dash = item.find('-');
        const auto first = whole_number(item.substr(0, dash), limit);
        const auto last =
            dash == std::string_view::npos ? first : whole_number(item.substr(dash + 1), limit);
        // A reversed range or a bad bound gives none for the whole list, not part of it. Traced:
        // "1-7:2" gives first 1, last 7, step 2, so 1, 3, 5, 7.
        if (!first || !last || *last < *first || *last - *first > limit / 1000) return {};
        for (auto index = *first; index <= *last; index += step) result.push_back(index);
        if (comma == std::string_view::npos) return result;
        list.remove_prefix(comma + 1);
    }
}

// The first word of a state: sacct writes "CANCELLED by 1000".
std::string state_word(std::string_view state) {
    const auto blank = state.find(' ');
    return std::string(state.substr(0, blank));
}

// Options the run sets itself or that keep sbatch from submitting, by
// their long names and their letters.
constexpr std::array<std::string_view, 14> owned_long_options = {
    "array",    "parsable",  "wait", "wrap",  "output",  "error", "chdir",
    "job-name", "test-only", "help", "usage", "version", "hold",  "batch"};
// The short forms of the owned long options: -a array, -W wait, -o output, -e error, -D chdir, -J
// job-name, -h help, -H hold, -V version.
constexpr std::string_view owned_letters = "aWoeDJhHV";
// Letters of sbatch's options that take no value, so that another letter
// may follow them in one argument (-vW).
constexpr std::string_view flag_letters = "hHkOQsvVW";

}  // namespace

Checked<int> check_jobs(const std::string& text) {
    // Digits only, so the core-count forms "50%", "+2" and "-1" fail here and 0 just after; a
    // value below a billion fits int.
    const auto value = whole_number(text, 1'000'000'000);
    if (!value || *value == 0)
        return {std::nullopt,
                "JOBS with --slurm is how many tasks run at once, a whole number from 1, not " +
                    quoted(text)};
    return {static_cast<int>(*value), {}};
}

Checked<std::string> check_option(const std::string& argument) {
    const auto refused = [&](const std::string& why) {
        return Checked<std::string>{std::nullopt,
                                    "--slurm-option " + quoted(argument) + ": " + why};
    };
    if (argument.size() < 2 || argument[0] != '-' || argument == "--")
        return refused(
            "one sbatch option is wanted, with its value joined by = (--partition=short)");
    if (argument[1] == '-') {
        // Without '=' the name runs to the end: "--part=short" gives "part", "--exclusive" gives
        // "exclusive".
        const auto name = std::string_view(argument).substr(2, argument.find('=') - 2);
        if (name.empty())
            return refused(
                "one sbatch option is wanted, with its value joined by = (--partition=short)");
        // sbatch takes a long option by any prefix that names one option.
        for (const auto owned : owned_long_options)
            if (owned.substr(0, name.size()) == name)
                return refused("run-stations sets --" + std::string(owned) + " itself");
        // Reached only when no owned name begins with the given one: "--ar=3" is refused as
        // --array, "--partition=short" comes here.
        return {argument, {}};
    }
    // Letters are read while they are flags without a value; the first letter that takes a value
    // ends the scan, since the rest is its value: "-vW" is refused for W, "-pW" passes with W as
    // the partition.
    for (std::size_t i = 1; i < argument.size(); ++i) {
        const char letter = argument[i];
        if (owned_letters.find(letter) != std::string_view::npos)
            return refused(std::string("run-stations sets -") + letter + " itself");
        if (flag_letters.find(letter) == std::string_view::npos) break;
    }
    return {argument, {}};
}

Checked<std::vector<Share>> share_stations(std::size_t stations,
                                           std::optional<std::size_t> per_task,
                                           std::optional<int> jobs, std::size_t max_tasks) {
    using Result = Checked<std::vector<Share>>;
    // A share of 0 would divide by zero when the tasks are counted.
    if (per_task && *per_task == 0)
        return Result{std::nullopt, "--slurm-stations-per-task is a whole number from 1"};
    if (max_tasks == 0)
        return Result{std::nullopt, "the cluster takes no job arrays (MaxArraySize 1 or less)"};
    std::size_t share = per_task.value_or(default_stations_per_task);
    // Traced: 20 stations with JOBS 4 give spread (20 + 3) / 4 = 5, clamped between 1 and the
    // default, so 4 tasks of 5; with no stations spread is 0 and the clamp makes it 1.
    if (!per_task && jobs && *jobs > 0) {
        const auto spread =
            (stations + static_cast<std::size_t>(*jobs) - 1) / static_cast<std::size_t>(*jobs);
        share = std::clamp<std::size_t>(spread, 1, share);
    }
    std::size_t tasks = (stations + share - 1) / share;
    // Without a given share the tasks are cut to max_tasks and each share grows: 2500 stations
    // with max_tasks 2 are 2 tasks of 1250.
    if (tasks > max_tasks) {
        if (per_task)
            return Result{std::nullopt,
                          std::to_string(stations) + " stations at " + std::to_string(*per_task) +
                              " a task are " + std::to_string(tasks) +
                              " tasks, more than the cluster takes in one array (" +
                              std::to_string(max_tasks) + "): give --slurm-stations-per-task " +
                              std::to_string((stations + max_tasks - 1) / max_tasks) + " or more"};
        tasks = max_tasks;
    }
    std::vector<Share> shares;
    std::size_t first = 0;
    for (std::size_t task = 0; task < tasks; ++task) {
        // The first stations % tasks tasks take one station more: 10 stations in 3 tasks are 4, 3
        // and 3, starting at 0, 4 and 7.
        const std::size_t count = stations / tasks + (task < stations % tasks ? 1 : 0);
        shares.push_back({first, count});
        first += count;
    }
    return Result{std::move(shares), {}};
}

std::vector<std::string> sbatch_arguments(const ArrayRequest& request) {
    // With 3 tasks and JOBS 4 the argument is --array=1-3%4.
    std::string array = "--array=1-" + std::to_string(request.tasks);
    if (request.jobs) array += "%" + std::to_string(*request.jobs);
    std::vector<std::string> arguments{"sbatch",
                                       "--parsable",
                                       array,
                                       "--job-name=" + std::string(job_name),
                                       "--output=" + request.output,
                                       "--error=" + request.output};
    arguments.insert(arguments.end(), request.options.begin(), request.options.end());
    arguments.push_back(request.script);
    arguments.insert(arguments.end(), request.command.begin(), request.command.end());
    return arguments;
}

std::optional<std::string> parse_job_id(std::string_view parsable) {
    // Line ends go first, then a federation's cluster after ';': "1234;east\n" gives "1234".
    while (!parsable.empty() && (parsable.back() == '\n' || parsable.back() == '\r'))
        parsable.remove_suffix(1);
    const auto id = parsable.substr(0, parsable.find(';'));
    if (!whole_number(id, 1'000'000'000'000) || id.find('\n') != std::string_view::npos)
        return std::nullopt;
    return std::string(id);
}

ClusterConfig parse_config(std::string_view show_config) {
    ClusterConfig config;
    // Keys are padded with blanks before '='; only the value's first word is read as a number, so
    // "300 sec" gives 300. A key absent or not a number keeps its default.
    for (const auto line : lines(show_config)) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        auto value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        const auto number = whole_number(value.substr(0, value.find(' ')), 1'000'000'000);
        if (key == "MaxArraySize" && number) config.max_array_size = *number;
        if (key == "MinJobAge" && number) config.min_job_age = static_cast<int>(*number);
        if (key == "AccountingStorageType") config.accounting = value != "accounting_storage/none";
    }
    return config;
}

TaskStates parse_scontrol_states(std::string_view text, const std::string& job_id) {
    TaskStates states;
    for (const auto line : lines(text)) {
        // The fields before the job's name are Slurm's own; the state is
        // the first after it (the name is run-stations' own, without blanks).
        const auto name = line.find(" JobName=");
        if (name == std::string_view::npos) continue;
        const auto head = line.substr(0, name);
        // The blanks on both sides keep job 12 from matching ArrayJobId=123.
        const auto array_job = head.find(" ArrayJobId=" + job_id + " ");
        const auto task = head.find(" ArrayTaskId=");
        const auto state = line.find(" JobState=", name);
        if (array_job == std::string_view::npos || task == std::string_view::npos ||
            state == std::string_view::npos)
            continue;
        // 13 and 10 are the lengths of " ArrayTaskId=" and " JobState="; each value runs to the
        // next blank. A later record for the same index replaces the earlier one.
        auto list = head.substr(task + 13);
        list = list.substr(0, list.find(' '));
        auto word = line.substr(state + 10);
        word = word.substr(0, word.find(' '));
        for (const auto index : indices(list)) states[index] = std::string(word);
    }
    return states;
}

TaskStates parse_sacct_states(std::string_view text, const std::string& job_id) {
    TaskStates states;
    // The underscore keeps job 1234 from matching 12345_, and a list holding a dot is a step's,
    // such as 1234_5.batch.
    const std::string prefix = job_id + "_";
    for (const auto line : lines(text)) {
        const auto bar = line.find('|');
        if (bar == std::string_view::npos || line.substr(0, prefix.size()) != prefix) continue;
        auto list = line.substr(prefix.size(), bar - prefix.size());
        if (list.find('.') != std::string_view::npos) continue;
        // A pending record is bracketed: "1234_[6-9%2]|CANCELLED by 1000" gives indices 6 to 9,
        // each CANCELLED.
        if (list.size() >= 2 && list.front() == '[' && list.back() == ']')
            list = list.substr(1, list.size() - 2);
        auto state = line.substr(bar + 1);
        state = state.substr(0, state.find('|'));
        for (const auto index : indices(list)) states[index] = state_word(state);
    }
    return states;
}

bool ended(std::string_view state) {
    constexpr std::array<std::string_view, 10> final_states = {
        "BOOT_FAIL", "CANCELLED",     "COMPLETED", "DEADLINE", "FAILED",
        "NODE_FAIL", "OUT_OF_MEMORY", "PREEMPTED", "REVOKED",  "TIMEOUT"};
    return std::find(final_states.begin(), final_states.end(), state) != final_states.end();
}

bool unknown_job(std::string_view message) {
    return message.find("Invalid job id specified") != std::string_view::npos;
}

std::string missing_status_reason(std::size_t task, const std::optional<std::string>& state) {
    const std::string which = "Slurm task " + std::to_string(task);
    // Traced: task 3 in TIMEOUT gives "Slurm task 3 ended TIMEOUT"; COMPLETED or no state gives
    // "Slurm task 3 gave no status line for it".
    if (state && *state != "COMPLETED") return which + " ended " + *state;
    return which + " gave no status line for it";
}

std::optional<std::size_t> array_task_id(const char* value) {
    if (value == nullptr) return std::nullopt;
    return whole_number(value, 1'000'000'000);
}

std::optional<int> cpus_per_task(const char* value) {
    if (value == nullptr) return std::nullopt;
    // Counts of 100 000 or more and 0 are refused, so a count given back is from 1 to 99 999.
    const auto cpus = whole_number(value, 100'000);
    if (!cpus || *cpus == 0) return std::nullopt;
    return static_cast<int>(*cpus);
}

}  // namespace run_stations::slurm
