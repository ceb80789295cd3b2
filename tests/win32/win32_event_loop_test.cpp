// The Win32 event loop against the real clock and the real message queue.
// Timing checks are sanity bands that a loaded machine still meets; the
// order of events is what is checked exactly.

#include "platform/win32_event_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

TEST(Win32EventLoop, TimersTickInTheOrderTheyFallDue) {
    Win32EventLoop loop;
    std::vector<int> order;
    std::vector<std::unique_ptr<Timer>> timers;
    for (const int ms : {30, 10, 20}) {
        timers.push_back(loop.createTimer([&order, &timers, ms, i = timers.size()] {
            order.push_back(ms);
            timers[i]->stop();
        }));
        timers.back()->setInterval(ms);
    }
    for (auto& t : timers) {
        t->start();
    }
    loop.delay(200);
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
    for (auto& t : timers) {
        EXPECT_FALSE(t->isActive());
    }
}

TEST(Win32EventLoop, DelayHandlesDueTimersAndReturnsAtTheDeadline) {
    Win32EventLoop loop;
    int ticks = 0;
    auto timer = loop.createTimer([&ticks] { ++ticks; });
    timer->setInterval(10);
    timer->start();
    const Millis start = loop.now();
    loop.delay(100);
    const Millis elapsed = loop.now() - start;
    EXPECT_GE(elapsed, 100);
    EXPECT_LT(elapsed, 1000);
    // Ticks at 10, 20, ... 100 at most; late ticks skip ahead, never burst.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 10);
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

}  // namespace
}  // namespace levrix
