// The folder of a whole run of one of our programs: its working folder, with
// `tmp` beneath as its TMPDIR, so that a month file a run leaves behind
// shows there. Removed with everything in it when the test is done. Also
// the fixture of the tests that run the programs in one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "process.h"

namespace testsupport {

class RunFolder {
public:
    explicit RunFolder(const std::string& prefix = "mirel-run")
        : folder_(prefix), path_(folder_.path()) {
        std::filesystem::create_directory(path_ / "tmp");
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A file in it by the full path the programs print.
    std::string full_path(const std::string& name) const { return (path_ / name).string(); }

    // A run in this folder, with `tmpdir` (a folder in it) as TMPDIR.
    ProcessOptions options(const std::string& tmpdir = "tmp") const {
        ProcessOptions options;
        options.working_folder = path_.string();
        options.environment = {{"TMPDIR", (path_ / tmpdir).string()}};
        return options;
    }

#ifdef PLATFORM_FAULTS
    // A run with the system faults of fixtures/platform_faults.cpp that
    // `faults` names (NAME, value) switched on.
    ProcessOptions options_with_faults(
        const std::vector<std::pair<std::string, std::string>>& faults) const {
        ProcessOptions with = options();
        with.environment.emplace_back("LD_PRELOAD", PLATFORM_FAULTS);
        // The library comes before a sanitizer runtime in the preload order,
        // which the runtime otherwise refuses.
        const char* const outer_asan = std::getenv("ASAN_OPTIONS");
        with.environment.emplace_back(
            "ASAN_OPTIONS",
            std::string(outer_asan != nullptr ? outer_asan : "") + ":verify_asan_link_order=0");
        for (const auto& fault : faults) with.environment.push_back(fault);
        return with;
    }
#endif

    // The names of the files left in `tmp`, "" when none; removes them, so
    // that the next case of a table starts clean.
    std::string scratch_left() const {
        std::string names;
        for (const auto& left : std::filesystem::directory_iterator(path_ / "tmp")) {
            names += (names.empty() ? "" : " ") + left.path().filename().string();
            std::filesystem::remove(left.path());
        }
        return names;
    }

private:
    TempFolder folder_;
    std::filesystem::path path_;
};

// The fixture of the whole-run tests: a run folder of the test's own.
class RunFolderTest : public ::testing::Test {
protected:
    explicit RunFolderTest(const std::string& prefix = "mirel-run") : folder(prefix) {}

    // A file in the folder by the full path the programs print.
    std::string path(const std::string& name) const { return folder.full_path(name); }

    // No month file outlives a run, however it ends; any that did is removed
    // for the next case.
    void expect_no_scratch_files() const {
        EXPECT_EQ(folder.scratch_left(), "") << "scratch files left";
    }

    RunFolder folder;
};

}  // namespace testsupport
