// The two programs' profiles: what a day holds and how the programs speak.
#pragma once

#include <cstddef>

#include "core/workflow.h"

namespace apps {

// Daily maximum and minimum temperature and mean humidity.
const core::ProgramProfile& mirel_profile();
// Daily mean temperature and mean humidity: the dew program, whose report
// names it viz.exe.
const core::ProgramProfile& dew_profile();
// The program whose day holds this many values: mirel three, dew two; none
// for any other count.
const core::ProgramProfile* profile_reading(std::size_t values_per_day);

}  // namespace apps
