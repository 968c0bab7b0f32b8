// The fault matrix: both programs run as real processes into every failure
// a user or a machine can hand them (files and folders that cannot be
// written, limits, interrupt keys at each prompt and in the middle of the
// work, hostile input files, a memory limit), each checked for its exact
// diagnostic line, its exit status and what it leaves on disk: no scratch
// file, the input untouched, the report absent, complete, or holding only
// the lines written before the failure.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/run_folder.h"
#include "support/wildcard.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::repeat;

using testsupport::both_programs;
using testsupport::dew;
using testsupport::lines_of;
using testsupport::mirel;
using testsupport::Program;
using testsupport::write_file;

// Days from 1 January 2001 to 31 December of the years' last year.
std::size_t days_of_years_from_2001(int years) {
    std::size_t days = 0;
    for (int year = 2001; year < 2001 + years; ++year)
        days += year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 366 : 365;
    return days;
}

class FaultMatrix : public testsupport::RunFolderTest {
protected:
    void SetUp() override {
        // The runs as another user read the input and make scratch files.
        fs::permissions(folder.path(), fs::perms(0755));
        fs::permissions(folder / "tmp", fs::perms::all);
    }

    testsupport::ProcessOptions options(const std::string& tmpdir = "tmp") const {
        return folder.options(tmpdir);
    }

    testsupport::ProcessResult run(const Program& program, const std::string& dialog,
                                   const testsupport::ProcessOptions& with) {
        if (!with.unprivileged) return testsupport::run_process(program.binary, dialog, with);
        return testsupport::run_process(
            testsupport::copy_for_others(program.binary, folder.path().string()), dialog, with);
    }
    testsupport::ProcessResult run(const Program& program, const std::string& dialog) {
        return run(program, dialog, options());
    }

    // An expected diagnostic: @ stands for the test folder, % for the
    // program, * for any run of characters within a line.
    void expect_err(const testsupport::ProcessResult& result, std::string expected,
                    const Program& program) const {
        for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
            expected.replace(at, 1, folder.path().string());
        for (std::size_t at; (at = expected.find('%')) != std::string::npos;)
            expected.replace(at, 1, program.name);
        EXPECT_TRUE(testsupport::matches_wildcard(result.err, expected))
            << "expected [" << expected << "], got [" << result.err << "]";
    }
};

// Reports and scratch files that cannot be written.
struct WriteFaultCase {
    const char* what;
    const char* report;           // typed at the output prompt
    const char* tmpdir;           // TMPDIR, in the test folder
    const char* file_size_limit;  // bytes, "" for none
    bool unprivileged;            // run as a user that root's permissions do not cover
    const char* err;              // behind "<program>: severe "; @ is the test folder
    int status;
    std::size_t report_kept = 0;  // bytes of the complete report in out.txt; 0: no out.txt
};

