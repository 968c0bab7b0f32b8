// mirel: monthly dew points from daily maximum and minimum temperature and humidity.
#include "apps/profiles.h"

int main(int argc, char** argv) { return core::run_program(apps::mirel_profile(), argc, argv); }
