// The window and the controller going away and coming back, on the scripted
// device: keys released at the loss and held back while it lasts, the re-open
// through the control's Restart on an arrival, retries while the open fails,
// and the connection state the window shows and logs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/buttons/button_keys.h"
#include "control/control_error.h"
#include "tests/app/levers/lever_test_support.h"
#include "tests/support/key_trace.h"

namespace levrix::testing {
namespace {

// The train brake's key for a falling notch (the apostrophe).
constexpr ScanCode kTrainBrakeFalling = 40;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = MainForm::ConnectionState;
namespace report = notchbox::report;

struct TimedWrite {
    Millis at;
    std::vector<std::uint8_t> bytes;
};

// When the control raises Unplugged, and how much of the key log was written
// by then (before the window handles it).
struct UnplugWitness final : notchbox::MotrixEvents {
    UnplugWitness(const RecordingKeySink& keys, const EventLoop& loop) : keys_(keys), loop_(loop) {}
    void Unplugged() override {
        at = loop_.now();
        logged = keys_.log.size();
    }
    Millis at = -1;
    std::size_t logged = 0;

  private:
    const RecordingKeySink& keys_;
    const EventLoop& loop_;
};

class ReconnectTest : public FormTest {
  protected:
    ReconnectTest() {
        form->setLog([this](std::string_view line) { logLines.emplace_back(line); });
        form->onConnectionChanged = [this] { states.push_back(form->connectionState()); };
        device.onWrite = [this](std::span<const std::uint8_t> r) {
            writes.push_back({loop.now(), {r.begin(), r.end()}});
        };
    }

