// Button and switch keys: the stroke of each kind of button in each key set,
// held buttons repeating on Timer6, the following of one press at a time,
// mode changes while a button is held, the two switches, and the window's
// Timer6 and the ends of the program around them.

#include "app/buttons/button_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Log = std::vector<std::string>;

// Stands in for the window that ButtonKeys asks for the key set. The tests change both fields in
// the middle of a run, and the logs show each tick using the values of that moment: after a change
// at 220 the tick at 250 already presses the new key.
class FakeWindow final : public ButtonWindow {
  public:
    LeverMode leverMode() const override { return mode; }
    bool steamTypeSelected() const override { return steam; }

    // Tests that set no mode run in gashebel without the steam type, the set the row names call
    // Other.
    LeverMode mode = LeverMode::gashebel;
    bool steam = false;
};

// Button keys on their own, with Timer6 running every 50 ms from time 0.
class ButtonKeysTest : public ::testing::Test {
  protected:
    // The body runs after every member is built. Starting Timer6 at time 0 puts its ticks at 50,
    // 100, 150 and so on, and the times in the expected logs rest on that.
    ButtonKeysTest() {
        timer6->setInterval(ButtonKeys::kRepeatInterval);
        timer6->start();
    }

    // Ticks due at t itself run before the press, so a held button pressed at 100 gets its first
    // repeat at 150. A stroke waits in nested delays inside the call, so the time can be past t on
    // return: after a press at 0 that sends one key it is 50.
    void pressAt(Millis t, int index) {
        loop.runUntil(t);
        buttons.Motrix1ButtonChange(static_cast<std::int16_t>(index), 1);
    }
    // A tick due at t still counts as held, because it runs before the release. Releasing at 300
    // therefore leaves a repeat at 300 in the log, followed by the key going up.
    void releaseAt(Millis t, int index) {
        loop.runUntil(t);
        buttons.Motrix1ButtonChange(static_cast<std::int16_t>(index), 0);
    }
    void switch1At(Millis t, int pos) {
        loop.runUntil(t);
        buttons.Motrix1Switch1Change(static_cast<std::int16_t>(pos));
    }
    void switch2At(Millis t, int pos) {
        loop.runUntil(t);
        buttons.Motrix1Switch2Change(static_cast<std::int16_t>(pos));
    }

    // The order of the members matters: the loop comes first because the sink, the output and the
    // timer are made from it, and timer6 comes before buttons, whose constructor takes it.
    // Destruction runs the other way, so the loop goes last.
    VirtualEventLoop loop;
    RecordingKeySink keys{loop};
    KeyOutput output{keys, loop};
    FakeWindow window;
    // The handler names buttons, which is not built yet at this point. That works because the
    // handler runs only when the loop runs, and no test runs the loop before the fixture is
    // complete.
    std::unique_ptr<Timer> timer6 = loop.createTimer([this] { buttons.Timer6Timer(); });
    ButtonKeys buttons{output, window, *timer6};
};

// ---- strokes ---------------------------------------------------------------

struct StrokeRow {
    // Becomes the last part of the test's name in GoogleTest, so it must be unique among the rows
    // and hold only letters, digits and underscores.
    const char* name;
    LeverMode mode;
    // Independent of mode: dampf without the steam type sends the Other keys, while the steam type
    // in ubahn sends steam keys for the buttons that have them.
    bool steam;
    int index;
    Log expected;  // pressed at 0, released at 1000, nothing after
};

class StrokeTest : public ButtonKeysTest, public ::testing::WithParamInterface<StrokeRow> {};

// Timer6 ticks through the whole second in which the button is down, so a stroke that was wrongly
// repeated would show up as further entries. The last run to 1500 does the same for the time after
// the release.
TEST_P(StrokeTest, PressSendsTheStrokeOnceAndTheReleaseNothing) {
    const StrokeRow& row = GetParam();
    // The window must be set before the press, since the stroke is chosen when the button goes
    // down.
    window.mode = row.mode;
    window.steam = row.steam;
    pressAt(0, row.index);
    releaseAt(1000, row.index);
    loop.runUntil(1500);
    EXPECT_THAT(keys.log, ElementsAreArray(row.expected));
    EXPECT_EQ(buttons.heldButton(), 0);
    EXPECT_FALSE(buttons.buttonHeld());
}

