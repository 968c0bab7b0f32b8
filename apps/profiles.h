// The two programs' profiles: what a day holds and how the programs speak.
#pragma once

#include "core/workflow.h"

namespace apps {

// Daily maximum and minimum temperature and mean humidity.
const core::ProgramProfile& mirel_profile();
// Daily mean temperature and mean humidity: the dew program, whose report
// names it viz.exe.
const core::ProgramProfile& dew_profile();

}  // namespace apps