    int callsOf(const std::string& operation) const {
        int n = 0;
        for (const auto& c : device.calls) {
            n += c.rfind(operation + " ", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // The downs among the key log's entries first..last-1.
    std::vector<std::string> downsIn(std::size_t first, std::size_t last) const {
        std::vector<std::string> out;
        for (std::size_t i = first; i < last && i < keys.log.size(); ++i) {
            if (keys.log[i].find(" down ") != std::string::npos) {
                out.push_back(keys.log[i]);
            }
        }
        return out;
    }

    // The keys still down after everything logged at or before t.
    std::vector<std::string> heldAt(Millis t) const {
        std::size_t n = 0;
        while (n < keys.log.size() && std::stoll(keys.log[n]) <= t) {
            ++n;
        }
        return heldAfter(keys.log, n);
    }

    std::vector<std::string> logLines;
    std::vector<State> states;
    std::vector<TimedWrite> writes;
};

TEST_F(ReconnectTest, UnplugInsideAPulse_NoKeyHeldAcrossTheGap_LeversReadAgainAfterTheReopen) {
    attachController();
    EXPECT_THAT(logLines, ElementsAre("controller opened"));
    EXPECT_EQ(form->connectionState(), State::Connected);
    UnplugWitness witness(keys, loop);
    form->setEventObserver(&witness);

    // A held button (zoom in: its keys repeat every 50 ms) and the train brake
    // lever at 100, whose notch is 74 (100 * 2 / 2.7 in steam mode); the
    // simulator stands three notches behind it.
    device.setStateByte(controller, report::kButtons + 3, 0x10);
    device.setStateByte(controller, report::kAutoBrake, 100);
    loop.runUntil(50);
    ASSERT_EQ(s().autoBrakePos, 100);
    s().autoSent = 71;

    // Timer2 starts its three pulses at 500; the poll of 550 falls inside the
    // second one's 50 ms wait and finds the controller gone.
    loop.postAt(520, [this] { device.unplug(controller); });
    loop.runUntil(2000);
    ASSERT_EQ(witness.at, 550);
    EXPECT_THAT(heldAfter(keys.log, witness.logged),
                Contains(std::to_string(kTrainBrakeFalling)));
    EXPECT_THAT(heldAt(witness.at), IsEmpty());
    EXPECT_THAT(downsIn(witness.logged, keys.log.size()), IsEmpty());
    EXPECT_EQ(form->connectionState(), State::Lost);
    EXPECT_THAT(states, ElementsAre(State::Connected, State::Lost));
    EXPECT_THAT(logLines, ElementsAre("controller opened", "controller lost"));
    // Two pulses went out: the simulator stands at 73 and one notch is owed.
    EXPECT_EQ(s().autoSent, 73);

    // While away the lever passes 150 and the button comes up; neither is
    // ever reported.
    device.setStateByte(controller, report::kAutoBrake, 150);
    device.setStateByte(controller, report::kButtons + 3, 0);
    device.plug(controller);
    writes.clear();
    form->deviceArrived();
    const Millis reopened = loop.now();
    ASSERT_TRUE(form->Motrix1().Opened());
    EXPECT_EQ(form->connectionState(), State::Connected);
    EXPECT_EQ(logLines.back(), "controller opened again");
    // Restart sent the digits and the speaker state again.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes.at(1), report::kLedCommand);
    EXPECT_EQ(writes[1].bytes.at(1), report::kSpeakerCommand);

    // The lever read again at 110 (notch 81): the ticks send the 8 notches
    // from 73, nothing for 150 and nothing for the button.
    device.setStateByte(controller, report::kAutoBrake, 110);
    const std::size_t logged = keys.log.size();
    loop.runUntil(reopened + 2000);
    EXPECT_EQ(s().autoBrakePos, 110);
    EXPECT_EQ(downsIn(logged, keys.log.size()).size(), 8u);
    EXPECT_EQ(s().autoSent, 81);
    EXPECT_THAT(heldAt(reopened + 2000), IsEmpty());
}

TEST_F(ReconnectTest, ArrivalWhileTheOpenFails_RetriedEvery500msFor10sThenGivenUp) {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.setupFails = true;
    controller = device.addDevice(hardware);
    form->initialiseMotrix1();
    EXPECT_EQ(form->connectionState(), State::Absent);
    EXPECT_THAT(logLines, ElementsAre("no controller opened"));

    loop.runUntil(1000);
    device.calls.clear();
    form->deviceArrived();
    loop.runUntil(30000);
    // At the arrival and on each tick up to 10 s after it.
    EXPECT_EQ(callsOf("SetupInterface"), 21);
    EXPECT_THAT(logLines,
                ElementsAre("no controller opened",
                            "controller not opened yet; trying again every 500 ms for 10 s",
                            "controller not opened: given up 10 s after it was plugged in"));
    EXPECT_EQ(form->connectionState(), State::Absent);

    // A later arrival starts again.
    form->deviceArrived();
    loop.runUntil(30600);
    EXPECT_EQ(callsOf("SetupInterface"), 23);
}

TEST_F(ReconnectTest, EnumerationFailingAtTheArrival_LoggedOnceAndRetriedUntilItOpens) {
    attachController();
    device.unplug(controller);
    loop.runUntil(100);
    ASSERT_EQ(form->connectionState(), State::Lost);

    device.plug(controller);
    device.setEnumerationResult(notchbox::qxe::kFailed);
    loop.postAt(1800, [this] { device.setEnumerationResult(notchbox::qxe::kOk); });
    form->deviceArrived();  // at 100: fails, as do the ticks of 600, 1100 and 1600
    EXPECT_FALSE(form->Motrix1().Opened());
    loop.runUntil(2100);
    EXPECT_TRUE(form->Motrix1().Opened());
    EXPECT_EQ(callsOf("EnumerateQXE"), 1 + 5);  // the first open and five tries
    EXPECT_EQ(form->connectionState(), State::Connected);
    EXPECT_THAT(logLines,
                ElementsAre("controller opened", "controller lost",
                            "controller not opened: QXE Vexa HID device enumeration failed",
                            "controller not opened yet; trying again every 500 ms for 10 s",
                            "controller opened again"));
    // Opened: the retries end.
    const int tries = callsOf("EnumerateQXE");
    loop.runUntil(5000);
    EXPECT_EQ(callsOf("EnumerateQXE"), tries);
}

TEST_F(ReconnectTest, NoControllerAtStart_OpenedWhenItArrives) {
    form->initialiseMotrix1();
    EXPECT_EQ(form->connectionState(), State::Absent);
    EXPECT_EQ(form->connectionText(), "Kein Controller gefunden");

    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    controller = device.addDevice(hardware);
    form->deviceArrived();
    EXPECT_TRUE(form->Motrix1().Opened());
    EXPECT_EQ(form->connectionState(), State::Connected);
    EXPECT_THAT(logLines, ElementsAre("no controller opened", "controller opened"));
    EXPECT_THAT(states, ElementsAre(State::Connected));
}

TEST_F(ReconnectTest, EnumerationFailingAtStart_LoggedAndPassedOn) {
    device.setEnumerationResult(notchbox::qxe::kFailed);
    EXPECT_THROW(form->initialiseMotrix1(), notchbox::ControlError);
    EXPECT_EQ(form->connectionState(), State::Absent);
    EXPECT_THAT(logLines,
                ElementsAre("controller not opened: QXE Vexa HID device enumeration failed"));
}

TEST_F(ReconnectTest, ArrivalWhileOpen_ChangesNothing) {
    attachController();
    device.calls.clear();
    writes.clear();
    form->deviceArrived();
    loop.runUntil(2000);
    EXPECT_THAT(device.calls, IsEmpty());
    EXPECT_THAT(writes, IsEmpty());
    EXPECT_THAT(logLines, ElementsAre("controller opened"));
}

TEST_F(ReconnectTest, ArrivalAfterTheWindowClosed_OpensNothing) {
    attachController();
    device.unplug(controller);
    loop.runUntil(100);
    ASSERT_EQ(form->connectionState(), State::Lost);
    form->close();
    device.plug(controller);
    device.calls.clear();
    form->deviceArrived();
    loop.runUntil(2000);
    EXPECT_THAT(device.calls, IsEmpty());
    EXPECT_FALSE(form->Motrix1().Opened());
}

TEST_F(ReconnectTest, ArrivalBeforeTheControlWasInitialised_OpensNothing) {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    device.addDevice(hardware);
    form->deviceArrived();
    EXPECT_THAT(device.calls, IsEmpty());
    EXPECT_THAT(logLines, IsEmpty());
}

// A reopen by another hand than an arrival (a host's own Restart) is taken as
// connected at the control's first event, so keys are no longer held back.
TEST_F(ReconnectTest, RestartedByTheHost_ConnectedAgainAtTheFirstEvent) {
    attachController();
    device.unplug(controller);
    loop.runUntil(100);
    device.plug(controller);
    ASSERT_TRUE(form->Motrix1().Restart());
    EXPECT_EQ(form->connectionState(), State::Lost);
    device.setStateByte(controller, report::kAutoBrake, 120);
    loop.runUntil(200);
    EXPECT_EQ(form->connectionState(), State::Connected);
    EXPECT_EQ(logLines.back(), "controller opened again");
    loop.runUntil(1200);
    EXPECT_GT(keys.totalDowns(), 0);
}

struct LanguageRow {
    const char* name;
    int language;
    const char* lost;
};

class ConnectionTextTest : public ReconnectTest,
                           public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(ConnectionTextTest, FollowsTheLanguageSelector) {
    attachController();
    device.unplug(controller);
    loop.runUntil(100);
    ASSERT_EQ(form->connectionState(), State::Lost);
    const std::size_t before = states.size();
    form->ComboBox2.choose(GetParam().language);
    EXPECT_EQ(form->connectionText(), GetParam().lost);
    // German is selected already in the start state: no change, no call.
    EXPECT_EQ(states.size(), before + (GetParam().language == 0 ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ConnectionTextTest,
    ::testing::Values(
        LanguageRow{"German", 0,
                    "Controller getrennt - wird wieder verbunden, sobald er eingesteckt wird"},
        LanguageRow{"English", 1,
                    "Controller unplugged - reconnects as soon as it is plugged in again"},
        LanguageRow{"Spanish", 2,
                    "Controlador desconectado - se reconecta en cuanto se vuelva a enchufar"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix::testing
