/*
 * Pins down two helpers behind the lever state: the listing of LeverState as name and text pairs,
 * and the rounding of doubles to whole numbers. The listing is checked for its order and for the
 * text form of each kind of value. The rounding is checked with a table of halves, near values,
 * negative numbers and one value far outside the 32-bit range.
 */
#include "app/levers/lever_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/levers/rounding.h"
#include "lever_test_support.h"

namespace levrix {
namespace {

using levrix::testing::PrintTo;

// ElementsAre compares order and count, so a field added to the listing, dropped from it or moved
// within it fails until the names here are changed as well.
TEST(LeverStateFields, ListsEveryFieldInDeclarationOrder) {
    std::vector<std::string> names;
    for (const auto& [name, value] : leverStateFields(LeverState{})) {
        names.push_back(name);
    }
    EXPECT_THAT(
        names,
        ::testing::ElementsAre(
            "indBrakePos", "autoBrakePos", "throttlePos", "reverserPos", "subwaySpeed",
            "indBrakeMin", "indBrakeMax", "autoBrakeMin", "autoBrakeMax", "throttleMin",
            "throttleMax", "reverserMin", "reverserMax", "bailOffMin", "bailOffMax", "brakeFactor",
            "throttleFactor", "reverserFactor", "locoBrakeFactor", "indTarget", "indSent",
            "autoTarget", "autoSent", "throttleTarget", "throttleSent", "cutoffTarget",
            "cutoffSent", "reverserSent", "subwaySpeedSent", "deadZoneHold", "throttleIdle",
            "trainBrakeIdle", "locoBrakeIdle", "cutoffIdle"));
}

// Six digits means significant digits, not decimals: 1234567.0 becomes 1.23457e+06, and 2.7 gets
// no trailing zeros.
TEST(LeverStateFields, PrintsDoublesWithSixDigitsAndFlagsAsZeroOrOne) {
    LeverState s;
    s.brakeFactor = 2.7;
    s.throttleFactor = 1.0 / 3.0;
    s.reverserFactor = 1234567.0;
    s.locoBrakeFactor = 0;
    s.indBrakePos = -3;
    s.cutoffIdle = true;
    std::map<std::string, std::string> v;
    for (const auto& [name, value] : leverStateFields(s)) {
        v[name] = value;
    }
    EXPECT_EQ(v["brakeFactor"], "2.7");
    EXPECT_EQ(v["throttleFactor"], "0.333333");
    EXPECT_EQ(v["reverserFactor"], "1.23457e+06");
    EXPECT_EQ(v["locoBrakeFactor"], "0");
    EXPECT_EQ(v["indBrakePos"], "-3");
    EXPECT_EQ(v["cutoffIdle"], "1");
    EXPECT_EQ(v["throttleIdle"], "0");
}

struct RoundingRow {
    const char* name;
    double x;
    std::int32_t expected;
};

class RoundHalfEven : public ::testing::TestWithParam<RoundingRow> {};

TEST_P(RoundHalfEven, RoundsToNearestAndHalvesToEven) {
    EXPECT_EQ(roundHalfEven(GetParam().x), GetParam().expected);
}

// A half goes to the even neighbour, so 22.5 gives 22 but 25.5 gives 26, and -2.5 gives -2 but
// -3.5 gives -4. Too large a value stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(Rows, RoundHalfEven,
                         ::testing::Values(RoundingRow{"HalfBelowEvenGoesDown_22_5", 22.5, 22},
                                           RoundingRow{"HalfBelowEvenGoesUp_25_5", 25.5, 26},
                                           RoundingRow{"HalfAboveOddGoesUp_37_5", 37.5, 38},
                                           RoundingRow{"QuarterGoesDown", 31.25, 31},
                                           RoundingRow{"AboveHalfGoesUp", 89.71, 90},
                                           RoundingRow{"NegativeHalfToEven", -2.5, -2},
                                           RoundingRow{"NegativeHalfToEvenBelow", -3.5, -4},
                                           RoundingRow{"HugeEndsAtTheLimit", 1e30, 2147483647}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
