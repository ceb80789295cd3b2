// The Win32 virtual controller: its track bars, check boxes and plug buttons
// change the scripted controller as the real one's reports would, and what
// the control writes shows in the window, the LED digits drawn as segments.

#include "gui/win32/virtual_controller.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <array>

#include "control/bindings/scripted_device.h"
#include "control/motrix.h"
#include "gui/led_digits.h"

namespace levrix::gui {
namespace {

// The window's control ids.
constexpr int kDigitsId = 402;
constexpr int kSpeakerId = 403;
constexpr int kPlugStateId = 404;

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
    std::wstring text(int id) {
        wchar_t text[128] = {};
        GetWindowTextW(GetDlgItem(controller.handle(), id), text, 128);
        return text;
    }

    Win32VirtualController controller;
};

TEST_F(Win32VirtualControllerTest, LeversSwitchesAndButtonsChangeTheControllersState) {
    slide(101, 150);  // the throttle
    EXPECT_EQ(stateByte(notchbox::report::kThrottle), 150);
    slide(200, 3);  // switch 1 to position 3
    EXPECT_EQ(stateByte(notchbox::report::kSwitch1),
              notchbox::VirtualControllerModel::kSwitchBytes[2]);
    click(300 + 10);  // button 10 held
    EXPECT_EQ(stateByte(notchbox::report::kButtons + 1), 0x02);
    click(300 + 10);  // and let go
    EXPECT_EQ(stateByte(notchbox::report::kButtons + 1), 0x00);
}

TEST_F(Win32VirtualControllerTest, UnplugAndPlugReachTheDevice) {
    const std::int32_t before = device().handleOf(0);
    bool plugged = false;
    controller.onPlugged = [&plugged] { plugged = true; };
    EXPECT_EQ(text(kPlugStateId), L"Plugged in");
    click(400);  // unplug
    EXPECT_EQ(text(kPlugStateId), L"Unplugged");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(controller.handle(), 400)));
    click(401);  // plug in
    EXPECT_TRUE(plugged);
    EXPECT_NE(device().handleOf(0), before) << "plugged in again under a new handle";
    EXPECT_EQ(text(kPlugStateId), L"Plugged in");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(controller.handle(), 401)));
}

TEST_F(Win32VirtualControllerTest, TheLedDigitsAndTheSpeakerShowWhatTheControlWrote) {
    const std::int32_t handle = device().handleOf(0);
    ASSERT_EQ(device().SetupInterface(handle), 0);
    EXPECT_EQ(text(kSpeakerId), L"Speaker off");
    // Units, tens, hundreds: 0, 5, 0 as seven-segment patterns.
    const std::array<std::uint8_t, 9> led = {0, notchbox::report::kLedCommand, 0x3F, 0x6D, 0x3F};
    device().WriteData(handle, led);
    EXPECT_EQ(text(kDigitsId), L"segments 3f 6d 3f");
    std::array<std::uint8_t, 9> speaker = {0, notchbox::report::kSpeakerCommand};
    speaker[7] = 1;
    device().WriteData(handle, speaker);
    EXPECT_EQ(text(kSpeakerId), L"Speaker on");
}

// The pixel at the middle of a segment of the digits as they are painted.
COLORREF segmentPixel(HWND digits, std::size_t digit, int segment) {
    RECT face;
    GetClientRect(digits, &face);
    const HDC screen = GetDC(digits);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, face.right, face.bottom);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(digits, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const auto drawn = drawDigits({}, face.right, face.bottom)[digit * 7 + segment].outline;
    double x = 0, y = 0;
    for (const DigitsPoint& p : drawn) {
        x += p.x / 6;
        y += p.y / 6;
    }
    const COLORREF pixel = GetPixel(dc, static_cast<int>(x), static_cast<int>(y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(digits, screen);
    return pixel;
}

TEST_F(Win32VirtualControllerTest, TheLedDigitsAreDrawnAsSegmentsLikeTheLinuxWindow) {
    const HWND digits = GetDlgItem(controller.handle(), kDigitsId);
    ASSERT_NE(digits, nullptr);
    const COLORREF lit = RGB(kSegmentLit.red, kSegmentLit.green, kSegmentLit.blue);
    const COLORREF dark = RGB(kSegmentDark.red, kSegmentDark.green, kSegmentDark.blue);
    const std::int32_t handle = device().handleOf(0);
    ASSERT_EQ(device().SetupInterface(handle), 0);
    // The control's "mx" of a fresh start: no digit, only segment patterns.
    const std::array<std::uint8_t, 9> led = {0, notchbox::report::kLedCommand, 0,
                                             notchbox::kLetterPatternX, notchbox::kLetterPatternM};
    device().WriteData(handle, led);
    EXPECT_EQ(text(kDigitsId), L"segments 15 76 00");
    struct Segment {
        std::size_t digit;
        int segment;
        COLORREF colour;
    };
    // m: a, c, e lit; x: b, c, e, f, g lit; the units dark.
    for (const Segment& s :
         {Segment{0, 0, lit}, Segment{0, 2, lit}, Segment{0, 4, lit}, Segment{0, 1, dark},
          Segment{0, 6, dark}, Segment{1, 1, lit}, Segment{1, 6, lit}, Segment{1, 0, dark},
          Segment{1, 3, dark}, Segment{2, 0, dark}, Segment{2, 6, dark}}) {
        EXPECT_EQ(segmentPixel(digits, s.digit, s.segment), s.colour)
            << "digit " << s.digit << " segment " << s.segment;
    }
}

}  // namespace
}  // namespace levrix::gui