// A log entry is the time in milliseconds, the direction and the decimal key code. One key goes
// down, stays down for 50 ms and comes up; the row names tell which key a code is, here 64 for F6.
const Log kPulseF6 = {"0 down 64", "50 up 64"};

// In a chord the modifier goes down first and comes up last, so Ctrl is 29 around 71. Button 28
// also waits 50 ms between Tab and Enter, hence its end at 100. Button 41 in the Other set sends
// two separate strokes, with 50 ms between P going up at 50 and Enter going down at 100. Indexes
// 0, 45 and -3 must send nothing and leave no button followed.
INSTANTIATE_TEST_SUITE_P(
    Buttons, StrokeTest,
    ::testing::Values(
        StrokeRow{"Button5_Other_F6", LeverMode::gashebel, false, 5, kPulseF6},
        StrokeRow{"Button5_Ubahn_F6", LeverMode::ubahn, false, 5, kPulseF6},
        StrokeRow{"Button5_World_Nothing", LeverMode::world, false, 5, {}},
        StrokeRow{"Button5_SteamModeWithoutSteamType_F6", LeverMode::dampf, false, 5, kPulseF6},
        StrokeRow{"Button5_SteamTypeHasNoEntry_F6", LeverMode::kombihebell, true, 5, kPulseF6},
        StrokeRow{"Button3_World_F4", LeverMode::world, false, 3, {"0 down 62", "50 up 62"}},
        StrokeRow{"Button1_World_Esc", LeverMode::world, false, 1, {"0 down 1", "50 up 1"}},
        StrokeRow{"Button11_Other_CtrlKeypad7",
                  LeverMode::kombihebelb,
                  false,
                  11,
                  {"0 down 29", "0 down 71", "50 up 71", "50 up 29"}},
        StrokeRow{"Button11_Ubahn_Keypad2", LeverMode::ubahn, false, 11, {"0 down 80", "50 up 80"}},
        StrokeRow{"Button11_SteamTypeInUbahn_ShiftL",
                  LeverMode::ubahn,
                  true,
                  11,
                  {"0 down 42", "0 down 38", "50 up 38", "50 up 42"}},
        StrokeRow{
            "Button12_SteamTypeInWorld_L", LeverMode::world, true, 12, {"0 down 38", "50 up 38"}},
        StrokeRow{"Button13_SteamTypeInUbahn_Keypad4",
                  LeverMode::ubahn,
                  true,
                  13,
                  {"0 down 75", "50 up 75"}},
        StrokeRow{"Button20_Other_CtrlCursorLeft",
                  LeverMode::gashebel,
                  false,
                  20,
                  {"0 down 29", "0 down 203", "50 up 203", "50 up 29"}},
        StrokeRow{
            "Button25_Ubahn_KeypadMinus", LeverMode::ubahn, false, 25, {"0 down 74", "50 up 74"}},
        StrokeRow{"Button28_Other_EnterWhileTabDown",
                  LeverMode::gashebel,
                  false,
                  28,
                  {"0 down 15", "50 down 28", "100 up 28", "100 up 15"}},
        StrokeRow{"Button28_Ubahn_EnterWhileTabDown",
                  LeverMode::ubahn,
                  true,
                  28,
                  {"0 down 15", "50 down 28", "100 up 28", "100 up 15"}},
        StrokeRow{"Button28_World_F2", LeverMode::world, false, 28, {"0 down 60", "50 up 60"}},
        StrokeRow{"Button36_SteamType_ShiftF",
                  LeverMode::dampf,
                  true,
                  36,
                  {"0 down 42", "0 down 33", "50 up 33", "50 up 42"}},
        StrokeRow{"Button37_SteamType_N", LeverMode::gashebel, true, 37, {"0 down 49", "50 up 49"}},
        StrokeRow{"Button38_Other_Nothing", LeverMode::gashebel, false, 38, {}},
        StrokeRow{"Button38_SteamType_ShiftN",
                  LeverMode::gashebel,
                  true,
                  38,
                  {"0 down 42", "0 down 49", "50 up 49", "50 up 42"}},
        StrokeRow{"Button39_World_Space", LeverMode::world, false, 39, {"0 down 57", "50 up 57"}},
        StrokeRow{"Button41_Other_PThenEnter",
                  LeverMode::kombihebell,
                  false,
                  41,
                  {"0 down 25", "50 up 25", "100 down 28", "150 up 28"}},
        StrokeRow{"Button41_World_K", LeverMode::world, false, 41, {"0 down 37", "50 up 37"}},
        StrokeRow{"Button41_SteamType_C", LeverMode::ubahn, true, 41, {"0 down 46", "50 up 46"}},
        StrokeRow{"Button42_World_F3", LeverMode::world, false, 42, {"0 down 61", "50 up 61"}},
        StrokeRow{"Bell_SteamType_OneChordNothingRepeatedOrReleased",
                  LeverMode::gashebel,
                  true,
                  42,
                  {"0 down 42", "0 down 19", "50 up 19", "50 up 42"}},
        StrokeRow{"Bell_SteamTypeInWorld_OneChord",
                  LeverMode::world,
                  true,
                  42,
                  {"0 down 42", "0 down 19", "50 up 19", "50 up 42"}},
        StrokeRow{"NoButton_Nothing", LeverMode::gashebel, false, 0, {}},
        StrokeRow{"IndexOutOfRange_Nothing", LeverMode::gashebel, true, 45, {}},
        StrokeRow{"NegativeIndex_Nothing", LeverMode::world, false, -3, {}}),
    [](const ::testing::TestParamInfo<StrokeRow>& info) { return std::string(info.param.name); });

