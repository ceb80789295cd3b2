// Keys only into the simulator, end to end on a private Xvfb: the form model
// on the program's Qt loop, keys through XTest, the focus told by the X11
// focus watcher. Two windows of the test take the keys: a stand-in for the
// simulator (WM_CLASS "train.exe") and another program's window. With no
// window manager the test moves the focus itself: the input focus and the
// root window's _NET_ACTIVE_WINDOW.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/ui/main_form.h"
#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "platform/qt_event_loop.h"
#include "platform/scan_codes.h"
#include "platform/x11_focus_watcher.h"
#include "platform/xtest_key_sink.h"
// Xlib after gtest: it defines None, Bool and True as macros.
// clang-format off
#include "receiving_window.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include "xvfb_server.h"

namespace levrix {
namespace {

using testing_x::KeyEvent;
using testing_x::ReceivingWindow;
using testing_x::XvfbServer;
namespace report = notchbox::report;

constexpr Millis kGenerous = 5000;
// The key a rising train brake lever pulses in steam mode (the apostrophe).
constexpr ScanCode kBrakeUp = 40;

// The events of one key among events.
std::vector<KeyEvent> of(unsigned keycode, const std::vector<KeyEvent>& events) {
    std::vector<KeyEvent> found;
    for (const KeyEvent& e : events) {
        if (e.keycode == keycode) {
            found.push_back(e);
        }
    }
    return found;
}

std::size_t presses(const std::vector<KeyEvent>& events) {
    std::size_t n = 0;
    for (const KeyEvent& e : events) {
        n += e.down ? 1 : 0;
    }
    return n;
}

class FocusGuardUnderXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            GTEST_SKIP() << server_.error();
        }
        simulator_ = std::make_unique<ReceivingWindow>(server_.display());
        other_ = std::make_unique<ReceivingWindow>(server_.display());
        ASSERT_NE(simulator_->display(), nullptr);
        ASSERT_NE(other_->display(), nullptr);
        XClassHint wine{const_cast<char*>("train.exe"), const_cast<char*>("Wine")};
        XSetClassHint(simulator_->display(), simulator_->window(), &wine);
        XClassHint map{const_cast<char*>("map.exe"), const_cast<char*>("Wine")};
        XSetClassHint(other_->display(), other_->window(), &map);
        XSync(other_->display(), False);
        focus(*simulator_);

        sink_ = std::make_unique<XTestKeySink>(server_.display());
        watcher_ = std::make_unique<X11FocusWatcher>(loop_, server_.display());
        ASSERT_EQ(watcher_->support(), FocusSupport::Available);
        notchbox::ScriptedDevice::Hardware hardware;
        hardware.productId = notchbox::ControllerProductId;
        hardware.usageCode = notchbox::ControllerUsageCode;
        controller_ = device_.addDevice(hardware);
        form_ = std::make_unique<MainForm>(loop_, device_, *sink_);
        form_->applyDefaultStartState();
        form_->setFocusWatcher(watcher_.get());
        form_->initialiseMotrix1();
        ASSERT_TRUE(form_->Motrix1().Opened());
    }
    void TearDown() override {
        if (form_) {
            form_->close();
            form_.reset();
        }
    }

    // A window manager's focus change: the input focus, and the active
    // window it tells the other programs of.
    void setActive(const ReceivingWindow& w) {
        Display* d = simulator_->display();
        const unsigned long value = w.window();
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(d, False);
    }
    void focus(ReceivingWindow& w) {
        w.takeFocus();
        setActive(w);
    }

    // Handles events until done() or kGenerous have passed.
    bool runUntil(const std::function<bool()>& done) {
        const Millis start = loop_.now();
        while (!done() && loop_.now() - start < kGenerous) {
            loop_.delay(2);
        }
        return done();
    }
    // The key events that reached w so far, taken into seen.
    void collect(ReceivingWindow& w, std::vector<KeyEvent>& seen) {
        for (const KeyEvent& e : w.keys(1000, std::chrono::milliseconds(0))) {
            seen.push_back(e);
        }
    }

    XvfbServer server_;
    std::unique_ptr<ReceivingWindow> simulator_;
    std::unique_ptr<ReceivingWindow> other_;
    QtEventLoop loop_;
    notchbox::ScriptedDevice device_;
    int controller_ = -1;
    std::unique_ptr<XTestKeySink> sink_;
    std::unique_ptr<X11FocusWatcher> watcher_;
    std::unique_ptr<MainForm> form_;
};

