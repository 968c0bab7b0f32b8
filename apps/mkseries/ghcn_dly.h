// Reading GHCN-Daily files: each line one station, element and month in
// fixed columns, its days passed on as element days.
#pragma once

#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/element_day.h"
#include "apps/outcome.h"

namespace mkseries {

using apps::Outcome;

// Passes every day of every line to `sink`; a day that does not exist is
// dropped when it holds the missing mark and refused when it holds a value.
Outcome read_ghcn_dly(const InputText& input, const ElementDaySink& sink);

}  // namespace mkseries
