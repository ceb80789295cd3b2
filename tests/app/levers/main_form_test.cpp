// The form model: controls by name, the rule that setting state from code runs
// a handler only on a real change, the mode handler's lever part, the lamp
// observer and the fixed start state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;

using ::testing::ElementsAre;

// A window as created, before the start state or any tick.
class FreshFormTest : public ::testing::Test, protected FormHarness {};

// Timers 1, 2 and 6 already run before a mode is chosen, while 3 to 5 wait for a mode that needs
// them. The describe texts are compared as whole strings, so a changed caption or default fails
// here too.
TEST_F(FreshFormTest, CreatedWithTheInitialWindowState) {
    EXPECT_EQ(form->leverMode(), LeverMode::None);
    EXPECT_TRUE(form->timer(1).isActive());
    EXPECT_TRUE(form->timer(2).isActive());
    for (int t = 3; t <= 5; ++t) {
        EXPECT_FALSE(form->timer(t).isActive()) << "Timer" << t;
    }
    EXPECT_TRUE(form->timer(6).isActive());  // held buttons, in every mode
    EXPECT_EQ(form->timer(1).interval(), 500);
    EXPECT_EQ(form->timer(5).interval(), 500);
    EXPECT_EQ(form->timer(6).interval(), 50);
    EXPECT_EQ(form->findControl("ScrollBar1")->describe(), "position=120 enabled=0");
    // Index -1 with an empty text means that no language is selected yet. The bytes C3 B1 are the
    // UTF-8 form of the n with a tilde; the second escape ends before the o because that is not a
    // hex digit.
    EXPECT_EQ(form->findControl("ComboBox2")->describe(),
              "index=-1 text=\"\" items=\"Deutsch|english|Espa\xC3\xB1ol\" enabled=1");
    EXPECT_EQ(form->findControl("Label16")->describe(), "text=\"Position: 0\" enabled=1 visible=1");
    EXPECT_EQ(form->findControl("Shape7")->describe(), "colour=lime");
    EXPECT_EQ(form->findControl("nullbereich")->describe(),
              "text=\"Null Bereich\" checked=0 enabled=1 visible=1");
    EXPECT_EQ(form->findControl("gashebel")->describe(),
              "text=\"Fahr- Hebel rechts\" checked=0 enabled=1 visible=1");
    // The controller control exists as a member of the form but is not in the list that
    // findControl searches.
    EXPECT_EQ(form->findControl("Motrix1"), nullptr);
    EXPECT_EQ(form->findControl("checkbox6"), nullptr);  // names are exact
    // With no mode selected, Timer1 drives the independent brake lever.
    EXPECT_TRUE(modeRunsTimer(form->leverMode(), PulseTimer::Timer1));
}

TEST_F(FreshFormTest, EveryListedControlIsFoundByItsName) {
    for (const char* name : {"gashebel", "kombihebell", "kombihebelb", "dampf", "ubahn", "world",
                             "CheckBox6", "CheckBox1", "CheckBox4", "nullbereich", "ScrollBar1",
                             "ComboBox2", "Label16", "Shape7"}) {
        const ui::Control* c = form->findControl(name);
        // ASSERT and not EXPECT, because the next check dereferences c.
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->name(), name);
    }
}

// The box starts clear, so setting it to false changes nothing and runs nothing. Setting it to
// true twice counts once, and the click that clears it makes 2. Code and operator share this rule,
// but only the operator's click is refused on a disabled box.
TEST(Controls, CheckBoxRunsItsHandlerOnlyWhenTheTickChanges) {
    ui::CheckBox box("CheckBox6", "R- Richtung");
    int runs = 0;
    box.onClick = [&] { ++runs; };
    box.setChecked(false);
    EXPECT_EQ(runs, 0);
    box.setChecked(true);
    box.setChecked(true);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(box.click());
    EXPECT_FALSE(box.checked());
    EXPECT_EQ(runs, 2);
    box.setEnabled(false);
    EXPECT_FALSE(box.click());  // the operator cannot click a disabled box
    EXPECT_FALSE(box.checked());
    EXPECT_EQ(runs, 2);
}