// One combination of mode and locomotive type. Here gashebel stands for the modes other than ubahn
// and world.
struct KeySetCase {
    LeverMode mode;
    bool steam;
};
const KeySetCase kAllKeySets[] = {
    {LeverMode::gashebel, false}, {LeverMode::ubahn, false}, {LeverMode::world, false},
    {LeverMode::gashebel, true},  {LeverMode::ubahn, true},  {LeverMode::world, true},
};

// The keys of one button's press in the given key set, with their times.
Log strokeOf(int index, KeySetCase set) {
    // Each call has a loop of its own, so the times start at 0 and the logs of two calls can be
    // compared directly.
    VirtualEventLoop loop;
    RecordingKeySink keys{loop};
    KeyOutput output{keys, loop};
    FakeWindow window;
    window.mode = set.mode;
    window.steam = set.steam;
    // ButtonKeys needs a timer to be built, but this one has an empty handler and is never
    // started. Nothing repeats, so a held button gives an empty log.
    auto timer6 = loop.createTimer([] {});
    ButtonKeys buttons{output, window, *timer6};
    // The whole stroke, with its waits, runs inside this call, so the log is complete without
    // running the loop afterwards.
    buttons.Motrix1ButtonChange(static_cast<std::int16_t>(index), 1);
    return keys.log;
}

TEST(ButtonKeySets, SomeButtonsSendTheSameStrokeInEveryKeySet) {
    for (const KeySetCase set : kAllKeySets) {
        // On a failure this names the key set: the last digit is 1 with the steam type and 0
        // without, and the digits before it are the mode's number.
        SCOPED_TRACE(int(set.mode) * 10 + set.steam);
        EXPECT_THAT(strokeOf(7, set), ElementsAre("0 down 66", "50 up 66"));  // F8
        EXPECT_THAT(strokeOf(16, set), ElementsAre("0 down 42", "0 down 2", "50 up 2", "50 up 42"));
        for (const int index : {1, 10, 15, 26}) {
            EXPECT_EQ(strokeOf(index, set), strokeOf(index, kAllKeySets[0])) << index;
            // The count keeps the comparison above from passing on two empty logs. Button 15 sends
            // a chord of two keys, which makes four entries; the others send one key, down and up.
            EXPECT_EQ(strokeOf(index, set).size(), index == 15 ? 4u : 2u) << index;
        }
        // The held buttons send nothing when pressed.
        for (const int index : {29, 30, 31, 32, 33, 34, 40, 43, 44}) {
            // Button 42 is missing from this list because it is held only without the steam type
            // and outside world; in the other sets it sends a stroke at once.
            EXPECT_THAT(strokeOf(index, set), IsEmpty()) << index;
        }
    }
}

