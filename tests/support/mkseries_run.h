// Whole runs of mkseries in a fresh folder, with the fixtures of
// tests/mkseries copied into it as they are needed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "process.h"

namespace testsupport {

inline std::filesystem::path mkseries_fixture(const std::string& name) {
    return std::filesystem::path(TEST_SOURCE_DIR) / "mkseries" / name;
}

// The options, then more.
inline std::vector<std::string> with(std::vector<std::string> options,
                                     const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

class MkseriesRun : public ::testing::Test {
protected:
    ProcessResult run(std::vector<std::string> arguments,
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      const std::string& file_size_limit = "") {
        ProcessOptions options;
        options.working_folder = folder.path();
        options.arguments = std::move(arguments);
        options.environment = std::move(environment);
        options.file_size_limit_bytes = file_size_limit;
        return run_process(MKSERIES_BINARY, "", options);
    }
    void copy_fixtures(const std::vector<std::string>& names) {
        for (const auto& name : names) write_file(folder / name, read_file(mkseries_fixture(name)));
    }
    // Folder entries that no run should leave: staging files and backups.
    std::vector<std::string> staging_left() const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            const auto name = entry.path().filename().string();
            if (name.find(".new~") != std::string::npos || name.find(".old~") != std::string::npos)
                left.push_back(entry.path().string());
        }
        return left;
    }
    TempFolder folder{"mkseries-test"};
};

}  // namespace testsupport
