// The pulse timers: notches from positions and factors, key pulses with
// exact timing, doubled pulses at the end of travel, reverse boxes, the dead
// zone, the position read-out, the lamp and the timers' own switching.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The default start state has Timer3, Timer4 and Timer5 armed at 0 (steam)
// and Timer2 running since the window's creation; the first ticks come at 500.
constexpr Millis kFirstTick = 500;

TEST_F(FormTest, ThirtyOneThrottlePulsesInOneTick) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 3.2;
    form->Motrix1IndBrakeChange(100);  // 100 / 3.2 = 31.25
    loop.runUntil(kFirstTick);
    EXPECT_EQ(s().indTarget, 31);
    EXPECT_EQ(s().indSent, 31);
    EXPECT_EQ(keys.downs(30), 31);
    EXPECT_EQ(keys.ups(30), 31);
    EXPECT_EQ(keys.totalDowns(), 31);
    // Press at t, release at t + 50, the next press at once.
    EXPECT_EQ(keys.log.front(), "500 down 30");
    EXPECT_EQ(keys.log[1], "550 up 30");
    EXPECT_EQ(keys.log[2], "550 down 30");
    EXPECT_EQ(keys.log.back(), "2050 up 30");
    // The next tick comes 500 ms after this one ended.
    EXPECT_TRUE(form->timer(1).isActive());
    loop.runUntil(2549);
    EXPECT_EQ(keys.totalDowns(), 31);
}

struct NotchRow {
    const char* name;
    LeverMode mode;
    PulseTimer timer;
    double factor;
    std::int16_t position;
    std::int32_t target;
    int risingKey;
};

class NotchTest : public FormTest, public ::testing::WithParamInterface<NotchRow> {};

// From sent 0 every tick pulses the rising key up to the target notch.
TEST_P(NotchTest, TargetIsPositionTimesMultiplierOverFactorRoundedHalfToEven) {
    const NotchRow& r = GetParam();
    selectMode(r.mode);
    std::int32_t* target = nullptr;
    switch (r.timer) {
        case PulseTimer::Timer1:
            s().throttleFactor = r.factor;
            form->Motrix1IndBrakeChange(r.position);
            target = &s().indTarget;
            break;
        case PulseTimer::Timer2:
            s().brakeFactor = r.factor;
            form->CheckBox1.setChecked(false);
            form->Motrix1AutoBrakeChange(r.position);
            target = &s().autoTarget;
            break;
        case PulseTimer::Timer3:
            s().throttleFactor = r.factor;
            form->Motrix1ThrottleChange(r.position);
            target = &s().throttleTarget;
            break;
        case PulseTimer::Timer4:
            s().locoBrakeFactor = r.factor;
            form->Motrix1IndBrakeChange(r.position);
            target = &s().indTarget;
            break;
        case PulseTimer::Timer5:
            FAIL();
    }
    loop.runUntil(kFirstTick);
    EXPECT_EQ(*target, r.target);
    EXPECT_EQ(keys.downs(static_cast<ScanCode>(r.risingKey)), r.target);
    EXPECT_EQ(keys.totalDowns(), r.target);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotchTest,
    ::testing::Values(
        NotchRow{"CombinedThrottle31", LeverMode::kombihebell, PulseTimer::Timer3, 3.2, 100, 31,
                 30},
        NotchRow{"HalfRoundsDownToEven22", LeverMode::kombihebell, PulseTimer::Timer3, 4, 90, 22,
                 30},
        NotchRow{"HalfRoundsUpToEven26", LeverMode::kombihebell, PulseTimer::Timer3, 4, 102, 26,
                 30},
        NotchRow{"SteamDoublesTrainBrake74", LeverMode::dampf, PulseTimer::Timer2, 2.7, 100, 74,
                 39},
        NotchRow{"TrainBrakeOtherModes37", LeverMode::gashebel, PulseTimer::Timer2, 2.7, 100, 37,
                 39},
        NotchRow{"WorldTrainBrakeLeft", LeverMode::world, PulseTimer::Timer2, 10, 100, 10, 203},
        NotchRow{"WorldThrottleCursorDown", LeverMode::world, PulseTimer::Timer1, 10, 100, 10, 208},
        NotchRow{"LocoBrake", LeverMode::kombihebell, PulseTimer::Timer4, 10, 100, 10, 26},
        NotchRow{"ServiceBrakeComma", LeverMode::kombihebelb, PulseTimer::Timer4, 10, 100, 10, 51},
        NotchRow{"SteamLocoBrake", LeverMode::dampf, PulseTimer::Timer4, 10, 100, 10, 26}),
    [](const auto& info) { return std::string(info.param.name); });

struct FallingRow {
    const char* name;
    LeverMode mode;
    int fallingKey;
};

