/*
 * Computes the lever's position as a rounded per cent, splits it into decimal digits and looks up
 * each digit's segments; LEDANzeige then puts the finished patterns on the control.
 */
#include "app/buttons/led_display.h"

#include <string>

#include "app/levers/rounding.h"
#include "control/motrix.h"

namespace levrix {

LedPatterns ledPatterns(std::int32_t position, std::int32_t low, std::int32_t high,
                        bool ascending) {
    constexpr LedPatterns kNoValue{kLedNoValue, kLedNoValue, kLedNoValue};
    // Equal bounds would divide by zero below.
    if (low == high) {
        return kNoValue;
    }
    // The quotient first, then the product, in double precision.
    const double x = (100.0 / (double(high) - double(low))) * (double(position) - double(low));
    const std::int32_t p = roundHalfEven(x);
    // Position 25 in 0..200 gives x = 12.5 and p = 12: 12 ascending, otherwise 88. The 64-bit type
    // keeps 100 - p from overflowing.
    const std::int64_t value = ascending ? std::int64_t(p) : 100 - std::int64_t(p);
    if (value < 0) {
        return kNoValue;
    }
    const std::string t = std::to_string(value);
    std::array<char, 3> digit = {'0', '0', '0'};  // units, tens, hundreds
    if (t.size() <= 3) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Text starts with the highest digit, so reading from its end puts units first: 7
            // shows as 007.
            digit[i] = t[t.size() - 1 - i];
        }
    }
    const auto pattern = [](char d) { return kLedDigitPatterns[std::size_t(d - '0')]; };
    return {pattern(digit[0]), pattern(digit[1]), pattern(digit[2])};
}

void LEDANzeige(notchbox::Motrix& control, std::int32_t position, std::int32_t low,
                std::int32_t high, bool ascending) {
    const LedPatterns p = ledPatterns(position, low, high, ascending);
    control.put_LEDSeg1(p.units);
    control.put_LEDSeg2(p.tens);
    control.put_LEDSeg3(p.hundreds);
}

}  // namespace levrix