// ---- held buttons ----------------------------------------------------------

struct HeldRow {
    const char* name;
    LeverMode mode;
    bool steam;
    int index;
    // The release lets the keys up in the reverse of this order, so a modifier has to come first:
    // {29, 200} ends with 200 up, then 29 up.
    std::vector<int> repeated;  // pressed on every tick, in this order
};

class HeldTest : public ButtonKeysTest, public ::testing::WithParamInterface<HeldRow> {};

// Pressed at 100 and released at 300: the ticks at 150, 200, 250 and 300
// press the keys, then the release lets them up in the reverse order.
TEST_P(HeldTest, RepeatsEveryTickAndReleasesOnce) {
    const HeldRow& row = GetParam();
    window.mode = row.mode;
    window.steam = row.steam;
    pressAt(100, row.index);
    // The press only starts the following. The first key comes from the next tick, 50 ms later.
    EXPECT_THAT(keys.log, IsEmpty());
    releaseAt(300, row.index);
    // Six more ticks, from 350 to 600, would add entries if the release had not ended the
    // following.
    loop.runUntil(600);

    Log expected;
    // The tick at 100 ran before the press and is not listed; the one at 300 ran before the
    // release and is. For {29, 200} this gives "150 down 29", "150 down 200" and so on up to 300.
    for (const int t : {150, 200, 250, 300}) {
        for (const int k : row.repeated) {
            expected.push_back(std::to_string(t) + " down " + std::to_string(k));
        }
    }
    for (auto k = row.repeated.rbegin(); k != row.repeated.rend(); ++k) {
        expected.push_back("300 up " + std::to_string(*k));
    }
    EXPECT_THAT(keys.log, ElementsAreArray(expected));
    // Neither the press nor the release stops Timer6, so its ticks stay on multiples of 50
    // whatever the buttons do.
    EXPECT_TRUE(timer6->isActive());
}

// Rows with two codes check the chord order on every tick. Rows with the steam type in world show
// that the horn and the zoom keep the keys they have there.
INSTANTIATE_TEST_SUITE_P(
    Buttons, HeldTest,
    ::testing::Values(HeldRow{"HornUp_World_H", LeverMode::world, false, 43, {35}},
                      HeldRow{"HornUp_Other_Space", LeverMode::gashebel, false, 43, {57}},
                      HeldRow{"HornDown_Ubahn_Space", LeverMode::ubahn, false, 44, {57}},
                      HeldRow{"HornDown_SteamTypeInWorld_H", LeverMode::world, true, 44, {35}},
                      HeldRow{"ZoomIn_Other_CtrlCursorUp", LeverMode::dampf, false, 29, {29, 200}},
                      HeldRow{
                          "ZoomOut_World_CtrlCursorDown", LeverMode::world, true, 30, {29, 208}},
                      HeldRow{"PanUp_Other_CursorUp", LeverMode::kombihebelb, false, 31, {200}},
                      HeldRow{"PanUp_World_W", LeverMode::world, false, 31, {17}},
                      HeldRow{"PanRight_World_D", LeverMode::world, false, 32, {32}},
                      HeldRow{"PanRight_Ubahn_CursorRight", LeverMode::ubahn, false, 32, {205}},
                      HeldRow{"PanDown_World_S", LeverMode::world, false, 33, {31}},
                      HeldRow{"PanDown_SteamType_CursorDown", LeverMode::dampf, true, 33, {208}},
                      HeldRow{"PanLeft_World_A", LeverMode::world, false, 34, {30}},
                      HeldRow{"PanLeft_Other_CursorLeft", LeverMode::gashebel, false, 34, {203}},
                      HeldRow{"Sand_SteamType_X", LeverMode::gashebel, true, 40, {45}},
                      HeldRow{"Sand_World_X", LeverMode::world, false, 40, {45}},
                      HeldRow{"Bell_Other_B", LeverMode::kombihebell, false, 42, {48}},
                      HeldRow{"Bell_Ubahn_B", LeverMode::ubahn, false, 42, {48}}),
    [](const ::testing::TestParamInfo<HeldRow>& info) { return std::string(info.param.name); });

