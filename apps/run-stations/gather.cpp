/*
 * Stages one report file for each station that will run, then judges each station after the run
 * and writes the job log. make_staged_reports fills StagedReports with a fresh file name and
 * cleanup entry per station, indexed like plan.stations, and refuses a plan whose report is
 * another station's staged file. gather reads the same index of the staged names, statuses and
 * series facts to give either a read report or a reason. job_log turns the statuses and reasons
 * into one tab-separated line per station. gather returns early, marked interrupted, once a signal
 * is noticed, so later stations keep no report and an empty reason.
 */
#include "apps/run-stations/gather.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <utility>

#include "apps/run-stations/report_check.h"
#include "apps/toolkit/fresh.h"
#include "textio/answers.h"
#include "textio/platform.h"

namespace run_stations {
namespace {

namespace cleanup = toolkit::cleanup;

// A file that stat cannot reach counts as not empty, so a missing staged report falls through to
// the access check in gather, which names the error.
bool is_empty_file(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && status.st_size == 0;
}

// The series' record the program could not read, when its diagnostic is
// about reading the series (59, 64 or 24 for the input's unit) and the
// series' facts name one; nothing otherwise, and the diagnostic stays the
// reason.
std::optional<std::string> unreadable_record(const StationStatus& status, const Station& station,
                                             const SeriesFacts& facts) {
    // Built once, on the first call; after "unit 10" only a comma or the end of the diagnostic may
    // follow, so a longer unit number such as 100 does not match.
    static const std::regex series_read("severe \\((59|64|24)\\):.*, unit 10(,|$)");
    // A status of zero or below, facts with no unreadable record, or a diagnostic that does not
    // match leaves the caller's reason as it was.
    if (status.exit_status <= 0 || !facts.unreadable ||
        !std::regex_search(status.diagnostic, series_read))
        return std::nullopt;
    return "status " + std::to_string(status.exit_status) + ": " + station.input + ":" +
           std::to_string(facts.unreadable->line) + ": " + facts.unreadable->reason;
}

// Whether the report read is the one of this station's line and series,
// as its series was counted while the station ran.
apps::Outcome check_station_report(const Station& station, const SeriesFacts& facts,
                                   const report_reader::ReadReport& report) {
    // With the series never read there is nothing to compare against, so the report is accepted as
    // read.
    if (!facts.read) return {};
    // An unreadable record fails the station even when its program ended with 0.
    if (facts.unreadable)
        return station.input + ":" + std::to_string(facts.unreadable->line) + ": " +
               facts.unreadable->reason;
    // A year the dialog does not read leaves nothing to compare, so the report passes;
    // check_manifest refuses such years before anything runs.
    const auto year = textio::year_in_answer(station.year);
    if (!year) return {};
    return check_report(report, ReportExpected{station.input, *year, facts.records});
}

}  // namespace

apps::Outcome make_staged_reports(const Plan& plan, mode_t mode, StagedReports& staged) {
    // Both vectors are sized to the station count so index i matches plan.stations; a station not
    // run keeps an empty name and entry 0.
    staged.names.assign(plan.stations.size(), {});
    staged.entries.assign(plan.stations.size(), 0);
    for (std::size_t i = 0; i < plan.stations.size(); ++i) {
        if (!plan.not_run[i].empty()) continue;
        const Station& station = plan.stations[i];
        // The name the template gives, its X's made unique here.
        std::string beside = staged_beside(plan.report_places[i]);
        // Cuts the suffix down to its first character, leaving the stem that fresh_file completes;
        // a suffix of 8 characters, for example, shortens the name by 7.
        beside.resize(beside.size() - (staged_suffix.size() - 1));
        auto made = toolkit::fresh_file(beside, "", mode);
        // The first failure returns at once, with the station's manifest line, and later stations
        // get no staged file.
        if (made.outcome.failed())
            return plan.files.manifest + ":" + std::to_string(station.line) +
                   ": cannot make a file beside the report " + station.report + ": " +
                   made.outcome.problem() + ": nothing ran";
        // Only the name and the entry are kept; the station's program is handed the file by its
        // name.
        close(made.fd);
        staged.names[i] = made.name;
        staged.entries[i] = made.entry;
    }
    // Files are compared by volume and index, so a report reached through a link or another
    // spelling is caught as well as an equal name.
    std::set<std::pair<std::uint64_t, std::uint64_t>> staged_files;
    for (const std::string& name : staged.names) {
        if (name.empty()) continue;
        const auto identity = textio::platform::existing_identity(name);
        if (identity.known) staged_files.emplace(identity.volume, identity.index);
    }
    for (const Station& station : plan.stations) {
        // A report that does not exist yet has no known identity and cannot clash; every station
        // is checked, run or not.
        const auto identity = textio::platform::existing_identity(station.report);
        if (identity.known && staged_files.count({identity.volume, identity.index}))
            return plan.files.manifest + ":" + std::to_string(station.line) + ": its report " +
                   station.report + " is the staged name of another station's report: nothing ran";
    }
    return {};
}

Gathered gather(const Plan& plan, const std::vector<std::optional<StationStatus>>& statuses,
                const std::vector<SeriesFacts>& facts, const StagedReports& staged,
                const std::string& parallel_said, const std::vector<std::string>& missing) {
    Gathered gathered;
    gathered.reports.assign(plan.stations.size(), std::nullopt);
    gathered.reasons.assign(plan.stations.size(), {});
    for (std::size_t i = 0; i < plan.stations.size(); ++i) {
        // Checked before each station, so gathered.failed counts only the stations looked at
        // before the signal.
        if (cleanup::noticed_signal()) {
            gathered.interrupted = true;
            return gathered;
        }
        const Station& station = plan.stations[i];
        const auto& status = statuses[i];
        std::string& reason = gathered.reasons[i];
        if (!plan.not_run[i].empty()) {
            reason = plan.not_run[i];
        } else if (!status && i < missing.size() && !missing[i].empty()) {
            reason = missing[i];
        } else if (!status) {
            reason = "did not run";
            if (!parallel_said.empty()) reason += " (" + parallel_said + ")";
        } else if (status->timed_out) {
            // The timeout is the option as written, so "30" gives "timed out after 30 s".
            reason = "timed out after " + plan.options.timeout + " s";
        } else if (status->exit_status < 0 && status->signal == 0) {
            // A negative status with no signal means the program never started; its diagnostic
            // alone is the reason.
            reason = status->diagnostic;  // the program did not start
        } else if (status->exit_status != 0 || status->signal != 0) {
            reason = (status->signal != 0 ? "signal " + std::to_string(status->signal)
                                          : "status " + std::to_string(status->exit_status)) +
                     ": " + (status->diagnostic.empty() ? "no diagnostic" : status->diagnostic);
            // When the diagnostic is about reading the series, the record that could not be read
            // replaces the status message.
            if (const auto record = unreadable_record(*status, station, facts[i])) reason = *record;
        } else if (is_empty_file(staged.names[i])) {
            reason = plan.options.transfer ? "no report " + station.report + " came back"
                                           : "the program wrote no report " + station.report;
        } else if (access(staged.names[i].c_str(), R_OK) != 0) {
            reason = "cannot read the report " + station.report + ": " + std::strerror(errno);
        } else {
            auto read = report_reader::read_report_file(staged.names[i], station.report);
            if (read.failed()) {
                reason = read.problem();
            } else if (plan.profile && read->profile != plan.profile) {
                reason = station.report + ": a report of " +
                         std::string(read->profile->program_name) + ", not of " + plan.program_name;
            } else if (const auto checked = check_station_report(station, facts[i], read.value());
                       checked.failed()) {
                reason = checked.problem();
            } else if (plan.writes_monthly() && !facts[i].monthly) {
                // The monthly outputs hold every count of a station done.
                reason =
                    station.input + ": its monthly series cannot be counted from " + station.year;
            } else {
                // Only here does a station count as done; its report is moved out of read.
                gathered.reports[i] = std::move(read.value());
            }
        }
        // Every station with a reason counts, including those the plan left out.
        if (!reason.empty()) ++gathered.failed;
    }
    return gathered;
}

std::string job_log(const Plan& plan, const std::vector<std::optional<StationStatus>>& statuses,
                    const std::vector<std::string>& reasons) {
    // Nine columns; a station with no status leaves Host to Seconds empty.
    std::string log = "Line\tStation\tHost\tExitval\tSignal\tSeconds\tInput\tReport\tDone\n";
    for (std::size_t i = 0; i < plan.stations.size(); ++i) {
        const Station& station = plan.stations[i];
        log += std::to_string(station.line) + "\t" + station.station + "\t";
        if (const auto& status = statuses[i]) {
            char seconds[32];
            (void)std::snprintf(seconds, sizeof seconds, "%.3f", status->seconds);  // they fit
            log += status->host + "\t" + std::to_string(status->exit_status) + "\t" +
                   std::to_string(status->signal) + "\t" + seconds;
        } else {
            // Three tabs leave the four status columns empty between Station and Input.
            log += "\t\t\t";
        }
        // With reasons empty, every Done column is 0, as when the run ends before gathering.
        const bool done = !reasons.empty() && reasons[i].empty();
        log += "\t" + station.input + "\t" + station.report + "\t" + (done ? "1" : "0") + "\n";
    }
    return log;
}

}  // namespace run_stations
