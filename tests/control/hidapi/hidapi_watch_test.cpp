// The binding's input readiness: the ready descriptor of an open interface,
// watched by the control's loop, says when a report waits or the device has
// gone; once it has said so it is quiet until a read finds nothing, and a
// report that comes around that read is never left waiting unannounced. Each
// run of the watch reads what waits into the binding's own queue, which keeps
// the newest reports while the control is held.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "control/bindings/hidapi_device.h"
#include "fake_hidapi.h"
#include "runtime/virtual_event_loop.h"

namespace notchbox {
namespace {

using testing::Bytes;
using testing::FakeHidapi;
using testing::FakeNode;
using testing::ReadyPipe;

// A loop whose watches run when the test says: deliver() calls the handler of
// every watch that is on and whose descriptor is readable, as a real loop
// does when it wakes. Timers are the virtual loop's (not used here).
class WatchingLoop final : public levrix::EventLoop {
  public:
    bool canWatch = true;

    struct Entry {
        int fd;
        bool on = true;
        std::function<void()> onReady;
    };
    std::vector<std::shared_ptr<Entry>> entries;

    class Watch final : public levrix::ReadyWatch {
      public:
        explicit Watch(std::shared_ptr<Entry> e) : e_(std::move(e)) {}
        ~Watch() override { e_->onReady = nullptr; }
        void setEnabled(bool on) override { e_->on = on; }
        bool isEnabled() const override { return e_->on; }

      private:
        std::shared_ptr<Entry> e_;
    };

    std::unique_ptr<levrix::ReadyWatch> watch(levrix::Waitable w,
                                              std::function<void()> onReady) override {
        if (!canWatch) {
            return nullptr;
        }
        auto e = std::make_shared<Entry>(Entry{static_cast<int>(w), true, std::move(onReady)});
        entries.push_back(e);
        return std::make_unique<Watch>(e);
    }
    // Watches alive (not destroyed).
    int live() const {
        int n = 0;
        for (const auto& e : entries) {
            n += e->onReady ? 1 : 0;
        }
        return n;
    }
    // How many handlers ran.
    int deliver() {
        int ran = 0;
        for (const auto& e : std::vector(entries)) {
            pollfd p{e->fd, POLLIN, 0};
            if (e->onReady && e->on && ::poll(&p, 1, 0) == 1) {
                const auto fn = e->onReady;
                fn();
                ++ran;
            }
        }
        return ran;
    }

    levrix::Millis now() const override { return virt_.now(); }
    std::unique_ptr<levrix::Timer> createTimer(std::function<void()> onTick) override {
        return virt_.createTimer(std::move(onTick));
    }
    void delay(levrix::Millis ms) override { virt_.delay(ms); }
    void sleep(levrix::Millis ms) override { virt_.sleep(ms); }
    void quit() override { virt_.quit(); }
    bool quitting() const override { return virt_.quitting(); }

  private:
    levrix::VirtualEventLoop virt_;
};

class HidapiWatchTest : public ::testing::Test {
  protected:
    std::vector<FakeNode> nodes;
    WatchingLoop loop;
    std::unique_ptr<HidapiDevice> hid;
    int inputs = 0;
    Bytes buffer = Bytes(14, 0);

    void SetUp() override {
        FakeNode n;
        n.path = "/dev/hidraw0";
        n.descriptor = testing::unnumberedDescriptor();
        n.ready = std::make_shared<ReadyPipe>();
        nodes.push_back(std::move(n));
        hid = std::make_unique<HidapiDevice>(std::make_unique<FakeHidapi>(&nodes),
                                             testing::inlineRunner());
    }
    std::int32_t open() {
        std::array<DeviceRecord, qxe::kMaxDevices> list{};
        std::int32_t count = 0;
        EXPECT_EQ(hid->EnumerateQXE(ControllerVendorId, list, count), qxe::kOk);
        const std::int32_t handle = list.at(0).handle();
        EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk) << hid->lastError();
        return handle;
    }
    bool watch(std::int32_t handle) {
        return hid->WatchInput(handle, loop, [this] { ++inputs; });
    }
};

TEST_F(HidapiWatchTest, AReportIsAnnouncedOnceUntilAReadFindsNothing) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    EXPECT_EQ(loop.deliver(), 0) << "nothing has arrived yet";