// Selecting a again runs nothing. Selecting b clears a through the shared group without running
// a's handler, so a handler runs for gaining the selection and not for losing it.
TEST(Controls, RadioSelectionRunsOnlyTheNewlySelectedHandler) {
    ui::RadioGroup group;
    ui::RadioButton a("a", "A", group);
    ui::RadioButton b("b", "B", group);
    std::vector<std::string> runs;
    a.onClick = [&] { runs.emplace_back("a"); };
    b.onClick = [&] { runs.emplace_back("b"); };
    a.select();
    a.select();
    b.select();
    EXPECT_THAT(runs, ElementsAre("a", "b"));
    EXPECT_FALSE(a.checked());
    EXPECT_TRUE(b.checked());
    EXPECT_EQ(group.selected(), &b);
}

// The position is limited to 80..160 first and compared with the old one afterwards: 200 becomes
// 160 and is reported, 170 also becomes 160 and is not, and 10 becomes 80. The handler already
// reads the new position.
TEST(Controls, ScrollBarClampsAndRunsItsHandlerOnlyOnAChange) {
    ui::ScrollBar bar("ScrollBar1", 80, 160, 120);
    std::vector<int> seen;
    bar.onChange = [&] { seen.push_back(bar.position()); };
    bar.setPosition(120);
    bar.setPosition(200);
    bar.setPosition(170);
    bar.setPosition(10);
    EXPECT_THAT(seen, ElementsAre(160, 80));
}

// setItemIndex is the silent way in and turns an index outside the list, such as 7, into -1.
// choose is the operator's way: it runs the handler, but for a text that is not in the list it
// returns false and leaves the selection alone.
TEST(Controls, ListSelectionFromCodeRunsNothingButTheOperatorsDoes) {
    ui::ComboBox list("ComboBox2", {"Deutsch", "english"});
    int runs = 0;
    list.onChange = [&] { ++runs; };
    list.setItemIndex(1);
    EXPECT_EQ(list.text(), "english");
    EXPECT_EQ(runs, 0);
    list.setItemIndex(7);
    EXPECT_EQ(list.itemIndex(), -1);
    EXPECT_TRUE(list.choose(list.indexOf("Deutsch")));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(list.choose(list.indexOf("Klingon")));
    EXPECT_EQ(list.itemIndex(), 0);
}

// Each quote and each backslash in the text gets a backslash in front, so the closing quote of the
// value stays recognisable.
TEST(Controls, TextsAreQuotedWithEscapes) {
    ui::Label label("Label16", "a \"b\" \\ c");
    EXPECT_EQ(label.describe(), "text=\"a \\\"b\\\" \\\\ c\" enabled=1 visible=1");
}

// The lamp starts lime, so the first call is no change and the observer hears only two of the four
// calls.
TEST_F(FreshFormTest, LampObserverHearsEveryChangeOfColourOnly) {
    std::vector<std::string> seen;
    form->Shape7.onColourChanged = [&](ui::Colour c) { seen.emplace_back(ui::colourName(c)); };
    form->Shape7.setColour(ui::Colour::Lime);
    form->Shape7.setColour(ui::Colour::Red);
    form->Shape7.setColour(ui::Colour::Red);
    form->Shape7.setColour(ui::Colour::Lime);
    EXPECT_THAT(seen, ElementsAre("red", "lime"));
}