class FallingKeyTest : public FormTest, public ::testing::WithParamInterface<FallingRow> {};

TEST_P(FallingKeyTest, LeverMovedBackSendsTheFallingKey) {
    selectMode(GetParam().mode);
    s().throttleFactor = 10;
    s().locoBrakeFactor = 10;
    form->Motrix1IndBrakeChange(100);
    loop.runUntil(kFirstTick);
    keys.log.clear();
    form->Motrix1IndBrakeChange(80);
    loop.runUntil(loop.now() + 500);  // the tick restarted its timer when it ended
    EXPECT_EQ(s().indSent, 8);
    EXPECT_EQ(keys.downs(static_cast<ScanCode>(GetParam().fallingKey)), 2);
    EXPECT_EQ(keys.totalDowns(), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, FallingKeyTest,
                         ::testing::Values(FallingRow{"Gashebel", LeverMode::gashebel, 32},
                                           FallingRow{"WorldCursorUp", LeverMode::world, 200},
                                           FallingRow{"LocoBrake", LeverMode::kombihebell, 27},
                                           FallingRow{"ServiceBrake", LeverMode::kombihebelb, 52}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, RisingPulseAtTheUpperClampIsDoubled) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 66;
    form->Motrix1IndBrakeChange(255);  // upper clamp 198: 198 / 66 = 3
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, ElementsAre("500 down 30", "550 up 30", "600 down 30", "650 up 30",  //
                                      "650 down 30", "700 up 30", "750 down 30", "800 up 30",  //
                                      "800 down 30", "850 up 30", "900 down 30", "950 up 30"));
}

TEST_F(FormTest, ReversedFallingPulseAtTheLowerClampUsesTheDoubledRisingKey) {
    selectMode(LeverMode::gashebel);
    form->CheckBox6.setChecked(true);
    s().throttleFactor = 100;
    s().indSent = 2;
    form->Motrix1IndBrakeChange(0);  // lower clamp 42: target 0
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, ElementsAre("500 down 30", "550 up 30", "600 down 30", "650 up 30",
                                      "650 down 30", "700 up 30", "750 down 30", "800 up 30"));
}

TEST_F(FormTest, ReversedRisingPulseSendsTheFallingKeyOnce) {
    selectMode(LeverMode::gashebel);
    form->CheckBox6.setChecked(true);
    s().throttleFactor = 66;
    form->Motrix1IndBrakeChange(255);  // at the upper clamp, but reversed: no doubling
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, ElementsAre("500 down 32", "550 up 32", "550 down 32", "600 up 32",
                                      "600 down 32", "650 up 32"));
}

TEST_F(FormTest, ReverseBoxIsReadAgainForEveryPulse) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 10;
    form->Motrix1IndBrakeChange(100);
    loop.postAt(560, [&] { form->CheckBox6.setChecked(true); });
    loop.runUntil(kFirstTick);
    EXPECT_EQ(keys.downs(30), 2);
    EXPECT_EQ(keys.downs(32), 8);
}

TEST_F(FormTest, LeverEventInsideAPulseWaitIsHandledAndReadByTheNextPulse) {
    attachController();
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 3.2;
    device.setStateByte(controller, notchbox::report::kIndBrake, 100);
    loop.runUntil(60);  // the poll at 50 reads it
    ASSERT_EQ(s().indBrakePos, 100);
    // During the tick the lever goes to its upper end; the control's poll at
    // 550 runs inside the second pulse's wait.
    loop.postAt(520, [&] { device.setStateByte(controller, notchbox::report::kIndBrake, 255); });
    loop.runUntil(kFirstTick);
    EXPECT_EQ(s().indBrakePos, 198);
    EXPECT_EQ(s().indSent, 31);  // the target of the tick's start
    const std::vector<std::string> fromTick = keys.from(kFirstTick);
    const std::vector<std::string> first(fromTick.begin(), fromTick.begin() + 8);
    EXPECT_THAT(first, ElementsAre("500 down 30", "550 up 30", "550 down 30", "600 up 30",
                                   "600 down 30", "650 up 30", "700 down 30", "750 up 30"));
    // Two plain pulses, then 29 doubled ones.
    EXPECT_EQ(keys.downs(30), 2 + 2 * 29);
}

TEST_F(FormTest, TargetEqualToSentSendsNothingAndLeavesTheLampLime) {
    selectMode(LeverMode::gashebel);
    std::vector<std::string> lamp;
    form->Shape7.onColourChanged = [&](ui::Colour c) { lamp.emplace_back(ui::colourName(c)); };
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, IsEmpty());
    EXPECT_THAT(lamp, IsEmpty());
    EXPECT_TRUE(s().throttleIdle && s().trainBrakeIdle && s().locoBrakeIdle && s().cutoffIdle);
}