    nodes[0].arrive({1});
    nodes[0].arrive({2});
    loop.deliver();
    EXPECT_EQ(inputs, 1);
    // Announced: not again however much more comes, until the control has read.
    nodes[0].arrive({3});
    loop.deliver();
    EXPECT_EQ(inputs, 1);

    for (std::uint8_t want : {1, 2, 3}) {
        ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
        EXPECT_EQ(buffer[1], want);
        loop.deliver();
        EXPECT_EQ(inputs, 1) << "announced again before the queue was read empty";
    }
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    loop.deliver();
    EXPECT_EQ(inputs, 1) << "what was read is announced again";

    nodes[0].arrive({4});
    loop.deliver();
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer[1], 4);
}

// Two bytes: the number of the report, high byte first.
Bytes numbered(int i) {
    return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i & 0xFF)};
}
int numberIn(const Bytes& buffer) {
    return buffer[1] << 8 | buffer[2];
}

TEST_F(HidapiWatchTest, WhileTheControlIsHeld_TheWatchKeepsTheNewestReportsInOrder) {
    // The control was told and is held in a handler that waits, while the
    // loop runs nested: hidraw holds 63 reports, more than a flood sends
    // between two runs of the loop, far fewer than arrive meanwhile.
    nodes[0].readsHeld = 63;
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    constexpr int kSent = 700;
    for (int i = 0; i < kSent; ++i) {
        nodes[0].arrive(numbered(i));
        if (i % 40 == 39 || i == kSent - 1) {
            loop.deliver();
        }
    }
    EXPECT_EQ(inputs, 1);
    // Then it reads: the newest reports, oldest first, the last one sent last.
    const int kept = static_cast<int>(HidapiDevice::kReadAheadReports);
    for (int want = kSent - kept; want < kSent; ++want) {
        ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk) << "report " << want;
        ASSERT_EQ(numberIn(buffer), want);
    }
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);

    // The queue goes on after being read empty and wrapping around.
    nodes[0].arrive(numbered(kSent));
    loop.deliver();
    EXPECT_EQ(inputs, 2);
    ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(numberIn(buffer), kSent);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

TEST_F(HidapiWatchTest, ReadinessIsNeverLost_WhateverComesAroundTheReads) {
    // The control as it polls: told, it reads until nothing is left, and a
    // handler it runs may wait, running the loop nested. Reports arrive at
    // random moments: between steps, while hidapi is read, while the ready
    // descriptor is emptied. Whenever the device then stays quiet, one run
    // of the loop and the control's polls must bring the newest report.
    nodes[0].readsHeld = 63;
    const std::int32_t handle = open();
    bool due = false;
    ASSERT_TRUE(hid->WatchInput(handle, loop, [&] { due = true; }));

    std::uint32_t seed = 12345;
    const auto random = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    int sent = 0;
    std::vector<int> got;
    const auto arriveSome = [&](std::uint32_t chance) {
        if (random(100) < chance) {
            for (std::uint32_t k = random(4) + 1; k > 0; --k) {
                nodes[0].arrive(numbered(sent++));
            }
        }
    };
    nodes[0].onRead = [&] { arriveSome(10); };
    nodes[0].onDrain = [&] { arriveSome(30); };
    const auto poll = [&] {
        if (!due) {
            return;
        }
        while (hid->ReadData(handle, buffer) == qxe::kOk) {
            got.push_back(numberIn(buffer));
            if (random(100) < 20) {
                // A handler that waits: the loop runs nested.
                arriveSome(50);
                loop.deliver();
            }
        }
        due = false;
    };
    for (int step = 0; step < 3000; ++step) {
        arriveSome(40);
        if (random(2) == 0) {
            loop.deliver();
        }
        if (random(2) == 0) {
            poll();
        }
        if (step % 50 == 49) {
            // The device is quiet now.
            const auto onRead = std::move(nodes[0].onRead);
            const auto onDrain = std::move(nodes[0].onDrain);
            nodes[0].onRead = nullptr;
            nodes[0].onDrain = nullptr;
            for (int round = 0; round < 3; ++round) {
                loop.deliver();
                poll();
            }
            ASSERT_FALSE(got.empty());
            ASSERT_EQ(got.back(), sent - 1) << "a report left waiting unannounced, step " << step;
            ASSERT_TRUE(nodes[0].reads.empty());
            nodes[0].onRead = onRead;
            nodes[0].onDrain = onDrain;
        }
    }
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) &&
                std::adjacent_find(got.begin(), got.end()) == got.end())
        << "out of order or twice";
    EXPECT_GT(sent, 2000);
}

