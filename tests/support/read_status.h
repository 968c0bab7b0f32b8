// Read statuses in test output: by the number of the diagnostic they stand
// for (-1 for the end of the records), as the record layer documents them.
#pragma once

#include <ostream>

#include "textio/diagnostic_numbers.h"

namespace textio {

inline void PrintTo(ReadStatus status, std::ostream* out) { *out << static_cast<int>(status); }

}  // namespace textio
