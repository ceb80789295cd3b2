#include "platform/xtest_key_sink.h"

// gtest before Xlib: Xlib defines None, Bool and True as macros.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_sink_error.h"
#include "platform/scan_codes.h"
#include "receiving_window.h"
#include "tests/support/scoped_env.h"
#include "xvfb_server.h"

namespace levrix {
namespace {

using testing::ScopedEnv;

using testing_x::KeyEvent;
using testing_x::ReceivingWindow;
using testing_x::XvfbServer;

std::string creationError(const std::string& display) {
    try {
        XTestKeySink sink(display);
    } catch (const KeySinkError& e) {
        return e.what();
    }
    return "(no error)";
}


TEST(XTestKeySink, WithoutDisplaySaysSo) {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    EXPECT_EQ(creationError(""),
              "cannot send keys through X: no display (DISPLAY is not set); start LEVRIX inside "
              "your X session, or use the uinput key output");
}

TEST(XTestKeySink, DisplayThatCannotBeOpenedIsNamed) {
    // A display number with no server: no socket, and X over TCP is off for
    // the numbers a test could pick.
    int n = 900;
    while (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
        ++n;
    }
    const std::string display = ":" + std::to_string(n);
    EXPECT_EQ(creationError(display), "cannot open display \"" + display +
                                          "\" to send keys: is the X server running, and may "
                                          "this user connect to it (DISPLAY, XAUTHORITY)?");
}

// How long the window waits for the keys it expects (they come within
// milliseconds; the bound is for a loaded machine), and for any more.
constexpr std::chrono::milliseconds kArrival{2000};
constexpr std::chrono::milliseconds kNothingMore{100};

class XTestUnderXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            if (testing_x::findProgram("Xvfb").empty()) {
                GTEST_SKIP() << server_.error();
            }
            FAIL() << server_.error();
        }
        if (testing_x::findProgram("xset").empty()) {
            GTEST_SKIP() << "xset is not installed (Debian package x11-xserver-utils)";
        }
        // A key held longer than 660 ms would otherwise repeat.
        ASSERT_TRUE(server_.turnAutoRepeatOff()) << server_.error();
        window_.emplace(server_.display());
        ASSERT_NE(window_->display(), nullptr) << "cannot open " << server_.display();
        XKeyboardState keyboard;
        XGetKeyboardControl(window_->display(), &keyboard);
        ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
        ASSERT_TRUE(window_->hasFocus());
    }
    void TearDown() override { window_.reset(); }  // before the server goes

    XvfbServer server_;
    std::optional<ReceivingWindow> window_;
};

TEST_F(XTestUnderXvfb, KeysArriveInOrderWithTheirKeycodesEachBeforeTheNextIsSent) {
    XTestKeySink sink(server_.display());
    // Escape, A, cursor up, page down under the evdev keymap of Xvfb.
    const std::vector<std::pair<ScanCode, unsigned>> keys{{1, 9}, {30, 38}, {200, 111}, {209, 117}};
    for (const auto& [scan, keycode] : keys) {
        SCOPED_TRACE("scan code " + std::to_string(scan));
        ASSERT_EQ(xKeycodeFor(scan), static_cast<int>(keycode));
        // Each event leaves at once, not in the output buffer until the next
        // one: the press is at the window while the key is still held, the
        // release before anything else is sent. (No bound on the hold time:
        // on a busy machine the server stamps events whenever it runs.)
        sink.press(scan);
        const auto down = window_->keys(1, kArrival);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_TRUE(down[0].down);
        EXPECT_EQ(down[0].keycode, keycode);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sink.release(scan);
        const auto up = window_->keys(1, kArrival);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_FALSE(up[0].down);
        EXPECT_EQ(up[0].keycode, keycode);
        sink.press(84);  // no key: nothing arrives
        sink.release(84);
    }
    EXPECT_TRUE(window_->keys(1, kNothingMore).empty()) << "a key event too many";
}

TEST_F(XTestUnderXvfb, ClosingTheSinkReleasesTheKeysStillHeld) {
    {
        XTestKeySink sink(server_.display());
        sink.press(42);  // left shift
        sink.press(53);  // the bail-off key
    }
    const auto got = window_->keys(4, kArrival);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(window_->keys(1, kNothingMore).empty()) << "a key event too many";
    const unsigned shift = 42 + 8;
    const unsigned slash = 53 + 8;
    EXPECT_TRUE(got[0].down && got[0].keycode == shift);
    EXPECT_TRUE(got[1].down && got[1].keycode == slash);
    EXPECT_TRUE(!got[2].down && got[2].keycode == slash);
    EXPECT_TRUE(!got[3].down && got[3].keycode == shift);
}

}  // namespace
}  // namespace levrix
