// The record layer as a real process: diagnostic lines and exit statuses,
// the console dialog bytes, scratch files that never outlive the run, and
// the interrupt keys.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using Folder = testsupport::TempFolder;
using testsupport::write_file;

// Starts the probe with PROBE_STEPS and TMPDIR added to the given options, so every scratch file
// the run makes goes into scratch_folder, which the tests check is empty afterwards; the options
// are taken by value, so the caller's own copy gains no entries.
testsupport::ProcessResult run_probe(const std::string& steps, const Folder& scratch_folder,
                                     const std::string& input = "",
                                     testsupport::ProcessOptions options = {}) {
    options.environment.emplace_back("PROBE_STEPS", steps);
    options.environment.emplace_back("TMPDIR", scratch_folder.path());
    return testsupport::run_process(TEXTIO_PROBE, input, options);
}

// One run that must fail: its steps, and the single diagnostic line it must print to standard
// error.
struct FailureCase {
    std::string what;
    std::string steps;    // "@" stands for the test's own folder
    // The same number appears in "severe (N)" and is the exit status, so both checks come from
    // this one field.
    int number;           // diagnostic number and exit status
    std::string message;  // the line after "textio_probe: severe (N): ", "@" as above
};

// Replaces each '@' in turn with the folder's path, searching again from the start each time; for
// example "unknown:400:@/missing/out.txt" with folder /tmp/x becomes
// "unknown:400:/tmp/x/missing/out.txt".
std::string with_folder(std::string text, const Folder& folder) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder.path());
    return text;
}

TEST(TextioProcess, FailuresEndTheRunWithTheirLineAndStatus) {
    // A 300-character file name, which the probe rejects with diagnostic 43.
    const std::string long_name(300, 'n');
    std::vector<FailureCase> cases{
        {"report in a missing folder", "unknown:400:@/missing/out.txt", 29,
         "file not found, unit 400, file @/missing/out.txt"},
        {"input name that is missing", "existing:10:  @/absent.txt  ", 29,
         "file not found, unit 10, file @/absent.txt"},
        {"report name that is a folder", "unknown:400:@", 9,
         "permission to access file denied, unit 400, file @"},
        {"input name that is a folder", "existing:10:@/", 9,
         "permission to access file denied, unit 10, file @/"},
        {"name too long", "unknown:400:@/" + long_name, 43,
         "file name specification error, unit 400, file @/" + long_name},
        {"write to the read-only input", "existing:10:@/in.txt;write:10:x", 47,
         "write to READONLY file, unit 10, file @/in.txt"},
        {"unknown status text", "status:400:old:@/x.txt", 30,
         "open failure, unit 400, file @/x.txt"},
        {"no memory", "nomem", 41, "insufficient virtual memory"},
        {"scratch files open at a failure",
         "scratch:101;fill:101:5000;scratch:102;unknown:400:@/no/r", 29,
         "file not found, unit 400, file @/no/r"},
    };
    // Added only where /dev/full exists as a character device; opening it works but the write
    // fails, giving diagnostic 38.
    if (fs::is_character_file("/dev/full")) {
        cases.push_back({"full device", "unknown:400:/dev/full;write:400:x", 38,
                         "error during write, unit 400, file /dev/full"});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder for its named files and a separate one for scratch files,
        // so one case's leftovers cannot hide another's.
        Folder folder;
        Folder scratch;
        // Gives the "existing" and read-only steps a real input file to open.
        write_file(folder / "in.txt", "1 2 3\r\n");
        const auto result = run_probe(with_folder(c.steps, folder), scratch);
        // Standard error must hold exactly the one diagnostic line and standard output nothing.
        // The scratch folder must be empty even in the case that opened and filled two scratch
        // units before failing.
        EXPECT_EQ(result.err, "textio_probe: severe (" + std::to_string(c.number) +
                                  "): " + with_folder(c.message, folder) + "\n");
        EXPECT_EQ(result.exit_status, c.number);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(scratch.entries().empty());
    }
}

TEST(TextioProcess, ScratchWriteFailureIsDiagnostic38ForItsUnit) {
    Folder scratch;
    testsupport::ProcessOptions options;
    // The file size limit makes the scratch unit's writes fail partway through this run.
    options.file_size_limit_bytes = "100000";
    const auto result = run_probe("scratch:107;fill:107:50000;rewind:107", scratch, "", options);
    EXPECT_EQ(result.exit_status, 38);
    // Matched only up to the ".textio-" prefix, because the test does not fix the rest of the
    // scratch file's name.
    const std::string start = "textio_probe: severe (38): error during write, unit 107, file " +
                              scratch.path() + "/.textio-";
    EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
    EXPECT_TRUE(scratch.entries().empty());
}

