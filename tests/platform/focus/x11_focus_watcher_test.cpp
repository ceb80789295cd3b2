// The X11 focus watcher on a private Xvfb, with no window manager: the test
// plays the manager's part and sets the root window's _NET_ACTIVE_WINDOW
// itself. The watcher runs on the program's Qt loop.

#include "platform/x11_focus_watcher.h"

// gtest before Xlib: Xlib defines None, Bool and True as macros.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt_event_loop.h"
#include "tests/support/scoped_env.h"
#include "xvfb_server.h"

namespace levrix {
namespace {

using testing::ScopedEnv;

using testing_x::XvfbServer;

// Far above any real wait of these tests, far below a hung test.
constexpr Millis kGenerous = 3000;
// Long enough for a notice that would come to have come.
constexpr Millis kQuiet = 300;

// The program's loop, counting how often the watched descriptor woke it.
class CountingLoop final : public EventLoop {
  public:
    Millis now() const override { return inner_.now(); }
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override {
        return inner_.createTimer(std::move(onTick));
    }
    std::unique_ptr<ReadyWatch> watch(Waitable w, std::function<void()> onReady) override {
        return inner_.watch(w, [this, onReady = std::move(onReady)] {
            ++wakeups;
            onReady();
        });
    }
    void delay(Millis ms) override { inner_.delay(ms); }
    void sleep(Millis ms) override { inner_.sleep(ms); }
    void quit() override { inner_.quit(); }
    bool quitting() const override { return inner_.quitting(); }

    int wakeups = 0;

  private:
    QtEventLoop inner_;
};

// An X client with windows, and the window manager's say over the focus.
class Desktop {
  public:
    explicit Desktop(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ != nullptr) {
            root_ = DefaultRootWindow(display_);
            activeAtom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
            XDeleteProperty(display_, root_, activeAtom_);
            XSync(display_, False);
        }
    }
    ~Desktop() {
        if (display_ != nullptr) {
            XDeleteProperty(display_, root_, activeAtom_);
            XCloseDisplay(display_);
        }
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Display* display() const { return display_; }

    // A top-level window with WM_CLASS instance and class; without one when
    // instance is nullptr.
    Window window(const char* instance, const char* className) {
        const Window w = XCreateSimpleWindow(display_, root_, 0, 0, 50, 50, 0, 0, 0);
        if (instance != nullptr) {
            setClass(w, instance, className);
        }
        XMapWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    void setClass(Window w, const char* instance, const char* className) {
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
        XSetClassHint(display_, w, &hint);
        XSync(display_, False);
    }
    // A window id that belonged to a window that is gone.
    Window vanishedWindow() {
        const Window w = window("train.exe", "Wine");
        XDestroyWindow(display_, w);
        XSync(display_, False);
        return w;
    }
    // What a window manager does when the focus moves.
    void setActive(Window w) {
        const unsigned long value = w;
        XChangeProperty(display_, root_, activeAtom_, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }
    void clearActive() {
        XDeleteProperty(display_, root_, activeAtom_);
        XSync(display_, False);
    }

  private:
    Display* display_;
    Window root_ = 0;
    Atom activeAtom_ = 0;
};

class X11FocusWatcherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new XvfbServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_->display().empty()) {
            GTEST_SKIP() << server_->error();
        }
        desktop_ = std::make_unique<Desktop>(server_->display());
        ASSERT_NE(desktop_->display(), nullptr);
    }

    const std::string& display() const { return server_->display(); }
    Desktop& desktop() { return *desktop_; }

    // Handles events until told has n entries or kGenerous have passed.
    bool waitForTold(std::size_t n) {
        const Millis start = loop_.now();
        while (told_.size() < n && loop_.now() - start < kGenerous) {
            loop_.delay(5);
        }
        return told_.size() >= n;
    }
    std::function<void(bool)> record() {
        return [this](bool focused) { told_.push_back(focused); };
    }

