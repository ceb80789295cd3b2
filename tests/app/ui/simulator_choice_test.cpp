// The simulator the operator chose and the program the guard keeps keys to,
// as the window keeps them: a chosen start that fails, a stored program
// name with a folder in it, and the choice made where the focus cannot be
// told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/profiles/profile_store.h"
#include "tests/support/form_harness.h"

namespace levrix::testing {
namespace {

using levrix::testing::PrintTo;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A watcher that only records what it is asked to watch; the focus never
// leaves the simulator.
class NamingFocusWatcher final : public FocusWatcher {
  public:
    explicit NamingFocusWatcher(FocusSupport support) : support_(support) {}
    FocusSupport support() const override { return support_; }
    void watch(std::string programName, std::function<void(bool)> onChange) override {
        watched.push_back(std::move(programName));
        onChange(true);
    }
    void stop() override {}
    bool focusedNow() override { return true; }

    std::vector<std::string> watched;

  private:
    FocusSupport support_;
};

class SimulatorChoiceTest : public ::testing::Test, protected FormHarness {
  protected:
    SimulatorChoiceTest() {
        form->setLog([this](std::string_view line) { logLines.emplace_back(line); });
    }
    bool logged(const std::string& part) const {
        for (const std::string& line : logLines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> logLines;
};

TEST_F(SimulatorChoiceTest, AChosenStartThatFails_IsReported_AndStartCanBeClickedAgain) {
    int announced = 0;
    form->onConnectionChanged = [&] { ++announced; };
    form->FormCreate();
    form->setSimulatorProgram("/games/wos/wos.exe");
    const std::string before = form->connectionText();

    launcher.chosenFailure = "permission denied";
    ASSERT_TRUE(form->BitBtn1.click());
    EXPECT_THAT(launcher.chosenStarts, ElementsAre("/games/wos/wos.exe"));
    EXPECT_TRUE(logged("simulator /games/wos/wos.exe not started: permission denied"))
        << ::testing::PrintToString(logLines);
    // The lamp's tooltip says so in the window's language, until the next
    // start.
    EXPECT_EQ(form->connectionText(), before + " - Simulator nicht gestartet: permission denied");
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(form->BitBtn1.enabled());

    launcher.chosenFailure.clear();
    ASSERT_TRUE(form->BitBtn1.click());
    EXPECT_EQ(launcher.chosenStarts.size(), 2u);
    EXPECT_EQ(form->connectionText(), before);
    EXPECT_EQ(announced, 2);
    // Started: once per run, as always.
    EXPECT_FALSE(form->BitBtn1.enabled());
    EXPECT_FALSE(form->BitBtn1.click());
}

TEST_F(SimulatorChoiceTest, TrainSimulatorsOwnStartIsNotExamined_StartStaysDisabled) {
    form->FormCreate();
    launcher.folder = "C:\\TS";
    launcher.chosenFailure = "not looked at";
    ASSERT_TRUE(form->BitBtn1.click());
    EXPECT_THAT(launcher.starts,
                ElementsAre(std::pair<std::string, std::string>("C:\\TS\\train.exe", "C:\\TS")));
    EXPECT_FALSE(form->BitBtn1.enabled());
}

// A program the launcher says can never be started is not taken; the choice
// there was stays, in the window and in the store.
TEST_F(SimulatorChoiceTest, AProgramThatCanNeverStartIsRefusedBeforeItIsStored) {
    form->FormCreate();
    form->setSimulatorProgram("/games/wos/wos.exe");
    launcher.refusals["/games/x/run.bat"] = "not an .exe file";
    EXPECT_FALSE(form->setSimulatorProgram("/games/x/run.bat"));
    EXPECT_TRUE(logged("simulator /games/x/run.bat refused: not an .exe file"))
        << ::testing::PrintToString(logLines);
    EXPECT_EQ(form->simulatorProgram(), "/games/wos/wos.exe");
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kSimulatorValue), "/games/wos/wos.exe");