TEST_F(FaultMatrix, FilesThatCannotBeWritten) {
    fs::create_directory(folder / "a_folder");
    fs::create_directory(folder / "tmp_readonly");
    fs::permissions(folder / "tmp_readonly", fs::perms(0555));
    const std::string old_report = " an older report\r\n";
    write_file(folder / "readonly.txt", old_report);
    fs::permissions(folder / "readonly.txt", fs::perms(0444));

    std::vector<WriteFaultCase> cases{
        {"report folder missing", "nowhere/out.txt", "tmp", "", false,
         "(29): file not found, unit 400, file @/nowhere/out.txt", 29},
        {"report name that is a folder", "a_folder", "tmp", "", false,
         "(9): permission to access file denied, unit 400, file @/a_folder", 9},
        {"report read-only for its user", "readonly.txt", "tmp", "", true,
         "(47): write to READONLY file, unit 400, file @/readonly.txt", 47},
        // January's days do not fit in 400 bytes; every month file fits in
        // 1024, the report does not, and keeps what fitted.
        {"file size limit in a month file", "out.txt", "tmp", "400", false,
         "(38): error during write, unit 101, file @/tmp/.textio-*", 38},
        {"file size limit in the report", "out.txt", "tmp", "1024", false,
         "(38): error during write, unit 400, file @/out.txt", 38, 1024},
        {"temporary folder missing", "out.txt", "tmp_missing", "", false,
         "(29): file not found, unit 101, file @/tmp_missing/.textio-XXXXXX", 29},
        {"temporary folder not writable", "out.txt", "tmp_readonly", "", true,
         "(9): permission to access file denied, unit 101, file @/tmp_readonly/.textio-XXXXXX", 9},
    };
    if (fs::is_character_file("/dev/full")) {
        cases.push_back({"report on a full device", "/dev/full", "tmp", "", false,
                         "(38): error during write, unit 400, file /dev/full", 38});
    }
    for (const Program* program : both_programs) {
        const std::string series = program->days(365);
        write_file(folder / "in.txt", series);
        ASSERT_EQ(run(*program, "in.txt\ncomplete.txt\n2001\n").exit_status, 0);
        const std::string complete_report = read_file(folder / "complete.txt");
        for (const WriteFaultCase& c : cases) {
            SCOPED_TRACE(std::string(program->name) + ": " + c.what);
            testsupport::ProcessOptions with = options(c.tmpdir);
            with.file_size_limit_bytes = c.file_size_limit;
            with.unprivileged = c.unprivileged;
            const auto result =
                run(*program, std::string("in.txt\n") + c.report + "\n2001\n", with);
            expect_err(result, std::string("%: severe ") + c.err + "\n", *program);
            EXPECT_EQ(result.exit_status, c.status);
            if (c.report_kept > 0) {
                EXPECT_EQ(read_file(folder / "out.txt"), complete_report.substr(0, c.report_kept));
            } else {
                EXPECT_FALSE(fs::exists(folder / "out.txt")) << "a report was written";
            }
            fs::remove(folder / "out.txt");
            EXPECT_FALSE(fs::exists(folder / "nowhere"));
            EXPECT_FALSE(fs::exists(folder / "tmp_missing"));
            EXPECT_TRUE(fs::is_empty(folder / "a_folder"));
            EXPECT_TRUE(fs::is_empty(folder / "tmp_readonly"));
            EXPECT_EQ(read_file(folder / "readonly.txt"), old_report);
            EXPECT_EQ(read_file(folder / "in.txt"), series);
            expect_no_scratch_files();
        }
    }
}

// The interrupt keys, and a kill, ending a run.
struct Key {
    int signal;
    const char* event;  // nullptr: no diagnostic line
    int status;         // -1: the process dies of the signal itself
};

const Key interrupt_keys[] = {
    {SIGINT, "control-C", -1},
    {SIGQUIT, "control-BREAK", 1},
    {SIGHUP, "menu-CLOSE", 2},
};

void expect_end_by(const Key& key, const testsupport::ProcessResult& result,
                   const Program& program) {
    if (key.event != nullptr) {
        EXPECT_EQ(result.err, std::string(program.name) +
                                  ": error (200): program aborting due to " + key.event +
                                  " event\n");
    } else {
        EXPECT_EQ(result.err, "");
    }
    if (key.status < 0) {
        EXPECT_EQ(result.signal, key.signal);
    } else {
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, key.status);
    }
}

TEST_F(FaultMatrix, InterruptKeysAtEachPrompt) {
    struct Prompt {
        const char* answers_before;
        const char* prompt;
    };
    const Prompt prompts[] = {
        {"", "Input Filename: "},
        {"in.txt\n", "Output Filename: "},
        {"in.txt\nout.txt\n", "First year (yyyy): "},
    };
    for (const Program* program : both_programs) {
        const std::string series = program->days(365);
        write_file(folder / "in.txt", series);
        for (const Prompt& prompt : prompts) {
            for (const Key& key : interrupt_keys) {
                SCOPED_TRACE(std::string(program->name) + " at " + prompt.prompt + key.event);
                testsupport::RunningProcess child(program->binary, options());
                child.send_input(prompt.answers_before);
                ASSERT_TRUE(child.wait_for_output(prompt.prompt));
                child.send_signal(key.signal);
                const auto result = child.finish();
                expect_end_by(key, result, *program);
                EXPECT_FALSE(fs::exists(folder / "out.txt"));
                EXPECT_EQ(read_file(folder / "in.txt"), series);
                expect_no_scratch_files();
            }
        }
    }
}