// The factors are compared exactly and not within a tolerance, so the start state has to store
// these very values.
TEST_F(FormTest, DefaultStartStateIsTheSteamProfile) {
    EXPECT_EQ(form->leverMode(), LeverMode::dampf);
    EXPECT_TRUE(form->dampf.checked());
    EXPECT_FALSE(form->timer(1).isActive());
    for (int t = 2; t <= 5; ++t) {
        EXPECT_TRUE(form->timer(t).isActive()) << "Timer" << t;
    }
    EXPECT_FALSE(form->CheckBox6.checked());
    EXPECT_TRUE(form->CheckBox1.checked());
    EXPECT_FALSE(form->CheckBox4.checked());
    EXPECT_FALSE(form->nullbereich.checked());
    EXPECT_FALSE(form->nullbereich.enabled());
    EXPECT_FALSE(form->Label16.enabled());
    EXPECT_EQ(form->ScrollBar1.position(), 120);
    EXPECT_EQ(form->ComboBox2.itemIndex(), 0);
    EXPECT_EQ(s().throttleMin, 35);
    EXPECT_EQ(s().throttleMax, 206);
    EXPECT_EQ(s().reverserMin, 57);
    EXPECT_EQ(s().reverserMax, 227);
    EXPECT_EQ(s().bailOffMin, 126);
    EXPECT_EQ(s().bailOffMax, 201);
    EXPECT_EQ(s().brakeFactor, 2.7);
    EXPECT_EQ(s().throttleFactor, 5);
    EXPECT_EQ(s().locoBrakeFactor, 0);
    EXPECT_EQ(s().reverserFactor, 3.5);
}

struct ModeTimersRow {
    const char* name;
    LeverMode mode;
    bool timer1, timer3, timer4, timer5;
};

class ModeTimersTest : public FormTest, public ::testing::WithParamInterface<ModeTimersRow> {};

