// The command line: the programs take their input from the dialog only, so
// the arguments can only ask about the program or be a mistake.

#include <cstdio>
#include <optional>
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
    text += "Usage: " + name + " [--fill period|month]\n";
    text += "       " + name + " --help | -h | --version\n\n";
    text += name + " asks for an input file name, an output file name and the first year\n";
    text += "of the series, then writes the monthly means and dew points as a report.\n";
    text += "A line of the input file is one day:" + day + ".\n";
    text += "NoData values are filled with the period mean of their quantity, or with\n";
    text += "its mean over the same calendar month of every year (--fill month).\n";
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
    const std::span arguments(argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    bool help = false;
    bool version = false;
    std::optional<Fill> fill;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view given = arguments[i];
        std::optional<std::string_view> fill_value;
        if (given == "--fill" && i + 1 < arguments.size()) {
            fill_value = arguments[++i];
        } else if (given.starts_with("--fill=")) {
            fill_value = given.substr(given.find('=') + 1);
        }
        if (given == "--help" || given == "-h") {
            help = true;
        } else if (given == "--version") {
            version = true;
        } else if (fill_value && !fill && fill_named(*fill_value)) {
            fill = fill_named(*fill_value);
        } else {
            // A fill given twice or with another value is as unknown as any
            // other argument: the run must not guess which was meant.
            const std::string shown = fill_value && given == "--fill"
                                          ? "--fill " + std::string(*fill_value)
                                          : std::string(given);
            print(stderr, std::string(profile.program_name) + ": unknown argument '" + shown +
                              "'\n" + usage(profile));
            return usage_status;
        }
    }
    if (!help && !version) return run_program(profile, fill.value_or(Fill::period));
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
