// The reconnect on the hidapi binding over a stand-in hidraw layer: the
// controller's node hangs up in the middle of a key pulse, comes back as
// another node that udev has not yet opened to the user, and is opened on a
// retry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/main_form.h"
#include "control/bindings/hidapi_device.h"
#include "control/controller_ids.h"
#include "runtime/virtual_event_loop.h"
#include "tests/app/levers/lever_test_support.h"
#include "tests/control/hidapi/fake_hidapi.h"

namespace levrix::testing {
namespace {

// The train brake's key for a falling notch (the apostrophe).
constexpr ScanCode kTrainBrakeFalling = 40;

using notchbox::testing::Bytes;
using notchbox::testing::FakeHidapi;
using notchbox::testing::FakeNode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = MainForm::ConnectionState;

FakeNode controllerNode(std::string path) {
    FakeNode n;
    n.path = std::move(path);
    n.vendorId = static_cast<std::uint16_t>(notchbox::ControllerVendorId);
    n.productId = static_cast<std::uint16_t>(notchbox::ControllerProductId);
    n.usagePage = notchbox::ControllerUsageCode;
    n.descriptor = notchbox::testing::unnumberedDescriptor();
    // Its current state when asked at open: every lever at 0.
    n.inputReportAnswer = Bytes(14, 0);
    return n;
}

// The 13 data bytes hidraw gives for a report with the train brake lever
// (byte 3 of the control's report) at value.
Bytes trainBrakeAt(std::uint8_t value) {
    Bytes b(13, 0);
    b[2] = value;
    return b;
}

// The stand-in hidraw layer and the hidapi binding over it; a base of the
// fixture so that the window is gone before them.
struct HidapiParts {
    HidapiParts() {
        nodes.reserve(4);  // the fake's interfaces refer to the nodes
        nodes.push_back(controllerNode("/dev/hidraw3"));
    }
    std::vector<FakeNode> nodes;
    notchbox::HidapiDevice hid{std::make_unique<FakeHidapi>(&nodes),
                               notchbox::testing::inlineRunner()};
};

class HidapiReconnectTest : public ::testing::Test, protected HidapiParts, protected FormHarness {
  protected:
    HidapiReconnectTest() : FormHarness({.plugController = false, .hid = &hid}) {
        form->applyDefaultStartState();
        form->setLog([this](std::string_view line) { logLines.emplace_back(line); });
        form->initialiseMotrix1();
    }

    // The downs logged at times from..to-1.
    std::vector<std::string> downsIn(Millis from, Millis to) const {
        std::vector<std::string> out;
        for (const auto& l : keys.log) {
            const Millis t = std::stoll(l);
            if (t >= from && t < to && l.find(" down ") != std::string::npos) {
                out.push_back(l);
            }
        }
        return out;
    }

    std::vector<std::string> logLines;
};

TEST_F(HidapiReconnectTest, NodeHangsUpInAPulse_NewNodeOpenedOnARetryOnceAccessible) {
    ASSERT_TRUE(form->Motrix1().Opened());
    nodes[0].reads.push_back(trainBrakeAt(100));
    loop.runUntil(50);
    ASSERT_EQ(form->leverState().autoBrakePos, 100);
    form->leverState().autoSent = 71;  // three notches behind the lever (74)

    // Pulses go down at 500 and 550; the node hangs up under the second.
    loop.postAt(520, [this] { nodes[0].hungUp = true; });
    loop.runUntil(1000);
    EXPECT_EQ(form->connectionState(), State::Lost);
    EXPECT_EQ(nodes[0].live, 0);  // the lost node's interface is closed
    // Two pulses went down (500, 550); the second was let up at the loss.
    EXPECT_EQ(keys.downs(kTrainBrakeFalling), 2);
    EXPECT_FALSE(keys.isDown(kTrainBrakeFalling));
    EXPECT_EQ(form->leverState().autoSent, 73);

    // Plugged in again it is another node, which the user cannot open yet.
    nodes.clear();
    nodes.push_back(controllerNode("/dev/hidraw4"));
    nodes[0].openFails = true;
    Millis connectedAt = -1;
    form->onConnectionChanged = [&] {
        if (form->connectionState() == State::Connected) {
            connectedAt = loop.now();
        }
    };
    form->deviceArrived();
    EXPECT_FALSE(form->Motrix1().Opened());
    loop.postAt(2200, [this] { nodes[0].openFails = false; });
    loop.runUntil(2600);
    ASSERT_TRUE(form->Motrix1().Opened());
    EXPECT_EQ(connectedAt, 2500);  // the first tick after access was given
    EXPECT_EQ(form->connectionState(), State::Connected);
    EXPECT_EQ(nodes[0].opened, 1);
    // The digits and the speaker state went to the new node.
    ASSERT_EQ(nodes[0].written.size(), 2u);
    EXPECT_EQ(nodes[0].written[0].at(1), notchbox::report::kLedCommand);
    EXPECT_EQ(nodes[0].written[1].at(1), notchbox::report::kSpeakerCommand);
    EXPECT_THAT(logLines, ElementsAre("controller opened", "controller lost",
                                      "controller not opened yet; trying again every 500 ms for "
                                      "10 s",
                                      "controller opened again"));
    EXPECT_THAT(downsIn(551, connectedAt), IsEmpty());

    // Read again: the lever at 110 is notch 81. From 71 the simulator gets
    // exactly ten notches in all: two before the loss, the one owed, and
    // seven for the move.
    nodes[0].reads.push_back(trainBrakeAt(110));
    loop.runUntil(5000);
    EXPECT_EQ(form->leverState().autoBrakePos, 110);
    EXPECT_EQ(form->leverState().autoSent, 81);
    EXPECT_EQ(keys.downs(kTrainBrakeFalling), 10);
    EXPECT_FALSE(keys.isDown(kTrainBrakeFalling));
}

}  // namespace
}  // namespace levrix::testing
