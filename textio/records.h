// Record transfers by unit number: the calls the programs make.
//
// Every record written ends with CR LF, on the console too, and reaches the
// operating system at once (scratch files may hold theirs until rewind or
// close). A write that the system refuses ends the run with diagnostic 38.
// A prompt write leaves its record open on unit 6; the next transfer on
// another unit writes it out without a record end first.
// Reads with StatusRequest::none end the run with the failure's diagnostic;
// with StatusRequest::asked they return the status and print nothing.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "textio/layout.h"
#include "textio/unit_numbers.h"

namespace textio {

void write_fixed(int unit, const Layout& layout, std::span<const OutValue> values);
void write_fixed(int unit, const Layout& layout, std::initializer_list<OutValue> values);
// The same for reals only (the days of a month file).
void write_fixed(int unit, const Layout& layout, std::span<const float> values);
void write_free(int unit, std::span<const OutValue> values);
void write_free(int unit, std::initializer_list<OutValue> values);
void write_prompt(int unit, const Layout& layout, std::initializer_list<OutValue> values);
// The records that write_fixed or write_free would hand a unit, each ended
// with CR LF, as text: what a reader compares a file with.
std::string fixed_records(const Layout& layout, std::span<const OutValue> values);
std::string free_records(std::span<const OutValue> values);
std::string free_records(std::initializer_list<OutValue> values);

// The next record whole, as its file holds it, without its line end: done,
// end_of_file, or the failure that stopped the read (the run goes on).
ReadStatus read_record(int unit, std::string& record);

ReadResult read_free(int unit, std::span<const InTarget> targets,
                     StatusRequest request = StatusRequest::none,
                     UnquotedText unquoted = UnquotedText::to_separator);
ReadResult read_fixed(int unit, const Layout& layout, std::span<const InTarget> targets,
                      StatusRequest request = StatusRequest::none);
// The same for reals only (the days of a month file), one value for each
// target: as many records as they take.
ReadResult read_fixed(int unit, const Layout& layout, std::span<float> values,
                      StatusRequest request = StatusRequest::none);
// Takes every record left on the unit, to the end of its file, without
// reading a value: end_of_file there, or the failure that stopped it. The
// unit's read digest then covers the whole file.
ReadStatus skip_to_end(int unit);

// Ends the run with the diagnostic that a failed read's status stands for:
// its own, or 24 for the end of the file.
[[noreturn]] void end_read(int unit, ReadStatus status);

}  // namespace textio