    CountingLoop loop_;
    std::vector<bool> told_;
    // The session variables of the machine running the tests must not
    // decide.
    ScopedEnv noWayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv noSession_{"XDG_SESSION_TYPE", nullptr};

  private:
    static XvfbServer* server_;
    std::unique_ptr<Desktop> desktop_;
};

XvfbServer* X11FocusWatcherTest::server_ = nullptr;

TEST_F(X11FocusWatcherTest, TellsEachFocusChangeOnce) {
    const Window simulator = desktop().window("train.exe", "Wine");
    const Window other = desktop().window("xterm", "XTerm");
    X11FocusWatcher watcher(loop_, display());
    ASSERT_EQ(watcher.support(), FocusSupport::Available);

    watcher.watch("train.exe", record());
    // The state now, from within watch(): no active window yet.
    EXPECT_EQ(told_, std::vector<bool>{false});

    desktop().setActive(simulator);
    ASSERT_TRUE(waitForTold(2));
    desktop().setActive(other);
    ASSERT_TRUE(waitForTold(3));
    desktop().setActive(simulator);
    ASSERT_TRUE(waitForTold(4));
    // The focus on no window at all.
    desktop().setActive(0);
    ASSERT_TRUE(waitForTold(5));
    desktop().setActive(simulator);
    ASSERT_TRUE(waitForTold(6));
    desktop().clearActive();
    ASSERT_TRUE(waitForTold(7));
    loop_.delay(kQuiet);
    EXPECT_EQ(told_, (std::vector<bool>{false, true, false, true, false, true, false}));
}

struct ClassCase {
    const char* name;
    const char* instance;
    const char* className;
    bool belongs;
};

class X11FocusWatcherClass : public X11FocusWatcherTest,
                             public ::testing::WithParamInterface<ClassCase> {};

TEST_P(X11FocusWatcherClass, ProgramIsNamedByInstanceOrClassWithoutCase) {
    const ClassCase& c = GetParam();
    desktop().setActive(desktop().window(c.instance, c.className));
    X11FocusWatcher watcher(loop_, display());
    watcher.watch("Train.exe", record());
    EXPECT_EQ(told_, std::vector<bool>{c.belongs});
}

INSTANTIATE_TEST_SUITE_P(Classes, X11FocusWatcherClass,
                         ::testing::Values(ClassCase{"WineInstance", "train.exe", "Wine", true},
                                           ClassCase{"UpperCaseInstance", "TRAIN.EXE", "Wine",
                                                     true},
                                           ClassCase{"ClassOnly", "main", "train.EXE", true},
                                           ClassCase{"OtherProgram", "train", "Train", false},
                                           ClassCase{"LongerName", "train.exe2", "Wine", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11FocusWatcherTest, WakesTheLoopOnlyWhenTheFocusPropertiesChange) {
    const Window simulator = desktop().window("train.exe", "Wine");
    const Window other = desktop().window("xterm", "XTerm");
    desktop().setActive(other);
    X11FocusWatcher watcher(loop_, display());
    watcher.watch("train.exe", record());

    loop_.delay(kQuiet);
    EXPECT_EQ(loop_.wakeups, 0);

    desktop().setActive(simulator);
    ASSERT_TRUE(waitForTold(2));
    EXPECT_GE(loop_.wakeups, 1);
    const int afterChange = loop_.wakeups;
    loop_.delay(kQuiet);
    EXPECT_EQ(loop_.wakeups, afterChange);

    // The same window made active again is noticed, but is no change.
    desktop().setActive(simulator);
    loop_.delay(kQuiet);
    EXPECT_GT(loop_.wakeups, afterChange);
    EXPECT_EQ(told_, (std::vector<bool>{false, true}));
}

TEST_F(X11FocusWatcherTest, WindowNamedAfterItBecameActive) {
    const Window late = desktop().window(nullptr, nullptr);
    desktop().setActive(late);
    X11FocusWatcher watcher(loop_, display());
    watcher.watch("train.exe", record());
    EXPECT_EQ(told_, std::vector<bool>{false});

    desktop().setClass(late, "train.exe", "Wine");
    ASSERT_TRUE(waitForTold(2));
    EXPECT_EQ(told_, (std::vector<bool>{false, true}));
}

// A client that rewrites _NET_ACTIVE_WINDOW as fast as it can, on a
// connection and a thread of its own, for a while.
class ActiveWindowFlood {
  public:
    ActiveWindowFlood(const std::string& display, std::vector<Window> windows,
                      std::chrono::milliseconds length)
        : thread_([this, display, windows = std::move(windows), length] {
              run(display, windows, length);
          }) {}
    ~ActiveWindowFlood() { thread_.join(); }
    ActiveWindowFlood(const ActiveWindowFlood&) = delete;
    ActiveWindowFlood& operator=(const ActiveWindowFlood&) = delete;

    bool over() const { return over_; }
    long changes() const { return changes_; }

  private:
    void run(const std::string& display, const std::vector<Window>& windows,
             std::chrono::milliseconds length) {
        // At the lowest priority: the test's own flood must not take the
        // processor from the loop it measures.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        Display* d = XOpenDisplay(display.c_str());
        if (d != nullptr) {
            const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            const auto end = std::chrono::steady_clock::now() + length;
            for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
                const unsigned long value = windows[static_cast<std::size_t>(n) % windows.size()];
                XChangeProperty(d, DefaultRootWindow(d), active, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&value), 1);
                // No waiting: Xlib sends its buffer whenever it is full.
                ++changes_;
            }
            XSync(d, False);
            XCloseDisplay(d);
        }
        over_ = true;
    }

    std::atomic<bool> over_{false};
    std::atomic<long> changes_{0};
    std::thread thread_;
};

TEST_F(X11FocusWatcherTest, FloodOfChangesThatChangeNothing_TheLoopRunsOnAndALaterChangeIsTold) {
    const Window first = desktop().window("train.exe", "Wine");
    const Window second = desktop().window("train.exe", "Wine");
    const Window other = desktop().window("xterm", "XTerm");
    desktop().setActive(first);
    X11FocusWatcher watcher(loop_, display());
    watcher.watch("train.exe", record());
    ASSERT_EQ(told_, std::vector<bool>{true});

    // A 50 ms timer, as the key pulses use one, ticks on through the flood.
    std::vector<Millis> ticks;
    const std::unique_ptr<Timer> pulses = loop_.createTimer([&] { ticks.push_back(loop_.now()); });
    pulses->setInterval(50);
    const Millis start = loop_.now();
    pulses->start();
    Millis end = start;
    long changes = 0;
    {
        // Several such clients, so that the server always has changes to
        // make.
        std::vector<std::unique_ptr<ActiveWindowFlood>> floods;
        for (int i = 0; i < 3; ++i) {
            floods.push_back(std::make_unique<ActiveWindowFlood>(
                display(), std::vector<Window>{first, second}, std::chrono::milliseconds(2000)));
        }
        const auto over = [&floods] {
            return std::all_of(floods.begin(), floods.end(),
                               [](const auto& f) { return f->over(); });
        };
        while (!over()) {
            loop_.delay(5);
        }
        end = loop_.now();
        for (const auto& f : floods) {
            changes += f->changes();
        }
    }
    pulses->stop();
    ASSERT_GT(changes, 1000);
    ASSERT_GE(end - start, 2000);
    Millis longest = 0;
    Millis last = start;
    for (const Millis t : ticks) {
        longest = std::max(longest, t - last);
        last = t;
    }
    longest = std::max(longest, end - last);
    // Far below the X server's auto-repeat delay (660 ms); a pulse held that
    // long would be typed again and again.
    EXPECT_LT(longest, 400) << ticks.size() << " ticks in " << end - start << " ms, " << changes
                            << " changes";
    EXPECT_EQ(told_, std::vector<bool>{true}) << "the answer never changed";

    desktop().setActive(other);
    ASSERT_TRUE(waitForTold(2));
    EXPECT_EQ(told_, (std::vector<bool>{true, false}));
}

int countedErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++countedErrors;
    return 0;
}

