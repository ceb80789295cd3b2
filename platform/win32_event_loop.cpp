#include "platform/win32_event_loop.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

// Windows 10 1803 and later; older MinGW headers do not name it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace levrix {

namespace {

using Nanos = std::int64_t;
constexpr Nanos kNsPerMs = 1'000'000;
constexpr Nanos kNoDeadline = -1;

std::runtime_error systemError(const char* call) {
    return std::runtime_error(std::string(call) + " failed with error " +
                              std::to_string(GetLastError()));
}

Nanos toNanos(Millis ms) {
    return std::clamp<Millis>(ms, 0, INT64_MAX / kNsPerMs) * kNsPerMs;
}

}  // namespace

struct Win32EventLoop::Impl {
    struct TimerState {
        Nanos interval = 0;
        bool active = false;
        // Entries of an earlier start() or of a stopped timer are stale.
        std::uint64_t generation = 0;
        // Shared, so a timer destroyed in its own tick finishes the tick.
        std::shared_ptr<std::function<void()>> onTick;
    };
    struct Entry {
        Nanos due;
        std::uint64_t seq;  // equal due times tick in the order they were set
        std::uint64_t timerId;
        std::uint64_t generation;
        bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    HANDLE waitable = nullptr;
    bool highResolution = false;
    bool periodRaised = false;
    bool quitting = false;
    int exitCode = 0;
    std::unordered_map<std::uint64_t, TimerState> timers;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::uint64_t nextTimerId = 1;
    std::uint64_t nextSeq = 0;
    std::function<void(const std::string&)> unhandledError = [](const std::string& what) {
        std::cerr << "levrix: unhandled error in a timer: " << what << '\n';
    };

    Impl() {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        waitable = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
        highResolution = waitable != nullptr;
        if (!waitable) {
            // Before Windows 10 1803: a plain waitable timer is as coarse as
            // the system timer, so the system timer goes to 1 ms while the
            // loop exists.
            waitable = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            if (!waitable) {
                throw systemError("CreateWaitableTimerExW");
            }
            periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
    }

    ~Impl() {
        CloseHandle(waitable);
        if (periodRaised) {
            timeEndPeriod(1);
        }
    }

    Nanos clock() const {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        const std::int64_t ticks = counter.QuadPart - start.QuadPart;
        const std::int64_t f = frequency.QuadPart;
        // In two parts: ticks * 10^9 alone overflows after a few hours.
        return ticks / f * 1'000'000'000 + ticks % f * 1'000'000'000 / f;
    }

    void arm(std::uint64_t id, Nanos due) {
        TimerState& s = timers.at(id);
        s.active = true;
        ++s.generation;
        queue.push(Entry{due, nextSeq++, id, s.generation});
    }

    bool isLive(const Entry& e) const {
        const auto it = timers.find(e.timerId);
        return it != timers.end() && it->second.active && it->second.generation == e.generation;
    }

    // The earliest live due time, or kNoDeadline.
    Nanos nextDue() {
        while (!queue.empty() && !isLive(queue.top())) {
            queue.pop();
        }
        return queue.empty() ? kNoDeadline : queue.top().due;
    }

    void endEverything() {
        quitting = true;
        for (auto& [id, s] : timers) {
            s.active = false;
            ++s.generation;
        }
    }

    // Ticks every timer due by now, in due order. A timer that becomes due
    // again at once (interval 0, or a late tick) waits for the next pass, so
    // messages are handled between its ticks.
    void runDueTimers() {
        const Nanos t = clock();
        std::vector<Entry> due;
        while (!queue.empty() && queue.top().due <= t) {
            due.push_back(queue.top());
            queue.pop();
        }
        for (const Entry& e : due) {
            if (quitting) {
                return;
            }
            if (!isLive(e)) {
                continue;  // stopped or restarted by an earlier tick
            }
            TimerState& s = timers.at(e.timerId);
            const auto onTick = s.onTick;
            // Ticks stay on their interval's grid; a tick that is so late
            // that the next is already due skips ahead instead of bursting.
            Nanos next = e.due + s.interval;
            if (next <= t && s.interval > 0) {
                next = t + s.interval;
            }
            arm(e.timerId, next);
            tick(*onTick);
        }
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

    // Dispatches every queued message. A WM_QUIT ends the loop; inside a
    // delay it is posted again for whatever message loop encloses it.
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

    void setWaitable(Nanos fromNow) {
        // Relative due times are negative, in 100 ns units.
        LARGE_INTEGER due;
        due.QuadPart = -std::max<Nanos>((fromNow + 99) / 100, 1);
        if (!SetWaitableTimer(waitable, &due, 0, nullptr, nullptr, FALSE)) {
            throw systemError("SetWaitableTimer");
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
            setWaitable(remaining);
            handles = 1;
        }
        const DWORD r = MsgWaitForMultipleObjectsEx(handles, &waitable, INFINITE, QS_ALLINPUT,
                                                    MWMO_INPUTAVAILABLE);
        if (r == WAIT_FAILED) {
            throw systemError("MsgWaitForMultipleObjectsEx");
        }
    }

    void loop(Nanos deadline, bool repostQuit) {
        for (;;) {
            if (quitting) {
                return;
            }
            runDueTimers();
            pumpMessages(repostQuit);
            if (quitting) {
                return;
            }
            const Nanos t = clock();
            if (deadline != kNoDeadline && t >= deadline) {
                return;
            }
            Nanos wake = nextDue();
            if (deadline != kNoDeadline && (wake == kNoDeadline || deadline < wake)) {
                wake = deadline;
            }
            if (wake != kNoDeadline && wake <= t) {
                continue;
            }
            wait(wake);
        }
    }
};

class Win32EventLoop::Win32Timer final : public Timer {
  public:
    Win32Timer(Impl& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~Win32Timer() override { loop_.timers.erase(id_); }

    void setInterval(Millis ms) override { state().interval = toNanos(ms); }
    Millis interval() const override { return state().interval / kNsPerMs; }
    void start() override {
        if (!loop_.quitting) {
            loop_.arm(id_, loop_.clock() + state().interval);
        }
    }
    void stop() override {
        Impl::TimerState& s = state();
        s.active = false;
        ++s.generation;
    }
    bool isActive() const override { return state().active; }

  private:
    Impl::TimerState& state() const { return loop_.timers.at(id_); }

    Impl& loop_;
    std::uint64_t id_;
};

Win32EventLoop::Win32EventLoop() : impl_(std::make_unique<Impl>()) {}

Win32EventLoop::~Win32EventLoop() = default;

Millis Win32EventLoop::now() const {
    return impl_->clock() / kNsPerMs;
}

std::unique_ptr<Timer> Win32EventLoop::createTimer(std::function<void()> onTick) {
    const std::uint64_t id = impl_->nextTimerId++;
    Impl::TimerState s;
    s.onTick = std::make_shared<std::function<void()>>(std::move(onTick));
    impl_->timers.emplace(id, std::move(s));
    return std::make_unique<Win32Timer>(*impl_, id);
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
    impl_->setWaitable(toNanos(ms));
    if (WaitForSingleObject(impl_->waitable, INFINITE) == WAIT_FAILED) {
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
