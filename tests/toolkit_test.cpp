// The tools' shared library: how a program is started, and the cleanup
// registry that a signal leaves nothing behind by.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "apps/toolkit/cleanup.h"
#include "apps/toolkit/fresh.h"
#include "apps/toolkit/process.h"
#include "support/files.h"

namespace {

namespace cleanup = toolkit::cleanup;
namespace fs = std::filesystem;

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    return text;
}

// The field of /proc's status line `name` in `said`.
std::string field(const std::string& said, const std::string& name) {
    const auto at = said.find(name + ":\t");
    return at == std::string::npos ? "" : said.substr(at + name.size() + 2, 16);
}

// A program started while the tool blocks its end signals and ignores
// SIGPIPE starts with nothing blocked and those signals at their defaults.
TEST(StartProgram, StartsWithTheDefaultMaskAndActions) {
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, &before);
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    int errors[2];
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    toolkit::Launch launch;
    launch.words = {SIGNAL_PROBE};
    launch.errors = errors[1];
    const auto started = toolkit::start_program(launch);
    close(errors[1]);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    (void)signal(SIGPIPE, old_pipe);
    ASSERT_FALSE(started.outcome.failed()) << started.outcome.problem();
    const std::string said = read_all(errors[0]);
    close(errors[0]);
    const auto ended = toolkit::wait_program(started.pid);
    ASSERT_TRUE(ended);
    EXPECT_EQ(toolkit::ended_how(*ended), "status 0");
    EXPECT_EQ(field(said, "SigBlk"), "0000000000000000") << said;
    const unsigned long long ignored = std::stoull(field(said, "SigIgn"), nullptr, 16);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_EQ(ignored >> (number - 1) & 1, 0u) << "signal " << number << ": " << said;
}

TEST(StartProgram, SaysWhyAProgramDoesNotStart) {
    toolkit::Launch launch;
    launch.words = {"/no/such/program"};
    const auto started = toolkit::start_program(launch);
    EXPECT_EQ(started.outcome.problem(),
              "cannot start /no/such/program: No such file or directory");
}

// A signal in each state of the registry, in a child of the test's own: what
// is registered is gone, the child ended by the signal, and a signal that
// came while held waited for the end of the Held.
TEST(CleanupRegistry, ASignalRemovesWhatIsRegisteredAndEndsByIt) {
    struct Case {
        const char* name;
        bool held;
    };
    for (const Case& c : {Case{"at once", false}, Case{"held", true}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder("toolkit-test");
        const std::string base = folder.path();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (cleanup::catch_end_signals(cleanup::Mode::at_once).failed()) _exit(90);
            const auto made = toolkit::fresh_folder(base + "/folder-", false);
            const auto file = toolkit::fresh_file(made.name + "/file-", ".txt", 0600);
            if (made.outcome.failed() || file.outcome.failed()) _exit(91);
            if (!c.held) {
                (void)raise(SIGTERM);
                _exit(92);
            }
            {
                const cleanup::Held held;
                (void)raise(SIGTERM);
                // Still here: the signal waits. This one is made after it.
                const auto late = toolkit::fresh_file(base + "/late-", "", 0600);
                const int marker = open((base + "/went-on").c_str(), O_CREAT | O_WRONLY, 0600);
                if (late.outcome.failed() || marker < 0) _exit(93);
                if (cleanup::held_signal() != SIGTERM) _exit(95);
            }
            _exit(94);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(base))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.held ? std::vector<std::string>{"went-on"} : std::vector<std::string>{});
    }
}

}  // namespace