TEST_F(X11FocusWatcherTest, VanishedWindowIsNoFocusAndOtherConnectionsKeepTheirErrorHandler) {
    countedErrors = 0;
    const XErrorHandler before = XSetErrorHandler(countError);
    const Window simulator = desktop().window("train.exe", "Wine");
    const Window gone = desktop().vanishedWindow();
    {
        X11FocusWatcher watcher(loop_, display());
        desktop().setActive(gone);
        watcher.watch("train.exe", record());
        desktop().setActive(simulator);
        ASSERT_TRUE(waitForTold(2));
        desktop().setActive(gone);
        ASSERT_TRUE(waitForTold(3));
        EXPECT_EQ(told_, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(countedErrors, 0);

        // An error of another connection still reaches the handler it had.
        XClassHint hint{};
        EXPECT_EQ(XGetClassHint(desktop().display(), gone, &hint), 0);
        EXPECT_EQ(countedErrors, 1);
    }
    // With the watcher gone, its handler is gone too.
    EXPECT_EQ(XSetErrorHandler(before), countError);
}

TEST_F(X11FocusWatcherTest, StopAndAnotherWatchEndTheCalls) {
    const Window simulator = desktop().window("train.exe", "Wine");
    const Window other = desktop().window("xterm", "XTerm");
    X11FocusWatcher watcher(loop_, display());
    watcher.watch("train.exe", record());
    std::vector<bool> second;
    watcher.watch("xterm", [&second](bool focused) { second.push_back(focused); });
    desktop().setActive(other);
    loop_.delay(kQuiet);
    EXPECT_EQ(told_, std::vector<bool>{false});
    EXPECT_EQ(second, (std::vector<bool>{false, true}));

    const int whileWatching = loop_.wakeups;
    watcher.stop();
    watcher.stop();
    desktop().setActive(simulator);
    loop_.delay(kQuiet);
    EXPECT_EQ(second, (std::vector<bool>{false, true}));
    EXPECT_EQ(loop_.wakeups, whileWatching);
}

struct SupportCase {
    const char* name;
    const char* sessionType;
    const char* waylandDisplay;
    bool useTestDisplay;
    FocusSupport support;
};

class X11FocusWatcherSupport : public X11FocusWatcherTest,
                               public ::testing::WithParamInterface<SupportCase> {};

TEST_P(X11FocusWatcherSupport, SupportFollowsTheSession) {
    const SupportCase& c = GetParam();
    ScopedEnv session("XDG_SESSION_TYPE", c.sessionType);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
    ScopedEnv x("DISPLAY", c.useTestDisplay ? display().c_str() : nullptr);
    X11FocusWatcher watcher(loop_, "");
    EXPECT_EQ(watcher.support(), c.support);
    watcher.watch("train.exe", record());
    EXPECT_EQ(told_.size(), c.support == FocusSupport::Available ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Sessions, X11FocusWatcherSupport,
                         ::testing::Values(SupportCase{"X11", "x11", nullptr, true,
                                                       FocusSupport::Available},
                                           SupportCase{"WaylandSession", "wayland", nullptr, true,
                                                       FocusSupport::Wayland},
                                           SupportCase{"WaylandDisplayWithXwayland", nullptr,
                                                       "wayland-0", true, FocusSupport::Wayland},
                                           SupportCase{"NoDisplay", nullptr, nullptr, false,
                                                       FocusSupport::NoWindowSystem}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11FocusWatcherTest, DisplayThatCannotBeOpenedIsNoWindowSystem) {
    // A display number with no server (X over TCP is off for it).
    int n = 900;
    while (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
        ++n;
    }
    X11FocusWatcher watcher(loop_, ":" + std::to_string(n));
    EXPECT_EQ(watcher.support(), FocusSupport::NoWindowSystem);
}

}  // namespace
}  // namespace levrix
