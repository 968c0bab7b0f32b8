// Process-wide settings that a test changes for its own span: the old
// setting comes back when the guard goes out of scope, also when a failed
// assertion leaves the test early.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// Sets an environment variable; restores its value, or its absence.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* outer = std::getenv(name_.c_str())) outer_ = outer;
        set(value.c_str());
    }
    ~ScopedEnvironment() { set(outer_ ? outer_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // nullptr removes the variable. The tests also build for Windows, whose
    // C library has its own calls for this.
    void set(const char* value) {
#ifdef _WIN32
        ::_putenv_s(name_.c_str(), value ? value : "");
#else
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
#endif
    }

    std::string name_;
    std::optional<std::string> outer_;
};

// Makes `folder` the working folder; goes back to the one before.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : outer_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() {
        std::error_code ignored;  // nowhere to report it from a destructor
        std::filesystem::current_path(outer_, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path outer_;
};

}  // namespace testsupport
