// Whole runs at the edges of the system: interrupt keys the system will not
// install, a scratch file system without nameless files and a SIGTERM in the
// moment a name exists, a report that is a named pipe, and the input file
// turning up under the report's name after the dialog checked the names.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::repeat;
using testsupport::write_file;

class Platform : public testsupport::RunFolderTest {
protected:
    void SetUp() override { write_file(folder / "in.txt", series); }

    testsupport::ProcessOptions options() const { return folder.options(); }
    // With the faults named switched on.
    testsupport::ProcessOptions options(std::initializer_list<const char*> faults) const {
        std::vector<std::pair<std::string, std::string>> switched_on;
        for (const char* fault : faults) switched_on.emplace_back(fault, "1");
        return folder.options_with_faults(switched_on);
    }

    std::string report_of_a_plain_run() {
        const auto result =
            testsupport::run_process(MIREL_BINARY, "in.txt\nplain.txt\n2001\n", options());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return read_file(folder / "plain.txt");
    }

    const std::string series = repeat("20 10 50\n", 365);
};

TEST_F(Platform, InterruptKeysThatCannotBeInstalledEndTheRunBeforeItStarts) {
    const auto result = testsupport::run_process(MIREL_BINARY, "in.txt\nout.txt\n2001\n",
                                                 options({"PLATFORM_FAULT_SIGACTION"}));
    EXPECT_EQ(result.err, "mirel: severe (30): open failure, unit 5, file CONIN$\n");
    EXPECT_EQ(result.exit_status, 30);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(folder / "out.txt"));
}

TEST_F(Platform, ScratchFilesWithANameAreGoneEvenWhenSigtermComesBeforeTheNameIs) {
    const std::string plain = report_of_a_plain_run();
    // Without nameless files the run is the same.
    auto result = testsupport::run_process(MIREL_BINARY, "in.txt\nout.txt\n2001\n",
                                           options({"PLATFORM_FAULT_NO_TMPFILE"}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(folder / "out.txt"), plain);
    expect_no_scratch_files();
    // SIGTERM between making the first name and removing it waits until the
    // name is gone, and then ends the process.
    fs::remove(folder / "out.txt");
    result = testsupport::run_process(
        MIREL_BINARY, "in.txt\nout.txt\n2001\n",
        folder.options_with_faults({{"PLATFORM_FAULT_NO_TMPFILE", "1"},
                                    {"PLATFORM_FAULT_SIGNAL_IN_GAP", std::to_string(SIGTERM)}}));
    EXPECT_EQ(result.signal, SIGTERM);
    expect_no_scratch_files();
    EXPECT_FALSE(fs::exists(folder / "out.txt"));
}

// Where the process sleeps, as the kernel names it.
std::string waiting_in(int pid) { return read_file("/proc/" + std::to_string(pid) + "/wchan"); }

TEST_F(Platform, AReportOnANamedPipeGoesToItsReader) {
    const std::string plain = report_of_a_plain_run();
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);

    {
        testsupport::RunningProcess child(MIREL_BINARY, options());
        child.send_input("in.txt\nout.fifo\n2001\n");
        const int reader =
            ::open(path("out.fifo").c_str(), O_RDONLY | O_CLOEXEC);  // waits for the run
        ASSERT_GE(reader, 0);
        std::string received;
        char buffer[4096];
        for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;)
            received.append(buffer, count);
        ::close(reader);
        const auto result = child.finish();
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(received, plain);
    }

    // A reader that comes and goes before the first record: the write fails.
    testsupport::RunningProcess child(MIREL_BINARY, options());
    child.send_input("in.txt\nout.fifo\n2001\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waiting_in(child.pid()).find("partner") == std::string::npos &&
           waiting_in(child.pid()) != "fifo_open" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never waited for a reader";
    ::close(::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto result = child.finish();
    EXPECT_EQ(result.err,
              "mirel: severe (38): error during write, unit 400, file " + path("out.fifo") + "\n");
    EXPECT_EQ(result.exit_status, 38);
    expect_no_scratch_files();
}

// The dialog has accepted the report's name; before the report is opened
// that name becomes the input file. The input must survive.
TEST_F(Platform, TheInputUnderTheReportNameIsNeverWritten) {
    struct LinkCase {
        const char* what;
        void (*make)(const fs::path& input, const fs::path& link);
    };
    const LinkCase cases[] = {
        {"hard link",
         [](const fs::path& input, const fs::path& link) { fs::create_hard_link(input, link); }},
        {"symbolic link",
         [](const fs::path& input, const fs::path& link) { fs::create_symlink(input, link); }},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RunningProcess child(MIREL_BINARY, options());
        child.send_input("in.txt\nout.txt\n");
        ASSERT_TRUE(child.wait_for_output("First year (yyyy): "));
        c.make(folder / "in.txt", folder / "out.txt");
        child.send_input("2001\n");
        const auto result = child.finish();
        EXPECT_EQ(result.err, "mirel: severe (47): write to READONLY file, unit 400, file " +
                                  path("out.txt") + "\n");
        EXPECT_EQ(result.exit_status, 47);
        EXPECT_EQ(read_file(folder / "in.txt"), series);
        expect_no_scratch_files();
        fs::remove(folder / "out.txt");
    }
}

}  // namespace
