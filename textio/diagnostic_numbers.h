// The diagnostics of the record layer, by the numbers their lines print.
//
// Every failure that ends a run names one of these; a read asked for its
// status returns the same number instead (read_status). The messages are in
// diagnostics.cpp, one for every value.
#pragma once

namespace textio {

enum class Diagnostic : int {
    access_denied = 9,  // open refused, even for reading
    rewind_failed = 20,
    record_too_long = 22,  // no memory for a longer record
    end_of_file = 24,      // a read without status ran out of records
    close_failed = 28,
    file_not_found = 29,
    open_failed = 30,  // too many open files, or another reason
    write_failed = 38,
    read_failed = 39,
    out_of_memory = 41,
    no_device = 42,
    bad_file_name = 43,
    write_to_read_only = 47,
    syntax_error = 59,      // a character that cannot occur in the value
    conversion_error = 64,  // no number, or out of range
    interrupt = 200,        // the interrupt keys
};

// The read status that stands for a failure: the diagnostic's number.
constexpr int read_status(Diagnostic diagnostic) { return static_cast<int>(diagnostic); }

}  // namespace textio
