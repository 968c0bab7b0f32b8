// The byte side of the connections, shared by the record transfers and the
// end of a run inside the record layer; the workflow does not include this.
#pragma once

#include <string>
#include <string_view>

#include "textio/freeform.h"
#include "textio/layout.h"

namespace textio::detail {

// The unit's buffer for the record a write builds (5 and 6 are connected
// on first use; another unit not connected ends the run with 30). An open
// record of another unit is written out first.
std::string& output_record(int unit);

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
    std::string& padded_field;  // room for a field cut from a short record
};
// The records of a unit for a read; an open record of another unit is
// written out first.
InputSide input_side(int unit);

// Takes every record left on the unit, to the end of its file: end_of_file
// there, or the failure that stopped it.
ReadStatus take_rest(int unit);

// The end-of-run work: closes every connected unit. Scratch records not yet
// written are dropped, their files vanish anyway; a close that the system
// refuses ends the run with 28.
void close_all_units();

}  // namespace textio::detail
