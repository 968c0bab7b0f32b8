// Starting a program of the tool's: no shell, in a process group of its
// own, with the default signal mask and the default actions of the signals
// the tool handles, and with those signals held until the group is in the
// cleanup registry, so that a signal never misses a program just started.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"

namespace toolkit {

struct Launch {
    // The program, then its arguments; a program without a slash is looked
    // up on PATH.
    std::vector<std::string> words;
    // Standard input, output and error: a descriptor when >= 0, else the
    // file named (standard error appended to when `append_errors`).
    int input = -1;
    std::string input_file = "/dev/null";
    int output = -1;
    std::string output_file = "/dev/null";
    int errors = -1;
    std::string errors_file = "/dev/null";
    bool append_errors = false;
    std::string folder;                                     // where it runs; empty: here
    const std::vector<std::string>* environment = nullptr;  // null: ours
};

struct Started {
    pid_t pid = -1;         // also its group
    apps::Outcome outcome;  // "cannot start NAME: reason"
    int error = 0;          // the reason's errno
};
Started start_program(const Launch& launch);

// Waits for a program started above to end, watching the cleanup
// registry's signal: its wait status, or nothing when a signal was
// noticed first (the program still runs, its group registered). Whatever
// it left in its group is ended with it.
std::optional<int> wait_program(pid_t pid);

// Ends the group of a program that has ended (not yet reaped): what it
// left running goes with it; then reaps it. Its wait status.
int reap_program(pid_t pid);

// How a wait status reads in a message: "status N" or "signal N".
std::string ended_how(int wait_status);

}  // namespace toolkit
