// NoData: a daily value outside the plausible range of its quantity. Both
// programs count such values and replace them as core/fill.h says; mkseries
// counts them in its summary by the same rule.
//
// A temperature is valid when -100 < value < 100 (degrees Celsius), a
// relative humidity when 0 < value <= 100 (per cent). Not-a-number fails
// both comparisons and is NoData, as is an infinity.
#pragma once

namespace core {

enum class NoDataRule { temperature, humidity };

constexpr bool is_valid(NoDataRule rule, float value) {
    switch (rule) {
        case NoDataRule::temperature: return value < 100.0f && value > -100.0f;
        case NoDataRule::humidity: return value <= 100.0f && value > 0.0f;
    }
    return false;
}

}  // namespace core