    // From the menu's file dialog the operator gets a box.
    dialogs.queue(DialogAnswer::file("/games/x/run.bat"));
    ASSERT_TRUE(form->startButtonMenu()[0]->click());
    EXPECT_THAT(dialogs.log, Contains(HasSubstr("not an .exe file")));
    EXPECT_EQ(form->simulatorProgram(), "/games/wos/wos.exe");

    // What the launcher makes of a program it takes (a relative path made
    // absolute) is what is kept.
    launcher.taken["wos2.exe"] = "/home/op/wos2.exe";
    EXPECT_TRUE(form->setSimulatorProgram("wos2.exe"));
    EXPECT_EQ(form->simulatorProgram(), "/home/op/wos2.exe");
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kSimulatorValue), "/home/op/wos2.exe");
}

struct StoredNameRow {
    const char* name;
    const char* stored;
    // The program the guard follows; empty: the guard stays off.
    const char* guarded;
};

class StoredKeysOnlyInto : public SimulatorChoiceTest,
                           public ::testing::WithParamInterface<StoredNameRow> {};

// As the option --keys-only-into takes a file name only, a stored name with
// a folder in it (written by hand, or by another program) is taken for its
// file name; the store is left as it is.
TEST_P(StoredKeysOnlyInto, AFolderInTheStoredNameIsLeftOut) {
    const StoredNameRow& row = GetParam();
    NamingFocusWatcher watcher(FocusSupport::Available);
    form->setFocusWatcher(&watcher);
    profiles::writeAppText(store, profiles::kKeysOnlyIntoValue, row.stored);
    form->FormCreate();
    if (*row.guarded == '\0') {
        EXPECT_THAT(watcher.watched, IsEmpty());
        EXPECT_EQ(form->keysOnlyInto(), "");
    } else {
        EXPECT_THAT(watcher.watched, ElementsAre(row.guarded));
        EXPECT_EQ(form->keysOnlyInto(), row.guarded);
    }
    EXPECT_FALSE(form->waitingForSimulatorWindow());
    EXPECT_TRUE(logged(std::string("TastenNurIn ") + row.stored))
        << ::testing::PrintToString(logLines);
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue), row.stored);
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredKeysOnlyInto,
                         ::testing::Values(StoredNameRow{"WindowsFolder", "C:\\Games\\train.exe",
                                                         "train.exe"},
                                           StoredNameRow{"LinuxFolder", "a/b", "b"},
                                           StoredNameRow{"OnlyAFolder", "C:\\Games\\", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under Wayland the guard cannot act, but what the operator says explicitly
// is kept for the next session that can.
TEST_F(SimulatorChoiceTest, WhereTheFocusCannotBeTold_AnExplicitChoiceIsStoredAllTheSame) {
    NamingFocusWatcher watcher(FocusSupport::Wayland);
    form->setFocusWatcher(&watcher);
    profiles::writeAppText(store, profiles::kKeysOnlyIntoValue, "train.exe");
    form->FormCreate();

    // A new simulator: the stored guard follows its name.
    form->setSimulatorProgram("/games/wos/WorldOfSubways.exe");
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue), "WorldOfSubways.exe");

    // The guard turned off.
    form->setKeysOnlyInto("");
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue), "");

    // And on again: stored, but not acted on here.
    EXPECT_FALSE(form->setKeysOnlyInto("wos.exe"));
    EXPECT_EQ(storedValue(profiles::kAppKey, profiles::kKeysOnlyIntoValue), "wos.exe");
    EXPECT_EQ(form->keysOnlyInto(), "");
    EXPECT_THAT(watcher.watched, IsEmpty());
    EXPECT_TRUE(logged("kept for a session that can tell")) << ::testing::PrintToString(logLines);
    form.reset();
}

}  // namespace
}  // namespace levrix::testing