TEST_F(HidapiWatchTest, ALossTheWatchMeetsComesAfterTheReportsReadBeforeIt) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    nodes[0].arrive({1});
    nodes[0].arrive({2});
    loop.deliver();
    nodes[0].hangUp();
    loop.deliver();
    EXPECT_EQ(inputs, 1);
    // Its reason is the one hidapi gave at the failed read.
    const std::string reason = nodes[0].readError;
    nodes[0].readError = "something later";
    // The hang-up stays readable: the watch no longer runs for it.
    const int reads = nodes[0].readCalls;
    EXPECT_EQ(loop.deliver(), 0);
    EXPECT_EQ(nodes[0].readCalls, reads);

    for (std::uint8_t want : {1, 2}) {
        ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
        EXPECT_EQ(buffer[1], want);
    }
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kDeviceGone);
    EXPECT_EQ(hid->lastError(), "reading /dev/hidraw0 failed: " + reason);
    EXPECT_EQ(nodes[0].live, 0);
    EXPECT_EQ(loop.live(), 0);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kDeviceGone);

    // Opened again: nothing of the lost interface is left.
    nodes[0].hungUp = false;
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
}

TEST_F(HidapiWatchTest, ClosedWithReportsReadAhead_TheNextOpenStartsEmpty) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    nodes[0].arrive({1});
    loop.deliver();
    hid->CloseInterface(handle);
    EXPECT_EQ(hid->SetupInterface(handle), qxe::kOk);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    ASSERT_TRUE(watch(handle));
    nodes[0].arrive({2});
    loop.deliver();
    EXPECT_EQ(inputs, 2) << "a new watch tells of the first report";
}

TEST_F(HidapiWatchTest, TheUnplugIsAnnouncedAndEndsTheWatch) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    nodes[0].hangUp();
    EXPECT_EQ(loop.deliver(), 1);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kDeviceGone);
    EXPECT_EQ(loop.live(), 0) << "the watch outlived the interface it watched";
    EXPECT_FALSE(watch(handle)) << "a lost interface cannot be watched";
}

TEST_F(HidapiWatchTest, ClosingOrEndingTheWatchDestroysItFirst) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    EXPECT_EQ(loop.live(), 1);
    EXPECT_TRUE(hid->WatchInput(handle, loop, {}));
    EXPECT_EQ(loop.live(), 0);

    ASSERT_TRUE(watch(handle));
    hid->CloseInterface(handle);
    EXPECT_EQ(loop.live(), 0);
    EXPECT_EQ(nodes[0].live, 0);
}

TEST_F(HidapiWatchTest, CannotTellWithoutAReadyDescriptorOrALoopThatWatches) {
    nodes[0].ready.reset();
    std::int32_t handle = open();
    EXPECT_FALSE(watch(handle));
    EXPECT_EQ(loop.live(), 0);

    nodes[0].ready = std::make_shared<ReadyPipe>();
    handle = open();
    loop.canWatch = false;
    EXPECT_FALSE(watch(handle));

    EXPECT_FALSE(hid->WatchInput(12345, loop, [] {})) << "unknown handle";
}

}  // namespace
}  // namespace notchbox
