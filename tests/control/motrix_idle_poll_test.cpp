// The poll of an idle controller: with a binding that tells when input waits,
// the control reads nothing between reports, yet every report and the loss of
// the device are taken at the same moments as by a poll that never pauses.

#include <gtest/gtest.h>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

using Log = std::vector<std::string>;

// The scripted controller seen through a binding that counts reads and may
// hide its input notification, as a binding that cannot tell would.
class CountingDevice final : public QxeHid {
  public:
    CountingDevice(ScriptedDevice& device, bool canWatch) : d_(device), canWatch_(canWatch) {}
    int reads = 0;

    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override {
        return d_.EnumerateQXE(vendorId, records, count);
    }
    std::int32_t SetupInterface(std::int32_t handle) override { return d_.SetupInterface(handle); }
    std::int32_t GetReadLength(std::int32_t handle) override { return d_.GetReadLength(handle); }
    std::int32_t GetWriteLength(std::int32_t handle) override { return d_.GetWriteLength(handle); }
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override {
        ++reads;
        return d_.ReadData(handle, buffer);
    }
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override {
        return d_.WriteData(handle, report);
    }
    void CloseInterface(std::int32_t handle) override { d_.CloseInterface(handle); }
    bool WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                    std::function<void()> onInput) override {
        return canWatch_ && d_.WatchInput(handle, loop, std::move(onInput));
    }

  private:
    ScriptedDevice& d_;
    bool canWatch_;
};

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
    CountingDevice counting(h.device, mode.canWatch);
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
