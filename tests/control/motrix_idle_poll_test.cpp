// The poll of an idle controller: with a binding that tells when input waits,
// the control reads nothing between reports, yet every report and the loss of
// the device are taken at the same moments as by a poll that never pauses.

#include <gtest/gtest.h>

#include "motrix_fixture.h"
#include "tests/support/counting_hid.h"

namespace notchbox::testing {
namespace {

using Log = std::vector<std::string>;

struct Mode {
    const char* name;
    bool canWatch;
    bool timersAlwaysRun;
    int readsWhileIdle;  // ReadData calls from the open at 0 until 1234
};

class MotrixIdlePoll : public ::testing::TestWithParam<Mode> {};

TEST_P(MotrixIdlePoll, ReportsAndLossAreTakenOnTheGridWhateverTheIdleReads) {
    const Mode& mode = GetParam();
    MotrixHarness h;
    h.loop.setTimersAlwaysRun(mode.timersAlwaysRun);
    const int dev = h.addController();
    CountingHid counting(h.device, mode.canWatch);
    Motrix m(h.loop, counting, h.site);
    m.setEventSink(&h.events);
    // The first throttle event waits 120 ms in its handler; a report queued
    // meanwhile is read when the handler returns, not at the swallowed ticks.
    bool waited = false;
    h.events.onEvent = [&](const std::string& e) {
        if (e.rfind("ThrottleChange", 0) == 0 && !waited) {
            waited = true;
            h.loop.delay(120);
        }
    };
    h.loop.postAt(1260, [&] { h.device.setStateByte(dev, report::kSwitch1, 130); });
    m.InitNew();  // opened at 0: the poll's grid is 50, 100, ...

    h.loop.runUntil(1234);
    EXPECT_EQ(counting.reads - 1, mode.readsWhileIdle) << "besides the first report at the open";
    h.device.setStateByte(dev, report::kThrottle, 20);  // between two ticks
    h.loop.runUntil(2001);
    h.device.unplug(dev);
    h.loop.runUntil(5000);

    // The first report's switches (0: position 1) follow its throttle's wait.
    EXPECT_EQ(h.events.log,
              (Log{"1250 ThrottleChange 20", "1370 Switch1Change 1", "1370 Switch2Change 1",
                   "1370 Switch1Change 2", "2050 Unplugged"}));
    EXPECT_FALSE(m.Opened());
    EXPECT_FALSE(h.device.watched(h.device.handleOf(dev))) << "the watch ends with the device";
}

INSTANTIATE_TEST_SUITE_P(Bindings, MotrixIdlePoll,
                         ::testing::Values(Mode{"Watched_PausesBetweenReports", true, false, 1},
                                           Mode{"Watched_LoopWithoutPauses_TicksEvery50ms", true,
                                                true, 24},
                                           Mode{"NotWatched_TicksEvery50ms", false, false, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace notchbox::testing