TEST_F(FormTest, LampIsRedWhileASequenceRunsAndLimeWhenAllAreIdle) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 10;
    std::vector<std::string> lamp;
    form->Shape7.onColourChanged = [&](ui::Colour c) {
        lamp.push_back(std::to_string(loop.now()) + " " + std::string(ui::colourName(c)));
    };
    form->Motrix1IndBrakeChange(100);
    loop.runUntil(kFirstTick);
    EXPECT_THAT(lamp, ElementsAre("500 red", "1000 lime"));
    EXPECT_EQ(form->Shape7.colour(), ui::Colour::Lime);
}

// In subway mode only Timer2 runs; the groups it does not run count as idle.
TEST_F(FormTest, SubwayLampTurnsLimeAfterTheTrainBrakeSequence) {
    selectMode(LeverMode::ubahn);
    form->CheckBox1.setChecked(false);
    s().brakeFactor = 7.2;
    form->Motrix1AutoBrakeChange(100);
    loop.runUntil(kFirstTick);
    EXPECT_EQ(keys.downs(39), 14);
    EXPECT_EQ(form->Shape7.colour(), ui::Colour::Lime);
}

TEST_F(FormTest, FactorZeroSendsNoKeysAndTheTimerKeepsRunning) {
    // Steam start state: the engine-brake factor is 0 and Timer4 runs.
    form->Motrix1IndBrakeChange(150);
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, IsEmpty());
    EXPECT_EQ(s().indTarget, 0);
    EXPECT_EQ(s().indSent, 0);
    EXPECT_TRUE(form->timer(4).isActive());
    EXPECT_TRUE(s().locoBrakeIdle);
}

// ---- dead zone -------------------------------------------------------------

struct DeadZoneStep {
    std::int16_t throttle;
    std::int32_t target;
    std::int32_t hold;
};

TEST_F(FormTest, DeadZoneHoldsTheZeroPointUntilTheLeverIsFortyPastIt) {
    selectMode(LeverMode::kombihebell);
    form->nullbereich.setChecked(true);
    ASSERT_EQ(form->ScrollBar1.position(), 120);
    s().throttleFactor = 4;
    const std::vector<DeadZoneStep> steps = {
        {150, 38, 0},                 // 37.5 to even 38; no band before the lever reached P
        {110, 28, 40},                // at or below P: the band is armed (27.5 to 28)
        {130, 30, 40},                // inside the band: P's notch
        {159, 30, 40}, {160, 40, 0},  // P + 40: follows the lever again
        {140, 35, 0},                 // also on the way back
        {120, 30, 40},                // P again re-arms the band
    };
    for (const auto& step : steps) {
        form->Motrix1ThrottleChange(step.throttle);
        // The next tick of Timer3: 500 ms after the previous one ended.
        loop.runUntil(loop.now() + 500);
        EXPECT_EQ(s().throttleTarget, step.target) << "T " << step.throttle;
        EXPECT_EQ(s().deadZoneHold, step.hold) << "T " << step.throttle;
        EXPECT_EQ(s().throttleSent, step.target) << "T " << step.throttle;
    }
}

struct MirrorRow {
    const char* name;
    std::int32_t holdBefore;
    std::int16_t throttle;
    std::int32_t value;
    std::int32_t holdAfter;
};

class DeadZoneReversedTest : public FormTest, public ::testing::WithParamInterface<MirrorRow> {};

