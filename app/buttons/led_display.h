#pragma once

// The driving lever's position as per cent on the controller's three LED
// digits (segment bits 0..6 = a..g).

#include <array>
#include <cstdint>

namespace notchbox {
class Motrix;
}

namespace levrix {

// Pattern of three middle bars, shown where there is no per-cent value.
inline constexpr std::int16_t kLedNoValue = 64;

// Segment pattern of each decimal digit; the six has no top bar and the nine
// no bottom bar.
inline constexpr std::array<std::int16_t, 10> kLedDigitPatterns = {63,  6,   91, 79,  102,
                                                                   109, 124, 7,  127, 103};

struct LedPatterns {
    std::int16_t units;
    std::int16_t tens;
    std::int16_t hundreds;
};

// The patterns for position within low..high: 100 at low and 0 at high, or
// the other way round when ascending (the throttle's "R- Richtung" box is
// ticked). Per cent rounds half to even; leading zeros are shown. A range of
// zero width, or a position outside the range, shows kLedNoValue on every
// digit.
LedPatterns ledPatterns(std::int32_t position, std::int32_t low, std::int32_t high, bool ascending);

// Shows the patterns on the control: LEDSeg1 (units), LEDSeg2 (tens), LEDSeg3
// (hundreds), in this order; each put sends one LED report.
void LEDANzeige(notchbox::Motrix& control, std::int32_t position, std::int32_t low,
                std::int32_t high, bool ascending);

}  // namespace levrix
