// Reading GHCN-Daily's .dly files: a line per station, element and month,
// in fixed columns (counted from 1):
//
//   ID 1-11, YEAR 12-15, MONTH 16-17, ELEMENT 18-21, then for each day
//   d = 1..31 its VALUE in 5 columns from 22 + 8(d-1), right-aligned, and
//   its MFLAG, QFLAG and SFLAG in one column each.
//
// A line is 269 columns; one cut short after its last VALUE (blank flags
// dropped by an editor) reads those flags as blank, one shorter is refused.
// Beyond column 269 only blanks may follow. A line may end with CR LF;
// empty lines are skipped.
//
// A day whose VALUE is -9999 was not measured: it is not passed on, so the
// day is absent for that element. Days the month does not have (31 April,
// 29 February of a common year) hold -9999 and are ignored; one holding a
// value is refused.
//
// The archive writes each element in one unit, which the series takes
// without --scale: tenths of a degree C for TMAX, TMIN, TAVG and ADPT,
// whole percent for RHAV.
#pragma once

#include <optional>
#include <string_view>

#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/element_day.h"
#include "apps/mkseries/units.h"
#include "apps/outcome.h"

namespace mkseries {

using apps::Outcome;

// Passes every measured day of every line to `sink`, in the file's order,
// its value the VALUE trimmed ("-12", "153") and its flag the QFLAG
// (empty when blank). A failure names the file and line ("in.dly:3: ...");
// the days before it have been passed on.
Outcome read_ghcn_dly(const InputText& input, const ElementDaySink& sink);

// The quantity an element (as the file writes it, "TMAX") measures and the
// factor that gives it in degrees C or percent; nothing for an element
// whose unit is not known here.
struct ElementUnit {
    Quantity quantity;
    Decimal scale;
};
std::optional<ElementUnit> ghcn_dly_unit(std::string_view element);

}  // namespace mkseries
