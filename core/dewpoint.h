// The dew point of a day.
//
// Each step works in double precision on single-precision operands and
// constants and is rounded to single precision when stored, so results
// match the stored month values to the last bit:
//   es  = 6.108 * exp(17.27 * t / (t + 237.3))      saturation, hPa
//   ea  = es * hmd / 100                             actual vapour pressure
//   num = 234.18 * log10(ea) - 184.2
//   dewpt = num / (8.204 - log10(ea))
// exp or log10 of not-a-number, and log10 of a negative value, end the run
// with the mathematics-library DOMAIN error; log10(0) with its SING error.
#pragma once

#include <span>

namespace core {

float saturation_vapour_pressure(float temperature);
// The profiles' saturation vapour pressure of a day.
float mean_saturation_of_max_and_min(std::span<const float> day);  // tmp_max, tmp_min, hmd
float saturation_of_mean(std::span<const float> day);              // tmp, hmd
float dew_point(float saturation, float humidity);

}  // namespace core
