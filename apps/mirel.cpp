// mirel: monthly dew points from daily maximum and minimum temperature and humidity.
#include "apps/profiles.h"

int main() { return core::run_program(apps::mirel_profile()); }
