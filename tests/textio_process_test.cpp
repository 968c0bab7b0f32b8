// The record layer as a real process: diagnostic lines and exit statuses,
// the console dialog bytes, scratch files that never outlive the run, and
// the interrupt keys.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

testsupport::ProcessResult run_probe(const std::string& steps, const Folder& scratch_folder,
                                     const std::string& input = "",
                                     testsupport::ProcessOptions options = {}) {
    options.environment.emplace_back("PROBE_STEPS", steps);
    options.environment.emplace_back("TMPDIR", scratch_folder.path());
    return testsupport::run_process(TEXTIO_PROBE, input, options);
}

struct FailureCase {
    std::string what;
    std::string steps;    // "@" stands for the test's own folder
    int number;           // diagnostic number and exit status
    std::string message;  // the line after "textio_probe: severe (N): ", "@" as above
};

std::string with_folder(std::string text, const Folder& folder) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder.path());
    return text;
}

TEST(TextioProcess, FailuresEndTheRunWithTheirLineAndStatus) {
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
    if (fs::is_character_file("/dev/full")) {
        cases.push_back({"full device", "unknown:400:/dev/full;write:400:x", 38,
                         "error during write, unit 400, file /dev/full"});
    }
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        Folder scratch;
        write_file(folder / "in.txt", "1 2 3\r\n");
        const auto result = run_probe(with_folder(c.steps, folder), scratch);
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
    options.file_size_limit_bytes = "100000";
    const auto result = run_probe("scratch:107;fill:107:50000;rewind:107", scratch, "", options);
    EXPECT_EQ(result.exit_status, 38);
    const std::string start = "textio_probe: severe (38): error during write, unit 107, file " +
                              scratch.path() + "/.textio-";
    EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
    EXPECT_TRUE(scratch.entries().empty());
}

TEST(TextioProcess, NamesAreTrimmedFullPathsAndScratchFilesHaveNone) {
    Folder folder;
    fs::create_directory(folder / "tmp");
    testsupport::ProcessOptions options;
    options.working_folder = folder.path();
    options.environment.emplace_back("PROBE_STEPS",
                                     "unknown:400:  ./report.txt  ;name:400;scratch:101;name:101;"
                                     "write:101:day;close:400");
    options.environment.emplace_back("TMPDIR", "tmp");  // a relative folder is made absolute
    const auto result = testsupport::run_process(TEXTIO_PROBE, "", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string report_line = " " + folder / "report.txt" + "\r\n";
    ASSERT_EQ(result.out.substr(0, report_line.size()), report_line);
    const std::string scratch_start = " " + folder / "tmp/.textio-";
    EXPECT_EQ(result.out.substr(report_line.size(), scratch_start.size()), scratch_start);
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
        SCOPED_TRACE(testing::PrintToString(c.input));
        Folder scratch;
        const auto result =
            run_probe("write:6:Banner;prompt:First year (yyyy): ;readint", scratch, c.input);
        EXPECT_EQ(result.out, banner + prompt + c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, c.status);
    }
}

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

// A probe that waits at a console read, to be interrupted there.
class WaitingProbe {
public:
    WaitingProbe(const std::string& steps, const std::string& scratch_folder) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            // Whatever the test runner does with the keys, the probe starts
            // with their default actions, as from a shell.
            for (int key : {SIGINT, SIGQUIT, SIGHUP}) ::signal(key, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setenv("PROBE_STEPS", steps.c_str(), 1);
            ::setenv("TMPDIR", scratch_folder.c_str(), 1);
            ::execl(TEXTIO_PROBE, TEXTIO_PROBE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        to_probe_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~WaitingProbe() {
        if (pid_ > 0) finish();
    }

    // Reads the console output until it ends with `text`; false when the
    // probe ended first.
    bool wait_for(const std::string& text) {
        char buffer[4096];
        while (out_text.size() < text.size() ||
               out_text.compare(out_text.size() - text.size(), text.size(), text) != 0) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            out_text.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    void send(int key) { ::kill(pid_, key); }

    // Collects the rest and the way the probe ended.
    void finish() {
        ::close(to_probe_);
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;)
            out_text.append(buffer, static_cast<std::size_t>(n));
        for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;)
            err_text.append(buffer, static_cast<std::size_t>(n));
        ::close(out_);
        ::close(err_);
        ::waitpid(pid_, &wait_status, 0);
        pid_ = -1;
    }

    std::string out_text, err_text;
    int wait_status = 0;

private:
    pid_t pid_ = -1;
    int to_probe_ = -1, out_ = -1, err_ = -1;
};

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
        WaitingProbe probe(
            "scratch:101;fill:101:20000;scratch:102;prompt:First year (yyyy): ;readint",
            scratch.path());
        ASSERT_TRUE(probe.wait_for("First year (yyyy): "));
        EXPECT_TRUE(scratch.entries().empty()) << "a scratch file has a name while the run goes on";
        probe.send(c.key);
        probe.finish();
        EXPECT_EQ(probe.err_text,
                  "textio_probe: error (200): program aborting due to " + c.event + " event\n");
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(probe.wait_status));
            EXPECT_EQ(WTERMSIG(probe.wait_status), SIGINT);
        } else {
            ASSERT_TRUE(WIFEXITED(probe.wait_status));
            EXPECT_EQ(WEXITSTATUS(probe.wait_status), c.status);
        }
        EXPECT_TRUE(scratch.entries().empty());
    }
}

TEST(TextioProcess, ScratchFilesAreGoneAfterANormalEnd) {
    Folder scratch;
    const auto result =
        run_probe("scratch:101;fill:101:20000;rewind:101;scratch:102;write:102:x", scratch);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(scratch.entries().empty());
}

}  // namespace
