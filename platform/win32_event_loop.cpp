#include "platform/win32_event_loop.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "control/bindings/windows_handle_watch.h"
#include "runtime/timer_queue.h"

// Windows 10 1803 and later; older MinGW headers do not name it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace levrix {

namespace {

using Nanos = std::int64_t;
constexpr Nanos kNsPerMs = 1'000'000;
constexpr Nanos kNoDeadline = -1;

// Posted to the loop's window: timers are due.
constexpr UINT kRunTimers = WM_APP;
// Posted to the loop's window by the system's wait thread: the handle of the
// watch numbered wParam was signalled.
constexpr UINT kWatchReady = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"LevrixEventLoop";

std::runtime_error systemError(const char* call) {
    return std::runtime_error(std::string(call) + " failed with error " +
                              std::to_string(GetLastError()));
}

Nanos toNanos(Millis ms) {
    return std::clamp<Millis>(ms, 0, INT64_MAX / kNsPerMs) * kNsPerMs;
}

// Relative due times are negative, in 100 ns units.
void setWaitable(HANDLE waitable, Nanos fromNow) {
    LARGE_INTEGER due;
    due.QuadPart = -std::max<Nanos>((fromNow + 99) / 100, 1);
    if (!SetWaitableTimer(waitable, &due, 0, nullptr, nullptr, FALSE)) {
        throw systemError("SetWaitableTimer");
    }
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) {
            CloseHandle(h);
        }
    }
};

// The system timer at 1 ms while the loop exists, where it was raised.
struct SystemTimerPeriod {
    bool raised = false;
    SystemTimerPeriod() = default;
    SystemTimerPeriod(const SystemTimerPeriod&) = delete;
    SystemTimerPeriod& operator=(const SystemTimerPeriod&) = delete;
    ~SystemTimerPeriod() {
        if (raised) {
            timeEndPeriod(1);
        }
    }
};

}  // namespace

struct Win32EventLoop::Impl {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    bool highResolution = false;
    SystemTimerPeriod period;
    // Signalled at the earliest due time; only the waiter thread waits on it.
    Handle timerWaitable;
    // The deadline of the innermost delay() or sleep(), waited for here.
    Handle delayWaitable;
    Handle stopWaiter;
    Handle waiter;
    HWND window = nullptr;
    // A kRunTimers is on its way: at most one is queued at a time.
    std::atomic<bool> posted{false};
    // How often the waitable timer has fired. Arming it costs a call into the
    // system (a round trip to the server under Wine), so the loop re-arms it
    // only when it fired since (fires moved on from armedAtFires) or a timer
    // became due before armedDue.
    std::atomic<std::uint64_t> fires{0};
    Nanos armedDue = kNoDeadline;
    std::uint64_t armedAtFires = 0;
    // What delayWaitable is armed for and has not signalled yet.
    Nanos delayArmedUntil = kNoDeadline;

    bool quitting = false;
    int exitCode = 0;
    // The watches by number: a kWatchReady for one that is gone finds nothing.
    std::map<WPARAM, std::function<void()>> watchReady;
    WPARAM nextWatch = 1;
    TimerQueue timers{[this] { return clock() / kNsPerMs; }};
    std::function<void(const std::string&)> unhandledError = [](const std::string& what) {
        std::cerr << "levrix: unhandled error in a timer: " << what << '\n';
    };

