// The binding's input readiness: the ready descriptor of an open interface,
// watched by the control's loop, says when a report waits or the device has
// gone; once it has said so it is quiet until a read finds nothing, and a
// report that comes around that read is never left waiting unannounced.

#include <gtest/gtest.h>
#include <poll.h>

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

TEST_F(HidapiWatchTest, AReportIsAnnouncedOnceAndTheWatchWaitsForAReadThatFindsNothing) {
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    EXPECT_EQ(loop.deliver(), 0) << "nothing has arrived yet";

    nodes[0].arrive({1});
    nodes[0].arrive({2});
    EXPECT_EQ(loop.deliver(), 1);
    EXPECT_EQ(inputs, 1);
    // Announced: quiet however much more comes, until the control has read.
    nodes[0].arrive({3});
    EXPECT_EQ(loop.deliver(), 0);

    for (std::uint8_t want : {1, 2, 3}) {
        ASSERT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
        EXPECT_EQ(buffer[1], want);
        EXPECT_EQ(loop.deliver(), 0) << "announced again before the queue was read empty";
    }
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    EXPECT_EQ(loop.deliver(), 0) << "what was read is not announced again";
    EXPECT_EQ(inputs, 1);

    nodes[0].arrive({4});
    EXPECT_EQ(loop.deliver(), 1);
    EXPECT_EQ(inputs, 2);
}

TEST_F(HidapiWatchTest, AReportArrivingWhileTheQueueIsFoundEmptyIsReadOrAnnounced) {
    // The race of the last read: a report that comes between hidapi finding
    // its queue empty and the ready descriptor being drained is read at once.
    const std::int32_t handle = open();
    ASSERT_TRUE(watch(handle));
    // The report arrives just after the first read looked: its copy is on the
    // ready descriptor before the drain, the report itself is in hidapi's
    // queue for the next read.
    int reads = 0;
    nodes[0].onRead = [&] {
        ++reads;
        if (reads == 1) {
            nodes[0].ready->signal();
        } else if (reads == 2) {
            nodes[0].reads.push_back({9});
        }
    };
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kOk);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(hid->ReadData(handle, buffer), qxe::kNothingQueued);
    EXPECT_EQ(loop.deliver(), 0);

    // One that comes after the drain is announced.
    nodes[0].onRead = nullptr;
    nodes[0].arrive({10});
    EXPECT_EQ(loop.deliver(), 1);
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
