// The option that sends keys only into the simulator's window, and the
// simulator the operator chooses for Start: what the window does when the
// focus leaves and comes back (on the scripted device, in virtual time), the
// Start button's menu, and the choice kept in the settings store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/profiles/profile_store.h"
#include "tests/app/levers/lever_test_support.h"
#include "tests/support/key_trace.h"

namespace levrix::testing {
namespace {

// The train brake's key for a falling notch (the apostrophe).
constexpr ScanCode kTrainBrakeFalling = 40;
// The bail-off key (the slash).
constexpr ScanCode kBailOffKey = 53;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace report = notchbox::report;

// A focus watcher the test moves the focus of. Its notice of a move may come
// at once (focus) or when the test says (moveWithoutNotice, then notice), as
// a window system's notice comes some time after the move.
class FakeFocusWatcher final : public FocusWatcher {
  public:
    explicit FakeFocusWatcher(FocusSupport support = FocusSupport::Available)
        : support_(support) {}

    FocusSupport support() const override { return support_; }
    void watch(std::string programName, std::function<void(bool)> onChange) override {
        watched.push_back(programName);
        name_ = std::move(programName);
        onChange_ = std::move(onChange);
        told_ = focusedIsWatched();
        onChange_(told_);
    }
    void stop() override {
        onChange_ = nullptr;
        ++stops;
    }
    bool focusedNow() override {
        ++looks;
        told_ = focusedIsWatched();
        return told_;
    }

    // The window of program `owner` gets the focus, and the notice comes.
    void focus(std::string owner) {
        moveWithoutNotice(std::move(owner));
        notice();
    }
    void moveWithoutNotice(std::string owner) { focused_ = std::move(owner); }
    void notice() {
        if (onChange_ && focusedIsWatched() != told_) {
            told_ = focusedIsWatched();
            onChange_(told_);
        }
    }
    bool watching() const { return static_cast<bool>(onChange_); }

    std::vector<std::string> watched;
    int stops = 0;
    // How often focusedNow() was asked.
    int looks = 0;

  private:
    bool focusedIsWatched() const {
        std::string a = focused_;
        std::string b = name_;
        for (std::string* s : {&a, &b}) {
            for (char& c : *s) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
        }
        return a == b;
    }

    FocusSupport support_;
    std::string focused_ = "train.exe";
    std::string name_;
    std::function<void(bool)> onChange_;
    bool told_ = false;
};

std::size_t downsIn(const std::vector<std::string>& log, std::size_t first) {
    std::size_t n = 0;
    for (std::size_t i = first; i < log.size(); ++i) {
        n += log[i].find(" down ") != std::string::npos ? 1 : 0;
    }
    return n;
}

// The presses of one key among the log's entries from first on.
std::size_t downsOf(const std::vector<std::string>& log, std::size_t first, int scan) {
    const std::string tail = " down " + std::to_string(scan);
    std::size_t n = 0;
    for (std::size_t i = first; i < log.size(); ++i) {
        n += log[i].size() >= tail.size() &&
                     log[i].compare(log[i].size() - tail.size(), tail.size(), tail) == 0
                 ? 1
                 : 0;
    }
    return n;
}

class FocusGuardTest : public FormTest {
  protected:
    FocusGuardTest() {
        form->setLog([this](std::string_view line) { logLines.emplace_back(line); });
        form->setFocusWatcher(&watcher);
    }
    ~FocusGuardTest() override { form.reset(); }

