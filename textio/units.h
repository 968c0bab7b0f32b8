// Connections: the unit table, open, close, rewind and the end of a run.
//
// Units 5 and 6 are the console ("CONIN$", "CONOUT$"), connected on first
// use and never closed at the system level. Other units are connected by
// open_unit and named by the full path of their file. Failures end the run
// with a diagnostic: 29 file or folder not found, 9 access refused (also a
// folder given as a file name), 30 too many open files or another reason,
// 42 no such device, 43 bad name (also a name of more than max_name_length
// characters), 20 rewind, 28 close. The tools beside the programs open with
// open_unit_to_read, which returns what went wrong instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "textio/diagnostic_numbers.h"
#include "textio/layout.h"
#include "textio/platform.h"

namespace textio {

enum class OpenStatus {
    unknown,        // open an existing file or create it empty
    scratch,        // a new nameless temporary file; the given name is unused
    read_existing,  // open an existing file for reading only, never create it
};

// The longest file name open_unit takes, leading and trailing blanks not
// counted. A longer one is refused whole: cut short it would be the name of
// another file.
inline constexpr std::size_t max_name_length = 255;

// How a name given to an open is read. The programs' dialog hands over a
// blank-padded variable: its blanks at either end are no part of the name,
// and the name is at most max_name_length characters. The tools hand over a
// name from their command line: every byte of it is the name, whatever its
// length (the system has its own limit).
enum class NameReading { dialog, exact };

// The name an open opens for `name`. Nothing when the name is refused: a
// NUL in it, longer than max_name_length (dialog), empty (exact).
std::optional<std::string_view> opened_name(std::string_view name,
                                            NameReading reading = NameReading::dialog);

// The record a console line of input is (`line` without its line feed):
// done, less one carriage return at its end, or end_of_file for a line that
// is only the end-of-file mark (control-Z).
ReadStatus record_of_line(std::string_view line, std::string_view& record);

void open_unit(int unit, std::string_view name, OpenStatus status, BlankMode mode);
// Status given as text ("scratch", "unknown"; letter case and trailing blanks
// do not matter).
void open_unit(int unit, std::string_view name, std::string_view status, BlankMode mode);
void close_unit(int unit);
void rewind_unit(int unit);

// The tools' open: `name` read exactly, opened to read as read_existing
// opens, and the reason it could not be returned instead of ending the run
// (Fault::none: connected). A unit still connected is closed first.
platform::Fault open_unit_to_read(int unit, std::string_view name, BlankMode mode);
// A few words for a failed open, for a tool's message.
std::string_view open_failure(platform::Fault fault);

// What the reads of a unit opened with read_existing have taken since it was
// opened or rewound: the number of bytes and a checksum of them. Two passes
// over a file that did not change between them take the same; a file
// rewritten in place, cut, grown or replaced by other bytes of the same
// length gives another digest (but for a checksum collision, about one in
// 2^64). Other units give {0, 0}.
struct ReadDigest {
    std::uint64_t bytes = 0;
    std::uint64_t checksum = 0;
    bool operator==(const ReadDigest&) const = default;
};
ReadDigest read_digest(int unit);

// The length of a unit's file when it was opened; 0 for anything but a
// plain file. A reader may take it for how much there is to read.
std::uint64_t opened_size(int unit);

// The name diagnostics print for a connected unit (full path, or CONIN$ /
// CONOUT$).
std::string_view unit_name(int unit);

// Ends the run with `diagnostic` for a unit, printing its name from the
// table (an empty name when it is not connected).
[[noreturn]] void end_run(Diagnostic diagnostic, int unit);

// True when both names (trailing blanks dropped) name one existing file,
// through whatever text: relative or absolute, symbolic or hard link.
bool names_same_file(std::string_view name_a, std::string_view name_b);

}  // namespace textio
