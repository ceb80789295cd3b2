// The focus guard with the keys LEVRIX.exe sends, in real time: keybd_event
// goes to whatever window has the foreground; the stand-in simulator runs as
// train.exe beside another program (the stand-in as other.exe), and each
// writes the keys it gets. The lever pulses come from the virtual controller.
//
// Windows raises the foreground event at each move; Wine 8 raises none, so
// the test raises it, and takes it at once, as the loop would next.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "gui/win32/virtual_controller.h"
#include "platform/keybd_event_key_sink.h"
#include "platform/win32_event_loop.h"
#include "platform/win32_focus_watcher.h"
#include "standin_process.h"

namespace levrix::gui {
namespace {

using testing_win32::downsIn;
using testing_win32::StandInProcess;

// The stand-in's lines of scan going down (codes below 128: the line's code
// is the scan byte).
int downsOf(const std::vector<std::string>& keys, ScanCode scan) {
    const std::string start = "down " + std::to_string(scan) + " ";
    return static_cast<int>(std::count_if(
        keys.begin(), keys.end(), [&](const std::string& k) { return k.rfind(start, 0) == 0; }));
}

// The automatic brake's track bar in the virtual controller.
constexpr int kAutoBrakeBar = 102;

// keybd_event keys, counting the presses.
class CountedKeys final : public KeySink {
  public:
    void press(ScanCode scan) override {
        ++presses_[scan];
        keys_.press(scan);
    }
    void release(ScanCode scan) override { keys_.release(scan); }
    void releaseAll() override { keys_.releaseAll(); }
    const std::vector<ScanCode>& heldKeys() const { return keys_.heldKeys(); }
    int pressesOf(ScanCode scan) const {
        const auto it = presses_.find(scan);
        return it == presses_.end() ? 0 : it->second;
    }

  private:
    KeybdEventKeySink keys_;
    std::map<ScanCode, int> presses_;
};

class Win32FocusGuardKeys : public ::testing::Test {
  protected:
    Win32FocusGuardKeys() {
        form.setFocusWatcher(&watcher);
        form.initialiseMotrix1();
        form.FormCreate();
    }
    ~Win32FocusGuardKeys() override {
        form.close();
        form.setFocusWatcher(nullptr);
    }

    // The operator brings window to the front; the system tells the hook.
    void moveTo(HWND window) {
        ASSERT_TRUE(SetForegroundWindow(window));
        // The other process makes its window the foreground when it has
        // handled the activation; no key goes out meanwhile.
        for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) {
            Sleep(10);
        }
        ASSERT_EQ(GetForegroundWindow(), window);
        NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
        // Taking messages delivers the event to the hook's procedure.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    // Brings window to the front and waits until a key typed now reaches it:
    // Wine hands the keyboard focus to another process's window some time
    // after that window became the foreground, and keys typed before then
    // reach whichever window had it.
    void moveToAndType(HWND window, const StandInProcess& program) {
        constexpr ScanCode kProbe = 16;  // q: no key of the window's tables
        KeybdEventKeySink probe;
        for (int attempt = 0; attempt < 20; ++attempt) {
            moveTo(window);
            probe.press(kProbe);
            probe.release(kProbe);
            if (waitFor([&] { return downsOf(program.keys(), kProbe) > 0; }, 500)) {
                return;
            }
        }
        FAIL() << "no key reached the window brought to the front";
    }
    // Waits in the loop until done() or 20 s have passed.
    bool waitFor(const std::function<bool()>& done, Millis within = 20000) {
        const Millis until = loop.now() + within;
        while (!done() && loop.now() < until) {
            loop.delay(5);
        }
        return done();
    }
    // What the system sends the window when the operator drags a track bar
    // to 1/part of its way.
    void slideTo(int id, int part) {
        const HWND bar = GetDlgItem(controller.handle(), id);
        ASSERT_NE(bar, nullptr) << id;
        const LRESULT end = SendMessageW(bar, TBM_GETRANGEMAX, 0, 0);
        SendMessageW(bar, TBM_SETPOS, TRUE, end / part);
        SendMessageW(controller.handle(), WM_HSCROLL, TB_THUMBPOSITION,
                     reinterpret_cast<LPARAM>(bar));
    }

