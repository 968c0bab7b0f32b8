// Free-form (list-directed) scanning of records into targets.
//
// The scanner is pure: it pulls records from a RecordSource and fills
// targets. Each read starts on a new record and skips what is left of its
// last record. Values are separated by blanks, tabs, commas or record ends;
// ",," is a null value (the target keeps its value), r*v repeats v r times
// and r* alone is r null values, a slash ends the read (done).
// Numeric tokens end at a blank, tab, comma, slash or record end; a real
// becomes the nearest single-precision value (infinity of its sign beyond
// the range, zero of its sign below it), an integer target truncates a real
// token (1990.9 -> 1990). Text targets take quoted values (doubled
// quotes, across record ends) or an unquoted value that runs to a blank,
// tab, comma or record end: in a file name a slash is an ordinary character.
// With UnquotedText::to_line_end an unquoted text value is the rest of its
// record instead, less its trailing blanks and tabs.
// Failures: 59 for a character that cannot occur in the value or a value
// longer than 2048 characters, 64 for a token that is no number or an
// integer out of range, end_of_file when the records run out first.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "textio/layout.h"

namespace textio {

// The longest value a read takes.
inline constexpr std::size_t max_free_value_length = 2048;

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Returns done and points `record` at the next record (without its line
    // end), end_of_file, or a failure (read_failed, record_too_long).
    // The view stays valid until the next call.
    virtual ReadStatus next_record(std::string_view& record) = 0;
};

ReadResult scan_free(RecordSource& source, std::span<const InTarget> targets,
                     UnquotedText unquoted = UnquotedText::to_separator);

}  // namespace textio
