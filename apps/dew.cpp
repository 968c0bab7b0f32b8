// dew: monthly dew points from daily mean temperature and humidity.
#include "apps/profiles.h"

int main(int argc, char** argv) { return core::run_program(apps::dew_profile(), argc, argv); }
