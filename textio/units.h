// Connections: the unit table, open, close, rewind and the end of a run.
//
// Units 5 and 6 are the console ("CONIN$", "CONOUT$"), connected on first
// use and never closed at the system level. Other units are connected by
// open_unit and named by the full path of their file. Failures end the run
// with a diagnostic: 29 file or folder not found, 9 access refused (also a
// folder given as a file name), 30 too many open files or another reason,
// 42 no such device, 43 bad name, 20 rewind, 28 close.
#pragma once

#include <string_view>

#include "textio/layout.h"

namespace textio {

enum class OpenStatus {
    unknown,        // open an existing file or create it empty
    scratch,        // a new nameless temporary file; the given name is unused
    read_existing,  // open an existing file for reading only, never create it
};

void open_unit(int unit, std::string_view name, OpenStatus status, BlankMode mode);
// Status given as text ("scratch", "unknown"; letter case and trailing blanks
// do not matter).
void open_unit(int unit, std::string_view name, std::string_view status, BlankMode mode);
void close_unit(int unit);
void rewind_unit(int unit);

// The name diagnostics print for a connected unit (full path, or CONIN$ /
// CONOUT$).
std::string_view unit_name(int unit);

}  // namespace textio

namespace textio {

// True when both names (trailing blanks dropped) name one existing file,
// through whatever text: relative or absolute, symbolic or hard link.
bool names_same_file(std::string_view name_a, std::string_view name_b);

class RecordSource;

}  // namespace textio

// The byte side of the connections, for the record transfers and the end of
// a run inside the record layer; the workflow does not call these.
namespace textio::detail {

// Writes one finished record, its CR LF included, to the unit (5 and 6 are
// connected on first use). An open record of another unit is written out
// first; an open record of this unit is continued. Ends the run with 47 on a
// read-only unit, 38 when the system refuses the bytes.
void put_record(int unit, std::string_view bytes);

// Keeps `bytes` as the unit's open record, unended, until the next transfer.
void hold_open_record(int unit, std::string_view bytes);

struct InputSide {
    RecordSource& records;
    BlankMode mode;
};
// The records of a unit for a read; an open record of another unit is
// written out first.
InputSide input_side(int unit);

// The end-of-run work: closes every connected unit. Scratch records not yet
// written are dropped, their files vanish anyway; a close that the system
// refuses ends the run with 28.
void close_all_units();

}  // namespace textio::detail
