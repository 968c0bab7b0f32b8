// The console dialog: banner, then input name, output name and first year.

#include <algorithm>
#include <string_view>

#include "core/workflow.h"
#include "textio/records.h"
#include "textio/units.h"

namespace core {
namespace {

using textio::ItemKind;

const textio::Layout credit_layout{{ItemKind::A, 1, 80, 0}};
const textio::Layout prompt_layout{{ItemKind::A, 1, 25, 0}};
const textio::Layout repeat_layout{{ItemKind::A, 1, 38, 0}};

constexpr int console_in = textio::console_input;
constexpr int console_out = textio::console_output;

// The same characters, or, through another text, the same existing file:
// the report must never replace its own input.
bool names_input_file(const FileName& output, const FileName& input) {
    return output == input || textio::names_same_file(as_text(output), as_text(input));
}

// An unquoted name is the rest of the line: names with blanks are common.
void read_name(FileName& name) {
    const textio::InTarget target{std::span<char>(name)};
    textio::read_free(console_in, {&target, 1}, textio::StatusRequest::none,
                      textio::UnquotedText::to_line_end);
}

}  // namespace

void run_dialog(const ProgramProfile& profile, RunParameters& params) {
    textio::write_fixed(console_out, credit_layout, {credit_line});
    textio::write_free(console_out, {std::string_view{}});
    for (std::string_view line : profile.banner_lines) textio::write_free(console_out, {line});
    textio::write_free(console_out, {std::string_view{}});

    textio::write_prompt(console_out, prompt_layout, {std::string_view{"Input Filename: "}});
    params.input_name.fill(' ');
    read_name(params.input_name);

    params.output_name = params.input_name;
    while (names_input_file(params.output_name, params.input_name)) {
        textio::write_prompt(console_out, prompt_layout, {std::string_view{"Output Filename: "}});
        read_name(params.output_name);
        if (names_input_file(params.output_name, params.input_name)) {
            textio::write_fixed(console_out, repeat_layout,
                                {std::string_view{"Please choose another Output Filename!"}});
        }
    }

    textio::write_prompt(console_out, prompt_layout, {std::string_view{"First year (yyyy): "}});
    const textio::InTarget year{&params.first_year};
    textio::read_free(console_in, {&year, 1});
}

}  // namespace core
