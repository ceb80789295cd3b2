// The lever handlers: clamping, the LED display per mode, reverser snapping
// and direction keys, the bail-off key and the subway speed steps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One calibration and one raw value with the position expected from them; the same row is run
// against three levers.
struct ClampRow {
    const char* name;
    std::int32_t min;
    std::int32_t max;
    std::int16_t value;
    std::int32_t expected;
};

class ClampTest : public FormTest, public ::testing::WithParamInterface<ClampRow> {};

// The clamp keeps positions between min + 5 and max - 5, so 35..206 leaves 40..201. The three
// levers get the same bounds and the same value, so one row covers three handlers and a clamp
// changed in just one of them fails here.
TEST_P(ClampTest, EveryClampedLeverStaysFiveUnitsInsideItsBounds) {
    const ClampRow& r = GetParam();
    s().throttleMin = s().indBrakeMin = s().autoBrakeMin = r.min;
    s().throttleMax = s().indBrakeMax = s().autoBrakeMax = r.max;
    form->Motrix1ThrottleChange(r.value);
    form->Motrix1IndBrakeChange(r.value);
    form->Motrix1AutoBrakeChange(r.value);
    EXPECT_EQ(s().throttlePos, r.expected);
    EXPECT_EQ(s().indBrakePos, r.expected);
    EXPECT_EQ(s().autoBrakePos, r.expected);
}

