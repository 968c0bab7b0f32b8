// How the programs' dialog reads one answer line, for the tools that write
// the answers: the name a program then opens and the year it then uses.
// A tool that must know which file a program will touch asks these, never a
// copy of their rules: a name that reads as something other than its text
// (blanks at its ends, a leading quote, apostrophe or comma, a carriage
// return at its end) is one the tool cannot vouch for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textio {

// The name a program opens when its dialog is answered with `line` (without
// its line feed): the free-form reading of the whole line, less the blanks
// at its ends. Nothing when the program could not open that name (no name,
// a quote left open, too long, a NUL) or would read past the line.
std::optional<std::string> name_in_answer(std::string_view line);

// The year a program takes from the answer `line`; nothing when it would
// fail or read past the line.
std::optional<std::int32_t> year_in_answer(std::string_view line);

// True when `line` is read by the dialog as exactly itself: the name opened
// is its text, byte for byte.
bool answers_itself(std::string_view line);

}  // namespace textio
