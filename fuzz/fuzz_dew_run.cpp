// The whole dew run on an arbitrary input file with a valid dialog.

#include <cstddef>
#include <cstdint>

#include "apps/profiles.h"
#include "fuzz/run_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_whole_program(apps::dew_profile(), 38, data, size);
    return 0;
}
