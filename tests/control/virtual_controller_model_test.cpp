// The virtual controller's model: what the operator's actions do to the
// controller's reports, and what the control's output reports show.

#include "control/bindings/virtual_controller_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Part = VirtualControllerModel::Part;
using Parts = std::vector<Part>;

// Every report waiting for a control that opens the device now.
std::vector<Bytes> drain(VirtualControllerModel& model) {
    // The handle is asked for on each call because plugging in again gives the controller a new
    // one.
    const std::int32_t handle = model.scriptedDevice().handleOf(model.controllerIndex());
    std::vector<Bytes> reports;
    // Without an open interface the reads below would deliver nothing, so a failure is recorded
    // here instead of passing for an empty queue.
    if (model.device().SetupInterface(handle) != qxe::kOk) {
        ADD_FAILURE() << "the interface does not open";
        return reports;
    }
    // Parentheses are needed: braces would make a vector of one byte that holds the length.
    Bytes buffer(report::kInputLength);
    // Each successful read takes one report off the queue, and the first other code ends the loop.
    // The buffer is reused, so push_back keeps a copy. A second drain would not see the same
    // reports again.
    while (model.device().ReadData(handle, buffer) == qxe::kOk) {
        reports.push_back(buffer);
    }
    return reports;
}

// The all-zero report with some bytes set: {offset, value} pairs.
Bytes reportWith(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    Bytes r(report::kInputLength, 0);
    for (const auto& [offset, value] : bytes) {
        // The offset is not checked, so it must lie between 0 and kInputLength - 1.
        r[static_cast<std::size_t>(offset)] = value;
    }
    return r;
}

// One row is a series of operator actions and everything they may cause: the final state, the
// number of queued reports and the notifications. Rows whose actions are to be ignored expect zero
// reports and an empty list.
struct ActionRow {
    const char* name;
    std::function<void(VirtualControllerModel&)> act;
    Bytes state;  // the whole input report afterwards
    int reports;  // queued by the actions, after the one of the start
    Parts told;   // onChanged, in order

    // GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
    // failure would show the raw bytes of the struct.
    friend void PrintTo(const ActionRow& row, std::ostream* os) { *os << row.name; }
};

class VirtualControllerActions : public ::testing::TestWithParam<ActionRow> {};

TEST_P(VirtualControllerActions, ChangeTheReportAndQueueItOnlyWhenSomethingChanged) {
    const ActionRow& row = GetParam();
    VirtualControllerModel model;
    Parts told;
    // Attached after construction, so the list holds only what the actions cause.
    model.onChanged = [&told](Part p) { told.push_back(p); };
    row.act(model);
    // The state is compared twice, here as the device holds it and below as the last report
    // delivers it, so a change that is stored but never queued is caught too.
    EXPECT_EQ(model.scriptedDevice().state(model.controllerIndex()), row.state);
    EXPECT_EQ(told, row.told);
    const auto reports = drain(model);
    // The 1 is the report queued at the start, which waits even when no action changed anything.
    // As an ASSERT it also guards back() below against an empty vector.
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(1 + row.reports));
    EXPECT_EQ(reports.back(), row.state);
}

using M = VirtualControllerModel;

