// Whole runs against a world that moves under them: the input changed or
// renamed onto the report's name between the two passes, a signal in the
// moment a month file has a name, and a usage text nobody can take. The
// changes come from the preloaded fixture, at the rewind of the input.

#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Program;
using testsupport::read_file;
using testsupport::write_file;

class InputGuard : public testsupport::RunFolderTest {
protected:
    InputGuard() : RunFolderTest("mirel-input-guard") {}

    // A run in the folder; the named variables switch faults of the
    // preloaded fixture on.
    testsupport::ProcessResult run(
        const Program& program,
        const std::vector<std::pair<std::string, std::string>>& faults = {}) {
        return testsupport::run_process(
            program.binary, "in.txt\nout.txt\n2001\n",
            faults.empty() ? folder.options() : folder.options_with_faults(faults));
    }

    // The input changes as `how` says when the program rewinds it.
    testsupport::ProcessResult run_changing_input(const Program& program, const std::string& how) {
        return run(program, {{"CHANGE_FILE", fs::canonical(path("in.txt")).string()},
                             {"CHANGE_AT_REWIND", how}});
    }
};

// Whatever changes the bytes of the input between the pass that reads the
// days and the pass that checks them ends the run as a file cut short does:
// no report that matches neither file.
TEST_F(InputGuard, AnInputChangedBetweenThePassesEndsTheRun) {
    struct Change {
        const char* what;
        std::string (*replacement)(const std::string& series, const std::string& day);
    };
    const Change changes[] = {
        {"other values, same length",
         [](const std::string& series, const std::string&) {
             std::string other = series;
             other[0] = '1';
             return other;
         }},
        {"cut inside its last record",
         [](const std::string& series, const std::string&) {
             return series.substr(0, series.size() - 2);
         }},
        {"grown by a day",
         [](const std::string& series, const std::string& day) { return series + day; }},
        {"letters of the same length",
         [](const std::string& series, const std::string&) {
             return std::string(series.size() - 1, 'x') + "\n";
         }},
    };
    for (const Program* each : testsupport::both_programs) {
        const Program& program = *each;
        const std::string series = program.days(365);
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(program.name) + ": " + change.what);
            write_file(path("in.txt"), series);
            write_file(path("other.txt"), change.replacement(series, program.days(1)));
            const auto result = run_changing_input(program, "write:" + path("other.txt"));
            EXPECT_EQ(read_file(path("in.txt")), read_file(path("other.txt")))
                << "the fixture did not change the input";
            EXPECT_EQ(result.err, std::string(program.name) +
                                      ": severe (24): end-of-file during read, unit 10, file " +
                                      fs::canonical(path("in.txt")).string() + "\n");
            EXPECT_EQ(result.exit_status, 24);
            EXPECT_FALSE(fs::exists(path("out.txt"))) << "a report was written";
            expect_no_scratch_files();
        }
    }
}

// A new name for the same bytes is no change: the run reads the file it
// opened and its report is that of the plain run.
TEST_F(InputGuard, AnInputRenamedElsewhereAtTheRewindIsReadToTheEnd) {
    const Program& program = testsupport::mirel;
    write_file(path("in.txt"), program.days(365));
    ASSERT_EQ(run(program).exit_status, 0);
    const std::string plain = read_file(path("out.txt"));
    fs::remove(path("out.txt"));
    const auto result = run_changing_input(program, "rename:" + path("moved.txt"));
    EXPECT_TRUE(fs::exists(path("moved.txt"))) << "the fixture did not rename the input";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(path("out.txt")), plain);
}

// The input takes the report's name while it is read (`mv in.txt out.txt`,
// `ln in.txt out.txt; rm in.txt`): its old name leads nowhere, but the file
// it is must not be written over, whether out.txt was there before or not.
TEST_F(InputGuard, AnInputRenamedOntoTheReportNameIsNeverWritten) {
    const Program& program = testsupport::mirel;
    const std::string series = program.days(365);
    const std::pair<const char*, bool> cases[] = {
        {"rename:", false}, {"rename:", true}, {"relink:", false}};
    for (const auto& [how, report_existed] : cases) {
        SCOPED_TRACE(std::string(how) + (report_existed ? " over an old report" : ""));
        write_file(path("in.txt"), series);
        if (report_existed) write_file(path("out.txt"), "an old report\n");
        const auto result = run_changing_input(program, how + path("out.txt"));
        EXPECT_FALSE(fs::exists(path("in.txt"))) << "the fixture did not move the input";
        EXPECT_EQ(result.err, "mirel: severe (47): write to READONLY file, unit 400, file " +
                                  path("out.txt") + "\n");
        EXPECT_EQ(result.exit_status, 47);
        EXPECT_TRUE(read_file(path("out.txt")) == series) << "the input was written over";
        expect_no_scratch_files();
        fs::remove(path("out.txt"));
    }
}

// Without nameless files a month file has a name for a moment; any signal
// that ends the process waits until the name is gone, then ends it.
TEST_F(InputGuard, ASignalWhileAMonthFileHasANameLeavesNoFile) {
    const Program& program = testsupport::mirel;
    write_file(path("in.txt"), program.days(365));
    for (const int signal_number : {SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM}) {
        SCOPED_TRACE(signal_number);
        const auto result =
            run(program, {{"PLATFORM_FAULT_NO_TMPFILE", "1"},
                          {"PLATFORM_FAULT_SIGNAL_IN_GAP", std::to_string(signal_number)}});
        EXPECT_EQ(result.signal, signal_number);
        expect_no_scratch_files();
        EXPECT_FALSE(fs::exists(path("out.txt")));
    }
}

// --help and --version whose text cannot be written fail as a console
// write fails in a run.
TEST_F(InputGuard, UsageTextThatCannotBeWrittenEndsWithAFailedWrite) {
    for (const Program* each : testsupport::both_programs) {
        const Program& program = *each;
        for (const char* argument : {"--help", "--version"}) {
            for (const char* redirection : {">/dev/full", ">&-"}) {
                SCOPED_TRACE(std::string(program.name) + " " + argument + " " + redirection);
                testsupport::ProcessOptions options;
                options.arguments = {"-c",
                                     std::string("exec \"$0\" ") + argument + " " + redirection,
                                     program.binary};
                const auto result = testsupport::run_process("/bin/sh", "", options);
                EXPECT_EQ(result.err, std::string(program.name) +
                                          ": severe (38): error during write, unit 6, file "
                                          "CONOUT$\n");
                EXPECT_EQ(result.exit_status, 38);
            }
        }
    }
}

}  // namespace
