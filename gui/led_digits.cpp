/*
 * Turns three bit patterns into 21 hexagons ready to paint, or into a short line of text.
 * drawDigits splits the face into three equal cells inside fixed margins, has segmentOutline place
 * each hexagon relative to its own cell, then shifts the points to face coordinates and takes the
 * lit flag from the pattern. describeDigits reads the same patterns but no geometry. Nothing is
 * kept between calls.
 */
#include "gui/led_digits.h"

namespace levrix::gui {

namespace {

constexpr double kFaceMarginX = 8;
constexpr double kFaceMarginY = 4;

// Segment s (a..g) in a digit cell w wide and h high, from its top left.
std::array<DigitsPoint, 6> segmentOutline(int segment, double w, double h) {
    // Stroke and margin scale with the cell's width alone: on a face of 136 by 72 a cell is 40 by
    // 64, the stroke 6.4 and the margin 3.84.
    const double t = w * 0.16;  // stroke thickness
    const double m = t * 0.6;   // margin from the cell's edge
    const double left = m, right = w - m, top = m, bottom = h - m, mid = h / 2;
    const auto horizontal = [&](double y) {
        return std::array<DigitsPoint, 6>{{{left + t / 2, y},
                                           {left + t, y - t / 2},
                                           {right - t, y - t / 2},
                                           {right - t / 2, y},
                                           {right - t, y + t / 2},
                                           {left + t, y + t / 2}}};
    };
    const auto vertical = [&](double x, double y0, double y1) {
        // The tips stop half a stroke short of y0 and y1, which leaves a gap to the horizontal
        // segments. At mid the upper and lower tips are one stroke apart, with the middle
        // segment's tip between them.
        return std::array<DigitsPoint, 6>{{{x, y0 + t / 2},
                                           {x + t / 2, y0 + t},
                                           {x + t / 2, y1 - t},
                                           {x, y1 - t / 2},
                                           {x - t / 2, y1 - t},
                                           {x - t / 2, y0 + t}}};
    };
    const double l = left + t / 2, r = right - t / 2;
    switch (segment) {
        case 0:
            return horizontal(top + t / 2);
        case 1:
            return vertical(r, top + t / 2, mid);
        case 2:
            return vertical(r, mid, bottom - t / 2);
        case 3:
            return horizontal(bottom - t / 2);
        case 4:
            return vertical(l, mid, bottom - t / 2);
        case 5:
            return vertical(l, top + t / 2, mid);
        default:
            return horizontal(mid);
    }
}

}  // namespace

std::array<DrawnSegment, 21> drawDigits(const std::array<std::uint8_t, 3>& digits, double width,
                                        double height) {
    const double cellWidth = (width - 2 * kFaceMarginX) / 3.0;
    const double cellHeight = height - 2 * kFaceMarginY;
    std::array<DrawnSegment, 21> drawn{};
    for (std::size_t digit = 0; digit < digits.size(); ++digit) {
        const double x0 = kFaceMarginX + cellWidth * static_cast<double>(digit);
        for (int s = 0; s < 7; ++s) {
            DrawnSegment& segment = drawn[digit * 7 + static_cast<std::size_t>(s)];
            segment.outline = segmentOutline(s, cellWidth, cellHeight);
            for (DigitsPoint& p : segment.outline) {
                p.x += x0;
                p.y += kFaceMarginY;
            }
            // Bit 7 has no segment and is ignored: cf lights a, b, c, d and g, just as 4f would.
            segment.lit = ((digits[digit] >> s) & 1u) != 0;
        }
    }
    return drawn;
}

std::string describeDigits(const std::array<std::uint8_t, 3>& digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "segments";
    for (const std::uint8_t d : digits) {
        text += ' ';
        // High half first: cf gives 12, then 15, so "cf". Bit 7 shows up here although it is not
        // drawn.
        text += kHex[d >> 4];
        text += kHex[d & 15];
    }
    return text;
}

}  // namespace levrix::gui
