// dew: monthly dew points from daily mean temperature and humidity.
#include "apps/profiles.h"

int main() { return core::run_program(apps::dew_profile()); }
