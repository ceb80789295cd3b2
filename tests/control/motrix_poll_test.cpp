/*
 * Follows input reports from the device's queue to the events the host receives. A test queues
 * whole reports or changes single bytes, advances the clock to the next 50 ms tick, and compares
 * the log, where each entry starts with its virtual time. One tick drains all reports that wait.
 * Levers are in bytes 1 to 5, the switches in bytes 6 and 7, and the buttons are bits from byte 8
 * on. The switches start at 0, which no raw byte decodes to, so the first report raises an event
 * for both.
 */
#include <gtest/gtest.h>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

using Log = std::vector<std::string>;

class MotrixPoll : public ::testing::Test {
  protected:
    MotrixPoll() {
        dev = h.addController();
        h.createAndInit();
    }
    Motrix& m() { return *h.motrix; }
    void report(std::vector<std::uint8_t> bytes) { h.device.queueReport(dev, bytes); }
    // Each call queues a report of its own, so several calls before one advance are decoded one
    // after another, not merged into the last state.
    void set(int offset, std::uint8_t v) { h.device.setStateByte(dev, offset, v); }

    MotrixHarness h;
    int dev = 0;
};

TEST_F(MotrixPoll, FirstReportRaisesEveryMovedLeverBothSwitchesAndPressedButtonsInOrder) {
    // Byte 6 is 130, within 121 to 155, so switch 1 is at position 2. Byte 7 is 200, above 155, so
    // switch 2 is at 3. 0x05 sets bits 0 and 2 of byte 8, buttons 1 and 3. 0x08 is bit 3 of byte
    // 13, and (13 - 8) * 8 + 3 + 1 gives button 44.
    report({0, 10, 20, 30, 40, 50, 130, 200, 0x05, 0, 0, 0, 0, 0x08});
    h.advance(50);
    EXPECT_EQ(h.events.log,
              (Log{"50 ReverserChange 10", "50 ThrottleChange 20", "50 AutoBrakeChange 30",
                   "50 IndBrakeChange 40", "50 BailOffChange 50", "50 Switch1Change 2",
                   "50 Switch2Change 3", "50 ButtonChange 1 1", "50 ButtonChange 3 1",
                   "50 ButtonChange 44 1"}));
    EXPECT_EQ(m().Throttle(), 20);
    EXPECT_EQ(m().Switch2(), 3);
}

// Measuring from the previous report instead would lose the 103, which is just 1 away from 102,
// and a lever moved slowly could travel far without an event.
TEST_F(MotrixPoll, LeverEventsNeedTheToleranceMeasuredFromTheLastReportedValue) {
    set(report::kThrottle, 100);
    set(report::kThrottle, 102);  // 2 from 100: nothing
    set(report::kThrottle, 103);  // 3 from 100: reported
    set(report::kThrottle, 105);  // 2 from 103: nothing
    set(report::kThrottle, 104);  // creeping back: still nothing
    set(report::kThrottle, 100);
    h.advance(50);
    EXPECT_EQ(h.events.log,
              (Log{"50 ThrottleChange 100", "50 Switch1Change 1", "50 Switch2Change 1",
                   "50 ThrottleChange 103", "50 ThrottleChange 100"}));
}

TEST_F(MotrixPoll, ToleranceZeroReportsEveryLeverOnEveryReport) {
    // A negative tolerance is stored as 0. A difference of 0 then already reaches it, so the
    // second, identical report raises the throttle again. The other levers keep their tolerance
    // and stay silent at 0.
    m().put_ThrottleTol(-4);
    EXPECT_EQ(m().ThrottleTol(), 0);
    report({0, 0, 0, 0, 0, 0});
    report({0, 0, 0, 0, 0, 0});
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"50 ThrottleChange 0", "50 Switch1Change 1", "50 Switch2Change 1",
                                 "50 ThrottleChange 0"}));
}

TEST_F(MotrixPoll, TheHostSeesTheNewValueInsideTheEvent) {
    std::int16_t seen = -1;
    h.events.onEvent = [&](const std::string&) { seen = m().Throttle(); };
    set(report::kThrottle, 77);
    h.advance(50);
    EXPECT_EQ(seen, 77);
}

