// A whole run of one program in the fuzz target's own process.
//
// The input is the series file; a first line "#<year>" (its signs and digits
// kept, at most 11 of them) is the first year typed in the dialog and not
// part of the file, otherwise the first year is 1991. The dialog answers
// "in.txt", "out.txt" and the year come from a pipe on standard input;
// standard output and standard error go to /dev/null during the run (the
// sanitizers keep reporting on the error stream the process started with).
// The files live in a temporary folder of this process, which is also
// TMPDIR. The run must end in a defined way: a normal end with a complete
// report, a diagnostic, or the mathematics-library end; it must leave no
// descriptor open and no file but in.txt and out.txt behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/workflow.h"

namespace fuzz {

void run_whole_program(const core::ProgramProfile& profile, std::size_t report_lines,
                       const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
