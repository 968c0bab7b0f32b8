// The dew point of a day, its mathematics-library errors checked where the
// run must end on them.
#include "core/dewpoint.h"

#include <cmath>

#include "textio/diagnostics.h"

namespace core {
namespace {

// Constants are the single-precision values nearest their decimals, widened.
constexpr double c(float value) { return static_cast<double>(value); }

double checked_exp(double x) {
    if (std::isnan(x)) textio::end_run_math_error("exp", textio::MathError::domain);
    return std::exp(x);
}

double checked_log10(double x) {
    if (std::isnan(x) || x < 0.0) textio::end_run_math_error("log10", textio::MathError::domain);
    if (x == 0.0) textio::end_run_math_error("log10", textio::MathError::singularity);
    return std::log10(x);
}

}  // namespace

float saturation_vapour_pressure(float temperature) {
    const double t = temperature;
    return static_cast<float>(c(6.108f) * checked_exp(c(17.27f) * t / (t + c(237.3f))));
}

float mean_saturation_of_max_and_min(std::span<const float> day) {
    const float es_max = saturation_vapour_pressure(day[0]);
    const float es_min = saturation_vapour_pressure(day[1]);
    return static_cast<float>((c(es_min) + c(es_max)) / c(2.0f));
}

float saturation_of_mean(std::span<const float> day) { return saturation_vapour_pressure(day[0]); }

float dew_point(float saturation, float humidity) {
    const float ea = static_cast<float>(c(saturation) * c(humidity) / c(100.0f));
    // Both steps take the logarithm of the same stored ea: one call serves both.
    const double log_ea = checked_log10(ea);
    const float numerator = static_cast<float>(c(234.18f) * log_ea - c(184.2f));
    return static_cast<float>(c(numerator) / (c(8.204f) - log_ea));
}

}  // namespace core
