// Where run-stations puts an output that may already be there: links
// followed and kept, hard links all shown the new content, the mode and the
// owner kept, and what the user may not write refused before anything is
// written.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/run-stations/output_place.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using run_stations::OutputPlace;

// The uid and gid the test calls nobody: the unprivileged user in the child and the other owner in
// the last test.
constexpr uid_t nobody = 65534;

// The chmod sets the mode exactly, whatever the umask gave the new file.
void put(const std::string& name, mode_t mode) {
    testsupport::write_file(name, "old");
    ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
}

void link_to(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
}

// Masks to the permission bits, dropping the file type; it returns 0 when stat fails.
mode_t mode_of(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

ino_t inode_of(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 ? status.st_ino : 0;
}

// umask can only be read by setting it, so it is set back at once. With a mask of 022 this gives
// 0644.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A folder of the test's own that every user may enter and write, as the
// current folder while the test runs.
class OutputPlaceTest : public ::testing::Test {
protected:
    // Opens the folder to every user so the unprivileged child can enter and write in it.
    void SetUp() override {
        fs::permissions(folder_.path(), fs::perms::all);
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
    }
    // Restoring the working folder comes first, so the folder can then be removed. symlink_status
    // keeps the loop from following links to folders.
    void TearDown() override {
        fs::current_path(previous_);
        // A folder closed to writing would keep its files.
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            if (fs::is_directory(entry.symlink_status()))
                fs::permissions(entry.path(), fs::perms::all);
        }
    }

    // A staged file holding "new" beside the target of `place`.
    std::string stage(const OutputPlace& place) {
        // mkstemp replaces the trailing X characters of the name in place and needs the name to
        // end in six of them.
        std::string name = run_stations::staged_beside(place);
        const int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0) << name;
        EXPECT_EQ(write(fd, "new", 3), 3);
        close(fd);
        return name;
    }

    testsupport::TempFolder folder_{"output-place"};
    fs::path previous_;
};

// All cases share one folder, so each uses its own names. In the chain, d1/c.out points to
// ../d2/c.out relative to d1, so the target is d1/../d2/c.out. Only the cases with a second hard
// link are copied in, so every name shows the new content.
TEST_F(OutputPlaceTest, PlansAndPromotesEachKindOfOutput) {
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string name;
        std::string target;
        bool copy_in;
        std::optional<mode_t> mode;      // planned; the new file's default when none
        std::vector<std::string> links;  // names that stay symbolic links
        std::vector<std::string> shown;  // names that show the new content
    };
    const std::vector<Case> cases{
        {"a new file", [] {}, "new.out", "new.out", false, std::nullopt, {}, {"new.out"}},
        {"a file", [] { put("a.out", 0640); }, "a.out", "a.out", false, 0640, {}, {"a.out"}},
        {"a link",
         [] {
             fs::create_directory("data");
             put("data/b.out", 0604);
             link_to("data/b.out", "b.out");
         },
         "b.out",
         "data/b.out",
         false,
         0604,
         {"b.out"},
         {"b.out", "data/b.out"}},
        {"a chain of links, each relative to its own folder",
         [] {
             fs::create_directory("d1");
             fs::create_directory("d2");
             put("d2/c.out", 0600);
             link_to("../d2/c.out", "d1/c.out");
             link_to("d1/c.out", "c.out");
         },
         "c.out",
         "d1/../d2/c.out",
         false,
         0600,
         {"c.out", "d1/c.out"},
         {"c.out", "d2/c.out"}},
        {"a link to a missing file",
         [] { link_to("gone.out", "dangling.out"); },
         "dangling.out",
         "gone.out",
         false,
         std::nullopt,
         {"dangling.out"},
         {"dangling.out", "gone.out"}},
        {"a file with two hard links",
         [] {
             put("h.out", 0620);
             ASSERT_EQ(link("h.out", "h2.out"), 0);
         },
         "h.out",
         "h.out",
         true,
         0620,
         {},
         {"h.out", "h2.out"}},
        {"a link to a file with two hard links",
         [] {
             put("i.out", 0644);
             ASSERT_EQ(link("i.out", "i2.out"), 0);
             link_to("i.out", "il.out");
         },
         "il.out",
         "i.out",
         true,
         0644,
         {"il.out"},
         {"il.out", "i.out", "i2.out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Taken before planning, to tell a copy into the same inode from a rename over it.
        const ino_t before = inode_of(c.target);
        OutputPlace place;
        ASSERT_FALSE(run_stations::plan_output(c.name, place).failed());
        EXPECT_EQ(place.name, c.name);
        EXPECT_EQ(place.target, c.target);
        EXPECT_EQ(place.copy_in, c.copy_in);
        EXPECT_EQ(place.mode, c.mode);

        const std::string staged = stage(place);
        const apps::Outcome promoted = run_stations::promote_output(staged, place);
        EXPECT_FALSE(promoted.failed()) << promoted.problem();
        EXPECT_FALSE(fs::exists(staged));
        for (const std::string& name : c.shown)
            EXPECT_EQ(testsupport::read_file(name), "new") << name;
        for (const std::string& name : c.links) EXPECT_TRUE(fs::is_symlink(name)) << name;
        // The planned mode is kept, or a new file gets the umask's default.
        EXPECT_EQ(mode_of(c.target), c.mode.value_or(new_file_mode()));
        // Copied in: the same file; renamed: a new one.
        if (before != 0) {
            EXPECT_EQ(inode_of(c.target) == before, c.copy_in);
        }
    }
}

// Each case makes one thing that is not a writable regular file, or a missing folder, and expects
// the exact problem from plan_output.
TEST_F(OutputPlaceTest, RefusesWhatCannotBeWrittenThere) {
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string name;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"no name", [] {}, "", "no file name"},
        {"a folder", [] { fs::create_directory("dir.out"); }, "dir.out",
         "cannot write dir.out: it is a folder"},
        {"a pipe", [] { ASSERT_EQ(mkfifo("p.out", 0644), 0); }, "p.out",
         "cannot write p.out: not a regular file"},
        {"a link to a folder",
         [] {
             fs::create_directory("dir2");
             link_to("dir2", "ld.out");
         },
         "ld.out", "cannot write ld.out (a link to dir2): it is a folder"},
        {"a loop of links",
         [] {
             link_to("loop2", "loop1");
             link_to("loop1", "loop2");
         },
         "loop1", "cannot write loop1: too many levels of symbolic links"},
        {"a missing folder", [] {}, "nowhere/x.out",
         "cannot make a file beside nowhere/x.out: nowhere: no such file or directory"},
        {"a link into a missing folder", [] { link_to("lost/x.out", "lost.out"); }, "lost.out",
         "cannot make a file beside lost.out (a link to lost/x.out): lost: no such file or "
         "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        OutputPlace place;
        EXPECT_EQ(run_stations::plan_output(c.name, place).problem(), c.problem);
    }
}

