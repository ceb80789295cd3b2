/*
 * Exercises how the control finds, opens, reopens and lets go of a controller, using a scripted
 * device and a virtual clock. A test attaches its devices before it initialises the control,
 * because InitNew searches for them at once. It then compares the binding's call list, the output
 * reports or the clock with exact values, so the order of enumerate, close and setup is part of
 * what is checked.
 */
#include <gtest/gtest.h>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

using Calls = std::vector<std::string>;

TEST(MotrixConnection, OpensTheControllerWhenInitialisedInARunningHost) {
    MotrixHarness h;
    const int dev = h.addController();
    auto& m = h.createAndInit();
    EXPECT_TRUE(m.Opened());
    EXPECT_EQ(m.readLength(), 14);
    EXPECT_EQ(m.writeLength(), 9);
    EXPECT_TRUE(h.device.isOpen(dev));
    // The open sends the digits ("mx", units dark) and then the speaker state.
    EXPECT_EQ(h.writes, (Calls{"0 134 0 118 21 0 0 0 0", "0 133 0 0 0 0 0 1 0"}));
    EXPECT_EQ(h.loop.now(), 0) << "a device with a report ready opens without waiting";
}

TEST(MotrixConnection, NoControllerAttachedIsNotAnError) {
    MotrixHarness h;
    auto& m = h.createAndInit();
    EXPECT_FALSE(m.Opened());
    EXPECT_FALSE(m.Restart());
    EXPECT_TRUE(h.writes.empty());
    EXPECT_TRUE(h.events.log.empty());
}

TEST(MotrixConnection, FailedEnumerationRaisesError13ToWhoeverOpens) {
    MotrixHarness h;
    h.addController();
    // The scripted failure stays in force, so the Restart at the end of the test fails just as
    // InitNew does.
    h.device.setEnumerationResult(5);
    auto& m = h.create();
    try {
        m.InitNew();
        // FAIL returns from the test, so the checks after the try block run only when InitNew has
        // thrown.
        FAIL() << "InitNew did not fail";
    } catch (const ControlError& e) {
        EXPECT_EQ(e.number(), 13);
        EXPECT_EQ(e.source(), "QX HID Control");
        EXPECT_EQ(e.description(), "QXE Vexa HID device enumeration failed");
        EXPECT_EQ(e.hresult(), 0x800A000Du);
    }
    EXPECT_FALSE(m.Opened());
    EXPECT_THROW(m.Restart(), ControlError);
}

// Restart enumerates before it closes the old interface. An exception from the enumeration
// therefore leaves the open handle and the poll timer as they were, and the tick at 50 still
// delivers the throttle.
TEST(MotrixConnection, FailedEnumerationOnRestartLeavesAnOpenDeviceOpenAndPolled) {
    MotrixHarness h;
    const int dev = h.addController();
    auto& m = h.createAndInit();
    h.device.setEnumerationResult(7);
    EXPECT_THROW(m.Restart(), ControlError);
    EXPECT_TRUE(m.Opened());
    h.device.setStateByte(dev, report::kThrottle, 100);
    h.advance(50);
    EXPECT_EQ(h.events.log.front(), "50 ThrottleChange 100");
}

// Setup of the silent device succeeds, but no report ever arrives. It has to be closed again
// before the next entry is set up, or its handle would stay open.
TEST(MotrixConnection, SilentFirstControllerIsWaitedForOneSecondThenTheSecondIsOpened) {
    MotrixHarness h;
    auto hardware = controllerHardware();
    hardware.silent = true;
    const int silent = h.device.addDevice(hardware);
    const int good = h.addController();
    auto& m = h.createAndInit();
    EXPECT_TRUE(m.Opened());
    EXPECT_TRUE(h.device.isOpen(good));
    EXPECT_FALSE(h.device.isOpen(silent));
    const auto s = std::to_string(h.device.handleOf(silent));
    const auto g = std::to_string(h.device.handleOf(good));
    EXPECT_EQ(h.device.calls,
              (Calls{"EnumerateQXE " + std::to_string(ControllerVendorId), "SetupInterface " + s,
                     "CloseInterface " + s, "SetupInterface " + g}));
    EXPECT_EQ(h.loop.now(), 1000) << "ten tries, 100 ms apart, blocking";
}

TEST(MotrixConnection, OnlySilentControllersLeaveTheControlClosed) {
    MotrixHarness h;
    auto hardware = controllerHardware();
    hardware.silent = true;
    h.device.addDevice(hardware);
    auto& m = h.createAndInit();
    EXPECT_FALSE(m.Opened());
    EXPECT_TRUE(h.writes.empty());
    h.advance(500);
    EXPECT_TRUE(h.events.log.empty()) << "no poll runs while closed";
}