// Ten ticks pass with no button, then ten with button 5 down. heldButton() reports 5 even though
// nothing repeats, so being followed and having keys to repeat are separate matters.
TEST_F(ButtonKeysTest, NoTickPressesAnythingWithoutAFollowedHeldButton) {
    loop.runUntil(500);
    pressAt(500, 5);  // a stroke button stays followed while it is down
    loop.runUntil(1000);
    EXPECT_THAT(keys.log, ElementsAre("500 down 64", "550 up 64"));
    EXPECT_EQ(buttons.heldButton(), 5);
    EXPECT_TRUE(timer6->isActive());
}

// No tick falls between 110 and 120, so the keys never went down. The release still sends up for
// the keys of the current set, the cursor key before Ctrl.
TEST_F(ButtonKeysTest, AReleaseBeforeAnyTickStillLetsTheKeysUp) {
    pressAt(110, 29);
    releaseAt(120, 29);
    loop.runUntil(300);
    EXPECT_THAT(keys.log, ElementsAre("120 up 200", "120 up 29"));
}

// ---- one press followed at a time ------------------------------------------

TEST_F(ButtonKeysTest, APressWhileAnotherIsFollowedRepeatsTheFollowedStroke) {
    // A press while another button is followed does not change which one is followed, and a
    // release ends the following without comparing its index. So the release of 9 frees button 3,
    // the later release of 3 finds nothing to do, and 9 gets its own key, 68, only when pressed on
    // its own at 400.
    pressAt(0, 3);
    pressAt(100, 9);  // F3 again, not F10
    EXPECT_EQ(buttons.heldButton(), 3);
    releaseAt(200, 9);  // ends the following of 3
    EXPECT_EQ(buttons.heldButton(), 0);
    EXPECT_FALSE(buttons.buttonHeld());
    releaseAt(300, 3);  // nothing
    pressAt(400, 9);
    loop.runUntil(600);
    EXPECT_THAT(keys.log, ElementsAre("0 down 61", "50 up 61", "100 down 61", "150 up 61",
                                      "400 down 68", "450 up 68"));
}

// The press of 5 at 160 neither sends F6 nor interrupts the horn, which repeats again at 200. The
// release of 5 at 210 ends the horn and lets its key up, and the horn's own release at 500 adds
// nothing.
TEST_F(ButtonKeysTest, APressWhileAHeldButtonIsFollowedSendsNothingAndTheReleaseEndsIt) {
    pressAt(100, 43);
    pressAt(160, 5);  // the horn has no stroke
    releaseAt(210, 5);
    loop.runUntil(500);
    releaseAt(500, 43);
    EXPECT_THAT(keys.log, ElementsAre("150 down 57", "200 down 57", "210 up 57"));
}

// The release is posted before the press because pressAt returns only when both keys are done. At
// 20 the loop is inside the first 50 ms wait of the stroke, so the release runs nested in it.
TEST_F(ButtonKeysTest, AReleaseInsideTheStrokeEndsTheFollowingButTheStrokeCompletes) {
    // P, then Enter; the button comes up at 20 while the P is still down.
    loop.postAt(20, [this] { buttons.Motrix1ButtonChange(41, 0); });
    // Returns at 150. The nested release cleared the followed button, while the stroke went on
    // with 25 up at 50 and Enter from 100 to 150.
    pressAt(0, 41);
    EXPECT_EQ(buttons.heldButton(), 0);
    EXPECT_FALSE(buttons.buttonHeld());
    // A new press must send its own key, 34, which shows that the nested release left no button
    // followed.
    pressAt(200, 13);
    loop.runUntil(400);
    EXPECT_THAT(keys.log, ElementsAre("0 down 25", "50 up 25", "100 down 28", "150 up 28",
                                      "200 down 34", "250 up 34"));
}

// ---- the key set changes while a button is held -----------------------------