// Levers are counted from 0 to 4, but switches and buttons from 1. A switch position is one byte
// of the report, 0 for position 1 and 128 for position 2. A button is one bit: button n is bit (n
// - 1) % 8 of byte 8 + (n - 1) / 8. Button 29 gives 28, so bit 4 of byte 11, which is 0x10; button
// 44 gives 43, so bit 3 of byte 13, which is 0x08.
INSTANTIATE_TEST_SUITE_P(
    Model, VirtualControllerActions,
    ::testing::Values(ActionRow{"Throttle150_IsByte2",
                                [](M& m) { m.setLever(1, 150); },
                                reportWith({{report::kThrottle, 150}}),
                                1,
                                {Part::Levers}},
                      ActionRow{"EveryLever_ItsOwnByte",
                                [](M& m) {
                                    // Every lever gets a different value, 10 to 14, so two levers
                                    // with swapped bytes would show. Each move queues its own
                                    // report, five in all.
                                    for (std::size_t i = 0; i < M::kLevers.size(); ++i) {
                                        m.setLever(i, static_cast<int>(10 + i));
                                    }
                                },
                                reportWith({{report::kReverser, 10},
                                            {report::kThrottle, 11},
                                            {report::kAutoBrake, 12},
                                            {report::kIndBrake, 13},
                                            {report::kBailOff, 14}}),
                                5, Parts(5, Part::Levers)},
                      ActionRow{"LeverNotMoved_QueuesNothing",
                                [](M& m) {
                                    // Lever 0 already stands at 0 and the second 255 repeats the
                                    // first, so of the three calls just one queues a report and
                                    // notifies.
                                    m.setLever(0, 0);
                                    m.setLever(4, 255);
                                    m.setLever(4, 255);
                                },
                                reportWith({{report::kBailOff, 255}}),
                                1,
                                {Part::Levers}},
                      ActionRow{"LeverOutOfRange_Ignored",
                                [](M& m) {
                                    // A lever is a byte, so 256 and -1 must be refused before they
                                    // are narrowed: -1 would otherwise turn into 255. Index 5 is
                                    // one past the last lever.
                                    m.setLever(2, 256);
                                    m.setLever(2, -1);
                                    m.setLever(5, 7);
                                },
                                reportWith({}),
                                0,
                                {}},
                      ActionRow{"Switch1Position2_IsByte128",
                                [](M& m) { m.setSwitch(1, 2); },
                                reportWith({{report::kSwitch1, 128}}),
                                1,
                                {Part::Switches}},
                      ActionRow{"Switch2Position3ThenBackTo1",
                                [](M& m) {
                                    // The report ends as it began, with 0 for position 1, yet both
                                    // moves are queued. Reports follow the changes, not the
                                    // difference between start and end.
                                    m.setSwitch(2, 3);
                                    m.setSwitch(2, 1);
                                },
                                reportWith({}),
                                2,
                                {Part::Switches, Part::Switches}},
                      ActionRow{"SwitchAtPosition1Already_QueuesNothing",
                                [](M& m) { m.setSwitch(2, 1); },
                                reportWith({}),
                                0,
                                {}},
                      ActionRow{"SwitchOutOfRange_Ignored",
                                [](M& m) {
                                    // Only switches 1 and 2 and positions 1 to 3 exist; each call
                                    // is one step outside one of these ranges.
                                    m.setSwitch(3, 2);
                                    m.setSwitch(0, 2);
                                    m.setSwitch(1, 4);
                                    m.setSwitch(1, 0);
                                },
                                reportWith({}),
                                0,
                                {}},
                      ActionRow{"Button1_IsBit0OfByte8",
                                [](M& m) { m.setButton(1, true); },
                                reportWith({{8, 0x01}}),
                                1,
                                {Part::Buttons}},
                      ActionRow{"Button10_IsBit1OfByte9",
                                [](M& m) { m.setButton(10, true); },
                                reportWith({{9, 0x02}}),
                                1,
                                {Part::Buttons}},
                      ActionRow{"ZoomIn29_IsBit4OfByte11",
                                [](M& m) { m.setButton(29, true); },
                                reportWith({{11, 0x10}}),
                                1,
                                {Part::Buttons}},
                      ActionRow{"HornDown44_IsBit3OfByte13",
                                [](M& m) { m.setButton(44, true); },
                                reportWith({{13, 0x08}}),
                                1,
                                {Part::Buttons}},
                      ActionRow{"TwoButtonsOfOneByte_BothHeld",
                                [](M& m) {
                                    // Buttons 9 and 16 are the first and last bit of byte 9, so
                                    // 0x01 and 0x80 together give 0x81. Setting one bit must keep
                                    // the others of its byte.
                                    m.setButton(9, true);
                                    m.setButton(16, true);
                                },
                                reportWith({{9, 0x81}}),
                                2,
                                {Part::Buttons, Part::Buttons}},
                      ActionRow{"ButtonLetGo_LeavesTheOtherHeld",
                                [](M& m) {
                                    m.setButton(9, true);
                                    m.setButton(16, true);
                                    // Letting go clears bit 0 only and leaves 0x80 for button 16.
                                    // The release is a change as well, hence the third report.
                                    m.setButton(9, false);
                                },
                                reportWith({{9, 0x80}}), 3, Parts(3, Part::Buttons)},
                      ActionRow{"ButtonHeldTwiceOrNotHeldLetGo_QueuesNothing",
                                [](M& m) {
                                    // Only the middle call changes anything: button 3 was not held
                                    // before it and is held already after it. Its bit is 2, so
                                    // byte 8 becomes 0x04.
                                    m.setButton(3, false);
                                    m.setButton(3, true);
                                    m.setButton(3, true);
                                },
                                reportWith({{8, 0x04}}),
                                1,
                                {Part::Buttons}},
                      ActionRow{"ButtonOutOfRange_Ignored",
                                [](M& m) {
                                    m.setButton(0, true);
                                    // By the same arithmetic button 45 would be bit 4 of byte 13,
                                    // which lies inside the report, so the range check has to be
                                    // on the button number and not on the byte.
                                    m.setButton(45, true);
                                },
                                reportWith({}),
                                0,
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualControllerState, ReadsBackWhatTheActionsSet) {
    VirtualControllerModel model;
    // A new model has an all-zero report, and 0 in a switch byte reads as position 1, not as "no
    // position".
    EXPECT_EQ(model.switchPosition(1), 1);
    EXPECT_EQ(model.switchPosition(2), 1);
    model.setLever(3, 77);
    model.setSwitch(1, 3);
    model.setSwitch(2, 2);
    model.setButton(44, true);
    EXPECT_EQ(model.lever(3), 77);
    // Neighbours are read as well, to catch an action that reaches too far: lever 2 lies beside
    // lever 3, and button 43 shares byte 13 with button 44.
    EXPECT_EQ(model.lever(2), 0);
    EXPECT_EQ(model.switchPosition(1), 3);
    EXPECT_EQ(model.switchPosition(2), 2);
    EXPECT_TRUE(model.buttonDown(44));
    EXPECT_FALSE(model.buttonDown(43));
}

// One output report written by a control, the state of the connection at that moment, and what the
// model shows afterwards.
struct OutputRow {
    const char* name;
    bool open;     // the control has opened the interface
    bool plugged;  // still plugged in when the report is written
    Bytes written;
    std::array<std::uint8_t, 3> digits;
    bool speakerOn;
    Parts told;

    friend void PrintTo(const OutputRow& row, std::ostream* os) { *os << row.name; }
};

class VirtualControllerOutputs : public ::testing::TestWithParam<OutputRow> {};

TEST_P(VirtualControllerOutputs, ShowTheDigitsAndSpeakerOfAWholeReport) {
    const OutputRow& row = GetParam();
    VirtualControllerModel model;
    const std::int32_t handle = model.scriptedDevice().handleOf(model.controllerIndex());
    if (row.open) {
        // Opening comes before unplugging, so the unplugged rows have a handle that was open when
        // the controller went away.
        ASSERT_EQ(model.device().SetupInterface(handle), qxe::kOk);
    }
    if (!row.plugged) {
        model.unplug();
    }
    Parts told;
    // Set only after unplug(), whose own Plug notification would otherwise be in the list.
    model.onChanged = [&told](Part p) { told.push_back(p); };
    // The returned code is not checked, since some rows write to a closed or unplugged device;
    // what counts is what the model shows.
    model.device().WriteData(handle, row.written);
    EXPECT_EQ(model.digits(), row.digits);
    EXPECT_EQ(model.speakerOn(), row.speakerOn);
    EXPECT_EQ(told, row.told);
}

// Byte 1 picks the command, 0x86 for the digits and 0x85 for the speaker. A digits report needs
// bytes 2 to 4: with four bytes the hundreds are missing, and the units and tens are not taken
// over either. The speaker is read from byte 7, so the seven-byte report, whose 1 is in byte 6,
// changes nothing. The row with 0x87 fills the bytes of both commands to show that the command
// decides.
INSTANTIATE_TEST_SUITE_P(
    Model, VirtualControllerOutputs,
    ::testing::Values(
        // Bytes 2, 3, 4 are units, tens, hundreds: shown hundreds first.
        OutputRow{"Led_ShownAsTheNumberReads",
                  true,
                  true,
                  {0, 0x86, 6, 91, 0xCF, 0, 0, 0, 0},
                  {0xCF, 91, 6},
                  false,
                  {Part::Digits}},
        OutputRow{"Led_FiveBytesAreEnough",
                  true,
                  true,
                  {0, 0x86, 0x3F, 0x6D, 0x3F},
                  {0x3F, 0x6D, 0x3F},
                  false,
                  {Part::Digits}},
        OutputRow{"Led_TooShort_ChangesNothing", true, true, {0, 0x86, 6, 6}, {0, 0, 0}, false, {}},
        OutputRow{"Led_AsShownAlready_TellsNobody",
                  true,
                  true,
                  {0, 0x86, 0, 0, 0, 0, 0, 0, 0},
                  {0, 0, 0},
                  false,
                  {}},
        OutputRow{"Speaker_OnFromByte7",
                  true,
                  true,
                  {0, 0x85, 0, 0, 0, 0, 0, 1, 0},
                  {0, 0, 0},
                  true,
                  {Part::Speaker}},
        OutputRow{"Speaker_TooShort_ChangesNothing",
                  true,
                  true,
                  {0, 0x85, 0, 0, 0, 0, 1},
                  {0, 0, 0},
                  false,
                  {}},
        OutputRow{"OtherCommand_ChangesNothing",
                  true,
                  true,
                  {0, 0x87, 6, 6, 6, 0, 0, 1, 0},
                  {0, 0, 0},
                  false,
                  {}},
        OutputRow{"OneByte_ChangesNothing", true, true, {0}, {0, 0, 0}, false, {}},
        OutputRow{"NotOpened_ShowsNothing",
                  false,
                  true,
                  {0, 0x86, 6, 6, 6, 0, 0, 0, 0},
                  {0, 0, 0},
                  false,
                  {}},
        OutputRow{"Unplugged_ShowsNothing",
                  true,
                  false,
                  {0, 0x85, 0, 0, 0, 0, 0, 1, 0},
                  {0, 0, 0},
                  false,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualControllerWithControl, AFreshlyOpenedControlShowsMxAndGetsTheOperatorsActions) {
    VirtualControllerModel model;
    levrix::VirtualEventLoop loop;
    RecordingSite site;
    RecordingEvents events;
    events.loop = &loop;
    std::vector<std::string> got;
    events.onEvent = [&got](const std::string& e) { got.push_back(e); };
    // Declared last, the control is destroyed first, while the loop, the device and the site it
    // was given still exist.
    Motrix control(loop, model.device(), site);
    // The sink is set before InitNew opens the device, so no early event is missed.
    control.setEventSink(&events);
    control.InitNew();
    ASSERT_TRUE(control.Opened());
    // The digits read hundreds first, which is LEDSeg3, LEDSeg2, LEDSeg1. Their defaults are the M
    // pattern, the X pattern and 0.
    EXPECT_EQ(model.digits(), (std::array<std::uint8_t, 3>{kLetterPatternM, kLetterPatternX, 0}));
    EXPECT_TRUE(model.speakerOn());
    // One report a change, read in order; the first one after the open
    // also gives both switches' positions.
    model.setButton(42, true);
    // Both actions are queued before the loop runs, so the control has to work through several
    // waiting reports without merging them.
    model.setSwitch(2, 3);
    // This is the loop's virtual time, so the test does not wait.
    loop.runUntil(loop.now() + 1000);
    // Switch 2 appears twice, first with its starting position 1 and then with the move to 3.
    EXPECT_EQ(got, (std::vector<std::string>{"Switch1Change 1", "Switch2Change 1",
                                             "ButtonChange 42 1", "Switch2Change 3"}));
}

TEST(VirtualControllerPlug, UnplugDrainsThenGoneAndPlugDeliversTheStateUnderANewHandle) {
    VirtualControllerModel model;
    Parts told;
    model.onChanged = [&told](Part p) { told.push_back(p); };
    auto& hid = model.device();
    // Kept for the whole test, because after plug() the model answers with a different handle.
    const std::int32_t oldHandle = model.scriptedDevice().handleOf(model.controllerIndex());
    ASSERT_EQ(hid.SetupInterface(oldHandle), qxe::kOk);
    // Queues a second report behind the one of the start, so that two are still unread when the
    // controller goes away.
    model.setLever(1, 40);
    model.unplug();
    model.unplug();  // once is enough
    EXPECT_FALSE(model.plugged());
    Bytes buffer(report::kInputLength);
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), qxe::kOk);  // the start report
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), qxe::kOk);  // throttle 40
    // The gone code comes only once the queue is empty, so a control still receives what happened
    // before the unplugging.
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), qxe::kDeviceGone);

    model.plug();
    model.plug();
    EXPECT_TRUE(model.plugged());
    // The repeated unplug() and plug() notify nobody: one Plug entry is for leaving and one for
    // coming back.
    EXPECT_EQ(told, (Parts{Part::Levers, Part::Plug, Part::Plug}));
    const std::int32_t newHandle = model.scriptedDevice().handleOf(model.controllerIndex());
    EXPECT_NE(newHandle, oldHandle);
    // The old handle stays gone after the controller returns; a control has to enumerate again to
    // reach it.
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), qxe::kDeviceGone);
    // The lever kept its position while unplugged. The new handle gets one report with the current
    // state and not the two already read under the old one.
    EXPECT_EQ(drain(model), (std::vector<Bytes>{reportWith({{report::kThrottle, 40}})}));
}

}  // namespace
}  // namespace notchbox::testing