// Stops the child once `reached` holds for its open files, so that a signal
// sent next arrives at that moment however busy the machine is; false when
// the child ended before.
bool stop_when(testsupport::RunningProcess& child,
               const std::function<bool(const std::vector<std::string>&)>& reached) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (reached(child.open_files())) {
            if (!child.pause()) return false;
            if (reached(child.open_files())) return true;
            child.resume();
        }
        if (child.open_files().empty()) return false;  // gone
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST_F(FaultMatrix, InterruptsWhileALargeSeriesIsProcessed) {
    const std::string input = path("in.txt");
    const std::string scratch_folder = path("tmp") + "/";
    struct Moment {
        const char* what;
        std::function<bool(const std::vector<std::string>&)> reached;
    };
    const Moment reading{"reading the input", [&](const std::vector<std::string>& files) {
                             for (const auto& file : files) {
                                 if (file == input) return true;
                             }
                             return false;
                         }};
    const Moment month_files{
        "with the month files", [&](const std::vector<std::string>& files) {
            for (const auto& file : files) {
                if (file.starts_with(scratch_folder) && file.ends_with(" (deleted)")) return true;
            }
            return false;
        }};
    struct Case {
        const Moment* moment;
        Key key;
    };
    const Case cases[] = {
        {&reading, interrupt_keys[0]},          {&month_files, interrupt_keys[0]},
        {&month_files, interrupt_keys[1]},      {&month_files, interrupt_keys[2]},
        {&month_files, {SIGKILL, nullptr, -1}}, {&reading, {SIGKILL, nullptr, -1}},
    };
    for (const Program* program : both_programs) {
        // Close to the longest series a run takes: each moment lasts longer.
        const std::string series = program->days(days_of_years_from_2001(1500));
        write_file(folder / "in.txt", series);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program->name) + " " + c.moment->what + ", signal " +
                         std::to_string(c.key.signal));
            testsupport::RunningProcess child(program->binary, options());
            child.send_input("in.txt\nout.txt\n2001\n");
            ASSERT_TRUE(stop_when(child, c.moment->reached)) << "the run ended first";
            child.send_signal(c.key.signal);
            child.resume();
            const auto result = child.finish();
            expect_end_by(c.key, result, *program);
            EXPECT_FALSE(fs::exists(folder / "out.txt"));
            EXPECT_EQ(read_file(folder / "in.txt"), series);
            expect_no_scratch_files();
        }
    }
}

// Input files of every kind. A run either ends with its diagnostic and no
// report, or writes a complete report holding the lines given.
using Series = std::string (*)(const Program&);

