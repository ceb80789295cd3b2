// The Win32 event loop against the real clock and the real message queue.
// Timing checks are sanity bands that a loaded machine still meets; the
// order of events is what is checked exactly.

#include "platform/win32_event_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/event_loop_conformance.h"
#include "tests/runtime/event_ready_source.h"
#include "tests/runtime/ready_watch_conformance.h"

namespace levrix::conformance {

struct Win32LoopMaker {
    Win32EventLoop win32Loop;
    EventLoop& loop() { return win32Loop; }
    static constexpr bool kExactTime = false;
    static constexpr bool kParks = true;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, EventLoopConformance, ::testing::Types<Win32LoopMaker>);


struct Win32WatchMaker {
    Win32EventLoop win32Loop;
    EventLoop& loop() { return win32Loop; }
    std::unique_ptr<ReadySource> source() { return std::make_unique<EventReadySource>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ReadyWatchConformance, ::testing::Types<Win32WatchMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kQuitRequest = WM_APP + 2;

// A message-only window whose procedure records what reaches it.
class MessageWindow {
  public:
    explicit MessageWindow(Win32EventLoop& loop) : loop_(loop) {
        static const wchar_t* const className = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &MessageWindow::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"LevrixEventLoopTest";
            RegisterClassW(&wc);
            return wc.lpszClassName;
        }();
        hwnd_ = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        if (!hwnd_) {
            throw std::runtime_error("CreateWindowExW failed");
        }
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageWindow() { DestroyWindow(hwnd_); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // When each kPing arrived, in loop time.
    std::vector<Millis> pings;

  private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == kPing) {
            self->pings.push_back(self->loop_.now());
            return 0;
        }
        if (self && msg == kQuitRequest) {
            self->loop_.quit();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    Win32EventLoop& loop_;
    HWND hwnd_ = nullptr;
};

// Removes what a test left in the thread's queue (a reposted WM_QUIT).
void drainQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(Win32EventLoop, DelayHandlesDueTimersAndReturnsAtTheDeadline) {
    Win32EventLoop loop;
    int ticks = 0;
    auto timer = loop.createTimer([&ticks] { ++ticks; });
    timer->setInterval(10);
    // Read before start(): under Wine, start() can take milliseconds, and
    // the grid counts from inside it.
    const Millis start = loop.now();
    timer->start();
    loop.delay(100);
    const Millis elapsed = loop.now() - start;
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 1000);
    // Ticks at 10, 20, ... and no more than the intervals that passed (a
    // loaded machine may overrun the deadline): late ticks skip ahead, never
    // burst.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, elapsed / 10);
    EXPECT_TRUE(timer->isActive());
}

TEST(Win32EventLoop, ADelayInsideATickKeepsTheOtherTimersTicking) {
    Win32EventLoop loop;
    int pollTicks = 0;
    int pollTicksInsidePulse = -1;
    Millis pulseLength = -1;
    auto poll = loop.createTimer([&pollTicks] { ++pollTicks; });
    poll->setInterval(5);
    std::unique_ptr<Timer> pulse;
    pulse = loop.createTimer([&] {
        pulse->stop();
        const int before = pollTicks;
        const Millis start = loop.now();
        loop.delay(50);
        pulseLength = loop.now() - start;
        pollTicksInsidePulse = pollTicks - before;
    });
    pulse->setInterval(10);
    poll->start();
    pulse->start();
    loop.delay(300);
    EXPECT_GE(pulseLength, 50);
    EXPECT_GE(pollTicksInsidePulse, 1);
}

TEST(Win32EventLoop, QuitEndsTheDelayAndEveryLaterOneAndStopsTheTimers) {
    Win32EventLoop loop;
    auto poll = loop.createTimer([] {});
    poll->setInterval(5);
    poll->start();
    auto quitter = loop.createTimer([&loop] { loop.quit(); });
    quitter->setInterval(20);
    quitter->start();
    const Millis start = loop.now();
    loop.delay(10'000);
    EXPECT_LT(loop.now() - start, 5'000);
    EXPECT_TRUE(loop.quitting());
    EXPECT_FALSE(poll->isActive());
    poll->start();
    EXPECT_FALSE(poll->isActive());
    const Millis again = loop.now();
    loop.delay(10'000);
    EXPECT_LT(loop.now() - again, 1'000);
}

TEST(Win32EventLoop, AMessagePostedDuringADelayIsDispatchedInsideIt) {
    Win32EventLoop loop;
    MessageWindow window(loop);
    auto poster = loop.createTimer([&] { PostMessageW(window.hwnd(), kPing, 0, 0); });
    poster->setInterval(10);
    poster->start();
    const Millis start = loop.now();
    loop.delay(100);
    poster->stop();
    const Millis end = loop.now();
    ASSERT_FALSE(window.pings.empty());
    EXPECT_GE(window.pings.front(), start);
    EXPECT_LE(window.pings.back(), end);
}

TEST(Win32EventLoop, AMessageFromAnotherThreadWakesTheWait) {
    Win32EventLoop loop;
    MessageWindow window(loop);
    std::thread other([hwnd = window.hwnd()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessageW(hwnd, kQuitRequest, 0, 0);
    });
    const Millis start = loop.now();
    loop.delay(20'000);  // no timer: only the message can end it early
    other.join();
    EXPECT_TRUE(loop.quitting());
    EXPECT_LT(loop.now() - start, 10'000);
}

TEST(Win32EventLoop, WmQuitEndsADelayAndIsPostedAgainForTheEnclosingLoop) {
    Win32EventLoop loop;
    auto quitter = loop.createTimer([] { PostQuitMessage(3); });
    quitter->setInterval(10);
    quitter->start();
    loop.delay(10'000);
    EXPECT_TRUE(loop.quitting());
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    drainQueue();
}

TEST(Win32EventLoop, RunReturnsTheExitCodeOfWmQuitOrZeroAfterQuit) {
    {
        Win32EventLoop loop;
        auto quitter = loop.createTimer([] { PostQuitMessage(7); });
        quitter->setInterval(10);
        quitter->start();
        EXPECT_EQ(loop.run(), 7);
        drainQueue();
    }
    {
        Win32EventLoop loop;
        int ticks = 0;
        auto timer = loop.createTimer([&] {
            if (++ticks == 3) {
                loop.quit();
            }
        });
        timer->setInterval(5);
        timer->start();
        EXPECT_EQ(loop.run(), 0);
        EXPECT_EQ(ticks, 3);
    }
}

TEST(Win32EventLoop, SleepWaitsAndHandlesNothing) {
    Win32EventLoop loop;
    MessageWindow window(loop);
    int ticks = 0;
    auto timer = loop.createTimer([&ticks] { ++ticks; });
    timer->setInterval(1);
    timer->start();
    PostMessageW(window.hwnd(), kPing, 0, 0);
    const Millis start = loop.now();
    loop.sleep(30);
    EXPECT_GE(loop.now() - start, 30);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(window.pings.empty());
    loop.delay(1);
    EXPECT_EQ(window.pings.size(), 1u);
    EXPECT_GE(ticks, 1);
}

// The reason for the waitable timer: with the system's 15.6 ms tick a 50 ms
// timer runs at 46.8 or 62.4 ms.
TEST(Win32EventLoop, FiftyMillisecondTicksAreFiftyMillisecondsApart) {
    Win32EventLoop loop;
    RecordProperty("high_resolution_timer", loop.highResolutionTimer() ? "yes" : "no");
    std::vector<Millis> at;
    auto timer = loop.createTimer([&] {
        at.push_back(loop.now());
        if (at.size() == 11) {
            loop.quit();
        }
    });
    timer->setInterval(50);
    const Millis start = loop.now();
    timer->start();
    loop.run();
    ASSERT_EQ(at.size(), 11u);
    EXPECT_GE(at.back() - start, 550);  // never early
    std::vector<Millis> gaps;
    for (std::size_t i = 1; i < at.size(); ++i) {
        gaps.push_back(at[i] - at[i - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const Millis median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 48);
    EXPECT_LE(median, 58);
}

TEST(Win32EventLoop, AnExceptionFromATickIsReportedAndTheLoopGoesOn) {
    Win32EventLoop loop;
    std::vector<std::string> reported;
    loop.setUnhandledError([&reported](const std::string& what) { reported.push_back(what); });
    std::unique_ptr<Timer> failing;
    failing = loop.createTimer([&failing] {
        failing.reset();  // destroyed inside its own tick, then fails
        throw std::runtime_error("tick failed");
    });
    failing->setInterval(5);
    failing->start();
    int ticks = 0;
    auto other = loop.createTimer([&ticks] { ++ticks; });
    other->setInterval(10);
    other->start();
    loop.delay(60);
    EXPECT_EQ(reported, (std::vector<std::string>{"tick failed"}));
    EXPECT_GE(ticks, 1);
}

// The dialogs of the system (message boxes, file dialogs, the name prompt) and
// a window being dragged run their own message loop, never the event loop's
// run() or delay(): the levers' pulses must go on inside it all the same.

// The system's dialog windows of this thread (message boxes and dialogs).
std::vector<HWND> dialogsOfThread(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hwnd, name, 16);
            if (std::wstring(name) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Presses a button of every dialog of the thread; true when there was one.
bool pressInDialogs(DWORD thread, int button) {
    const std::vector<HWND> dialogs = dialogsOfThread(thread);
    for (HWND d : dialogs) {
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    return !dialogs.empty();
}

// Cancels the dialogs of a thread that are still open after a few seconds,
// so that a loop whose timers stand still fails the test instead of hanging.
class DialogWatchdog {
  public:
    DialogWatchdog()
        : thread_([this, owner = GetCurrentThreadId()] {
              const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
              while (!done_) {
                  if (std::chrono::steady_clock::now() > giveUp) {
                      pressInDialogs(owner, IDCANCEL);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~DialogWatchdog() {
        done_ = true;
        thread_.join();
    }
    DialogWatchdog(const DialogWatchdog&) = delete;
    DialogWatchdog& operator=(const DialogWatchdog&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

INT_PTR CALLBACK emptyDialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        EndDialog(hwnd, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

// A modal dialog of the system from an in-memory template: no controls, no
// menu, the default class, no title.
INT_PTR runEmptyDialog() {
    struct alignas(4) Template {
        DLGTEMPLATE dialog;
        WORD menu = 0;
        WORD windowClass = 0;
        WORD title = 0;
    } t{};
    t.dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.dialog.cx = 80;
    t.dialog.cy = 40;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &t.dialog, nullptr, &emptyDialogProc,
                                   0);
}

INT_PTR runMessageBox() {
    return MessageBoxW(nullptr, L"Timers go on", L"LEVRIX test", MB_OKCANCEL);
}

struct ModalLoopCase {
    const char* name;
    INT_PTR (*runModal)();
    // Whether a tick opens the dialog (the program's case: a handler asks the
    // operator) rather than the code around the loop.
    bool openedByATick;
};

void PrintTo(const ModalLoopCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32EventLoopModal : public testing::TestWithParam<ModalLoopCase> {};

TEST_P(Win32EventLoopModal, TimersKeepTickingInsideTheSystemsModalLoop) {
    const ModalLoopCase& c = GetParam();
    Win32EventLoop loop;
    DialogWatchdog watchdog;
    constexpr int kTicksBeforeClosing = 8;
    int ticks = 0;
    bool pressed = false;
    std::vector<Millis> at;
    auto pulse = loop.createTimer([&] {
        at.push_back(loop.now());
        if (++ticks >= kTicksBeforeClosing && !pressed) {
            pressed = pressInDialogs(GetCurrentThreadId(), IDOK);
        }
    });
    pulse->setInterval(20);

    INT_PTR result = -1;
    int ticksWhenOpened = -1;
    int ticksWhenClosed = -1;
    int openerTicks = 0;
    int openerDepth = 0;
    int openerDeepest = 0;
    auto open = [&] {
        ticksWhenOpened = ticks;
        result = c.runModal();
        ticksWhenClosed = ticks;
    };
    auto opener = loop.createTimer([&] {
        ++openerTicks;
        ++openerDepth;
        openerDeepest = std::max(openerDeepest, openerDepth);
        if (openerTicks == 1) {
            open();
        }
        --openerDepth;
    });
    // Shorter than the pulse's, so the opener would tick again inside its
    // own box if it were run again while its first tick waits.
    opener->setInterval(10);

    pulse->start();
    if (c.openedByATick) {
        opener->start();
        loop.delay(50);  // the opener's first tick opens the dialog
        ASSERT_NE(result, -1) << "the dialog did not open inside the delay";
    } else {
        open();
    }
    EXPECT_EQ(result, IDOK) << "closed by the watchdog: no tick inside the dialog";
    EXPECT_GE(ticksWhenClosed, kTicksBeforeClosing);
    EXPECT_GT(ticksWhenClosed, ticksWhenOpened);
    EXPECT_LE(openerDeepest, 1) << "the opener's tick ran inside itself";
    // On their 20 ms grid inside the dialog too (a late tick makes one gap
    // short, as the next stays on the grid).
    std::vector<Millis> gaps;
    for (int i = std::max(ticksWhenOpened, 0) + 1; i < ticksWhenClosed; ++i) {
        gaps.push_back(at[i] - at[i - 1]);
    }
    ASSERT_GE(gaps.size(), 3u);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 15);
    EXPECT_LE(gaps[gaps.size() / 2], 28);
    EXPECT_TRUE(pulse->isActive());
    // After the dialog the loop goes on as before.
    const int before = ticks;
    loop.delay(100);
    EXPECT_GT(ticks, before);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Win32EventLoopModal,
    testing::Values(ModalLoopCase{"MessageBox", &runMessageBox, false},
                    ModalLoopCase{"MessageBoxOpenedByATick", &runMessageBox, true},
                    ModalLoopCase{"DialogBox", &runEmptyDialog, false},
                    ModalLoopCase{"DialogBoxOpenedByATick", &runEmptyDialog, true}),
    [](const testing::TestParamInfo<ModalLoopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