// Going through gashebel first makes the other rows a real change of mode. Without it the steam
// row would select the mode already active and its handler would not run. Timer2 is expected to
// run in each row.
TEST_P(ModeTimersTest, ModeSwitchesItsPulseTimers) {
    const ModeTimersRow& r = GetParam();
    selectMode(LeverMode::gashebel);
    selectMode(r.mode);
    EXPECT_EQ(form->leverMode(), r.mode);
    EXPECT_EQ(form->timer(1).isActive(), r.timer1);
    EXPECT_TRUE(form->timer(2).isActive());
    EXPECT_EQ(form->timer(3).isActive(), r.timer3);
    EXPECT_EQ(form->timer(4).isActive(), r.timer4);
    EXPECT_EQ(form->timer(5).isActive(), r.timer5);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ModeTimersTest,
    ::testing::Values(ModeTimersRow{"Gashebel", LeverMode::gashebel, true, false, false, false},
                      ModeTimersRow{"KombiL", LeverMode::kombihebell, false, true, true, false},
                      ModeTimersRow{"KombiB", LeverMode::kombihebelb, false, true, true, false},
                      ModeTimersRow{"Steam", LeverMode::dampf, false, true, true, true},
                      ModeTimersRow{"Subway", LeverMode::ubahn, false, false, false, false},
                      ModeTimersRow{"World", LeverMode::world, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Timer3 has been running since the start state, so it is due at 500. If the switch at 300
// restarted its 500 ms interval, it would be due at 800 and no key would come at 500.
TEST_F(FormTest, SwitchingOnARunningTimerKeepsItsInterval) {
    selectMode(LeverMode::kombihebell);
    loop.runUntil(300);
    selectMode(LeverMode::kombihebelb);  // Timer3 runs in both: still due at 500
    s().throttleFactor = 10;
    form->Motrix1ThrottleChange(100);
    loop.runUntil(500);
    EXPECT_EQ(keys.log.front(), "500 down 30");
}

// Resynchronising copies a channel's target into its sent value, which leaves no difference
// between them. A combined mode does this for three channels and leaves cutoffSent at 0; steam
// adds the cutoff, giving 8. The later indTarget of 9 shows that subway mode copies nothing,
// because indSent stays 5.
TEST_F(FormTest, ModeSwitchResynchronisesTheChannelsItLists) {
    s().indTarget = 5;
    s().autoTarget = 6;
    s().throttleTarget = 7;
    s().cutoffTarget = 8;
    selectMode(LeverMode::kombihebell);
    EXPECT_EQ(s().indSent, 5);
    EXPECT_EQ(s().autoSent, 6);
    EXPECT_EQ(s().throttleSent, 7);
    EXPECT_EQ(s().cutoffSent, 0);
    selectMode(LeverMode::dampf);
    EXPECT_EQ(s().cutoffSent, 8);
    s().indTarget = 9;
    selectMode(LeverMode::ubahn);  // resynchronises nothing
    EXPECT_EQ(s().indSent, 5);
}

// The scroll bar is enabled only while the dead zone is ticked, so clearing the tick has to
// disable it too. Coming back to a combined mode enables the check box again but does not restore
// the tick.
TEST_F(FormTest, LeavingACombinedModeUnticksAndDisablesTheDeadZone) {
    selectMode(LeverMode::kombihebell);
    EXPECT_TRUE(form->nullbereich.enabled());
    EXPECT_TRUE(form->Label16.enabled());
    form->nullbereich.click();
    EXPECT_TRUE(form->ScrollBar1.enabled());
    selectMode(LeverMode::gashebel);
    EXPECT_FALSE(form->nullbereich.checked());
    EXPECT_FALSE(form->nullbereich.enabled());
    EXPECT_FALSE(form->ScrollBar1.enabled());
    EXPECT_FALSE(form->Label16.enabled());
    selectMode(LeverMode::kombihebell);
    EXPECT_TRUE(form->nullbereich.enabled());
    EXPECT_FALSE(form->nullbereich.checked());
    EXPECT_EQ(form->ScrollBar1.position(), 120);
}

// The handler is called directly while the steam radio stays selected, so it must look at its own
// radio before acting. Acting anyway would start Timer1 and stop Timer5.
TEST_F(FormTest, ModeHandlerCalledForAnUnselectedRadioDoesNothing) {
    form->gashebelClick();
    EXPECT_EQ(form->leverMode(), LeverMode::dampf);
    EXPECT_TRUE(form->timer(5).isActive());
    EXPECT_FALSE(form->timer(1).isActive());
}

// 100 lies inside 40..201, so the clamp leaves it alone and the listing shows the raw value.
TEST_F(FormTest, ShowLeverFieldsFollowTheState) {
    form->Motrix1ThrottleChange(100);
    std::map<std::string, std::string> v;
    for (const auto& [name, value] : leverStateFields(form->leverState())) {
        v[name] = value;
    }
    EXPECT_EQ(v["throttlePos"], "100");
    EXPECT_EQ(v["brakeFactor"], "2.7");
    EXPECT_EQ(v["reverserFactor"], "3.5");
    EXPECT_EQ(v["reverserMax"], "227");
}

}  // namespace
}  // namespace levrix::testing

namespace levrix::testing {
namespace {

// Records each event together with the throttle position at that moment, which reveals whether the
// window has handled it yet. state is only borrowed and must be set before the first
// ThrottleChange, which dereferences it. Events without an override here are not recorded.
struct ObservedEvents : notchbox::MotrixEvents {
    const LeverState* state = nullptr;
    std::vector<std::string> seen;
    void ThrottleChange(std::int16_t v) override {
        seen.push_back("ThrottleChange " + std::to_string(v) + " pos " +
                       std::to_string(state->throttlePos));
    }
    void Unplugged() override { seen.emplace_back("Unplugged"); }
};

// The throttle byte is picked up by the poll at 50 and the missing device by the poll at 100, so
// the loop runs a little past each. The observer logs pos 0 although the state holds 100
// afterwards, which proves that it is called before the window's own handler.
TEST_F(FormTest, EventObserverSeesEachControlEventBeforeTheWindowHandlesIt) {
    attachController();
    ObservedEvents observer;
    observer.state = &form->leverState();
    form->setEventObserver(&observer);
    device.setStateByte(controller, notchbox::report::kThrottle, 100);
    loop.runUntil(60);
    EXPECT_EQ(s().throttlePos, 100);
    device.unplug(controller);
    loop.runUntil(110);
    EXPECT_THAT(observer.seen, ElementsAre("ThrottleChange 100 pos 0", "Unplugged"));
}

}  // namespace
}  // namespace levrix::testing
