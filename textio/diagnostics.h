// Run-time diagnostics and the life of a run.
//
// A diagnostic is one line on standard error, "%s (%i): %s", for example
//   mirel: severe (29): file not found, unit 10, file /home/u/data/in.txt
// after which the end-of-run routine closes every connected unit (scratch
// files vanish) and the process ends with the diagnostic's exit status: its
// number in the low bits, in the system's form (hexadecimal C0000000 plus the
// number on Windows). The end-of-run routine runs exactly once per process.
#pragma once

#include <string_view>

#include "textio/diagnostic_numbers.h"

namespace textio {

// Sets the prefix word of diagnostic lines and installs the interrupt keys:
// control-C, control-BREAK and the console going away (menu-CLOSE) print
// diagnostic 200 and end the run. Keys the system will not install end the
// run with diagnostic 30 for unit 5.
void start_run(std::string_view program_name);
// The same for a tool beside the programs, which ends with statuses of its
// own: false, and nothing printed, where start_run would end the run.
[[nodiscard]] bool start_tool_run(std::string_view program_name);

// The work the end-of-run routine does before the process ends: the unit
// layer registers the closing of every connected unit here when it makes
// its first connection. It runs once per run, whatever ends it.
using RunEndWork = void (*)();
void set_run_end_work(RunEndWork work);

// Normal end: runs the end-of-run routine and returns exit status 0.
int finish_run();

// Ends the run with `diagnostic` for unit `unit`, whose name the line
// prints: the name the connection has or, for a failed open, would have had.
// (The unit layer's end_run(diagnostic, unit) looks the name up.)
[[noreturn]] void end_run(Diagnostic diagnostic, int unit, std::string_view name);
// Diagnostic 41, which names no unit and must not allocate.
[[noreturn]] void end_run_out_of_memory();

enum class MathError { domain, singularity };
// The mathematics-library end: an empty line, "run-time error M6201: MATH"
// (M6202 for a singularity), "- exp: DOMAIN error", exit status 3.
inline constexpr int math_error_status = 3;
[[noreturn]] void end_run_math_error(std::string_view function, MathError error);

#ifdef MIREL_FUZZ_SEAM
// The fuzzing build only (fuzz/): the end of a run throws this instead of
// ending the process, so that the fuzz target gets the status of each run
// back and goes on with the next input. The programs are never built with it.
struct RunEnded {
    int status;
};
#endif

}  // namespace textio
