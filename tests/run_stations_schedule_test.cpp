// The local scheduler and what gather makes of each station's end: stand-in
// programs that hang, leave a child holding their standard error, write no
// report or half of one, beside the real mirel.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/run-stations/gather.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/schedule.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace run_stations;

class ScheduleTest : public ::testing::Test {
protected:
    // A stand-in program: the dialog read into $input, $report and $year,
    // then `body`.
    std::string program(const std::string& name, const std::string& body) {
        std::string path = (fs::path(folder.path()) / name).string();
        testsupport::write_file(
            path, "#!/bin/sh\nread -r input\nread -r report\nread -r year\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Runs `count` stations of `program`, each on a copy of the Göttingen
    // series, `slots` at a time; what gather says of each ("" when done).
    std::vector<std::string> run(const std::string& program_path, std::size_t count, int slots,
                                 double timeout = 0) {
        plan.options.timeout = timeout > 0 ? std::to_string(timeout).substr(0, 3) : "";
        plan.program_name = "mirel";
        plan.profile = report_reader::profile_named("mirel");
        plan.stations.clear();
        staged.names.clear();
        std::vector<StationJob> jobs;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string input = (fs::path(folder.path()) / "series.txt").string();
            const std::string report =
                (fs::path(folder.path()) / ("s" + std::to_string(i) + ".report")).string();
            plan.stations.push_back({static_cast<int>(i + 1), input, "1899", report, {}, {}});
            staged.names.push_back(report + ".staged");
            testsupport::write_file(staged.names.back(), "");
            jobs.push_back({std::to_string(i), input, staged.names.back(), "1899"});
        }
        plan.not_run.assign(count, {});
        ScheduleSettings settings;
        settings.program = program_path;
        settings.timeout = timeout;
        settings.slots = slots;
        settings.finished = [&](std::size_t job, const StationStatus&) { order.push_back(job); };
        const auto started = std::chrono::steady_clock::now();
        result = run_locally(jobs, settings);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::vector<SeriesFacts> facts(count);
        return gather(plan, result.statuses, facts, staged, "").reasons;
    }

    void SetUp() override {
        fs::copy_file(fs::path(TEST_SOURCE_DIR) / "data/goettingen_1899-1901_tmax_tmin_rh.txt",
                      fs::path(folder.path()) / "series.txt");
    }

    testsupport::TempFolder folder{"schedule-test"};
    Plan plan;
    StagedReports staged;
    ScheduleResult result;
    std::vector<std::size_t> order;
    double seconds = 0;
};

TEST_F(ScheduleTest, EachWayAStationEndsIsTold) {
    struct Case {
        const char* name;
        const char* body;
        double timeout;
        std::string reason;  // what gather says; "" when done
        double at_most;      // seconds the run may take
    };
    const std::string mirel = MIREL_BINARY;
    const std::vector<Case> cases{
        {"the real program",
         "printf '%s\\n%s\\n%s\\n' \"$input\" \"$report\" \"$year\" | exec " MIREL_BINARY, 0, "",
         10},
        // Ended by SIGTERM, which it does not block: no SIGKILL needed.
        {"hangs", "exec sleep 60", 0.5, "timed out after 0.5 s", 5},
        // A child outside its group keeps the error pipe: what came within a
        // second is the diagnostic, and the station is not held up by it.
        {"a child keeps its error pipe", "setsid sleep 5 & echo 'it broke' >&2; exit 3", 0,
         "status 3: it broke", 4},
        {"exits 0 without a report", "exit 0", 0, "the program wrote no report ", 5},
        {"half a report, then killed", "echo 'half a report' >\"$report\"; kill -KILL $$", 0,
         "signal 9: no diagnostic", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        order.clear();
        const auto reasons = run(
            program(std::string("p") + std::to_string(&c - cases.data()), c.body), 1, 1, c.timeout);
        ASSERT_EQ(reasons.size(), 1u);
        if (std::string(c.reason).ends_with(' '))
            EXPECT_EQ(reasons[0], c.reason + plan.stations[0].report);
        else
            EXPECT_EQ(reasons[0], c.reason);
        EXPECT_LT(seconds, c.at_most);
        if (c.timeout > 0) {
            ASSERT_TRUE(result.statuses[0]);
            EXPECT_EQ(result.statuses[0]->signal, SIGTERM);
        }
    }
}

// A slow station holds up nobody: the next starts as soon as any one ends,
// and more slots than stations run them all at once.
TEST_F(ScheduleTest, TheNextStationStartsWhenAnyEnds) {
    const std::string slow_first =
        program("slow-first",
                "case $report in *s0.report.staged) sleep 2 ;; esac\n"
                "printf '%s\\n%s\\n%s\\n' \"$input\" \"$report\" \"$year\" | exec " MIREL_BINARY);
    for (const int slots : {2, 50}) {
        SCOPED_TRACE(slots);
        order.clear();
        const auto reasons = run(slow_first, 4, slots);
        EXPECT_EQ(reasons, std::vector<std::string>(4, ""));
        ASSERT_EQ(order.size(), 4u);
        EXPECT_EQ(order.back(), 0u);
        EXPECT_LT(seconds, 4);
    }
}

TEST(JobSlots, CountedAsDocumentedAndRefusedBelowOne) {
    struct Case {
        const char* jobs;
        int slots;  // 0: refused
    };
    for (const Case& c : {Case{"1", 1},
                          {"50%", 1},
                          {"100%", 2},
                          {"+1", 3},
                          {"-1", 1},
                          {"999999999", 1'000'000},
                          {"0", 0},
                          {"0%", 0},
                          {"-5", 0},
                          {"-2", 0},
                          {"abc", 0},
                          {"2x", 0},
                          {"1234567890", 0}}) {
        SCOPED_TRACE(c.jobs);
        const auto slots = job_slots(c.jobs, 2);
        if (c.slots == 0)
            EXPECT_TRUE(std::holds_alternative<std::string>(slots));
        else
            EXPECT_EQ(std::get<int>(slots), c.slots);
    }
}

TEST(ParallelWords, OtherMachinesAndOptionsThatChangeTheOutput) {
    struct Case {
        const char* words;
        bool other_machines;
        std::vector<std::string> refused;
    };
    for (const Case& c : {Case{"", false, {}},
                          {"--sshloginfile nodes.txt --workdir .", true, {}},
                          {"-S host", true, {}},
                          {"-Shost", true, {}},
                          {"--slf=nodes --tag", true, {"--tag"}},
                          {"--results out --files", false, {"--results", "--files"}},
                          {"--jobs 3 --delay 1", false, {}}}) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(names_other_machines(c.words), c.other_machines);
        EXPECT_EQ(output_options(c.words), c.refused);
    }
}

}  // namespace
