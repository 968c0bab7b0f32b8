// The pieces of a run on a Slurm cluster that need no cluster: JOBS, the
// options passed to sbatch, the shares of the tasks, sbatch's command line,
// and Slurm's answers as the commands print them.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "apps/run-stations/slurm.h"

namespace {

namespace slurm = run_stations::slurm;

// JOBS caps how many array tasks run at once, so only a plain decimal count of at least 1 is
// taken.
TEST(SlurmJobs, OnlyAWholeNumberFromOne) {
    struct Case {
        std::string text;
        std::optional<int> jobs;
    };
    // Leading zeros are accepted. A sign, a percentage, a trailing blank, an exponent, or a value
    // too large for an int is refused.
    const std::vector<Case> cases{
        {"1", 1},
        {"16", 16},
        {"007", 7},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"50%", std::nullopt},
        {"+2", std::nullopt},
        {"-1", std::nullopt},
        {"2 ", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto checked = slurm::check_jobs(c.text);
        EXPECT_EQ(checked.value, c.jobs) << "[" << c.text << "]";
        // A refusal always carries an error and never a value; an accepted count never carries an
        // error.
        EXPECT_EQ(checked.error.empty(), c.jobs.has_value()) << "[" << c.text << "]";
    }
    EXPECT_EQ(
        slurm::check_jobs("50%").error,
        "JOBS with --slurm is how many tasks run at once, a whole number from 1, not \"50%\"");
}

// One argument is one sbatch option. A value must be joined to its option, and options the run
// sets for itself are refused.
TEST(SlurmOption, OneOptionThatLeavesTheRunsOwnAlone) {
    struct Case {
        std::string argument;
        std::string error;  // empty: taken
    };
    const std::string one =
        "one sbatch option is wanted, with its value joined by = (--partition=short)";
    // Abbreviated long names count as the full option: --part is taken as --partition, and --arr
    // is refused as --array. Bundled short flags are scanned too, so -vW is refused for its W.
    const std::vector<Case> cases{
        {"--partition=short", ""},
        {"--part=short", ""},
        {"-pshort", ""},
        {"--exclusive", ""},
        {"--time=10", ""},
        {"--wait-all-nodes=1", ""},
        {"-v", ""},
        {"-t5", ""},
        {"-Jx", "run-stations sets -J itself"},
        {"short", one},
        {"-", one},
        {"--", one},
        {"--=x", one},
        {"", one},
        {"--array=1-3", "run-stations sets --array itself"},
        {"--arr=1-3", "run-stations sets --array itself"},
        {"--parsable", "run-stations sets --parsable itself"},
        {"--wait", "run-stations sets --wait itself"},
        {"--output=x", "run-stations sets --output itself"},
        {"--job-name=mine", "run-stations sets --job-name itself"},
        {"--chdir=/", "run-stations sets --chdir itself"},
        {"--hold", "run-stations sets --hold itself"},
        {"-a1-3", "run-stations sets -a itself"},
        {"-W", "run-stations sets -W itself"},
        {"-vW", "run-stations sets -W itself"},
        {"-ofile", "run-stations sets -o itself"},
    };
    for (const auto& c : cases) {
        const auto checked = slurm::check_option(c.argument);
        if (c.error.empty()) {
            EXPECT_EQ(checked.value, c.argument) << checked.error;
        } else {
            // The error quotes the argument as given, then names the option the run keeps for
            // itself.
            EXPECT_FALSE(checked.value) << c.argument;
            EXPECT_EQ(checked.error, "--slurm-option \"" + c.argument + "\": " + c.error);
        }
    }
    // -J as the value of -t is not run-stations' own option: -t takes it.
    EXPECT_TRUE(slurm::check_option("-tJ").value);
}

// The counts of the shares, checked to cover the stations in order.
std::vector<std::size_t> counts(const std::vector<slurm::Share>& shares, std::size_t stations) {
    // The shares must be contiguous and in order. Each starts where the last ended and holds at
    // least one station, and together they cover every station exactly once.
    std::vector<std::size_t> result;
    std::size_t next = 0;
    for (const auto& share : shares) {
        EXPECT_EQ(share.first, next);
        EXPECT_GT(share.count, 0u);
        next += share.count;
        result.push_back(share.count);
    }
    EXPECT_EQ(next, stations);
    return result;
}

TEST(SlurmShares, EvenTasksOfAtMostTheShare) {
    struct Case {
        std::size_t stations;
        std::optional<std::size_t> per_task;
        std::optional<int> jobs;
        std::size_t max_tasks;
        std::vector<std::size_t> counts;
    };
    // A given share splits the stations into tasks of at most that many, as evenly as possible: 10
    // at 4 makes 4, 3, 3. Without a share, the cases fit a default of 1000 per task: 2001 stations
    // make three tasks of 667. That default is spread over JOBS tasks when JOBS gives fewer
    // stations a task: 1000 with JOBS 2 makes two tasks of 500.
    const std::vector<Case> cases{
        {10, 4, std::nullopt, 1000, {4, 3, 3}},
        {8, 4, std::nullopt, 1000, {4, 4}},
        {1, 4, std::nullopt, 1000, {1}},
        {0, 4, std::nullopt, 1000, {}},
        {3, 10, 8, 1000, {3}},  // a given share stands, whatever JOBS is
        // The default share, spread over JOBS tasks when that is smaller.
        {20, std::nullopt, 4, 1000, {5, 5, 5, 5}},
        {3, std::nullopt, 8, 1000, {1, 1, 1}},
        {20, std::nullopt, std::nullopt, 1000, {20}},
        {2001, std::nullopt, std::nullopt, 1000, {667, 667, 667}},
        {4000, std::nullopt, 2, 1000, {1000, 1000, 1000, 1000}},
        {1000, std::nullopt, 2, 1000, {500, 500}},
        // The default share grows to stay within the array's limit.
        {10, std::nullopt, 5, 2, {5, 5}},
        {10, 1, std::nullopt, 10, std::vector<std::size_t>(10, 1)},
    };
    for (const auto& c : cases) {
        const auto shares = slurm::share_stations(c.stations, c.per_task, c.jobs, c.max_tasks);
        ASSERT_TRUE(shares.value) << c.stations << ": " << shares.error;
        EXPECT_EQ(counts(*shares.value, c.stations), c.counts) << c.stations << " stations";
    }

    const auto large = slurm::share_stations(100'000, std::nullopt, std::nullopt, 1000);
    ASSERT_TRUE(large.value);
    EXPECT_EQ(large.value->size(), 100u);
    // 2,000,001 stations over at most 1000 tasks need a share of 2001, since 2000 x 1000 falls one
    // station short.
    const auto beyond = slurm::share_stations(2'000'001, std::nullopt, 100, 1000);
    ASSERT_TRUE(beyond.value);
    EXPECT_EQ(beyond.value->size(), 1000u);
    EXPECT_EQ(counts(*beyond.value, 2'000'001).front(), 2001u);
}

TEST(SlurmShares, RefusesWhatCannotBeSubmitted) {
    // 5000 at 4 a task is 1250 tasks, more than the limit of 1000. The suggested share, 5, is the
    // smallest that fits: 5000 / 1000.
    EXPECT_EQ(slurm::share_stations(5000, 4, std::nullopt, 1000).error,
              "5000 stations at 4 a task are 1250 tasks, more than the cluster takes in one array "
              "(1000): "
              "give --slurm-stations-per-task 5 or more");
    EXPECT_EQ(slurm::share_stations(5, 0, std::nullopt, 1000).error,
              "--slurm-stations-per-task is a whole number from 1");
    // A cluster that takes no array tasks yields no shares at all.
    EXPECT_FALSE(slurm::share_stations(5, std::nullopt, std::nullopt, 0).value);
}

// sbatch gets the run's own options first, then the user's options, then the script, then the
// command the script runs. An empty argument is kept in its place.
TEST(SlurmSubmit, TheRunsOptionsThenTheUsersThenTheScript) {
    slurm::ArrayRequest request;
    request.tasks = 7;
    request.jobs = 3;
    request.output = "net.tsv.work/task-%a.out";
    request.options = {"--partition=short", "--time=30"};
    request.script = "net.tsv.work/task.sh";
    request.command = {"/opt/bin/run-stations", "--run-task", "a b", ""};
    // %3 in the array range is the JOBS cap. Standard error goes to the same per-task file as the
    // output.
    EXPECT_EQ(slurm::sbatch_arguments(request),
              (std::vector<std::string>{
                  "sbatch", "--parsable", "--array=1-7%3", "--job-name=run-stations",
                  "--output=net.tsv.work/task-%a.out", "--error=net.tsv.work/task-%a.out",
                  "--partition=short", "--time=30", "net.tsv.work/task.sh", "/opt/bin/run-stations",
                  "--run-task", "a b", ""}));
    // Without JOBS, the range carries no cap.
    request.jobs.reset();
    request.options.clear();
    EXPECT_EQ(slurm::sbatch_arguments(request)[2], "--array=1-7");
}

// With --parsable, sbatch prints the job id, optionally followed by ;cluster. Anything else is
// refused: other text, a second line, a sign, or a trailing blank.
TEST(SlurmAnswers, JobIdOfParsable) {
    EXPECT_EQ(slurm::parse_job_id("1234\n"), "1234");
    EXPECT_EQ(slurm::parse_job_id("1234;cluster\n"), "1234");
    EXPECT_EQ(slurm::parse_job_id("77"), "77");
    for (const std::string_view bad :
         {"", "\n", "Submitted batch job 12\n", "12\n13\n", "-1", "12 "})
        EXPECT_FALSE(slurm::parse_job_id(bad)) << "[" << bad << "]";
}

// Values are read from scontrol's key = value lines, and any value missing from the text falls
// back to a default.
TEST(SlurmAnswers, ClusterConfig) {
    const auto config = slurm::parse_config(
        "Configuration data as of 2026-12-18T00:34:06\n"
        "AccountingStorageType   = accounting_storage/slurmdbd\n"
        "MaxArraySize            = 40001\n"
        "MinJobAge               = 30 sec\n");
    EXPECT_EQ(config.max_array_size, 40001u);
    EXPECT_TRUE(config.accounting);
    EXPECT_EQ(config.min_job_age, 30);
    const auto local = slurm::parse_config("AccountingStorageType   = accounting_storage/none\n");
    EXPECT_FALSE(local.accounting);
    // Absent keys give a MaxArraySize of 1001 and a MinJobAge of 300. Accounting counts only when
    // the storage type is not none.
    EXPECT_EQ(local.max_array_size, 1001u);
    EXPECT_EQ(local.min_job_age, 300);
    // max_tasks is the array size less one: 1001 gives 1000, while 0 gives 0 rather than wrapping
    // around.
    EXPECT_EQ(local.max_tasks(), 1000u);
    EXPECT_EQ(slurm::parse_config("MaxArraySize            = 0\n").max_tasks(), 0u);
}

// What scontrol printed on the test cluster for an array cancelled with one
// task running and two waiting on their cap, and for tasks ended by their
// time limit; a job of another array and a line that is not a record.
TEST(SlurmAnswers, StatesFromScontrol) {
    const std::string text =
        "JobId=30 ArrayJobId=30 ArrayTaskId=2-3%1 JobName=run-stations UserId=root(0) "
        "GroupId=root(0) "
        "MCS_label=N/A Priority=4294901756 Nice=0 Account=(null) QOS=(null) JobState=CANCELLED "
        "Reason=JobArrayTaskLimit Dependency=(null) Requeue=1 Restarts=0 BatchFlag=1 Reboot=0 "
        "ExitCode=0:0\n"
        "JobId=32 ArrayJobId=30 ArrayTaskId=1 JobName=run-stations UserId=root(0) GroupId=root(0) "
        "MCS_label=N/A Priority=4294901756 Nice=0 Account=(null) QOS=(null) JobState=CANCELLED "
        "Reason=None "
        "Dependency=(null) Requeue=1 Restarts=0 BatchFlag=1 Reboot=0 ExitCode=0:0 WorkDir=/a "
        "JobState=X\n"
        "JobId=33 ArrayJobId=31 ArrayTaskId=4 JobName=run-stations UserId=root(0) "
        "JobState=RUNNING\n"
        "JobId=34 ArrayJobId=30 ArrayTaskId=5 JobName=run-stations UserId=root(0) JobState=TIMEOUT "
        "Reason=TimeLimit ExitCode=0:15\n"
        "slurm_load_jobs error: Invalid job id specified\n";
    // Only records of array 30 count. A range such as 2-3%1 expands to tasks 2 and 3, dropping its
    // cap. In task 1's record, the first JobState stands over the later JobState=X. Lines that are
    // not records are skipped.
    EXPECT_EQ(
        slurm::parse_scontrol_states(text, "30"),
        (slurm::TaskStates{{1, "CANCELLED"}, {2, "CANCELLED"}, {3, "CANCELLED"}, {5, "TIMEOUT"}}));
    // The array id must match whole, so 3 picks up nothing from array 30.
    EXPECT_EQ(slurm::parse_scontrol_states(text, "3"), slurm::TaskStates{});
    // A step after a colon thins a range: 4-7:3 gives 4 and 7.
    EXPECT_EQ(slurm::parse_scontrol_states(
                  "JobId=9 ArrayJobId=9 ArrayTaskId=1,4-7:3 JobName=run-stations "
                  "JobState=PENDING\n",
                  "9"),
              (slurm::TaskStates{{1, "PENDING"}, {4, "PENDING"}, {7, "PENDING"}}));
}

// sacct lines are jobid|state. Step lines such as .batch are ignored, so task 2 stays TIMEOUT
// although its batch step was CANCELLED.
TEST(SlurmAnswers, StatesFromSacct) {
    const std::string text =
        "1234_1|COMPLETED\n"
        "1234_1.batch|COMPLETED\n"
        "1234_2|TIMEOUT\n"
        "1234_2.batch|CANCELLED\n"
        "1234_3|NODE_FAIL\n"
        "1234_[4-5%2]|CANCELLED by 1000\n"
        "12345_6|FAILED\n"
        "1234_6|OUT_OF_MEMORY\r\n";
    // The state is the first word, so "CANCELLED by 1000" reads as CANCELLED. A bracketed range
    // expands to tasks 4 and 5, another job's 12345_6 is skipped, and the trailing carriage return
    // is dropped.
    EXPECT_EQ(slurm::parse_sacct_states(text, "1234"), (slurm::TaskStates{{1, "COMPLETED"},
                                                                          {2, "TIMEOUT"},
                                                                          {3, "NODE_FAIL"},
                                                                          {4, "CANCELLED"},
                                                                          {5, "CANCELLED"},
                                                                          {6, "OUT_OF_MEMORY"}}));
    // A bracket that is not a number range, or a range running backwards, yields no tasks.
    EXPECT_EQ(slurm::parse_sacct_states("1234_[x]|CANCELLED\n1234_[9-2]|PENDING\n", "1234"),
              slurm::TaskStates{});
}

// Only these six states count as ended. Waiting, running, requeued or suspended states do not, and
// neither does an empty state.
TEST(SlurmAnswers, EndedStatesAndReasons) {
    for (const std::string_view state :
         {"COMPLETED", "FAILED", "TIMEOUT", "CANCELLED", "NODE_FAIL", "OUT_OF_MEMORY"})
        EXPECT_TRUE(slurm::ended(state)) << state;
    for (const std::string_view state :
         {"PENDING", "RUNNING", "COMPLETING", "REQUEUED", "SUSPENDED", ""})
        EXPECT_FALSE(slurm::ended(state)) << state;
    // Only the invalid-job-id answer means the job is unknown. A controller that cannot be reached
    // does not.
    EXPECT_TRUE(slurm::unknown_job("slurm_load_jobs error: Invalid job id specified\n"));
    EXPECT_FALSE(slurm::unknown_job("slurm_load_jobs error: Unable to contact slurm controller\n"));
    EXPECT_EQ(slurm::missing_status_reason(3, "TIMEOUT"), "Slurm task 3 ended TIMEOUT");
    // A COMPLETED task, or one with no known state, gets the same reason; only a state that did
    // not complete is named.
    EXPECT_EQ(slurm::missing_status_reason(3, "COMPLETED"),
              "Slurm task 3 gave no status line for it");
    EXPECT_EQ(slurm::missing_status_reason(3, std::nullopt),
              "Slurm task 3 gave no status line for it");
    EXPECT_EQ(slurm::array_task_id("12"), 12u);
    // A task id must be present and wholly numeric, with nothing after the digits.
    EXPECT_FALSE(slurm::array_task_id(nullptr));
    EXPECT_FALSE(slurm::array_task_id("4294967294x"));
    EXPECT_EQ(slurm::cpus_per_task("8"), 8);
    EXPECT_FALSE(slurm::cpus_per_task(nullptr));
    EXPECT_FALSE(slurm::cpus_per_task("0"));
    // A CPU count must be at least 1 and a plain number; the repeat form 2(x3) is refused.
    EXPECT_FALSE(slurm::cpus_per_task("2(x3)"));
}

}  // namespace