TEST_F(FocusGuardUnderXvfb, PulsesReachOnlyTheSimulatorAndTheOwedRestFollowsTheReturn) {
    const unsigned key = static_cast<unsigned>(xKeycodeFor(kBrakeUp));
    ASSERT_TRUE(form_->setKeysOnlyInto("train.exe"));
    ASSERT_FALSE(form_->waitingForSimulatorWindow());

    // A pulse run goes out within one tick of the pulse timer, waiting
    // between its keys inside the loop: what the test does meanwhile runs on
    // a timer of the same loop, which ticks inside those waits.
    std::vector<KeyEvent> atSimulator;
    std::vector<unsigned> downAtLeave;
    std::vector<unsigned> downWhenWaiting;
    bool left = false;
    bool waiting = false;
    const std::unique_ptr<Timer> probe = loop_.createTimer([&] {
        collect(*simulator_, atSimulator);
        if (!left && presses(of(key, atSimulator)) == 2) {
            // The focus leaves inside the second pulse. The manager names
            // the new window before the keyboard follows, so no key of the
            // pulse in flight can land in the other window.
            downAtLeave = simulator_->keysDown();
            setActive(*other_);
            left = true;
        } else if (left && !waiting && form_->waitingForSimulatorWindow()) {
            downWhenWaiting = simulator_->keysDown();
            other_->takeFocus();
            waiting = true;
        }
    });
    probe->setInterval(1);
    probe->start();

    device_.setStateByte(controller_, report::kAutoBrake, 15);
    ASSERT_TRUE(runUntil([&] { return waiting; }));
    probe->stop();
    const int target = form_->leverState().autoTarget;
    ASSERT_GE(target, 5);
    const auto owed = static_cast<std::size_t>(target);
    EXPECT_EQ(downAtLeave, std::vector<unsigned>{key}) << "the focus left inside a pulse";
    EXPECT_EQ(downWhenWaiting, std::vector<unsigned>{}) << "released at once";
    const std::vector<KeyEvent> beforeLeaving = of(key, atSimulator);
    ASSERT_EQ(beforeLeaving.size(), 4u);
    EXPECT_LT(beforeLeaving[3].time - beforeLeaving[2].time, 45u)
        << "the second pulse cut short, not held its 50 ms";

    // Away: nothing goes anywhere.
    loop_.delay(1500);
    collect(*simulator_, atSimulator);
    EXPECT_EQ(of(key, atSimulator).size(), 4u);
    const std::size_t beforeReturn = atSimulator.size();
    EXPECT_EQ(form_->leverState().autoSent, 2);
    EXPECT_EQ(other_->keys(1, std::chrono::milliseconds(0)).size(), 0u);

    // Back: exactly the notches still owed.
    focus(*simulator_);
    ASSERT_TRUE(runUntil([&] {
        collect(*simulator_, atSimulator);
        return of(key, atSimulator).size() >= 2 * owed;
    }));
    loop_.delay(800);
    collect(*simulator_, atSimulator);
    EXPECT_EQ(presses(of(key, atSimulator)), owed);
    EXPECT_EQ(of(key, atSimulator).size(), 2 * owed);
    EXPECT_EQ(atSimulator.size() - beforeReturn, 2 * (owed - 2)) << "only the brake key";
    EXPECT_EQ(form_->leverState().autoSent, target);
    EXPECT_EQ(other_->keys(1, std::chrono::milliseconds(0)).size(), 0u);
    EXPECT_EQ(simulator_->keysDown(), std::vector<unsigned>{});
}

// A window manager's switch, and at once a key that falls due: a reverser
// event handled before the loop could take the watcher's notice of the
// switch. The key does not reach the other window; it is owed and reaches
// the simulator when its window has the focus again.
TEST_F(FocusGuardUnderXvfb, KeyDueBeforeTheNoticeOfASwitchIsHeldBackAndFollowsTheReturn) {
    constexpr ScanCode kForward = 31;  // S
    const unsigned key = static_cast<unsigned>(xKeycodeFor(kForward));
    form_->gashebel.select();
    form_->Motrix1ReverserChange(113);
    form_->leverState().reverserSent = form_->leverState().reverserPos;
    ASSERT_TRUE(form_->setKeysOnlyInto("train.exe"));
    ASSERT_FALSE(form_->waitingForSimulatorWindow());
    loop_.delay(300);  // whatever the start sends is over
    // The keys that reach the simulator from here on.
    std::vector<KeyEvent> startKeys;
    collect(*simulator_, startKeys);
    std::vector<KeyEvent> atSimulator;

    bool waitingAtOnce = false;
    bool switched = false;
    const std::unique_ptr<Timer> operatorSwitches = loop_.createTimer([&] {
        operatorSwitches->stop();
        focus(*other_);
        form_->Motrix1ReverserChange(220);
        waitingAtOnce = form_->waitingForSimulatorWindow();
        switched = true;
    });
    operatorSwitches->start();
    ASSERT_TRUE(runUntil([&] { return switched; }));
    EXPECT_TRUE(waitingAtOnce) << "held back as the key was due";
    loop_.delay(500);
    EXPECT_EQ(other_->keys(1, std::chrono::milliseconds(0)).size(), 0u);
    collect(*simulator_, atSimulator);
    EXPECT_EQ(atSimulator.size(), 0u);

    focus(*simulator_);
    ASSERT_TRUE(runUntil([&] {
        collect(*simulator_, atSimulator);
        return of(key, atSimulator).size() >= 2;
    }));
    loop_.delay(300);
    collect(*simulator_, atSimulator);
    EXPECT_EQ(presses(of(key, atSimulator)), 1u);
    EXPECT_EQ(atSimulator.size(), 2u) << "only the direction key";
    EXPECT_EQ(other_->keys(1, std::chrono::milliseconds(0)).size(), 0u);
}

}  // namespace
}  // namespace levrix
