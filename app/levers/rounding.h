#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace levrix {

// x rounded to the nearest integer, an exact half to the even neighbour
// (2.5 -> 2, 3.5 -> 4), whatever the floating-point rounding mode. Values
// beyond the 32-bit range (and NaN) end at its limits instead of overflowing.
inline std::int32_t roundHalfEven(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (x <= lo) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (x >= hi) {
        return std::numeric_limits<std::int32_t>::max();
    }
    const double f = std::floor(x);
    const double diff = x - f;
    double r = f;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) {
        r = f + 1;
    }
    return static_cast<std::int32_t>(r);
}

}  // namespace levrix
