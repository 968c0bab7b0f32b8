// The diagnostics of the record layer, by the numbers their lines print.
//
// Every failure that ends a run names one of these; a read asked for its
// status returns its ReadStatus instead. The messages are in diagnostics.cpp,
// one for every value.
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

// How a read ended: done (also when a slash ended it early), the records
// run out first, or the failure that would have ended the run, which holds
// its diagnostic's number so that the conversions cost nothing.
enum class ReadStatus : int {
    done = 0,
    end_of_file = -1,
    record_too_long = static_cast<int>(Diagnostic::record_too_long),
    read_failed = static_cast<int>(Diagnostic::read_failed),
    syntax_error = static_cast<int>(Diagnostic::syntax_error),
    conversion_error = static_cast<int>(Diagnostic::conversion_error),
};

// True for a failure: neither done nor the records run out.
constexpr bool is_failure(ReadStatus status) { return static_cast<int>(status) > 0; }

// The diagnostic a read that did not finish ends the run with: its failure's,
// or 24 for records run out.
constexpr Diagnostic diagnostic_of(ReadStatus status) {
    return status == ReadStatus::end_of_file ? Diagnostic::end_of_file
                                             : static_cast<Diagnostic>(status);
}

// The diagnostic's number: the exit status of a run it ends.
constexpr int number_of(Diagnostic diagnostic) { return static_cast<int>(diagnostic); }

}  // namespace textio
