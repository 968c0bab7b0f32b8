// Field editing: the pure text <-> value conversions of fixed-field records,
// written by field_output.cpp and read by field_input.cpp.
//
// Output (append_*_field) appends exactly `width` characters to a record:
//  - A: a shorter text right-aligned behind blanks, a longer one cut to its
//    first `width` characters.
//  - I: digits right-aligned, minus sign for negatives, asterisks when the
//    number does not fit; -2147483648 prints correctly.
//  - F: the exact binary value rounded to `decimals` places, a remainder of
//    exactly one half going away from zero (0.125 -> 0.13, 2.675 -> 2.67
//    because it is held as 2.67499995...). A zero result has no minus sign.
//    The 0 before the point is dropped when the field has no room for it;
//    a form that still does not fit is asterisks. NaN is " NaN" and
//    infinities " Infinity" / " -Infinity", blank-filled, when they fit.
//
// Input (read_fixed_field) reads one Fw.d field: blanks ignored (null mode)
// or taken as zeros, a blank field is 0.0, without a point the last
// `decimals` digits are the fraction ("  1234" in F6.2 is 12.34), the words
// NaN and Infinity are accepted, anything else is input conversion error 64.
// The result is the single-precision value nearest the decimal in the field
// (infinity of its sign beyond the range), read by the decimal reader of
// decimal.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/layout.h"

namespace textio {

void append_text_field(std::string& record, std::string_view text, int width);
void append_integer_field(std::string& record, std::int32_t value, int width);
void append_fixed_field(std::string& record, float value, int width, int decimals);
// The same F field into `width` blanks that the caller has made room for.
void put_fixed_field(char* field, float value, int width, int decimals);

// Returns done and sets value, or conversion_error and leaves value alone.
// A field in the form the writer gives it (blanks, an optional minus,
// digits, the point and every decimal), as every field of a month file is,
// takes a quick way inside.
ReadStatus read_fixed_field(std::string_view field, int decimals, BlankMode mode, float& value);

}  // namespace textio
