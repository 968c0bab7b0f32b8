// How a name is shown in a message: as written, with a carriage return or
// another control character as an escape, so that a message stays one line
// and a name that differs by such a character can be told apart.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

std::string shown(std::string_view name);
// The same in quotation marks, where blanks at its ends matter.
std::string in_quotes(std::string_view name);

// `text` as one word of a POSIX shell: in single quotes.
std::string shell_quoted(std::string_view text);

// `text` as UTF-8, which readers of NetCDF and drawers of pictures insist
// on: a text that is not UTF-8 (a list saved as Latin-1, as the reports
// are) is taken as Latin-1.
std::string as_utf8(std::string_view text);

}  // namespace toolkit
