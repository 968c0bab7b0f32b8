// Layouts and values of the record layer.
//
// A layout such as (A8,4F12.2) is a list of items: text fields Aw, integer
// fields Iw and fixed-point fields Fw.d, each with a repeat count. Layouts are
// built in code as item lists; nothing parses layout text at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "textio/diagnostic_numbers.h"

namespace textio {

enum class ItemKind : char { A = 'A', I = 'I', F = 'F' };

struct LayoutItem {
    ItemKind kind;
    int repeat = 1;
    int width = 1;
    int decimals = 0;  // F items only
};

using Layout = std::vector<LayoutItem>;

// One value handed to a write: a text (written byte for byte, trailing blanks
// count), a 32-bit integer or a single-precision real.
using OutValue = std::variant<std::string_view, std::int32_t, float>;

// One target of a read. A text target is a fixed-length variable: the value
// goes in left-aligned and is blank-padded to the span's length.
using InTarget = std::variant<float*, std::int32_t*, std::span<char>>;

// How blanks inside a numeric input field are read: ignored (null) or as
// zeros (zero). Every connection the programs make uses null.
enum class BlankMode { null, zero };

// Where an unquoted value of a text target ends: at the first blank, tab or
// comma, or only at the end of its record (a file name typed with blanks in
// it; trailing blanks and tabs are not part of the value).
enum class UnquotedText { to_separator, to_line_end };

// Whether a read ends the run on failure or hands the status to its caller.
enum class StatusRequest { none, asked };

// How a read ended; items_done counts the targets the read dealt with
// (filled or left as they were by a null value) before it stopped.
struct ReadResult {
    ReadStatus status = ReadStatus::done;
    int items_done = 0;
};

}  // namespace textio