TEST_P(DeadZoneReversedTest, MirrorsTheBandBelowTheZeroPoint) {
    const MirrorRow& r = GetParam();
    selectMode(LeverMode::kombihebell);
    form->nullbereich.setChecked(true);
    form->CheckBox6.setChecked(true);
    s().throttleFactor = 1;
    s().deadZoneHold = r.holdBefore;
    form->Motrix1ThrottleChange(r.throttle);
    loop.runUntil(kFirstTick);
    EXPECT_EQ(s().throttleTarget, r.value);
    EXPECT_EQ(s().deadZoneHold, r.holdAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeadZoneReversedTest,
                         ::testing::Values(MirrorRow{"InsideTheBandGivesP", 40, 100, 120, 40},
                                           MirrorRow{"FortyBelowFollows", 40, 80, 80, 0},
                                           MirrorRow{"AtOrAboveArms", 0, 150, 150, 40},
                                           MirrorRow{"NoBandBeforeP", 0, 100, 100, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, DeadZoneOffUsesTheLeverAndLeavesTheHoldAlone) {
    selectMode(LeverMode::kombihebell);
    s().throttleFactor = 1;
    s().deadZoneHold = 40;
    form->Motrix1ThrottleChange(130);
    loop.runUntil(kFirstTick);
    EXPECT_EQ(s().throttleTarget, 130);
    EXPECT_EQ(s().deadZoneHold, 40);
}

struct ReadoutRow {
    const char* name;
    int language;
    const char* text;
};

class ReadoutTest : public FormTest, public ::testing::WithParamInterface<ReadoutRow> {};

TEST_P(ReadoutTest, ThrottleTickWritesThePositionInTheLanguage) {
    selectMode(LeverMode::kombihebell);
    form->ComboBox2.setItemIndex(GetParam().language);
    s().throttleFactor = 0;  // the read-out does not depend on a notch
    form->Motrix1ThrottleChange(150);
    loop.runUntil(kFirstTick);
    EXPECT_EQ(form->Label16.text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadoutTest,
                         ::testing::Values(ReadoutRow{"German", 0, "Position: 150"},
                                           ReadoutRow{"English", 1, "position: 150"},
                                           ReadoutRow{"Spanish", 2, "Posici\xC3\xB3n: 150"},
                                           ReadoutRow{"NoLanguageKeepsTheText", -1, "Position: 0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- steam cut-off ------------------------------------------------------------

TEST_F(FormTest, SteamCutOffCapsTheReverserAndStepsToItsNotch) {
    form->Motrix1ReverserChange(200);
    loop.runUntil(kFirstTick);
    EXPECT_EQ(s().reverserPos, 157);  // 227 - 70
    EXPECT_EQ(s().cutoffTarget, 90);  // 2 * 157 / 3.5 = 89.71
    EXPECT_EQ(keys.downs(31), 90);
    EXPECT_EQ(keys.totalDowns(), 90);
    keys.log.clear();
    form->Motrix1ReverserChange(100);
    loop.runUntil(loop.now() + 500);
    EXPECT_EQ(s().cutoffSent, 57);  // 200 / 3.5 = 57.14
    EXPECT_EQ(keys.downs(17), 33);
    EXPECT_EQ(keys.totalDowns(), 33);
}

TEST_F(FormTest, SteamCutOffWithFactorZeroSendsNothing) {
    s().reverserFactor = 0;
    form->Motrix1ReverserChange(120);
    loop.runUntil(kFirstTick);
    EXPECT_THAT(keys.log, IsEmpty());
    EXPECT_TRUE(form->timer(5).isActive());
}

// ---- switching inside a tick ------------------------------------------------------

TEST_F(FormTest, ModeSwitchInsideATickStopsTheTimerAtTheTickEnd) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 3.2;
    form->Motrix1IndBrakeChange(100);
    loop.postAt(700, [&] { selectMode(LeverMode::kombihebell); });
    loop.runUntil(kFirstTick);
    // The tick finishes its own sequence ...
    EXPECT_EQ(keys.downs(30), 31);
    // ... and does not start Timer1 again, which the new mode does not run.
    EXPECT_FALSE(form->timer(1).isActive());
    EXPECT_TRUE(form->timer(3).isActive());
    EXPECT_TRUE(form->timer(4).isActive());
}

TEST_F(FormTest, TimerSwitchedOnInsideItsOwnTickDoesNotRunTwiceAtOnce) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 3.2;
    form->Motrix1IndBrakeChange(100);
    // world runs Timer1 too: its handler starts the stopped timer, whose next
    // tick falls due at 1100, inside this tick's sequence; by then the lever
    // has moved on.
    loop.postAt(600, [&] { selectMode(LeverMode::world); });
    loop.postAt(700, [&] { form->Motrix1IndBrakeChange(200); });
    loop.runUntil(kFirstTick);
    // Only this tick's own sequence ran: 31 pulses of 30, nothing nested.
    // Five plain pulses (the move is handled inside the fifth), then 26 doubled.
    EXPECT_EQ(keys.downs(30), 5 + 2 * 26);
    EXPECT_EQ(keys.ups(30), keys.downs(30));
    EXPECT_EQ(keys.downs(208), 0);
    EXPECT_TRUE(form->timer(1).isActive());
    // The next tick, with the world keys, sends the rest.
    loop.runUntil(loop.now() + 500);
    EXPECT_EQ(s().indSent, 62);  // 198 / 3.2 = 61.9
    EXPECT_GT(keys.downs(208), 0);
}

TEST_F(FormTest, ClosingInsideASequenceSendsNoFurtherPulses) {
    selectMode(LeverMode::gashebel);
    s().throttleFactor = 3.2;
    form->Motrix1IndBrakeChange(100);
    loop.postAt(620, [&] { form->close(); });
    loop.runUntil(kFirstTick);
    loop.runUntil(5000);
    for (const auto& line : keys.from(620)) {
        EXPECT_EQ(line.find("down"), std::string::npos) << line;
    }
    EXPECT_FALSE(keys.isDown(30));
    EXPECT_FALSE(form->timer(1).isActive());
}

}  // namespace
}  // namespace levrix::testing