    Impl() {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        timerWaitable.h = createWaitable();
        delayWaitable.h = createWaitable();
        stopWaiter.h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!stopWaiter.h) {
            throw systemError("CreateEventW");
        }
        window = CreateWindowExW(0, windowClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (!window) {
            throw systemError("CreateWindowExW");
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        waiter.h = CreateThread(nullptr, 0, &Impl::waitForTimers, this, 0, nullptr);
        if (!waiter.h) {
            const auto error = systemError("CreateThread");
            DestroyWindow(window);
            throw error;
        }
        // Its wakeups are the pulses' edges: ahead of the program's own work.
        SetThreadPriority(waiter.h, THREAD_PRIORITY_HIGHEST);
    }

    ~Impl() {
        SetEvent(stopWaiter.h);
        WaitForSingleObject(waiter.h, INFINITE);
        DestroyWindow(window);
    }

    HANDLE createWaitable() {
        HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        if (h) {
            highResolution = true;
            return h;
        }
        // Before Windows 10 1803: a plain waitable timer is as coarse as the
        // system timer, so the system timer goes to 1 ms while the loop
        // exists.
        h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        if (!h) {
            throw systemError("CreateWaitableTimerExW");
        }
        if (!period.raised) {
            period.raised = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
        return h;
    }

    static const wchar_t* windowClass() {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Impl::windowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = kWindowClass;
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;  // CreateWindowExW names the failure
        return kWindowClass;
    }

    // The waiter thread: only waits and posts, never touches the timers.
    static DWORD WINAPI waitForTimers(void* param) {
        Impl& self = *static_cast<Impl*>(param);
        const HANDLE handles[] = {self.stopWaiter.h, self.timerWaitable.h};
        for (;;) {
            const DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (r != WAIT_OBJECT_0 + 1) {
                return 0;
            }
            ++self.fires;
            self.postRunTimers();
        }
    }

    void postRunTimers() {
        if (!posted.exchange(true) && !PostMessageW(window, kRunTimers, 0, 0)) {
            posted = false;
        }
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == kWatchReady) {
            const auto it = self->watchReady.find(wp);
            if (it != self->watchReady.end()) {
                const std::function<void()> ready = it->second;
                ready();
            }
            return 0;
        }
        if (self && msg == kRunTimers) {
            self->posted = false;
            // Nothing may unwind through the system's message loop.
            try {
                self->runDueTimers();
            } catch (const std::exception& e) {
                self->unhandledError(e.what());
            }
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    Nanos clock() const {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        const std::int64_t ticks = counter.QuadPart - start.QuadPart;
        const std::int64_t f = frequency.QuadPart;
        // In two parts: ticks * 10^9 alone overflows after a few hours.
        return ticks / f * 1'000'000'000 + ticks % f * 1'000'000'000 / f;
    }

    // Whether the waitable timer will still fire by due.
    bool armedBy(Nanos due) const {
        return armedDue != kNoDeadline && fires == armedAtFires && armedDue <= due;
    }

    void disarm() {
        if (armedDue != kNoDeadline && fires == armedAtFires) {
            CancelWaitableTimer(timerWaitable.h);
        }
        armedDue = kNoDeadline;
    }

    // Arms the waitable timer for the earliest due timer, or posts at once
    // when that one is due already. A paused timer or a tick still running
    // costs no wakeup. A wakeup armed early (for a timer stopped or paused
    // since) finds nothing due and arms again.
    void schedule() {
        const Millis next = timers.nextDue();
        if (next == TimerQueue::kNever || quitting) {
            disarm();
            return;
        }
        const Nanos due = toNanos(next);
        const Nanos remaining = due - clock();
        if (remaining <= 0) {
            postRunTimers();
            return;
        }
        if (armedBy(due)) {
            return;
        }
        // Read before arming: a fire of the earlier arming in between only
        // makes the next schedule() arm once more.
        armedAtFires = fires;
        setWaitable(timerWaitable.h, remaining);
        armedDue = due;
    }

    // For a timer that may now fall due earlier: the next pass arms the
    // waitable timer for it, unless it is armed early enough already. Timers
    // started one after the other cost one message, and none while a pass
    // runs.
    void scheduleSoon() {
        const Millis next = timers.nextDue();
        if (next != TimerQueue::kNever && !armedBy(toNanos(next))) {
            postRunTimers();
        }
    }

    // One pass over the timers due by now. A timer that becomes due again
    // at once (interval 0, or started by a tick) waits for the next pass,
    // so messages are handled between its ticks.
    void runDueTimers() {
        timers.runPass(
            clock() / kNsPerMs, TimerQueue::kNever, [this] { return !quitting; },
            [this](const std::function<void()>& onTick) {
                // Armed before the tick: a dialog it opens runs the others.
                schedule();
                tick(onTick);
            });
        schedule();
    }

    void tick(const std::function<void()>& onTick) {
        try {
            onTick();
        } catch (const std::exception& e) {
            unhandledError(e.what());
        } catch (...) {
            unhandledError("an exception that is not a std::exception");
        }
    }

    void endEverything() {
        quitting = true;
        timers.stopForGood();
        disarm();
    }

    // Dispatches every queued message, the loop's kRunTimers among them. A
    // WM_QUIT ends the loop; inside a delay it is posted again for whatever
    // message loop encloses it.
    void pumpMessages(bool repostQuit) {
        MSG msg;
        while (!quitting && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                exitCode = static_cast<int>(msg.wParam);
                endEverything();
                if (repostQuit) {
                    PostQuitMessage(exitCode);
                }
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Waits for a message or until the clock reaches until (kNoDeadline:
    // for a message only).
    void wait(Nanos until) {
        DWORD handles = 0;
        if (until != kNoDeadline) {
            const Nanos remaining = until - clock();
            if (remaining <= 0) {
                return;
            }
            // Still armed for this deadline when a message ended the last wait.
            if (delayArmedUntil != until) {
                setWaitable(delayWaitable.h, remaining);
                delayArmedUntil = until;
            }
            handles = 1;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(handles, &delayWaitable.h, INFINITE,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_FAILED) {
            throw systemError("MsgWaitForMultipleObjectsEx");
        }
        if (r == WAIT_OBJECT_0 && handles == 1) {
            delayArmedUntil = kNoDeadline;
        }
    }

    void loop(Nanos deadline, bool repostQuit) {
        for (;;) {
            if (quitting) {
                return;
            }
            // Directly as well as through kRunTimers: a timer due at the
            // deadline of a delay ticks inside it.
            runDueTimers();
            pumpMessages(repostQuit);
            if (quitting) {
                return;
            }
            if (deadline != kNoDeadline && clock() >= deadline) {
                return;
            }
            wait(deadline);
        }
    }
};

class Win32EventLoop::Win32Timer final : public Timer {
  public:
    Win32Timer(Impl& loop, std::function<void()> onTick)
        : loop_(loop), id_(loop.timers.add(std::move(onTick))) {}
    // A wakeup still armed for the timer finds nothing due.
    ~Win32Timer() override { loop_.timers.remove(id_); }

    void setInterval(Millis ms) override { loop_.timers.setInterval(id_, ms); }
    Millis interval() const override { return loop_.timers.interval(id_); }
    void start() override {
        loop_.timers.start(id_);
        loop_.scheduleSoon();
    }
    void stop() override {
        loop_.timers.stop(id_);
        loop_.schedule();
    }
    bool isActive() const override { return loop_.timers.isActive(id_); }
    void pause() override {
        loop_.timers.pause(id_);
        loop_.schedule();
    }
    void resume() override {
        loop_.timers.resume(id_);
        loop_.scheduleSoon();
    }

  private:
    Impl& loop_;
    TimerQueue::Id id_;
};

Win32EventLoop::Win32EventLoop() : impl_(std::make_unique<Impl>()) {}

Win32EventLoop::~Win32EventLoop() = default;

Millis Win32EventLoop::now() const {
    return impl_->clock() / kNsPerMs;
}

std::unique_ptr<Timer> Win32EventLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<Win32Timer>(*impl_, std::move(onTick));
}

namespace {

// The shared handle watch, listed by number in the loop for its messages.
class Win32Watch final : public ReadyWatch {
  public:
    Win32Watch(std::map<WPARAM, std::function<void()>>& ready, WPARAM id,
               notchbox::WindowsHandleWatch::Loop loop, HANDLE handle,
               std::function<void()> onReady)
        : ready_(ready), id_(id), watch_(std::move(loop), id, handle, std::move(onReady)) {
        ready_[id_] = [this] { watch_.ready(); };
    }
    ~Win32Watch() override { ready_.erase(id_); }
    Win32Watch(const Win32Watch&) = delete;
    Win32Watch& operator=(const Win32Watch&) = delete;
    void setEnabled(bool on) override { watch_.setEnabled(on); }
    bool isEnabled() const override { return watch_.isEnabled(); }

  private:
    std::map<WPARAM, std::function<void()>>& ready_;
    WPARAM id_;
    notchbox::WindowsHandleWatch watch_;
};

}  // namespace

std::unique_ptr<ReadyWatch> Win32EventLoop::watch(Waitable handle, std::function<void()> onReady) {
    Impl& impl = *impl_;
    notchbox::WindowsHandleWatch::Loop loop;
    loop.window = impl.window;
    loop.message = kWatchReady;
    loop.quitting = [&impl] { return impl.quitting; };
    loop.run = [&impl](const std::function<void()>& handler) { impl.tick(handler); };
    return std::make_unique<Win32Watch>(impl.watchReady, impl.nextWatch++, std::move(loop),
                                        reinterpret_cast<HANDLE>(handle), std::move(onReady));
}

void Win32EventLoop::delay(Millis ms) {
    if (ms <= 0 || impl_->quitting) {
        return;
    }
    impl_->loop(impl_->clock() + toNanos(ms), true);
}

void Win32EventLoop::sleep(Millis ms) {
    if (ms <= 0) {
        return;
    }
    impl_->delayArmedUntil = kNoDeadline;
    setWaitable(impl_->delayWaitable.h, toNanos(ms));
    if (WaitForSingleObject(impl_->delayWaitable.h, INFINITE) == WAIT_FAILED) {
        throw systemError("WaitForSingleObject");
    }
}

void Win32EventLoop::quit() {
    impl_->endEverything();
}

bool Win32EventLoop::quitting() const {
    return impl_->quitting;
}

int Win32EventLoop::run() {
    impl_->loop(kNoDeadline, false);
    return impl_->exitCode;
}

bool Win32EventLoop::highResolutionTimer() const {
    return impl_->highResolution;
}

void Win32EventLoop::setUnhandledError(std::function<void(const std::string&)> report) {
    impl_->unhandledError = std::move(report);
}

}  // namespace levrix
