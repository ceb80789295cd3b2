/*
 * Checks how a lever position becomes three seven-segment digit patterns and how those reach the
 * controller. The table test calls ledPatterns directly and compares units, tens and hundreds, so
 * it needs no window. The last test goes through LEDANzeige on a form with an attached controller
 * and captures the reports written to the device, so it sees the intermediate states as well as
 * the final one.
 */
#include "app/buttons/led_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

#include "control/motrix.h"
#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;

struct LedRow {
    const char* name;
    std::int32_t position;
    std::int32_t low;
    std::int32_t high;
    bool ascending;
    std::int16_t units;
    std::int16_t tens;
    std::int16_t hundreds;
};

class LedPatternsTest : public ::testing::TestWithParam<LedRow> {};

TEST_P(LedPatternsTest, ShowsThePerCentValue) {
    const LedRow& r = GetParam();
    const LedPatterns p = ledPatterns(r.position, r.low, r.high, r.ascending);
    EXPECT_EQ(p.units, r.units);
    EXPECT_EQ(p.tens, r.tens);
    EXPECT_EQ(p.hundreds, r.hundreds);
}

// The value is the share of the range in per cent, counted from low when ascending and from high
// when descending: position 1 in 0..8 gives 12.5 or 87.5, rounded half to even to 12 or 88. A
// negative result or an empty range puts 64 on all three digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedPatternsTest,
    ::testing::Values(LedRow{"LowBoundDescendingShows100", 130, 130, 170, false, 63, 63, 6},
                      LedRow{"HighBoundDescendingShows0", 170, 130, 170, false, 63, 63, 63},
                      LedRow{"LowBoundAscendingShows0", 130, 130, 170, true, 63, 63, 63},
                      LedRow{"TwelvePointFiveRoundsToEven12", 1, 0, 8, true, 91, 6, 63},
                      LedRow{"DescendingShows88", 1, 0, 8, false, 127, 127, 63},
                      LedRow{"ThirtySevenPointFiveRoundsTo38", 3, 0, 8, true, 127, 79, 63},
                      LedRow{"TwentyFive", 50, 0, 200, true, 109, 91, 63},
                      LedRow{"SixHasNoTopBarNineNoBottomBar", 69, 0, 100, true, 103, 124, 63},
                      LedRow{"DigitsOneToFive", 45, 0, 100, true, 109, 102, 63},
                      LedRow{"Seven", 7, 0, 100, true, 7, 63, 63},
                      LedRow{"ThousandAndMoreShowsZeros", 2100, 0, 200, true, 63, 63, 63},
                      LedRow{"EmptyRangeShowsMiddleBars", 130, 130, 130, false, 64, 64, 64},
                      LedRow{"NegativeValueShowsMiddleBars", 300, 0, 200, false, 64, 64, 64},
                      LedRow{"BelowLowAscendingShowsMiddleBars", -10, 0, 200, true, 64, 64, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Each digit put sends one LED report: units first, so the first two reports
// mix new and old digits.
TEST_F(FormTest, LedDisplaySendsThreeReportsUnitsTensHundreds) {
    attachController();
    std::vector<std::vector<std::uint8_t>> writes;
    // Installed after the controller is attached, so reports sent while it opens are not counted.
    device.onWrite = [&](std::span<const std::uint8_t> r) {
        writes.emplace_back(r.begin(), r.end());
    };
    // The tick selects the ascending count; with the box clear, 50 in 0..200 would show 75.
    form->CheckBox6.setChecked(true);
    form->LEDANzeige(50, 0, 200);  // 25
    ASSERT_EQ(writes.size(), 3u);
    const auto digits = [](const std::vector<std::uint8_t>& r) {
        return std::vector<int>{r[1], r[2], r[3], r[4]};
    };
    EXPECT_EQ(digits(writes[0]),
              (std::vector<int>{0x86, 109, notchbox::kLetterPatternX, notchbox::kLetterPatternM}));
    EXPECT_EQ(digits(writes[1]), (std::vector<int>{0x86, 109, 91, notchbox::kLetterPatternM}));
    EXPECT_EQ(digits(writes[2]), (std::vector<int>{0x86, 109, 91, 63}));
}

}  // namespace
}  // namespace levrix::testing