TEST_F(ButtonKeysTest, PanUpReleasedAfterASwitchToWorldLetsUpWAndTheCursorKey) {
    // The ticks at 150 and 200 press the cursor key, those at 250 and 300 press W. Letting up only
    // the keys of the set in force at the release would leave 200 down for good, so the keys
    // pressed by earlier repeats have to go up as well.
    pressAt(100, 31);
    loop.runUntil(220);
    window.mode = LeverMode::world;
    releaseAt(320, 31);
    loop.runUntil(500);
    // The cursor key the earlier repeats pressed goes up too, after W.
    EXPECT_THAT(keys.log, ElementsAre("150 down 200", "200 down 200", "250 down 17", "300 down 17",
                                      "320 up 17", "320 up 200"));
    EXPECT_FALSE(keys.isDown(200));
    EXPECT_FALSE(keys.isDown(17));
}

// With the steam type the bell has no key to repeat, so the ticks from 200 to 300 add nothing. The
// release must still let up 48, which the tick at 150 pressed, although the current set no longer
// names it.
TEST_F(ButtonKeysTest, BellReleasedAfterTheSteamTypeWasChosenLetsUpB) {
    window.mode = LeverMode::ubahn;
    pressAt(100, 42);
    loop.runUntil(170);
    window.steam = true;  // from now on the bell repeats nothing
    releaseAt(300, 42);
    loop.runUntil(400);
    EXPECT_THAT(keys.log, ElementsAre("150 down 48", "300 up 48"));
}

// The set changes twice, so 35 is pressed at 150 and 250 and 57 at 200. Each key goes up once,
// however many repeats pressed it, and the key of the set in force at the release goes first.
TEST_F(ButtonKeysTest, HornReleasedAfterASwitchFromWorldLetsUpEachKeyOnce) {
    window.mode = LeverMode::world;
    pressAt(100, 43);
    loop.runUntil(160);
    window.mode = LeverMode::gashebel;
    loop.runUntil(210);
    window.mode = LeverMode::world;
    releaseAt(260, 43);
    EXPECT_THAT(keys.log,
                ElementsAre("150 down 35", "200 down 57", "250 down 35", "260 up 35", "260 up 57"));
}

// ---- switches ----------------------------------------------------------------

struct Switch1Row {
    const char* name;
    LeverMode mode;
    std::vector<int> positions;  // one event every 100 ms from 0
    Log expected;
};

class Switch1Test : public ButtonKeysTest, public ::testing::WithParamInterface<Switch1Row> {};

// Events are 100 ms apart, longer than the 50 ms a key stays down, so no stroke overlaps the next
// event.
TEST_P(Switch1Test, MovesBetweenOneAndTwoSendTheKey) {
    const Switch1Row& row = GetParam();
    window.mode = row.mode;
    Millis t = 0;
    for (const int p : row.positions) {
        switch1At(t, p);
        t += 100;
    }
    loop.runUntil(t + 100);
    EXPECT_THAT(keys.log, ElementsAreArray(row.expected));
    EXPECT_EQ(buttons.switch1Last(), row.positions.back());
}

// The first event has nothing to compare with and sends nothing. For {1, 2, 3, 2, 1} the step 1 to
// 2 at 100 and the step 2 to 1 at 400 send the key; the steps to 3 and back at 200 and 300 do not.
// A jump between 1 and 3 sends nothing either.
INSTANTIATE_TEST_SUITE_P(
    Switches, Switch1Test,
    ::testing::Values(Switch1Row{"Positions12321_Other_V",
                                 LeverMode::gashebel,
                                 {1, 2, 3, 2, 1},
                                 {"100 down 47", "150 up 47", "400 down 47", "450 up 47"}},
                      Switch1Row{"Positions12321_World_B",
                                 LeverMode::world,
                                 {1, 2, 3, 2, 1},
                                 {"100 down 48", "150 up 48", "400 down 48", "450 up 48"}},
                      Switch1Row{"Positions212_Ubahn_V",
                                 LeverMode::ubahn,
                                 {2, 1, 2},
                                 {"100 down 47", "150 up 47", "200 down 47", "250 up 47"}},
                      Switch1Row{"Positions313_Nothing", LeverMode::gashebel, {3, 1, 3}, {}}),
    [](const ::testing::TestParamInfo<Switch1Row>& info) { return std::string(info.param.name); });

