// A month's mean as the programs take it: a running sum in single
// precision, rounded after every addition, divided in double precision and
// rounded to single precision. The month statistics and the tools' monthly
// series of every year both use it, so that a mean of the same days is the
// same float.
#pragma once

#include <cstdint>

namespace core {

inline void add_to(float& sum, float value) {
    sum = static_cast<float>(static_cast<double>(sum) + value);
}

// 0 days give 0/0: not-a-number.
inline float mean_of(float sum, std::int64_t n) {
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
}

}  // namespace core