// A hard link made while the stations ran is shown the output as well, and
// a mode changed meanwhile is the one kept.
TEST_F(OutputPlaceTest, TakesTheTargetAsItIsWhenPromoted) {
    // The hard link and the mode change come after planning, so promote_output must look at the
    // target again rather than trust the plan.
    put("late.out", 0644);
    OutputPlace place;
    ASSERT_FALSE(run_stations::plan_output("late.out", place).failed());
    ASSERT_FALSE(place.copy_in);
    ASSERT_EQ(link("late.out", "late2.out"), 0);
    ASSERT_EQ(chmod("late.out", 0600), 0);
    const apps::Outcome promoted = run_stations::promote_output(stage(place), place);
    ASSERT_FALSE(promoted.failed()) << promoted.problem();
    EXPECT_EQ(testsupport::read_file("late.out"), "new");
    EXPECT_EQ(testsupport::read_file("late2.out"), "new");
    EXPECT_EQ(mode_of("late.out"), 0600u);
}

// What the system refuses a user who is not root: run as nobody when the
// test is root (root may write anything), as the user otherwise.
TEST_F(OutputPlaceTest, RefusesWhatTheUserMayNotWrite) {
    // All cases are made first by the parent, and rl.out relies on ro.out from the case before it.
    // The child checks and writes one problem per line to the pipe, in case order.
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string name;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"a read-only file", [] { put("ro.out", 0444); }, "ro.out",
         "cannot write ro.out: permission denied"},
        {"a link to a read-only file", [] { link_to("ro.out", "rl.out"); }, "rl.out",
         "cannot write rl.out (a link to ro.out): permission denied"},
        {"a file in a folder closed to writing",
         [] {
             fs::create_directory("closed");
             put("closed/w.out", 0666);
             fs::permissions("closed", fs::perms(0555));
         },
         "closed/w.out", "cannot make a file beside closed/w.out: closed: permission denied"},
    };
    for (const Case& c : cases) c.make();

    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(results[0]);
        // The groups and gid are dropped before the uid, since after setuid the child could no
        // longer change them. Exit 2 means the drop failed.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(2);
        // A folder above the test's that the user may not enter.
        if (access(".", W_OK | X_OK) != 0) _exit(3);
        for (const Case& c : cases) {
            OutputPlace place;
            const std::string line = run_stations::plan_output(c.name, place).problem() + "\n";
            if (write(results[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(4);
        }
        _exit(0);
    }
    // The parent closes its write end, so read reaches the end once the child exits. Exit 3 skips
    // the test, and exit 4 means a short write.
    close(results[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    close(results[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the unprivileged user cannot reach " << folder_.path();
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> problems = testsupport::lines_of(said);
    ASSERT_EQ(problems.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(problems[i], cases[i].problem) << cases[i].what;
    }
    // A refused plan must leave the read-only file's content and mode as they were.
    EXPECT_EQ(testsupport::read_file("ro.out"), "old");
    EXPECT_EQ(mode_of("ro.out"), 0444u);
}

// Root writing another user's file leaves it that user's.
TEST_F(OutputPlaceTest, KeepsTheOwnerOfAnotherUsersFile) {
    // Only root can chown to another user. Afterwards the promoted file must keep that owner, that
    // group and the 0600 mode while showing the new content.
    if (geteuid() != 0) GTEST_SKIP() << "only root may write another user's file";
    put("theirs.out", 0600);
    ASSERT_EQ(chown("theirs.out", nobody, nobody), 0);
    OutputPlace place;
    ASSERT_FALSE(run_stations::plan_output("theirs.out", place).failed());
    const apps::Outcome promoted = run_stations::promote_output(stage(place), place);
    ASSERT_FALSE(promoted.failed()) << promoted.problem();
    struct stat status {};
    ASSERT_EQ(stat("theirs.out", &status), 0);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(status.st_gid, nobody);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(testsupport::read_file("theirs.out"), "new");
}

}  // namespace
