// The command line: the programs take their input from the dialog only, so
// the arguments can only ask about the program or be a mistake.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/workflow.h"
#include "textio/diagnostics.h"
#include "textio/unit_numbers.h"

#ifndef MIREL_VERSION
#error "MIREL_VERSION comes from the project's version in CMake"
#endif

namespace core {
namespace {

std::string usage(const ProgramProfile& profile) {
    const std::string name(profile.program_name);
    std::string day;
    for (const Quantity& quantity : profile.quantities) day += " " + std::string(quantity.name);
    std::string text;
    text += "Usage: " + name + "\n";
    text += "       " + name + " --help | -h | --version\n\n";
    text += name + " asks for an input file name, an output file name and the first year\n";
    text += "of the series, then writes the monthly means and dew points as a report.\n";
    text += "A line of the input file is one day:" + day + ".\n";
    text += "The dialog can be answered from a pipe:\n\n";
    text += "  printf 'in.txt\\nreport.txt\\n1991\\n' | " + name + "\n\n";
    text += "See " + name + "(1).\n";
    return text;
}

// False when the stream refused the text (a full disk, a closed stream).
bool print(std::FILE* stream, const std::string& text) {
    const bool written = std::fputs(text.c_str(), stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

}  // namespace

int run_program(const ProgramProfile& profile, int argc, char** argv) {
    if (argc <= 1) return run_program(profile);
    bool help = false;
    for (const char* argument : std::span(argv + 1, static_cast<std::size_t>(argc - 1))) {
        const std::string_view given = argument;
        if (given == "--help" || given == "-h") {
            help = true;
        } else if (given != "--version") {
            print(stderr, std::string(profile.program_name) + ": unknown argument '" + argument +
                              "'\n" + usage(profile));
            return usage_status;
        }
    }
    const std::string text =
        help ? usage(profile) : std::string(profile.program_name) + " " + MIREL_VERSION + "\n";
    if (!print(stdout, text)) {
        // Asked for and not given: a failed write to the console, as in a run.
        textio::start_run(profile.program_name);
        textio::end_run(textio::Diagnostic::write_failed, textio::console_output, "CONOUT$");
    }
    return 0;
}

}  // namespace core