std::string binary_garbage(const Program&) {
    std::string bytes(64 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}
std::string nul_inside_a_value(const Program& p) {
    return p.days(100) + std::string("20 2\0 50\n", 9) + p.days(300);
}
std::string cr_ends_of_mirel(const Program&) { return repeat("20 20 50\r", 400); }
std::string cr_ends_of_dew(const Program&) { return repeat("20 50 50\r", 400); }
std::string control_z_record(const Program& p) {
    return p.days(365) + "\x1a\r\n" + "not read\r\n" + p.days(10);
}
std::string control_z_in_a_record(const Program& p) {
    return p.days(100) + p.day("20", "50 \x1a") + p.days(264);
}
std::string only_separators(const Program&) { return repeat(" , \t,,\r\n", 400); }
std::string only_blanks(const Program&) { return repeat(" \t \r\n", 400); }
std::string first_day_without_values(const Program& p) {
    return "/\n" + p.days(363) + p.day("51", "50");
}
// Each bound once for every quantity; four of eight are NoData each.
std::string nodata_bounds(const Program& p) {
    const std::pair<const char*, const char*> bounds[] = {
        {"100.0", "100.0"}, {"-100.0", "100.01"}, {"99.99", "0.0"}, {"-99.99", "99.99"},
        {"0.0", "-999"},    {"-999", "999"},      {"999", "0.01"},  {"20", "50"}};
    std::string text;
    for (const auto& [temperature, humidity] : bounds) text += p.day(temperature, humidity);
    return text + p.days(365 - std::size(bounds));
}
std::string no_valid_minimum(const Program&) { return repeat("20 999 50\n", 365); }
std::string no_valid_humidity(const Program&) { return repeat("20 -999\n", 365); }
std::string a_year(const Program& p) { return p.days(365); }
std::string leap_day_60th(const Program& p) { return p.days(59) + p.day("49", "50") + p.days(306); }
std::string leap_day_425th(const Program& p) {
    return p.days(424) + p.day("77", "50") + p.days(306);
}

struct InputCase {
    const char* what;
    const Program* only;  // nullptr: both programs
    Series series;
    const char* first_year;
    const char* err;  // @ the test folder, % the program, * any run of characters
    int status;
    std::vector<std::string> report;  // the starts of lines the report must hold
};

const char* const unreadable =
    "%: severe (59): list-directed I/O syntax error, unit 10, file @/in.txt\n";
const char* const cut_short = "%: severe (24): end-of-file during read, unit 10, file @/in.txt\n";
const char* const log10_domain = "\nrun-time error M6201: MATH\n- log10: DOMAIN error\n";
const char* const exp_domain = "\nrun-time error M6201: MATH\n- exp: DOMAIN error\n";
const char* const records_0 = " Number of Records =            0";
const char* const records_1 = " Number of Records =            1";
const char* const records_365 = " Number of Records =          365";
const char* const no_period = " Average Daily Viz Point Temperature for Period (**** - ****)";
const char* const feb_21 = "     Feb       21.00 ";

// One case a row.
// clang-format off
const InputCase input_cases[] = {
    {"binary garbage", nullptr, binary_garbage, "2001", unreadable, 59, {}},
    {"NUL bytes inside a value", nullptr, nul_inside_a_value, "2001", unreadable, 59, {}},
    {"CR without LF: one record", &mirel, cr_ends_of_mirel, "2001", unreadable, 59, {}},
    // dew takes the first two values of the one long record and skips the rest.
    {"CR without LF: one record", &dew, cr_ends_of_dew, "2001", "", 0, {records_1}},
    {"control-Z record ends the file", nullptr, control_z_record, "2001", "", 0, {records_365}},
    // Behind a day's values the rest of its record is skipped.
    {"control-Z inside a record", nullptr, control_z_in_a_record, "2001", "", 0, {records_365}},
    {"only separators: null values, humidity 0", nullptr, only_separators, "2001", log10_domain,
     3, {}},
    {"only blanks and tabs: no record", nullptr, only_blanks, "2001", "", 0, {records_0}},
    // Each pass reads into the same day: a value that no record has filled
    // yet is 0 while counting (a humidity of 0 is NoData) and the file's
    // last value of its quantity in the series (51 in January).
    {"first day without values", &mirel, first_day_without_values, "2001", "", 0,
     {"     Jan       21.00       21.00 ", " hmd     =            1"}},
    {"first day without values", &dew, first_day_without_values, "2001", "", 0,
     {"     Jan       21.00 ", " hmd =            1"}},
    {"every NoData bound", &mirel, nodata_bounds, "2001", "", 0,
     {" tmp_max =            4", " tmp_min =            4", " hmd     =            4"}},
    {"every NoData bound", &dew, nodata_bounds, "2001", "", 0,
     {" tmp =            4", " hmd =            4"}},
    {"no valid minimum temperature", &mirel, no_valid_minimum, "2001", exp_domain, 3, {}},
    {"no valid humidity", &dew, no_valid_humidity, "2001", log10_domain, 3, {}},
    // -2147483648 is a leap year: its 29 February (the 60th day) counts in
    // February, whose mean shows it.
    {"first year -2147483648", nullptr, leap_day_60th, "-2147483648", "", 0, {no_period, feb_21}},
    {"first year -2147483648 without its leap day", nullptr, a_year, "-2147483648", cut_short, 24,
     {}},
    // The year after 2147483647 is -2147483648, a leap year: the 425th day
    // is its 29 February.
    {"first year 2147483647", nullptr, leap_day_425th, "2147483647", "", 0, {no_period, feb_21}},
};
// clang-format on

TEST_F(FaultMatrix, InputFilesOfEveryKind) {
    for (const InputCase& c : input_cases) {
        for (const Program* program : both_programs) {
            if (c.only != nullptr && c.only != program) continue;
            SCOPED_TRACE(std::string(program->name) + ": " + c.what);
            fs::remove(folder / "out.txt");
            const std::string series = c.series(*program);
            write_file(folder / "in.txt", series);
            const auto result =
                run(*program, std::string("in.txt\nout.txt\n") + c.first_year + "\n");
            expect_err(result, c.err, *program);
            EXPECT_EQ(result.exit_status, c.status);
            EXPECT_EQ(read_file(folder / "in.txt"), series);
            expect_no_scratch_files();
            if (c.status != 0) {
                EXPECT_FALSE(fs::exists(folder / "out.txt")) << "a report was written";
                continue;
            }
            const auto lines = lines_of(read_file(folder / "out.txt"), "\r\n");
            EXPECT_EQ(lines.size(), program->report_lines);
            for (const std::string& expected : c.report) {
                bool found = false;
                for (const auto& line : lines) found = found || line.starts_with(expected);
                EXPECT_TRUE(found) << "no report line starts with [" << expected << "]";
            }
        }
    }
}

// A record of 100 MB: the values a day needs at its start, the rest
// skipped. The file serves both programs (dew reads a humidity of 20).
TEST_F(FaultMatrix, HundredMegabyteLine) {
    {
        std::ofstream in(folder / "in.txt", std::ios::binary);
        in << repeat("20 20 50 ", 100 * 1024 * 1024 / 9) << "\n" << repeat("20 20 50\n", 364);
    }
    const auto size = fs::file_size(folder / "in.txt");
    const auto modified = fs::last_write_time(folder / "in.txt");
    for (const Program* program : both_programs) {
        SCOPED_TRACE(program->name);
        const auto result = run(*program, "in.txt\nout.txt\n2001\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        const auto lines = lines_of(read_file(folder / "out.txt"), "\r\n");
        ASSERT_EQ(lines.size(), program->report_lines);
        EXPECT_EQ(lines[3], records_365);
        EXPECT_EQ(fs::file_size(folder / "in.txt"), size);
        EXPECT_EQ(fs::last_write_time(folder / "in.txt"), modified);
        expect_no_scratch_files();
    }
}

// The address space a process has mapped, from /proc.
std::uint64_t address_space_of(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Less address space than a run needs: measured from what a run has mapped
// at its first prompt, room for only half the daily series, then room for
// the daily series but only half of what the month statistics of January
// need. Either run ends with 41, never with a crash.
TEST_F(FaultMatrix, MemoryLimits) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not hold under AddressSanitizer";
#endif
    const int years = 1500;
    const std::uint64_t days = days_of_years_from_2001(years);
    for (const Program* program : both_programs) {
        SCOPED_TRACE(program->name);
        const std::uint64_t quantities = program->quantities();
        write_file(folder / "in.txt", program->days(days));
        std::uint64_t at_prompt = 0;
        {
            testsupport::RunningProcess child(program->binary, options());
            ASSERT_TRUE(child.wait_for_output("Input Filename: "));
            at_prompt = address_space_of(child.pid());
        }
        ASSERT_GT(at_prompt, 0u);
        const std::uint64_t daily_series = days * 4 * quantities;
        const std::uint64_t january = 31 * years * 4 * (quantities + 1);
        const std::uint64_t limits[] = {at_prompt + daily_series / 2,
                                        at_prompt + daily_series + january / 2};
        for (std::uint64_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit) + " bytes");
            testsupport::ProcessOptions with = options();
            with.address_space_limit_bytes = std::to_string(limit);
            const auto result = run(*program, "in.txt\nout.txt\n2001\n", with);
            expect_err(result, "%: severe (41): insufficient virtual memory\n", *program);
            EXPECT_EQ(result.exit_status, 41);
            EXPECT_FALSE(fs::exists(folder / "out.txt"));
            expect_no_scratch_files();
        }
    }
}

}  // namespace
