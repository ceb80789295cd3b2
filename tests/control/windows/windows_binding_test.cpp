// Which binding the Windows program takes, and the control itself on the
// maker's library (the tests' stand-in).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "control/bindings/windows_binding.h"
#include "control/bindings/windows_hid_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "qxehid_stand_in.h"
#include "runtime/virtual_event_loop.h"

namespace notchbox {
namespace {

// Checks which binding openWindowsControllerBinding picks, by the type of the object and the start
// of the text it reports, and then runs a Motrix through QxeHidLibrary against the scripted DLL.
// The test and the binding share one loaded module, so changes to the script reach the control at
// its next call. The script has to be filled before InitNew, which opens the controller at once. A
// virtual loop supplies the time, so the test moves the clock itself.
TEST(WindowsControllerBinding, TakesTheMakersLibraryWhenInstalled) {
    std::string which;
    const auto binding = openWindowsControllerBinding(&which);
    ASSERT_NE(binding, nullptr);
    EXPECT_NE(dynamic_cast<QxeHidLibrary*>(binding.get()), nullptr);
    EXPECT_EQ(which.rfind("QXEHid.dll (", 0), 0u) << which;
    EXPECT_NE(which.find("QXEHid.dll)"), std::string::npos) << which;
}

// The given name matches no library, which forces the fallback. The reported text must name the
// file that failed, with .dll added to the name passed in.
TEST(WindowsControllerBinding, TakesTheHidApiWithoutTheLibrary) {
    std::string which;
    const auto binding = openWindowsControllerBinding(&which, L"QXEHidNotInstalled");
    ASSERT_NE(binding, nullptr);
    EXPECT_NE(dynamic_cast<WindowsHidDevice*>(binding.get()), nullptr);
    EXPECT_EQ(which.rfind("Windows HID API (QXEHidNotInstalled.dll cannot be loaded", 0), 0u)
        << which;
}

struct RunningHost : ControlSite {
    bool AmbientUserMode() const override { return true; }
};

// Counts the event instead of setting a flag, so a second Unplugged would fail the test.
struct Log : MotrixEvents {
    std::vector<int> throttle;
    int unplugged = 0;
    void ThrottleChange(std::int16_t v) override { throttle.push_back(v); }
    void Unplugged() override { ++unplugged; }
};

TEST(MotrixOnTheMakersLibrary, OpensReadsAndSeesTheUnplug) {
    HMODULE module = LoadLibraryW(L"QXEHid");
    ASSERT_NE(module, nullptr);
    // The detour through void (*)() avoids GCC's warning about casting between unlike function
    // types. The script is then reset, because the DLL's globals last as long as it stays loaded.
    auto* script = reinterpret_cast<testing::StandInScriptFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "QxeStandInScript")))();
    *script = testing::StandInScript{};
    // The controller's data interface, behind another interface of it.
    script->count = 2;
    script->recordsWritten = 2;
    script->records[0] = {ControllerProductId, 0, 1, 40};
    // Two records differ in usage code and handle; the control must pass over 40 and set up 41.
    script->records[1] = {ControllerProductId, 0, ControllerUsageCode, 41};
    script->reportCount = 1;  // the report the control waits for at open

    levrix::VirtualEventLoop loop;
    RunningHost site;
    Log events;
    QxeHidLibrary library;
    {
        // The inner block destroys the control before the close calls are counted, so a close made
        // by its destructor would show.
        Motrix motrix(loop, library, site);
        motrix.setEventSink(&events);
        motrix.InitNew();
        ASSERT_TRUE(motrix.Opened());
        EXPECT_EQ(script->lastVendorId, ControllerVendorId);
        EXPECT_EQ(script->lastHandle[testing::kSetupCall], 41);
        EXPECT_EQ(motrix.readLength(), 14);
        // The LED digits, then the speaker.
        ASSERT_EQ(script->writtenCount, 2);
        EXPECT_EQ(script->written[0][1], report::kLedCommand);
        EXPECT_EQ(script->written[1][1], report::kSpeakerCommand);

        std::memset(script->reports[0], 0, sizeof script->reports[0]);
        // Slot 0 is the head of the queue. The report is complete before reportCount offers it to
        // ReadData.
        script->reports[0][report::kThrottle] = 77;
        script->reportCount = 1;
        loop.runUntil(loop.now() + 50);
        EXPECT_EQ(events.throttle, (std::vector<int>{77}));

        // The queue is empty again, so ReadData now returns 308 in place of the default 1, and the
        // control must take that for an unplug.
        script->idleReadResult = 308;
        loop.runUntil(loop.now() + 200);
        EXPECT_EQ(events.unplugged, 1);
        EXPECT_FALSE(motrix.Opened());
    }
    // Not open after the unplug: the control does not close it again.
    EXPECT_EQ(script->calls[testing::kCloseCall], 0);
    FreeLibrary(module);
}

}  // namespace
}  // namespace notchbox