// Run in its own working folder, so relative names are resolved against it.
TEST(TextioProcess, NamesAreTrimmedFullPathsAndScratchFilesHaveNone) {
    Folder folder;
    fs::create_directory(folder / "tmp");
    testsupport::ProcessOptions options;
    options.working_folder = folder.path();
    // The "name" steps print each unit's name as a free-form record. The report name, padded with
    // blanks, must come back trimmed and absolute, and the scratch name must be absolute under
    // tmp.
    options.environment.emplace_back("PROBE_STEPS",
                                     "unknown:400:  ./report.txt  ;name:400;scratch:101;name:101;"
                                     "write:101:day;close:400");
    options.environment.emplace_back("TMPDIR", "tmp");  // a relative folder is made absolute
    const auto result = testsupport::run_process(TEXTIO_PROBE, "", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // A free-form record begins with a blank and ends with CR LF.
    const std::string report_line = " " + folder.full_path("report.txt") + "\r\n";
    ASSERT_EQ(result.out.substr(0, report_line.size()), report_line);
    const std::string scratch_start = " " + folder.full_path("tmp/.textio-");
    EXPECT_EQ(result.out.substr(report_line.size(), scratch_start.size()), scratch_start);
    // The tmp folder is empty even while unit 101 is still open and written to, so the scratch
    // file has no name left in the folder.
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_TRUE(fs::exists(folder / "report.txt"));
}

struct DialogCase {
    std::string input;
    std::string out;  // after the banner and the prompt
    std::string err;
    int status;
};

TEST(TextioProcess, ConsoleDialogPromptsOnTheAnswerLine) {
    const std::string banner = " Banner\r\n";
    const std::string prompt = "      First year (yyyy): ";
    // An empty line before the answer is skipped, and 1990.9 is read as the integer 1990. Bad text
    // gives 59, empty input gives 24, and a control-Z alone on the first line is an end of file
    // even though 1990 follows it.
    const std::vector<DialogCase> cases{
        {"1990\n", " value        1990\r\n", "", 0},
        {"\r\n1990.9\r\n", " value        1990\r\n", "", 0},
        {"1990", " value        1990\r\n", "", 0},  // the last line needs no line end
        {"abc\n", "",
         "textio_probe: severe (59): list-directed I/O syntax error, unit 5, file CONIN$\n", 59},
        {"", "", "textio_probe: severe (24): end-of-file during read, unit 5, file CONIN$\n", 24},
        {"\x1a\r\n1990\r\n", "",
         "textio_probe: severe (24): end-of-file during read, unit 5, file CONIN$\n", 24},
    };
    for (const DialogCase& c : cases) {
        // Prints the input with control characters escaped, so CR and control-Z show in the trace.
        SCOPED_TRACE(testing::PrintToString(c.input));
        Folder scratch;
        const auto result =
            run_probe("write:6:Banner;prompt:First year (yyyy): ;readint", scratch, c.input);
        EXPECT_EQ(result.out, banner + prompt + c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, c.status);
    }
}

// A math library failure prints its own two-line message, preceded by an empty line, ends with
// status 3, and still removes the scratch file opened before it.
TEST(TextioProcess, MathLibraryErrorsEndWithStatus3) {
    struct Case {
        std::string steps, err;
    };
    const std::vector<Case> cases{
        {"math:exp", "\nrun-time error M6201: MATH\n- exp: DOMAIN error\n"},
        {"math:log10", "\nrun-time error M6202: MATH\n- log10: SING error\n"},
    };
    for (const Case& c : cases) {
        Folder scratch;
        const auto result = run_probe("scratch:101;write:101:x;" + c.steps, scratch);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, 3);
        EXPECT_TRUE(scratch.entries().empty());
    }
}

// Each key is sent as a signal while the probe waits at the console read, and each prints the same
// error 200 line. SIGINT then ends the process by that signal, and the other two exit with their
// own statuses.
TEST(TextioProcess, InterruptKeysAtAConsoleRead) {
    struct Case {
        int key;
        std::string event;
        bool killed;  // by SIGINT itself, else exits with `status`
        int status;
    };
    const std::vector<Case> cases{
        {SIGINT, "control-C", true, 0},
        {SIGQUIT, "control-BREAK", false, 1},
        {SIGHUP, "menu-CLOSE", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Folder scratch;
        testsupport::ProcessOptions options;
        // Set directly instead of through run_probe, because this probe must stay running until it
        // is signalled.
        options.environment = {
            {"PROBE_STEPS",
             "scratch:101;fill:101:20000;scratch:102;prompt:First year (yyyy): ;readint"},
            {"TMPDIR", scratch.path()}};
        // Waits at the console read, to be interrupted there.
        testsupport::RunningProcess probe(TEXTIO_PROBE, options);
        // Waiting for the prompt means the signal arrives during the read and not while the
        // scratch files are being filled.
        ASSERT_TRUE(probe.wait_for_output("First year (yyyy): "));
        EXPECT_TRUE(scratch.entries().empty()) << "a scratch file has a name while the run goes on";
        probe.send_signal(c.key);
        const auto result = probe.finish();
        EXPECT_EQ(result.err,
                  "textio_probe: error (200): program aborting due to " + c.event + " event\n");
        if (c.killed) {
            EXPECT_EQ(result.signal, SIGINT);
        } else {
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exit_status, c.status);
        }
        EXPECT_TRUE(scratch.entries().empty());
    }
}

// After a normal end, with both a rewound scratch unit and an unrewound one, nothing is left in
// the scratch folder.
TEST(TextioProcess, ScratchFilesAreGoneAfterANormalEnd) {
    Folder scratch;
    const auto result =
        run_probe("scratch:101;fill:101:20000;rewind:101;scratch:102;write:102:x", scratch);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(scratch.entries().empty());
}

}  // namespace