TEST(MotrixConnection, FailedSetupStopsTheSearch) {
    MotrixHarness h;
    auto hardware = controllerHardware();
    hardware.setupFails = true;
    h.device.addDevice(hardware);
    const int second = h.addController();
    auto& m = h.createAndInit();
    EXPECT_FALSE(m.Opened());
    // The second controller is a working one, so it stays closed only because the search ended at
    // the failed setup.
    EXPECT_FALSE(h.device.isOpen(second)) << "the remaining entries are not tried";
}

TEST(MotrixConnection, OnlyTheControllerInterfaceIsConsidered) {
    MotrixHarness h;
    auto otherInterface = controllerHardware();
    otherInterface.usageCode = 11;
    auto otherProduct = controllerHardware();
    otherProduct.productId = ControllerProductId + 1;
    const int a = h.device.addDevice(otherInterface);
    const int b = h.device.addDevice(otherProduct);
    // The matching device is added last, so a filter that let either of the others through would
    // try that one first and show up in the call list.
    const int good = h.addController();
    h.createAndInit();
    EXPECT_FALSE(h.device.isOpen(a));
    EXPECT_FALSE(h.device.isOpen(b));
    EXPECT_TRUE(h.device.isOpen(good));
    EXPECT_EQ(h.device.calls.size(), 2u) << "enumeration and one setup, nothing else";
}

TEST(MotrixConnection, RestartClosesAndReopensEachTime) {
    MotrixHarness h;
    const int dev = h.addController();
    auto& m = h.createAndInit();
    // Drops what the first open logged, so that the lists below hold the two restarts alone.
    h.writes.clear();
    h.device.calls.clear();
    EXPECT_TRUE(m.Restart());
    EXPECT_TRUE(m.Restart());
    const auto hd = std::to_string(h.device.handleOf(dev));
    const auto e = "EnumerateQXE " + std::to_string(ControllerVendorId);
    EXPECT_EQ(h.device.calls, (Calls{e, "CloseInterface " + hd, "SetupInterface " + hd, e,
                                     "CloseInterface " + hd, "SetupInterface " + hd}));
    // Two restarts times two reports gives 4.
    EXPECT_EQ(h.writes.size(), 4u) << "each open sends digits and speaker";
}

TEST(MotrixConnection, RestartAfterTheControllerWasUnpluggedOpensItWhenItIsBack) {
    MotrixHarness h;
    const int dev = h.addController();
    auto& m = h.createAndInit();
    h.device.unplug(dev);
    // The loss is noticed by the poll, not by unplug itself, so the clock must reach the tick at
    // 50 before Opened turns false.
    h.advance(50);
    EXPECT_FALSE(m.Opened());
    EXPECT_FALSE(m.Restart());
    h.device.plug(dev);
    EXPECT_TRUE(m.Restart());
}

TEST(MotrixConnection, InADesignerTheDeviceIsNeverOpened) {
    MotrixHarness h;
    h.addController();
    // Must be set before InitNew, which decides there whether to open. In this mode not even an
    // enumeration takes place.
    h.site.userMode = false;
    auto& m = h.create();
    m.InitNew();
    EXPECT_FALSE(m.Opened());
    EXPECT_FALSE(m.Restart());
    EXPECT_TRUE(h.device.calls.empty());
}

TEST(MotrixConnection, TheControlOpensByItselfOnlyOnce) {
    MotrixHarness h;
    h.addController();
    auto& m = h.create();
    MemoryPropertyBag bag;
    // ReadProperties and InitNew both initialise the control. The first of them to run opens the
    // device, and the later calls must not open it again.
    m.ReadProperties(bag);
    m.ReadProperties(bag);
    m.InitNew();
    EXPECT_EQ(h.device.calls.size(), 2u) << "one enumeration and one setup";
}

TEST(MotrixConnection, TerminationClosesAnOpenDeviceAndStopsPolling) {
    MotrixHarness h;
    const int dev = h.addController();
    h.createAndInit();
    // Destroys the control while the loop and the device live on in the harness, so both can still
    // be asked what was left behind.
    h.motrix.reset();
    EXPECT_FALSE(h.device.isOpen(dev));
    // Here -1 means that no timer is pending. One left over would call into a destroyed control.
    EXPECT_EQ(h.loop.nextDue(), -1);
}

TEST(MotrixConnection, TerminationAfterUnplugDoesNotCloseTheLostInterface) {
    MotrixHarness h;
    const int dev = h.addController();
    h.createAndInit();
    h.device.unplug(dev);
    // Lets the poll see the removal and drop the handle. The call log is cleared after that, so it
    // shows what destruction alone does.
    h.advance(50);
    h.device.calls.clear();
    h.motrix.reset();
    EXPECT_TRUE(h.device.calls.empty());
}

}  // namespace
}  // namespace notchbox::testing