struct SwitchRow {
    const char* name;
    std::int16_t (*decode)(std::uint8_t);
    std::uint8_t raw;
    std::int16_t position;
};

class SwitchThresholds : public ::testing::TestWithParam<SwitchRow> {};

TEST_P(SwitchThresholds, DecodesTheRawByte) {
    EXPECT_EQ(GetParam().decode(GetParam().raw), GetParam().position);
}

// The rows sit on both sides of each limit. The switches differ in the lower one, 120/121 for
// switch 1 and 103/104 for switch 2, and share the upper one, 155/156.
INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchThresholds,
    ::testing::Values(SwitchRow{"Switch1_Byte0_IsPosition1", DecodeSwitch1, 0, 1},
                      SwitchRow{"Switch1_Byte120_IsPosition1", DecodeSwitch1, 120, 1},
                      SwitchRow{"Switch1_Byte121_IsPosition2", DecodeSwitch1, 121, 2},
                      SwitchRow{"Switch1_Byte155_IsPosition2", DecodeSwitch1, 155, 2},
                      SwitchRow{"Switch1_Byte156_IsPosition3", DecodeSwitch1, 156, 3},
                      SwitchRow{"Switch1_Byte255_IsPosition3", DecodeSwitch1, 255, 3},
                      SwitchRow{"Switch2_Byte103_IsPosition1", DecodeSwitch2, 103, 1},
                      SwitchRow{"Switch2_Byte104_IsPosition2", DecodeSwitch2, 104, 2},
                      SwitchRow{"Switch2_Byte155_IsPosition2", DecodeSwitch2, 155, 2},
                      SwitchRow{"Switch2_Byte156_IsPosition3", DecodeSwitch2, 156, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotrixPoll, SwitchEventsFireOnlyWhenThePositionChanges) {
    // The bytes decode to positions 1, 1, 2, 2, 3, 2. The repeats raise nothing, which leaves four
    // events for switch 1. Switch 2 stays at 1 after the first report.
    for (std::uint8_t raw : {0, 100, 121, 130, 156, 121}) {
        set(report::kSwitch1, raw);
    }
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"50 Switch1Change 1", "50 Switch2Change 1", "50 Switch1Change 2",
                                 "50 Switch1Change 3", "50 Switch1Change 2"}));
}

struct ButtonRow {
    const char* name;
    int button;
    int byte;
    std::uint8_t mask;
};

class ButtonBits : public ::testing::TestWithParam<ButtonRow> {};

// A button's number is (byte - 8) * 8 + bit + 1, so byte 11, bit 4 gives 3 * 8 + 4 + 1 = 29. The
// second report clears the bit again, to show that the release is raised as well.
TEST_P(ButtonBits, EachButtonIsItsOwnBit) {
    MotrixHarness h;
    const int dev = h.addController();
    h.createAndInit();
    std::vector<std::uint8_t> bytes(14, 0);
    bytes[static_cast<std::size_t>(GetParam().byte)] = GetParam().mask;
    h.device.queueReport(dev, bytes);
    bytes[static_cast<std::size_t>(GetParam().byte)] = 0;
    h.device.queueReport(dev, bytes);
    h.advance(50);
    const auto b = std::to_string(GetParam().button);
    EXPECT_EQ(h.events.log, (Log{"50 Switch1Change 1", "50 Switch2Change 1",
                                 "50 ButtonChange " + b + " 1", "50 ButtonChange " + b + " 0"}));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonBits,
                         ::testing::Values(ButtonRow{"Button1_Byte8_Bit0", 1, 8, 0x01},
                                           ButtonRow{"Button8_Byte8_Bit7", 8, 8, 0x80},
                                           ButtonRow{"Button9_Byte9_Bit0", 9, 9, 0x01},
                                           ButtonRow{"Button29ZoomIn_Byte11_Bit4", 29, 11, 0x10},
                                           ButtonRow{"Button40Sand_Byte12_Bit7", 40, 12, 0x80},
                                           ButtonRow{"Button44HornDown_Byte13_Bit3", 44, 13, 0x08}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotrixPoll, UnusedBitsOfTheLastButtonByteRaiseNothing) {
    // Counting on from button 44 in bit 3, the upper four bits would be buttons 45 to 48, which do
    // not exist.
    report({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0});
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"50 Switch1Change 1", "50 Switch2Change 1"}));
}