// The new position must be stored before the key is sent. The nested event at 120 then sees a move
// from 2 to 1 and sends the key again, and its wait carries the time to 170, where both strokes
// let the key up.
TEST_F(ButtonKeysTest, Switch1EventInsideTheKeysWaitComparesWithTheNewPosition) {
    switch1At(0, 1);
    // Back to 1 at 120, while V from the move to 2 is still down.
    loop.postAt(120, [this] { buttons.Motrix1Switch1Change(1); });
    switch1At(100, 2);
    // Were the position stored after the stroke, the outer call would put 2 back here and the move
    // at 300 would send nothing.
    EXPECT_EQ(buttons.switch1Last(), 1);
    switch1At(300, 2);
    loop.runUntil(500);
    EXPECT_THAT(keys.log, ElementsAre("100 down 47", "120 down 47", "170 up 47", "170 up 47",
                                      "300 down 47", "350 up 47"));
}

struct Switch2Row {
    const char* name;
    LeverMode mode;
    int before;  // 0: no event before
    int to;
    Log expected;  // keys of the event to `to`, sent at 1000
};

class Switch2Test : public ButtonKeysTest, public ::testing::WithParamInterface<Switch2Row> {};

TEST_P(Switch2Test, KeysByNewAndPreviousPosition) {
    const Switch2Row& row = GetParam();
    window.mode = row.mode;
    // Brings the switch to its earlier position and drops the keys of that event, so that the log
    // holds only what the event at 1000 sends. With 0 the event at 1000 is the first one.
    if (row.before != 0) {
        switch2At(0, row.before);
        loop.runUntil(500);
        keys.log.clear();
    }
    switch2At(1000, row.to);
    loop.runUntil(1500);
    EXPECT_THAT(keys.log, ElementsAreArray(row.expected));
    EXPECT_EQ(buttons.switch2Last(), row.to);
}

const Log kShiftH = {"1000 down 42", "1000 down 35", "1050 up 35", "1050 up 42"};
const Log kH = {"1000 down 35", "1050 up 35"};
const Log kL = {"1000 down 38", "1050 up 38"};

// Outside world a move to a lower number sends Shift+H and a move to a higher one sends H, and the
// first event acts as if the switch had stood at 2: 1 gives Shift+H, 3 gives H, 2 gives nothing.
// In world the rows into 1 and the one from 1 to 2 send L, the others nothing.
INSTANTIATE_TEST_SUITE_P(
    Switches, Switch2Test,
    ::testing::Values(Switch2Row{"First1_Other_ShiftH", LeverMode::gashebel, 0, 1, kShiftH},
                      Switch2Row{"First1_World_L", LeverMode::world, 0, 1, kL},
                      Switch2Row{"First2_Other_Nothing", LeverMode::gashebel, 0, 2, {}},
                      Switch2Row{"First2_World_Nothing", LeverMode::world, 0, 2, {}},
                      Switch2Row{"First3_Other_H", LeverMode::dampf, 0, 3, kH},
                      Switch2Row{"First3_World_Nothing", LeverMode::world, 0, 3, {}},
                      Switch2Row{"From2To1_Ubahn_ShiftH", LeverMode::ubahn, 2, 1, kShiftH},
                      Switch2Row{"From3To1_World_L", LeverMode::world, 3, 1, kL},
                      Switch2Row{"From1To2_Other_H", LeverMode::gashebel, 1, 2, kH},
                      Switch2Row{"From1To2_World_L", LeverMode::world, 1, 2, kL},
                      Switch2Row{"From3To2_Other_ShiftH", LeverMode::kombihebell, 3, 2, kShiftH},
                      Switch2Row{"From3To2_World_Nothing", LeverMode::world, 3, 2, {}},
                      Switch2Row{"From2To3_Ubahn_H", LeverMode::ubahn, 2, 3, kH},
                      Switch2Row{"From2To3_World_Nothing", LeverMode::world, 2, 3, {}}),
    [](const ::testing::TestParamInfo<Switch2Row>& info) { return std::string(info.param.name); });

// ---- in the window -----------------------------------------------------------

// A window as created.
class ButtonWindowTimer : public ::testing::Test, protected FormHarness {};

