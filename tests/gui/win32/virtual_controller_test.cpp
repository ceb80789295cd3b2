// The Win32 virtual controller: its track bars, check boxes and plug buttons
// change the scripted controller as the real one's reports would, and what
// the control writes shows in the window.

#include "gui/win32/virtual_controller.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <array>

#include "control/bindings/scripted_device.h"
#include "control/motrix.h"

namespace levrix::gui {
namespace {

class Win32VirtualControllerTest : public ::testing::Test {
  protected:
    notchbox::ScriptedDevice& device() {
        return static_cast<notchbox::ScriptedDevice&>(controller.device());
    }
    std::uint8_t stateByte(int offset) {
        return device().state(0).at(static_cast<std::size_t>(offset));
    }
    // What the system sends the window when the operator moves a track bar.
    void slide(int id, int position) {
        const HWND bar = GetDlgItem(controller.handle(), id);
        ASSERT_NE(bar, nullptr) << id;
        SendMessageW(bar, TBM_SETPOS, TRUE, position);
        SendMessageW(controller.handle(), WM_HSCROLL, TB_THUMBPOSITION,
                     reinterpret_cast<LPARAM>(bar));
    }
    void click(int id) {
        const HWND button = GetDlgItem(controller.handle(), id);
        ASSERT_NE(button, nullptr) << id;
        SendMessageW(button, BM_CLICK, 0, 0);
    }
    std::wstring outputs() {
        // The line that shows the LED digits, the speaker and the plug state.
        wchar_t text[128] = {};
        for (HWND w = GetWindow(controller.handle(), GW_CHILD); w != nullptr;
             w = GetWindow(w, GW_HWNDNEXT)) {
            GetWindowTextW(w, text, 128);
            if (std::wstring(text).rfind(L"LED", 0) == 0) {
                return text;
            }
        }
        return L"";
    }

    Win32VirtualController controller;
};

TEST_F(Win32VirtualControllerTest, LeversSwitchesAndButtonsChangeTheControllersState) {
    slide(101, 150);  // the throttle
    EXPECT_EQ(stateByte(notchbox::report::kThrottle), 150);
    slide(200, 3);  // switch 1 to position 3
    EXPECT_EQ(stateByte(notchbox::report::kSwitch1), Win32VirtualController::kSwitchBytes[2]);
    click(300 + 10);  // button 10 held
    EXPECT_EQ(stateByte(notchbox::report::kButtons + 1), 0x02);
    click(300 + 10);  // and let go
    EXPECT_EQ(stateByte(notchbox::report::kButtons + 1), 0x00);
}

TEST_F(Win32VirtualControllerTest, UnplugAndPlugReachTheDevice) {
    const std::int32_t before = device().handleOf(0);
    bool plugged = false;
    controller.onPlugged = [&plugged] { plugged = true; };
    click(400);  // unplug
    EXPECT_NE(outputs().find(L"unplugged"), std::wstring::npos);
    click(401);  // plug in
    EXPECT_TRUE(plugged);
    EXPECT_NE(device().handleOf(0), before) << "plugged in again under a new handle";
    EXPECT_NE(outputs().find(L"plugged in"), std::wstring::npos);
}

TEST_F(Win32VirtualControllerTest, TheLedDigitsAndTheSpeakerShowWhatTheControlWrote) {
    const std::int32_t handle = device().handleOf(0);
    ASSERT_EQ(device().SetupInterface(handle), 0);
    // Units, tens, hundreds: 0, 5, 0 as seven-segment patterns.
    const std::array<std::uint8_t, 9> led = {0, notchbox::report::kLedCommand, 0x3F, 0x6D, 0x3F};
    device().WriteData(handle, led);
    EXPECT_EQ(outputs().rfind(L"LED \"050\"   speaker off", 0), 0u);
    std::array<std::uint8_t, 9> speaker = {0, notchbox::report::kSpeakerCommand};
    speaker[7] = 1;
    device().WriteData(handle, speaker);
    EXPECT_NE(outputs().find(L"speaker on"), std::wstring::npos);
}

}  // namespace
}  // namespace levrix::gui