    FakeFocusWatcher watcher;
    std::vector<std::string> logLines;
};

TEST_F(FocusGuardTest, FocusLeavingInsideAPulseRun_KeysReleasedAtOnce_OwedNotchesSentOnReturn) {
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    EXPECT_THAT(watcher.watched, ElementsAre("train.exe"));
    EXPECT_FALSE(form->waitingForSimulatorWindow());

    // The train brake lever at 100 is notch 74 in steam mode; the simulator
    // stands three notches behind it, and a held button (zoom in) repeats.
    device.setStateByte(controller, report::kButtons + 3, 0x10);
    device.setStateByte(controller, report::kAutoBrake, 100);
    loop.runUntil(50);
    s().autoSent = 71;

    // Timer2's pulses start at 500; the focus goes to a map during the second.
    std::size_t loggedAtLeave = 0;
    loop.postAt(560, [&] {
        watcher.focus("map.exe");
        loggedAtLeave = keys.log.size();
    });
    loop.runUntil(2000);
    ASSERT_GT(loggedAtLeave, 0u);
    // The release went out at once, within the handler that heard of it.
    EXPECT_THAT(heldAfter(keys.log, loggedAtLeave), IsEmpty());
    // Nothing at all after that: not even the cut pulse's own key-up, which
    // would go to the window that has the focus now.
    EXPECT_EQ(keys.log.size(), loggedAtLeave);
    EXPECT_TRUE(form->waitingForSimulatorWindow());
    EXPECT_THAT(form->connectionText(), HasSubstr("Fenster des Simulators"));
    EXPECT_EQ(logLines.back(), "waiting for the simulator's window (train.exe)");
    // Two pulses went down before the focus left: one notch is owed.
    EXPECT_EQ(s().autoSent, 73);

    // While away, the lever moves on to 110 (notch 81); the button comes up.
    device.setStateByte(controller, report::kAutoBrake, 110);
    device.setStateByte(controller, report::kButtons + 3, 0);
    loop.runUntil(4000);
    EXPECT_EQ(downsIn(keys.log, loggedAtLeave), 0u);

    // Back in the simulator: exactly the eight notches from 73, nothing for
    // the button.
    const std::size_t loggedAtReturn = keys.log.size();
    watcher.focus("TRAIN.EXE");
    EXPECT_FALSE(form->waitingForSimulatorWindow());
    loop.runUntil(8000);
    EXPECT_EQ(downsIn(keys.log, loggedAtReturn), 8u);
    EXPECT_EQ(s().autoSent, 81);
    EXPECT_THAT(heldAfter(keys.log, keys.log.size()), IsEmpty());
    EXPECT_EQ(form->connectionText(), "Controller verbunden");
}

TEST_F(FocusGuardTest, ControllerLossAndFocusHoldApart_KeysGoOutOnlyWhenNeitherHolds) {
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    watcher.focus("browser");
    device.unplug(controller);
    loop.runUntil(200);
    ASSERT_EQ(form->connectionState(), MainForm::ConnectionState::Lost);

    // Re-opened while the focus is still elsewhere: nothing goes out.
    device.plug(controller);
    form->deviceArrived();
    ASSERT_EQ(form->connectionState(), MainForm::ConnectionState::Connected);
    device.setStateByte(controller, report::kAutoBrake, 100);
    const std::size_t logged = keys.log.size();
    loop.runUntil(3000);
    EXPECT_EQ(downsIn(keys.log, logged), 0u);
    EXPECT_TRUE(form->keyOutput().suspended());

    // The focus returns: the owed notches go out.
    watcher.focus("train.exe");
    loop.runUntil(60000);
    EXPECT_EQ(s().autoSent, 74);
    EXPECT_EQ(downsOf(keys.log, logged, kTrainBrakeFalling), 74u);
}

// The focus leaves during a pulse run, and the next pulse falls due before
// the watcher's notice of the move has come: the look at the focus before the
// key goes down holds it back, as the notice would have. The notice then
// changes nothing more, and the notches owed are exact.
TEST_F(FocusGuardTest, FocusLeavingBeforeItsNotice_NextPulseHeldBack_OwedNotchesExact) {
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    device.setStateByte(controller, report::kAutoBrake, 100);
    loop.runUntil(50);
    s().autoSent = 71;

    // Timer2's pulses go down at 500 and 550; the focus moves inside the
    // second, the notice comes 100 ms later.
    std::size_t loggedAtMove = 0;
    std::size_t linesAtMove = 0;
    loop.postAt(575, [&] {
        watcher.moveWithoutNotice("map.exe");
        loggedAtMove = keys.log.size();
        linesAtMove = logLines.size();
    });
    std::size_t linesBeforeNotice = 0;
    loop.postAt(700, [&] {
        linesBeforeNotice = logLines.size();
        watcher.notice();
    });
    loop.runUntil(2000);
    ASSERT_GT(loggedAtMove, 0u);
    // The second pulse's release went out; nothing went down after the move.
    EXPECT_EQ(downsIn(keys.log, loggedAtMove), 0u);
    EXPECT_THAT(heldAfter(keys.log, keys.log.size()), IsEmpty());
    EXPECT_TRUE(form->waitingForSimulatorWindow());
    // Told once, at the key held back; the late notice adds no line.
    EXPECT_EQ(linesBeforeNotice, linesAtMove + 1);
    EXPECT_EQ(logLines.size(), linesAtMove + 1);
    EXPECT_EQ(logLines.back(), "waiting for the simulator's window (train.exe)");
    // Two pulses went down; the third, held back, is owed.
    EXPECT_EQ(s().autoSent, 73);

    const std::size_t loggedAtReturn = keys.log.size();
    watcher.focus("train.exe");
    loop.runUntil(4000);
    EXPECT_EQ(downsOf(keys.log, loggedAtReturn, kTrainBrakeFalling), 1u);
    EXPECT_EQ(s().autoSent, 74);
}

// Direction and speed keys are steps, not notches a pulse timer catches up
// on: the one held back while the focus was away goes out when it returns,
// once, and only if the simulator still lacks it. Held back alike when the
// step falls due before the watcher's notice of the move has come.
TEST_F(FocusGuardTest, DirectionAndSpeedStepsHeldBack_SentOnceWhenTheFocusReturns) {
    struct Case {
        const char* what;
        LeverMode mode;
        // Reverser readings, then bail-off readings, while the focus is away.
        std::vector<std::int16_t> reverser;
        std::vector<std::int16_t> bailOff;
        // The downs when it returns.
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"forward", LeverMode::gashebel, {220}, {}, {"down 31"}},
        {"forward and back to where it was", LeverMode::gashebel, {220, 113}, {}, {}},
        {"backward, World of Subways keys", LeverMode::world, {60}, {}, {"down 201"}},
        {"between the zones only", LeverMode::gashebel, {160}, {}, {}},
        {"steam: the cut-off's timer", LeverMode::dampf, {220}, {}, {}},
        {"subway speed step", LeverMode::ubahn, {}, {130}, {"down 30"}},
    };
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    for (const bool lateNotice : {false, true}) {
        for (const Case& c : cases) {
            const std::string what =
                std::string(c.what) + (lateNotice ? ", notice after the step" : "");
            selectMode(c.mode);
            // Both in the centre, as the simulator has them.
            form->Motrix1ReverserChange(113);
            s().reverserSent = s().reverserPos;
            s().subwaySpeed = s().subwaySpeedSent = 170;
            loop.runUntil(loop.now() + 100);

            const std::size_t lines = logLines.size();
            if (lateNotice) {
                watcher.moveWithoutNotice("map.exe");
            } else {
                watcher.focus("map.exe");
            }
            const std::size_t logged = keys.log.size();
            for (std::int16_t v : c.reverser) {
                form->Motrix1ReverserChange(v);
            }
            for (std::int16_t v : c.bailOff) {
                form->Motrix1BailOffChange(v);
            }
            watcher.notice();
            loop.runUntil(loop.now() + 200);
            EXPECT_EQ(downsIn(keys.log, logged), 0u) << what;
            EXPECT_TRUE(form->waitingForSimulatorWindow()) << what;
            EXPECT_EQ(logLines.size(), lines + 1) << what;

            const std::size_t returned = keys.log.size();
            watcher.focus("train.exe");
            std::vector<std::string> downs;
            for (std::size_t i = returned; i < keys.log.size(); ++i) {
                if (keys.log[i].find(" down ") != std::string::npos) {
                    downs.push_back(keys.log[i].substr(keys.log[i].find("down ")));
                }
            }
            EXPECT_EQ(downs, c.sent) << what;
            loop.runUntil(loop.now() + 200);
        }
    }
}

// The bail-off key is held down while the lever rests in its high zone; a
// hold of the output lets it go with every key. When the hold ends it goes
// down again if the lever is still (or by now) in that zone and the mode
// holds the key.
TEST_F(FocusGuardTest, BailOffKeyDownAgainWhenAHoldEnds_IfTheLeverRestsInItsHighZone) {
    enum class Away { Focus, Controller, Both };
    struct Case {
        const char* what;
        LeverMode mode;
        Away away;
        // The bail-off reading before the hold, and those during it.
        std::int16_t before;
        std::vector<std::int16_t> during;
        bool downAfter;
    };
    const Case cases[] = {
        {"held when the focus left", LeverMode::gashebel, Away::Focus, 250, {}, true},
        {"moved into the high zone meanwhile", LeverMode::gashebel, Away::Focus, 100, {250}, true},
        {"high, then back to low meanwhile", LeverMode::kombihebell, Away::Focus, 250, {100},
         false},
        {"left between the zones after high", LeverMode::dampf, Away::Focus, 250, {160}, true},
        {"low all the time", LeverMode::gashebel, Away::Focus, 100, {}, false},
        {"World of Subways: no bail-off key", LeverMode::world, Away::Focus, 250, {}, false},
        {"held across a re-plug", LeverMode::gashebel, Away::Controller, 250, {}, true},
        {"focus back first, then the controller", LeverMode::gashebel, Away::Both, 250, {},
         true},
    };
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    for (const Case& c : cases) {
        selectMode(c.mode);
        form->Motrix1BailOffChange(100);
        loop.runUntil(loop.now() + 100);
        ASSERT_FALSE(keys.isDown(kBailOffKey)) << c.what;
        form->Motrix1BailOffChange(c.before);
        loop.runUntil(loop.now() + 100);

        const bool focus = c.away != Away::Controller;
        const bool controllerAway = c.away != Away::Focus;
        if (focus) {
            watcher.focus("map.exe");
        }
        if (controllerAway) {
            device.unplug(controller);
            loop.runUntil(loop.now() + 200);
            ASSERT_EQ(form->connectionState(), MainForm::ConnectionState::Lost) << c.what;
        }
        EXPECT_FALSE(keys.isDown(kBailOffKey)) << c.what << ": let go at the hold";
        for (std::int16_t v : c.during) {
            form->Motrix1BailOffChange(v);
        }
        loop.runUntil(loop.now() + 200);
        const std::size_t logged = keys.log.size();
        if (focus) {
            watcher.focus("train.exe");
            loop.runUntil(loop.now() + 100);
        }
        if (controllerAway) {
            EXPECT_EQ(downsOf(keys.log, logged, kBailOffKey), 0u)
                << c.what << ": still held for the controller";
            device.plug(controller);
            form->deviceArrived();
            ASSERT_EQ(form->connectionState(), MainForm::ConnectionState::Connected) << c.what;
            loop.runUntil(loop.now() + 100);
        }
        EXPECT_EQ(downsOf(keys.log, logged, kBailOffKey), c.downAfter ? 1u : 0u)
            << c.what;
        EXPECT_EQ(keys.isDown(kBailOffKey), c.downAfter) << c.what;
    }
}

TEST_F(FocusGuardTest, GuardOff_KeysGoWhereverTheFocusIs) {
    attachController();
    ASSERT_TRUE(form->setKeysOnlyInto("train.exe"));
    watcher.focus("map.exe");
    ASSERT_TRUE(form->waitingForSimulatorWindow());

    // Turning the guard off lets the keys out at once and stops the watch.
    ASSERT_TRUE(form->setKeysOnlyInto(""));
    EXPECT_FALSE(form->waitingForSimulatorWindow());
    EXPECT_FALSE(watcher.watching());
    device.setStateByte(controller, report::kAutoBrake, 100);
    const std::size_t logged = keys.log.size();
    loop.runUntil(60000);
    EXPECT_EQ(downsOf(keys.log, logged, kTrainBrakeFalling), 74u);
    EXPECT_EQ(s().autoSent, 74);
    EXPECT_EQ(profiles::readAppText(store, profiles::kKeysOnlyIntoValue), "");
}

TEST_F(FocusGuardTest, StartButtonMenu_CaptionsInEveryLanguage_CheckItemTurnsTheGuardOnAndOff) {
    struct Row {
        int language;
        const char* choose;
        const char* keysOnly;
    };
    for (const Row& row : {
             Row{0, "Simulator w\xC3\xA4hlen...", "Tasten nur in den Simulator"},
             Row{1, "Choose simulator...", "Keys only into the simulator"},
             Row{2, "Elegir simulador...", "Teclas solo al simulador"},
         }) {
        ASSERT_TRUE(form->ComboBox2.choose(row.language));
        const std::vector<ui::MenuItem*> menu = form->startButtonMenu();
        ASSERT_EQ(menu.size(), 2u);
        EXPECT_EQ(menu[0]->text, row.choose);
        EXPECT_EQ(menu[1]->text, row.keysOnly);
        EXPECT_TRUE(menu[1]->checkable);
        EXPECT_TRUE(menu[1]->enabled);
    }

    ASSERT_FALSE(form->startButtonMenu()[1]->checked);
    ASSERT_TRUE(form->startButtonMenu()[1]->click());
    EXPECT_EQ(form->keysOnlyInto(), "train.exe");
    EXPECT_TRUE(form->startButtonMenu()[1]->checked);
    EXPECT_EQ(profiles::readAppText(store, profiles::kKeysOnlyIntoValue), "train.exe");
    ASSERT_TRUE(form->startButtonMenu()[1]->click());
    EXPECT_EQ(form->keysOnlyInto(), "");
    EXPECT_FALSE(form->startButtonMenu()[1]->checked);
    EXPECT_EQ(profiles::readAppText(store, profiles::kKeysOnlyIntoValue), "");
}

TEST(FocusGuardSupport, WhereTheFocusCannotBeTold_TheItemSaysWhyAndTheGuardStaysOff) {
    struct Row {
        FocusSupport support;
        const char* english;
    };
    for (const Row& row : {
             Row{FocusSupport::Wayland, "Keys only into the simulator (not possible under Wayland)"},
             Row{FocusSupport::NoWindowSystem,
                 "Keys only into the simulator (not possible without a window system)"},
         }) {
        FormHarness h;
        FakeFocusWatcher watcher(row.support);
        h.form->setFocusWatcher(&watcher);
        // Stored by a session that could tell: kept, but not used here.
        profiles::writeAppText(h.store, profiles::kKeysOnlyIntoValue, "train.exe");
        h.form->FormCreate();
        ASSERT_TRUE(h.form->ComboBox2.choose(1));
        const ui::MenuItem& item = *h.form->startButtonMenu()[1];
        EXPECT_EQ(item.text, row.english);
        EXPECT_FALSE(item.enabled);
        EXPECT_FALSE(item.checked);
        EXPECT_FALSE(h.form->startButtonMenu()[1]->click());
        EXPECT_FALSE(h.form->setKeysOnlyInto("train.exe"));
        EXPECT_EQ(h.form->keysOnlyInto(), "");
        EXPECT_TRUE(watcher.watched.empty());
        EXPECT_EQ(profiles::readAppText(h.store, profiles::kKeysOnlyIntoValue), "train.exe");
        h.form.reset();
    }
}

TEST(SimulatorChoice, KeptInTheStore_StartStartsTheChosenProgram_TheGuardFollowsItsName) {
    FormHarness h;
    FakeFocusWatcher watcher;
    h.form->setFocusWatcher(&watcher);
    h.form->FormCreate();
    ASSERT_TRUE(h.form->setKeysOnlyInto("train.exe"));

    // Chosen through the menu's file dialog: a cancel changes nothing.
    h.dialogs.queue(DialogAnswer::cancel());
    ASSERT_TRUE(h.form->startButtonMenu()[0]->click());
    EXPECT_EQ(h.form->simulatorProgram(), "");
    h.dialogs.queue(DialogAnswer::file("/games/wos/WorldOfSubways.exe"));
    ASSERT_TRUE(h.form->startButtonMenu()[0]->click());
    EXPECT_THAT(h.dialogs.log, ElementsAre("filedialog program", "answer cancel",
                                           "filedialog program", "answer file"));
    EXPECT_EQ(h.form->simulatorProgram(), "/games/wos/WorldOfSubways.exe");
    EXPECT_EQ(h.form->keysOnlyInto(), "WorldOfSubways.exe");
    EXPECT_EQ(watcher.watched.back(), "WorldOfSubways.exe");

    // A new start on the same store: both come back, beside the language.
    h.form->ComboBox2.choose(2);
    h.form.reset();
    FakeFocusWatcher second;
    h.create();
    h.form->setFocusWatcher(&second);
    h.form->FormCreate();
    EXPECT_EQ(h.form->simulatorProgram(), "/games/wos/WorldOfSubways.exe");
    EXPECT_EQ(h.form->keysOnlyInto(), "WorldOfSubways.exe");
    EXPECT_THAT(second.watched, ElementsAre("WorldOfSubways.exe"));
    EXPECT_EQ(h.form->startButtonMenu()[0]->text, "Elegir simulador...");
    EXPECT_EQ(h.storedValue(profiles::kAppKey, profiles::kLanguageValue), "Espa\xC3\xB1ol");

    // Start starts the chosen program and nothing else, once.
    h.launcher.folder = "C:\\Games\\Train Simulator";
    ASSERT_TRUE(h.form->BitBtn1.click());
    EXPECT_THAT(h.launcher.chosenStarts, ElementsAre("/games/wos/WorldOfSubways.exe"));
    EXPECT_THAT(h.launcher.starts, IsEmpty());
    EXPECT_FALSE(h.form->BitBtn1.click());
    h.form.reset();

    // The choice taken back: Start is the installation's train.exe again.
    h.create();
    h.form->FormCreate();
    h.form->setSimulatorProgram("");
    ASSERT_TRUE(h.form->BitBtn1.click());
    EXPECT_THAT(h.launcher.starts,
                ElementsAre(std::pair<std::string, std::string>(
                    "C:\\Games\\Train Simulator\\train.exe", "C:\\Games\\Train Simulator")));
    EXPECT_EQ(h.storedValue(profiles::kAppKey, profiles::kSimulatorValue), "");
    h.form.reset();
}

}  // namespace
}  // namespace levrix::testing
