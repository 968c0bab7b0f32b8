// Runs a program of ours as a real process: standard input from a string,
// standard output and error captured, the exit status or signal reported.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // when it exited
    int signal = 0;        // when a signal ended it
};

struct ProcessOptions {
    std::string working_folder;                               // empty: the current one
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
    std::string file_size_limit_bytes;                         // "" for none
};

ProcessResult run_process(const std::string& program, const std::string& input,
                          const ProcessOptions& options = {});

}  // namespace testsupport
