// Runs a program of ours as a real process: standard input from a string,
// standard output and error captured, the exit status or signal reported.
// A RunningProcess is one left running, for a test that answers its prompts
// one at a time, watches what it has open and interrupts it at a chosen
// moment.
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
    std::string working_folder;                                    // empty: the current one
    std::vector<std::string> arguments;                            // behind the program's name
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
    std::string file_size_limit_bytes;                             // "" for none
    std::string address_space_limit_bytes;                         // "" for none
    // Started by root, the child runs as nobody (user and group 65534), so
    // that file permissions hold for it; anyone else runs it as themselves.
    bool unprivileged = false;
};

ProcessResult run_process(const std::string& program, const std::string& input,
                          const ProcessOptions& options = {});

// A copy of `program` in `folder`/bin that an unprivileged run can start:
// the build may sit in a folder only its owner can enter (root's home, a
// folder made by mktemp -d). `folder` must be open to others; the copy is
// made once.
std::string copy_for_others(const std::string& program, const std::string& folder);

class RunningProcess {
public:
    explicit RunningProcess(const std::string& program, const ProcessOptions& options = {});
    ~RunningProcess();  // a child still running is killed
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    int pid() const { return pid_; }

    // Writes all of `text` to its standard input.
    void send_input(const std::string& text);

    // Reads its standard output until `text` appears behind what the last
    // wait found; false when the output ends first.
    bool wait_for_output(const std::string& text);

    // What its file descriptors point at, as /proc shows them: a path, with
    // " (deleted)" behind a file that no longer has a name.
    std::vector<std::string> open_files() const;

    // Stops it and waits until it is stopped; false when it ended first.
    bool pause();
    void resume();
    void send_signal(int number);

    // Closes its standard input, collects the rest of its output and the way
    // it ended.
    ProcessResult finish();

private:
    int pid_ = -1;
    int to_child_ = -1, out_ = -1, err_ = -1;
    bool ended_ = false;
    int wait_status_ = 0;
    std::size_t seen_ = 0;  // output up to here was matched by a wait
    ProcessResult result_;
};

}  // namespace testsupport
