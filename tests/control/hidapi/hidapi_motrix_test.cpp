// The control on the hidapi binding, over a stand-in hidapi: what a real
// controller on hidraw would make the control do.

#include <gtest/gtest.h>

#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "fake_hidapi.h"
#include "runtime/virtual_event_loop.h"

namespace notchbox {
namespace {

using testing::Bytes;
using testing::FakeHidapi;
using testing::FakeNode;

struct RunningHost : ControlSite {
    bool AmbientUserMode() const override { return true; }
};

struct ThrottleLog : MotrixEvents {
    std::vector<int> throttle;
    int unplugged = 0;
    void ThrottleChange(std::int16_t v) override { throttle.push_back(v); }
    void Unplugged() override { ++unplugged; }
};

class HidapiMotrix : public ::testing::Test {
  protected:
    std::vector<FakeNode> nodes;
    levrix::VirtualEventLoop loop;
    RunningHost site;
    ThrottleLog events;
    std::unique_ptr<HidapiDevice> hid;
    std::unique_ptr<Motrix> motrix;
    HidapiDevice::TaskRunner runner = testing::inlineRunner();

    // The controller's hidraw node: its data collection on usage page 12.
    static FakeNode controller(std::string path) {
        FakeNode n;
        n.path = std::move(path);
        n.vendorId = static_cast<std::uint16_t>(ControllerVendorId);
        n.productId = static_cast<std::uint16_t>(ControllerProductId);
        n.usagePage = ControllerUsageCode;
        n.descriptor = testing::unnumberedDescriptor();
        return n;
    }

    void start() {
        hid = std::make_unique<HidapiDevice>(std::make_unique<FakeHidapi>(&nodes), runner);
        motrix = std::make_unique<Motrix>(loop, *hid, site);
        motrix->setEventSink(&events);
        motrix->InitNew();
    }
};

TEST_F(HidapiMotrix, ControllerThatReportsOnlyOnChange_OpensOnItsCurrentReport) {
    nodes = {controller("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 0, 50};
    start();
    EXPECT_TRUE(motrix->Opened());
    EXPECT_EQ(loop.now(), 0);  // no wait: the first read had the report
    // LED digits, then the speaker, 9 bytes each with report number 0.
    ASSERT_EQ(nodes[0].written.size(), 2u);
    EXPECT_EQ(nodes[0].written[0],
              (Bytes{0, report::kLedCommand, 0, kLetterPatternX, kLetterPatternM, 0, 0, 0, 0}));
    EXPECT_EQ(nodes[0].written[1], (Bytes{0, report::kSpeakerCommand, 0, 0, 0, 0, 0, 1, 0}));

    // hidraw gives the 13 data bytes bare; the control sees the throttle at byte 2.
    nodes[0].reads.push_back({0, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    loop.runUntil(50);
    EXPECT_EQ(events.throttle, (std::vector<int>{77}));
}

TEST_F(HidapiMotrix, ControllerThatNeitherAnswersNorReports_ClosedAfterOneSecond) {
    nodes = {controller("/dev/hidraw0")};
    start();
    EXPECT_FALSE(motrix->Opened());
    EXPECT_EQ(loop.now(), 1000);
    EXPECT_EQ(nodes[0].live, 0);
}

// The current-state request runs beside the wait for a first report: a late
// answer ends the wait when it comes, and none at all costs no more than the
// wait's one second, at every open.
TEST_F(HidapiMotrix, CurrentStateAnsweredDuringTheWait_OpensThen) {
    testing::HeldTasks held;
    runner = held.runner();
    nodes = {controller("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0, 0, 50};
    nodes[0].onRead = [&] {
        if (nodes[0].readCalls == 3) {
            held.runAll();  // the answer comes during the third poll
        }
    };
    start();
    EXPECT_TRUE(motrix->Opened());
    EXPECT_EQ(loop.now(), 300);
}

TEST_F(HidapiMotrix, CurrentStateNeverAnswered_EachOpenEndsAfterOneSecond_NoSecondRequest) {
    testing::HeldTasks held;
    runner = held.runner();
    nodes = {controller("/dev/hidraw0")};
    start();
    EXPECT_FALSE(motrix->Opened());
    EXPECT_EQ(loop.now(), 1000);
    EXPECT_FALSE(motrix->Restart());
    EXPECT_EQ(loop.now(), 2000);
    EXPECT_EQ(held.tasks.size(), 1u);
    // Kept open for the waiting request and taken back by the second open.
    EXPECT_EQ(nodes[0].opened, 1);
    EXPECT_EQ(nodes[0].live, 1);

    // The device starts reporting: the next open keeps it.
    nodes[0].reads.push_back(Bytes(13, 0));
    EXPECT_TRUE(motrix->Restart());
    EXPECT_EQ(loop.now(), 2000);
}

TEST_F(HidapiMotrix, OtherCollectionOfTheController_IsNotOpened) {
    auto keyboard = controller("/dev/hidraw0");
    keyboard.usagePage = 1;
    keyboard.usage = 6;
    auto data = controller("/dev/hidraw1");
    data.inputReportAnswer = Bytes{0};
    nodes = {keyboard, data};
    start();
    EXPECT_TRUE(motrix->Opened());
    EXPECT_EQ(nodes[0].opened, 0);
    EXPECT_EQ(nodes[1].opened, 1);
}

TEST_F(HidapiMotrix, UnpluggedWhilePolling_RaisesUnpluggedAndRestartFindsNothing) {
    nodes = {controller("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0};
    start();
    ASSERT_TRUE(motrix->Opened());
    nodes[0].hungUp = true;
    loop.runUntil(50);
    EXPECT_EQ(events.unplugged, 1);
    EXPECT_FALSE(motrix->Opened());
    EXPECT_EQ(hid->lastError(),
              "reading /dev/hidraw0 failed: hid_read_timeout: unexpected poll error (device "
              "disconnected)");

    nodes.clear();
    EXPECT_FALSE(motrix->Restart());
}

TEST_F(HidapiMotrix, RestartAfterReplug_OpensAndForgetsTheLoss) {
    nodes = {controller("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0};
    start();
    nodes[0].hungUp = true;
    loop.runUntil(50);
    ASSERT_EQ(events.unplugged, 1);
    ASSERT_NE(hid->lastError(), "");

    nodes = {controller("/dev/hidraw0")};
    nodes[0].inputReportAnswer = Bytes{0};
    EXPECT_TRUE(motrix->Restart());
    EXPECT_EQ(hid->lastError(), "");
}

TEST_F(HidapiMotrix, ControllerOnAVendorPageWithUsage12_IsOpened) {
    auto n = controller("/dev/hidraw0");
    n.usagePage = 0xFF00;
    n.usage = ControllerUsageCode;
    n.inputReportAnswer = Bytes{0};
    nodes = {n};
    start();
    EXPECT_TRUE(motrix->Opened());
    EXPECT_EQ(nodes[0].opened, 1);
    EXPECT_EQ(hid->passedOver(), "");
}

TEST_F(HidapiMotrix, ControllerWithout12_StaysClosedAndSaysWhatItOffered) {
    auto n = controller("/dev/hidraw0");
    n.usagePage = 0xFF00;
    n.usage = 1;
    n.inputReportAnswer = Bytes{0};
    nodes = {n};
    start();
    EXPECT_FALSE(motrix->Opened());
    EXPECT_EQ(nodes[0].opened, 0);
    EXPECT_EQ(hid->passedOver(), "/dev/hidraw0 usage page 0xff00 usage 0x0001");
}

}  // namespace
}  // namespace notchbox