TEST_F(MotrixPoll, UnplugMidDrainRaisesTheProcessedReportThenUnpluggedOnce) {
    set(report::kThrottle, 50);
    h.device.unplug(dev, qxe::kDeviceRemoved);
    // Runs well past the tick that finds the loss, so a repeated Unplugged event would show in the
    // log.
    h.advance(200);
    EXPECT_EQ(h.events.log, (Log{"50 ThrottleChange 50", "50 Switch1Change 1", "50 Switch2Change 1",
                                 "50 Unplugged"}));
    EXPECT_FALSE(m().Opened());
    EXPECT_EQ(h.loop.nextDue(), -1) << "the poll timer stopped";
}

TEST_F(MotrixPoll, OtherReadResultsEndTheTickQuietly) {
    // No report is queued and the device stays attached, so a read here yields neither data nor a
    // removal, and the control must not take that for a loss.
    h.advance(500);
    EXPECT_TRUE(h.events.log.empty());
    EXPECT_TRUE(m().Opened());
}

TEST_F(MotrixPoll, ButtonsHeldAcrossAReopenReportAgainLeversDoNot) {
    report({0, 0, 90, 0, 0, 0, 0, 0, 0x02});
    h.advance(50);
    h.events.log.clear();
    // Opening again forgets which buttons were down but keeps the lever values and switch
    // positions. The same report therefore raises button 2 once more, while the throttle at 90 and
    // both switches stay silent.
    EXPECT_TRUE(m().Restart());  // the re-open reads the current state once, undecoded
    report({0, 0, 90, 0, 0, 0, 0, 0, 0x02});
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"100 ButtonChange 2 1"}));
}

// The tick at 50 stays inside the first throttle handler until 250. Ticks that fall due in between
// must not read the queue, or the 20 would be reported before the switches of the report that came
// first.
TEST_F(MotrixPoll, ATickDueWhileAHandlerWaitsDoesNothingAndTheDrainResumesAfterwards) {
    bool waited = false;
    h.events.onEvent = [&](const std::string& e) {
        if (e == "ThrottleChange 10" && !waited) {
            waited = true;
            h.loop.delay(200);  // a host handler pumping messages for 200 ms
        }
    };
    set(report::kThrottle, 10);
    set(report::kThrottle, 20);
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"50 ThrottleChange 10", "250 Switch1Change 1",
                                 "250 Switch2Change 1", "250 ThrottleChange 20"}));
}

TEST_F(MotrixPoll, AHostThatReopensInsideAnEventEndsTheDrainSafely) {
    h.events.onEvent = [&](const std::string& e) {
        if (e == "ButtonChange 1 1") {
            m().Restart();
        }
    };
    // Buttons 1 and 2 are both down, and the host reopens the device inside the event for button
    // 1. The rest of that report is dropped: button 2 raises nothing, and the tick does not go on
    // to the second report.
    report({0, 0, 0, 0, 0, 0, 0, 0, 0x03});
    report({0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    h.advance(50);
    EXPECT_EQ(h.events.log,
              (Log{"50 Switch1Change 1", "50 Switch2Change 1", "50 ButtonChange 1 1"}));
    EXPECT_TRUE(m().Opened());
}

TEST(MotrixShortInputReport, FieldsTheReportDoesNotCarryKeepTheirValues) {
    MotrixHarness h;
    auto hardware = controllerHardware();
    hardware.readLength = 7;  // bytes 0..6: levers and switch 1 only
    const int dev = h.device.addDevice(hardware);
    h.createAndInit();
    // Bytes 7 and 8 lie beyond the report length of 7. Were they decoded, 255 would put switch 2
    // at position 3 and press buttons 1 to 8. Instead switch 2 keeps its starting 0.
    h.device.queueReport(dev, {0, 0, 60, 0, 0, 0, 200, 255, 255});
    h.advance(50);
    EXPECT_EQ(h.events.log, (Log{"50 ThrottleChange 60", "50 Switch1Change 3"}));
    EXPECT_EQ(h.motrix->Switch2(), 0);
}

}  // namespace
}  // namespace notchbox::testing