// The horn is pressed before the loop has run, so repeats at 50 and 100 show that the window
// itself started the timer at time 0. Choosing any of the modes must not stop it.
TEST_F(ButtonWindowTimer, Timer6RunsEveryFiftyMillisecondsFromTheWindowsCreationInEveryMode) {
    EXPECT_TRUE(form->timer(6).isActive());
    EXPECT_EQ(form->timer(6).interval(), 50);
    form->Motrix1ButtonChange(43, 1);
    loop.runUntil(120);
    EXPECT_THAT(keys.log, ElementsAre("50 down 57", "100 down 57"));
    for (ui::RadioButton* r : {&form->gashebel, &form->kombihebell, &form->kombihebelb,
                               &form->dampf, &form->ubahn, &form->world}) {
        r->select();
        EXPECT_TRUE(form->timer(6).isActive()) << r->name();
    }
}

TEST_F(FormTest, ButtonEventsFromTheControllerSendTheirKeys) {
    attachController();
    form->world.select();
    // The first report brings the switches' first positions and their keys.
    device.setStateByte(controller, notchbox::report::kSwitch1, 0);
    loop.runUntil(1000);
    // Drops the keys sent for the first switch positions, leaving only those of button 3.
    keys.log.clear();
    // Button 3 is bit 2 of the first button byte; the polls at 1050 and 1100
    // read the press and the release.
    const int offset = notchbox::report::kButtons;
    device.setStateByte(controller, offset, 0x04);
    // The poll at 1050 starts the stroke, whose 50 ms wait carries the time past 1060 to 1100. The
    // poll due at 1100 has not run yet, so it reads the byte written next.
    loop.runUntil(1060);
    device.setStateByte(controller, offset, 0x00);
    loop.runUntil(1200);
    EXPECT_THAT(keys.log, ElementsAre("1050 down 62", "1100 up 62"));  // F4 in World of Subways
}

TEST_F(FormTest, TheLocomotiveTypeRadioChoosesTheSteamKeysAtThePress) {
    form->kombihebell.select();
    form->telok.select();
    // Also runs the tick due at 1000, so the first repeat after the press comes at 1050.
    loop.runUntil(1000);
    keys.log.clear();
    form->Motrix1ButtonChange(42, 1);  // Bell: held, B on every tick
    loop.runUntil(1060);
    form->tdampf.select();  // from now on the bell repeats nothing
    loop.runUntil(1200);
    // Lets up B, pressed at 1050, although the type chosen since then gives the bell no key to
    // repeat.
    form->Motrix1ButtonChange(42, 0);
    form->Motrix1ButtonChange(42, 1);  // with the steam type: Shift+R once
    loop.runUntil(1300);
    form->Motrix1ButtonChange(42, 0);
    loop.runUntil(1500);
    EXPECT_THAT(keys.log, ElementsAre("1050 down 48", "1200 up 48", "1200 down 42", "1200 down 19",
                                      "1250 up 19", "1250 up 42"));
}

// The unplugging has to do what a release would: let the key up, at 1120, and end the following.
// Otherwise the ticks from 1150 to 2000 would go on pressing it.
TEST_F(FormTest, UnpluggedControllerStopsTheRepeatsOfAHeldButton) {
    form->world.select();
    loop.runUntil(1000);
    keys.log.clear();
    form->Motrix1ButtonChange(43, 1);
    loop.runUntil(1120);
    form->Motrix1Unplugged();  // no release will come
    loop.runUntil(2000);
    EXPECT_THAT(keys.log, ElementsAre("1050 down 35", "1100 down 35", "1120 up 35"));
    EXPECT_EQ(keys.downs(35), 2);
}

TEST_F(FormTest, ClosingTheWindowLetsUpAHeldButtonAndStopsTimer6) {
    form->Motrix1ButtonChange(29, 1);
    // One tick, at 50, presses Ctrl and the cursor key; closing at 60 has to let up both.
    loop.runUntil(60);
    form->close();
    loop.runUntil(500);
    EXPECT_FALSE(form->timer(6).isActive());
    EXPECT_FALSE(keys.isDown(29));
    EXPECT_FALSE(keys.isDown(200));
    // Still one press at 500, so no repeat came after the window was closed.
    EXPECT_EQ(keys.downs(200), 1);
}

}  // namespace
}  // namespace levrix::testing