// The last two rows use a range too narrow for both margins: 100..105 gives an upper limit of 100
// and a lower limit of 105. A value of 100 meets the upper test and stays 100, while 99 fails it,
// lies below 105 and is raised to 105. Swapping the two tests would turn the 100 into 105.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClampTest,
    ::testing::Values(ClampRow{"ExactlyUpperClamp", 35, 206, 201, 201},
                      ClampRow{"AboveUpperClamp", 35, 206, 255, 201},
                      ClampRow{"ExactlyLowerClamp", 35, 206, 40, 40},
                      ClampRow{"ZeroGoesToLowerClamp", 35, 206, 0, 40},
                      ClampRow{"InsideKeepsTheValue", 35, 206, 100, 100},
                      // min + 5 > max - 5: the upper test wins at and above max - 5.
                      ClampRow{"DegenerateUpperTestFirst", 100, 105, 100, 100},
                      ClampRow{"DegenerateBelowGivesMinPlus5", 100, 105, 99, 105}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Lever { Throttle, IndBrake, AutoBrake };

struct LedModeRow {
    const char* name;
    LeverMode mode;
    Lever lever;
    bool shown;
};

class LedModeTest : public FormTest, public ::testing::WithParamInterface<LedModeRow> {};

// ledWritten looks at the hundreds digit, which starts as the letter M, so the test tells whether
// LEDANzeige ran and not which value it showed. The steam rows select the mode that the start
// state already has.
TEST_P(LedModeTest, OnlyTheDrivingLeverIsShown) {
    const LedModeRow& r = GetParam();
    selectMode(r.mode);
    switch (r.lever) {
        case Lever::Throttle:
            form->Motrix1ThrottleChange(100);
            break;
        case Lever::IndBrake:
            form->Motrix1IndBrakeChange(100);
            break;
        case Lever::AutoBrake:
            form->Motrix1AutoBrakeChange(100);
            break;
    }
    EXPECT_EQ(ledWritten(), r.shown);
}

// The throttle drives the digits in the combined modes and in steam, the independent brake in
// gashebel and world. The automatic brake does not drive them in either of the modes listed for
// it.
INSTANTIATE_TEST_SUITE_P(
    Rows, LedModeTest,
    ::testing::Values(LedModeRow{"ThrottleKombiL", LeverMode::kombihebell, Lever::Throttle, true},
                      LedModeRow{"ThrottleKombiB", LeverMode::kombihebelb, Lever::Throttle, true},
                      LedModeRow{"ThrottleSteam", LeverMode::dampf, Lever::Throttle, true},
                      LedModeRow{"ThrottleGashebel", LeverMode::gashebel, Lever::Throttle, false},
                      LedModeRow{"ThrottleWorld", LeverMode::world, Lever::Throttle, false},
                      LedModeRow{"ThrottleSubway", LeverMode::ubahn, Lever::Throttle, false},
                      LedModeRow{"IndBrakeGashebel", LeverMode::gashebel, Lever::IndBrake, true},
                      LedModeRow{"IndBrakeWorld", LeverMode::world, Lever::IndBrake, true},
                      LedModeRow{"IndBrakeKombiL", LeverMode::kombihebell, Lever::IndBrake, false},
                      LedModeRow{"IndBrakeSteam", LeverMode::dampf, Lever::IndBrake, false},
                      LedModeRow{"AutoBrakeGashebel", LeverMode::gashebel, Lever::AutoBrake, false},
                      LedModeRow{"AutoBrakeSteam", LeverMode::dampf, Lever::AutoBrake, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The display is refreshed by each event even if the position stays the same: two events with
// three digit reports each make 6 writes. The digits end as 63, 63 and 6, the patterns for 0, 0
// and 1, because a descending count gives the lower end 100 per cent.
TEST_F(FormTest, ThrottleEventShowsThePositionAgainWhenItDidNotChange) {
    attachController();
    int writes = 0;
    device.onWrite = [&](std::span<const std::uint8_t>) { ++writes; };
    form->Motrix1ThrottleChange(40);  // the lower clamp: 100 per cent with CheckBox6 clear
    form->Motrix1ThrottleChange(40);
    EXPECT_EQ(writes, 6);
    EXPECT_EQ(form->Motrix1().LEDSeg1(), 63);
    EXPECT_EQ(form->Motrix1().LEDSeg2(), 63);
    EXPECT_EQ(form->Motrix1().LEDSeg3(), 6);
}

// ---- reverser ---------------------------------------------------------------

struct SnapRow {
    const char* name;
    std::int16_t value;
    std::int32_t position;
    bool key;
};

class ReverserSnapTest : public FormTest, public ::testing::WithParamInterface<SnapRow> {};

// Calibration 57..227, centre 227 div 2 = 113.
TEST_P(ReverserSnapTest, SnapsToTheEndsAndTheCentre) {
    const SnapRow& r = GetParam();
    // Steam, the start mode, stores reverser values without snapping, so the test needs another
    // mode.
    selectMode(LeverMode::gashebel);
    form->Motrix1ReverserChange(r.value);
    EXPECT_EQ(s().reverserPos, r.position);
    if (r.key) {
        // reverserSent starts at 0, so every snapped position is a rise.
        EXPECT_THAT(keys.log, ElementsAre("0 down 31", "50 up 31"));
        EXPECT_EQ(s().reverserSent, r.position);
    } else {
        EXPECT_THAT(keys.log, IsEmpty());
        EXPECT_EQ(s().reverserSent, 0);
    }
}

// Values above 227 - 25 = 202 snap to 227, values below 57 + 15 = 72 snap to 57, and values within
// 24 of the centre, 89..137, snap to 113. The rows sit on both sides of these edges. Between the
// zones the raw value is kept as the position and no key is sent.
INSTANTIATE_TEST_SUITE_P(Rows, ReverserSnapTest,
                         ::testing::Values(SnapRow{"UpperZoneStart203", 203, 227, true},
                                           SnapRow{"UpperZoneEnd255", 255, 227, true},
                                           SnapRow{"MaxMinus25IsNotUpperZone", 202, 202, false},
                                           SnapRow{"LowerZoneEnd71", 71, 57, true},
                                           SnapRow{"LowerZoneZero", 0, 57, true},
                                           SnapRow{"BetweenLowerAndCentre72", 72, 72, false},
                                           SnapRow{"BetweenLowerAndCentre88", 88, 88, false},
                                           SnapRow{"CentreZoneStart89", 89, 113, true},
                                           SnapRow{"CentreZoneEnd137", 137, 113, true},
                                           SnapRow{"BetweenCentreAndUpper138", 138, 138, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rising key is sent when the snapped position goes up, the falling key when it goes down;
// which pair is used depends on the mode.
struct DirectionKeysRow {
    const char* name;
    LeverMode mode;
    int rising;
    int falling;
};

class DirectionKeysTest : public FormTest,
                          public ::testing::WithParamInterface<DirectionKeysRow> {};

// The direction comes from comparing the new snapped position with reverserSent, the last position
// that caused a key. A key is held for 50 ms, so the events are at least 100 ms apart and each
// release is logged before the next event.
TEST_P(DirectionKeysTest, OneKeyPerChangeOfSnappedPosition) {
    const DirectionKeysRow& r = GetParam();
    selectMode(r.mode);
    const auto at = [&](Millis t, std::int16_t v) {
        loop.runUntil(t);
        form->Motrix1ReverserChange(v);
    };
    at(0, 60);     // lower end
    at(100, 60);   // same zone again: nothing
    at(200, 110);  // centre
    at(300, 150);  // between the zones: nothing, the last direction stays
    at(400, 220);  // upper end
    at(600, 20);   // straight back to the lower end: one falling key
    const std::string up = " " + std::to_string(r.rising);
    const std::string down = " " + std::to_string(r.falling);
    EXPECT_THAT(keys.log,
                ElementsAre("0 down" + up, "50 up" + up, "200 down" + up, "250 up" + up,
                            "400 down" + up, "450 up" + up, "600 down" + down, "650 up" + down));
    EXPECT_EQ(s().reverserSent, 57);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DirectionKeysTest,
    ::testing::Values(DirectionKeysRow{"OtherModes", LeverMode::gashebel, 31, 17},
                      DirectionKeysRow{"KombiB", LeverMode::kombihebelb, 31, 17},
                      DirectionKeysRow{"WorldOfSubways", LeverMode::world, 209, 201}),
    [](const auto& info) { return std::string(info.param.name); });

// 250 lies above the calibrated end of 227 and 100 lies in the centre zone, yet steam mode neither
// limits the first nor snaps the second to 113.
TEST_F(FormTest, SteamModeReverserStoresTheRawValueAndSendsNothing) {
    form->Motrix1ReverserChange(250);
    form->Motrix1ReverserChange(100);
    EXPECT_EQ(s().reverserPos, 100);
    EXPECT_EQ(s().reverserSent, 0);
    EXPECT_THAT(keys.log, IsEmpty());
}

// The handler waits 50 ms between press and release while the loop keeps running, so the event
// posted at 20 arrives in the middle of the first call. It carries the same position and must not
// add a second pair of key events.
TEST_F(FormTest, SameReverserChangeArrivingInsideTheWaitSendsItsKeyOnce) {
    selectMode(LeverMode::gashebel);
    loop.postAt(20, [&] { form->Motrix1ReverserChange(227); });
    form->Motrix1ReverserChange(227);
    EXPECT_THAT(keys.log, ElementsAre("0 down 31", "50 up 31"));
    EXPECT_EQ(s().reverserSent, 227);
}

// The event at 20 asks for the opposite end while key 31 is still down. Its key 17 goes down at 50
// and not at 20, so the two presses do not overlap, and the state ends at the position of the
// later event.
TEST_F(FormTest, ReverserEventInsideTheWaitIsHandledAfterTheFirst) {
    selectMode(LeverMode::gashebel);
    loop.postAt(20, [&] { form->Motrix1ReverserChange(57); });
    form->Motrix1ReverserChange(227);
    EXPECT_THAT(keys.log, ElementsAre("0 down 31", "50 up 31", "50 down 17", "100 up 17"));
    EXPECT_EQ(s().reverserPos, 57);
    EXPECT_EQ(s().reverserSent, 57);
}

// ---- bail-off -----------------------------------------------------------------

// Calibration 126..201: low zone below 146, high zone above 181.
TEST_F(FormTest, BailOffHoldsKey53InTheHighZoneAndReleasesItInTheLowZone) {
    // Key 53 is held and not tapped: the high zone sends only a press, and the release waits for
    // the low zone. Both limits are strict, so 181 and 146 themselves count as the middle and
    // leave the key as it is.
    selectMode(LeverMode::kombihebell);
    const auto at = [&](Millis t, std::int16_t v) {
        loop.runUntil(t);
        form->Motrix1BailOffChange(v);
    };
    at(10, 200);   // high: press
    at(100, 190);  // high again: another press
    at(200, 160);  // middle: nothing
    at(300, 181);  // exactly max - 20: nothing
    at(400, 146);  // exactly min + 20: nothing
    at(500, 100);  // low: release
    EXPECT_THAT(keys.log, ElementsAre("10 down 53", "100 down 53", "500 up 53"));
    // Each key is followed by a 50 ms wait.
    EXPECT_EQ(loop.now(), 550);
}

// A high and then a low value would press and release key 53 in a combined mode; in world mode
// they leave the keys, the digits and subwaySpeed untouched.
TEST_F(FormTest, WorldModeBailOffSendsAndShowsNothing) {
    selectMode(LeverMode::world);
    form->Motrix1BailOffChange(200);
    form->Motrix1BailOffChange(100);
    EXPECT_THAT(keys.log, IsEmpty());
    EXPECT_FALSE(ledWritten());
    EXPECT_EQ(s().subwaySpeed, 0);
}

// In subway mode the lever's zones choose a step, 130 or 170, and the middle keeps the last one. A
// step above the last one sent taps key 32, a step below it taps key 30. The display counts
// upwards over 130..170, even though CheckBox6 is clear here.
TEST_F(FormTest, SubwaySpeedStepsSendOneKeyPerChangeAndShowTheStep) {
    selectMode(LeverMode::ubahn);
    const auto at = [&](Millis t, std::int16_t v) {
        loop.runUntil(t);
        form->Motrix1BailOffChange(v);
    };
    at(0, 100);  // low zone first: step 130 is above the start value 0
    EXPECT_EQ(s().subwaySpeed, 130);
    EXPECT_EQ(form->Motrix1().LEDSeg3(), 63);  // 0 per cent
    EXPECT_EQ(form->Motrix1().LEDSeg1(), 63);
    at(100, 200);                             // high zone: 170
    EXPECT_EQ(form->Motrix1().LEDSeg3(), 6);  // 100 per cent
    at(200, 100);                             // back to 130
    at(300, 110);                             // the same step again: nothing
    at(400, 160);                             // middle: nothing
    EXPECT_THAT(keys.log, ElementsAre("0 down 32", "50 up 32", "100 down 32", "150 up 32",
                                      "200 down 30", "250 up 30"));
    EXPECT_EQ(s().subwaySpeedSent, 130);
}

// 199 and 200 both lie in the high zone and mean step 170. The second event arrives at 10, during
// the 50 ms wait of the first, so step 170 has to count as sent by the time that event is handled.
TEST_F(FormTest, SubwayStepArrivingInsideTheWaitIsNotSentTwice) {
    selectMode(LeverMode::ubahn);
    loop.postAt(10, [&] { form->Motrix1BailOffChange(199); });
    form->Motrix1BailOffChange(200);
    EXPECT_THAT(keys.log, ElementsAre("0 down 32", "50 up 32"));
}

// ---- keys held at the end ---------------------------------------------------------

TEST_F(FormTest, UnpluggingTheControllerReleasesTheHeldBailOffKey) {
    // The lever stays in the high zone until the device disappears, so no low-zone event comes to
    // release key 53. The unplug handling has to do it, or the key would stay down.
    attachController();
    selectMode(LeverMode::gashebel);
    loop.runUntil(20);
    device.setStateByte(controller, notchbox::report::kBailOff, 200);
    loop.runUntil(60);  // the poll at 50 reads it
    EXPECT_TRUE(keys.isDown(53));
    loop.runUntil(120);
    device.unplug(controller);
    loop.runUntil(160);  // the poll at 150 finds the device gone
    EXPECT_FALSE(keys.isDown(53));
    // The first report also brings switch 2's first position, 1: Shift+H.
    EXPECT_THAT(keys.log, ElementsAre("50 down 53", "100 down 42", "100 down 35", "150 up 35",
                                      "150 up 42", "150 up 53"));
}

TEST_F(FormTest, ClosingTheWindowReleasesHeldKeysAndSendsNoMore) {
    selectMode(LeverMode::gashebel);
    form->Motrix1BailOffChange(200);
    loop.runUntil(100);
    form->close();
    EXPECT_TRUE(loop.quitting());
    // Both calls come after close and would send keys in an open window: a new press of 53, and a
    // tap of 31 for the snap to 227.
    form->Motrix1BailOffChange(200);
    form->Motrix1ReverserChange(227);
    // Long enough for a 500 ms timer to come due several times if it were still running.
    loop.runUntil(2000);
    EXPECT_THAT(keys.log, ElementsAre("0 down 53", "100 up 53"));
    for (int t = 1; t <= 6; ++t) {
        EXPECT_FALSE(form->timer(t).isActive()) << "Timer" << t;
    }
}

// The window goes away without close being called, so its destruction alone has to release key 53.
// The key log is not part of the window and can still be asked afterwards.
TEST_F(FormTest, DestroyingTheWindowReleasesHeldKeys) {
    form->Motrix1BailOffChange(200);
    form.reset();
    EXPECT_FALSE(keys.isDown(53));
}

}  // namespace
}  // namespace levrix::testing

namespace levrix::testing {
namespace {

// The bytes change on the device and no handler is called directly, so this covers the polling
// side. By 200 several 50 ms polls would have read them; an open window would store 100 as the
// throttle position and write digit reports.
TEST_F(FormTest, AfterClosingControlEventsAreNoLongerHandled) {
    attachController();
    int writes = 0;
    device.onWrite = [&](std::span<const std::uint8_t>) { ++writes; };
    form->close();
    device.setStateByte(controller, notchbox::report::kThrottle, 100);
    device.setStateByte(controller, notchbox::report::kBailOff, 200);
    loop.runUntil(200);
    EXPECT_EQ(s().throttlePos, 0);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(keys.log.empty());
}

}  // namespace
}  // namespace levrix::testing