    testing_win32::ScratchFolder work;
    StandInProcess train{testing_win32::standInCopy("../../win32/programs", L"train.exe"),
                         work.path()};
    StandInProcess other{testing_win32::standInCopy("../../win32/programs", L"other.exe"),
                         work.path()};
    Win32EventLoop loop;
    Win32VirtualController controller;
    CountedKeys sink;
    MemorySettingsStore store;
    ScriptedDialogs dialogs;
    Win32FocusWatcher watcher{loop, 0};
    MainForm form{loop, controller.device(), sink, store, dialogs};
};

TEST_F(Win32FocusGuardKeys, PulsesReachOnlyTheSimulatorAndThoseOwedFollowItsReturn) {
    ASSERT_TRUE(
        waitFor([&] { return form.connectionState() == MainForm::ConnectionState::Connected; }));
    moveToAndType(train.window(), train);
    ASSERT_TRUE(form.setKeysOnlyInto("train.exe"));
    ASSERT_FALSE(form.waitingForSimulatorWindow());
    loop.delay(700);  // whatever the start sends is over
    LeverState& lever = form.leverState();
    const std::int32_t sentAtStart = lever.autoSent;

    // A pulse run of some dozens of notches, all within one tick of the
    // window's timer: its pulses wait inside the loop, which runs this timer
    // meanwhile. The focus moves to the other program while a notch's pulse
    // is down, the second or a later one.
    ScanCode notchKey = 0;
    int pulsesAtMove = -1;
    std::vector<ScanCode> heldAtMove;
    bool releasedAtOnce = false;
    bool waitingAtOnce = false;
    auto mover = loop.createTimer([&] {
        const std::vector<ScanCode>& held = sink.heldKeys();
        if (pulsesAtMove >= 0 || held.size() != 1 || sink.pressesOf(held[0]) < 2) {
            return;
        }
        notchKey = held[0];
        pulsesAtMove = sink.pressesOf(notchKey);
        heldAtMove = held;
        moveTo(other.window());
        releasedAtOnce = sink.heldKeys().empty();
        waitingAtOnce = form.waitingForSimulatorWindow();
    });
    mover->setInterval(2);
    mover->start();
    slideTo(kAutoBrakeBar, 4);
    ASSERT_TRUE(waitFor([&] { return pulsesAtMove >= 0; }));
    mover->stop();
    EXPECT_TRUE(waitingAtOnce);
    EXPECT_TRUE(releasedAtOnce) << "released within the handler that heard of it";

    // Away: nothing goes down, anywhere; the lever keeps the notch its
    // pulses reached, and every one of them reached the simulator.
    loop.delay(1500);
    EXPECT_EQ(sink.pressesOf(notchKey), pulsesAtMove);
    const std::int32_t sentAway = lever.autoSent;
    EXPECT_EQ(sentAway - sentAtStart, pulsesAtMove);
    ASSERT_GT(lever.autoTarget - sentAway, 2) << "the run was not cut";
    EXPECT_EQ(downsOf(train.keys(), notchKey), pulsesAtMove);

    // Back: exactly the owed pulses, into the simulator.
    moveTo(train.window());
    EXPECT_FALSE(form.waitingForSimulatorWindow());
    ASSERT_TRUE(
        waitFor([&] { return lever.autoSent == lever.autoTarget && sink.heldKeys().empty(); }));
    loop.delay(300);  // the stand-in writes what reached it
    EXPECT_EQ(downsOf(train.keys(), notchKey) - pulsesAtMove, lever.autoTarget - sentAway);

    // The other program got no key down; only releases of the key that was
    // down when the focus moved, which the system sends to the window that
    // has the focus by then.
    const std::vector<std::string> otherKeys = other.keys();
    EXPECT_EQ(downsIn(otherKeys), 0u);
    for (const std::string& k : otherKeys) {
        EXPECT_EQ(k.rfind("up " + std::to_string(notchKey) + " ", 0), 0u) << k;
    }
}

// The operator brings the other program to the front, and a key falls due
// before any notice of the move has come (no foreground event, as under
// Wine 8, and no poll): LEVRIX does not send it. It is owed, and goes out
// once when the simulator's window is in front again.
TEST_F(Win32FocusGuardKeys, KeyDueBeforeTheNoticeOfASwitchIsHeldBackAndFollowsTheReturn) {
    constexpr ScanCode kForward = 31;  // S
    ASSERT_TRUE(
        waitFor([&] { return form.connectionState() == MainForm::ConnectionState::Connected; }));
    moveToAndType(train.window(), train);
    form.gashebel.select();
    form.Motrix1ReverserChange(113);
    form.leverState().reverserSent = form.leverState().reverserPos;
    ASSERT_TRUE(form.setKeysOnlyInto("train.exe"));
    ASSERT_FALSE(form.waitingForSimulatorWindow());
    loop.delay(300);
    const int before = sink.pressesOf(kForward);

    ASSERT_TRUE(SetForegroundWindow(other.window()));
    for (int i = 0; i < 100 && GetForegroundWindow() != other.window(); ++i) {
        Sleep(10);
    }
    ASSERT_EQ(GetForegroundWindow(), other.window());
    form.Motrix1ReverserChange(220);
    EXPECT_TRUE(form.waitingForSimulatorWindow()) << "held back as the key was due";
    EXPECT_EQ(sink.pressesOf(kForward), before);
    loop.delay(300);
    EXPECT_EQ(sink.pressesOf(kForward), before);
    EXPECT_EQ(downsIn(other.keys()), 0u);

    // Back (the system's notice this time): the direction key goes out once.
    moveTo(train.window());
    EXPECT_FALSE(form.waitingForSimulatorWindow());
    loop.delay(300);
    EXPECT_EQ(sink.pressesOf(kForward), before + 1);
}

}  // namespace
}  // namespace levrix::gui
