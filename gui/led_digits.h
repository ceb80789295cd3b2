#pragma once

// The LED digits of the virtual controller as both programs' windows draw
// them: three seven-segment digits, each segment a hexagon along its axis,
// lit or dark on a black face. A window fills its face and paints the 21
// polygons; nothing of the look is left to it.

#include <array>
#include <cstdint>
#include <string>

namespace levrix::gui {

struct Rgb {
    std::uint8_t red, green, blue;
};
inline constexpr Rgb kDigitsFace{20, 20, 20};
inline constexpr Rgb kSegmentLit{255, 40, 30};
inline constexpr Rgb kSegmentDark{55, 25, 25};
// The size the digits want, in pixels.
inline constexpr int kDigitsWidth = 136;
inline constexpr int kDigitsHeight = 72;

struct DigitsPoint {
    double x, y;
};
struct DrawnSegment {
    std::array<DigitsPoint, 6> outline;
    bool lit;
};

// The segments of three digits (left to right; bits 0..6 = segments a..g:
// top, upper right, lower right, bottom, lower left, upper left, middle) in
// a face width by height pixels, digit by digit, a to g.
std::array<DrawnSegment, 21> drawDigits(const std::array<std::uint8_t, 3>& digits, double width,
                                        double height);

// "segments cf 5b 06": the patterns in hexadecimal, left to right, for
// screen readers and tests.
std::string describeDigits(const std::array<std::uint8_t, 3>& digits);

}  // namespace levrix::gui
