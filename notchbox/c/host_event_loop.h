#pragma once

// The EventLoop of a control that lives in someone else's program.
//
// The host owns the loop: it waits on fd() (or for timeout() milliseconds)
// and calls poll(), which runs every timer due by then. Timers sit in a heap
// ordered by due time, then by the order they were scheduled; a repeating
// timer is scheduled again one interval after its tick starts, before the
// tick runs, so a host that polls late sees one late tick, not a burst.
// delay() runs due timers, nested, while it waits on the clock for its
// deadline; sleep() waits without running anything.
//
// Time comes from a HostClock: the monotonic system clock in a shipped
// library, a clock that only moves when told to in tests. fd() is a timerfd
// armed for the next due timer: on the system clock at that very moment, on
// a test clock as soon as the timer is due in the clock's time.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "runtime/event_loop.h"

namespace notchbox::capi {

using levrix::Millis;

class HostEventLoop;

class HostClock {
  public:
    virtual ~HostClock() = default;
    // Milliseconds since the clock started.
    virtual Millis now() const = 0;
    // Returns once now() >= t (at once when it already is).
    virtual void waitUntil(Millis t) = 0;
    // CLOCK_MONOTONIC time of t when this is the system clock; false otherwise.
    virtual bool monotonicTime(Millis t, timespec& out) const = 0;
    // Loops to re-arm when the clock moves by itself (test clocks).
    virtual void attach(HostEventLoop*) {}
    virtual void detach(HostEventLoop*) {}
};

// CLOCK_MONOTONIC, counted from the moment of creation.
class MonotonicClock final : public HostClock {
  public:
    MonotonicClock();
    Millis now() const override;
    void waitUntil(Millis t) override;
    bool monotonicTime(Millis t, timespec& out) const override;

  private:
    timespec start_{};
};

// Time that moves only through advance() or a wait.
class ManualClock final : public HostClock {
  public:
    Millis now() const override { return now_; }
    void waitUntil(Millis t) override;
    bool monotonicTime(Millis, timespec&) const override { return false; }
    void attach(HostEventLoop* loop) override;
    void detach(HostEventLoop* loop) override;
    // Moves the time on by ms (not backwards) and re-arms every loop's fd.
    void advance(Millis ms);

  private:
    Millis now_ = 0;
    std::vector<HostEventLoop*> loops_;
};

class HostEventLoop final : public levrix::EventLoop {
  public:
    // Throws std::system_error when the timerfd cannot be made.
    explicit HostEventLoop(std::shared_ptr<HostClock> clock);
    ~HostEventLoop() override;
    HostEventLoop(const HostEventLoop&) = delete;
    HostEventLoop& operator=(const HostEventLoop&) = delete;

    Millis now() const override { return clock_->now(); }
    std::unique_ptr<levrix::Timer> createTimer(std::function<void()> onTick) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    void quit() override { quitting_ = true; }
    bool quitting() const override { return quitting_; }

    // Runs every timer due now, each at most once, then re-arms fd().
    void poll();
    // Milliseconds until the next due timer: 0 when due, -1 when none runs.
    Millis timeout();
    int fd() const { return fd_; }
    // Arms fd() for the next due timer (disarms it when none runs).
    void rearm();

  private:
    class HostTimer;
    struct Entry {
        Millis due;
        std::uint64_t seq;
        std::uint64_t timerId;
        std::uint64_t generation;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };
    struct TimerState {
        Millis interval = 0;
        bool active = false;
        std::uint64_t generation = 0;
        std::shared_ptr<std::function<void()>> onTick;
    };

    void arm(std::uint64_t timerId);
    void dropDead();
    // Due time of the next live entry, or -1.
    Millis nextDue();
    // Runs the next entry when it is due by now(), scheduled before seqLimit,
    // and (when deadline >= 0) due before deadline.
    bool runNext(std::uint64_t seqLimit, Millis deadline);

    std::shared_ptr<HostClock> clock_;
    int fd_ = -1;
    bool quitting_ = false;
    std::uint64_t nextSeq_ = 0;
    std::uint64_t nextTimerId_ = 1;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::map<std::uint64_t, TimerState> timers_;
};

}  // namespace notchbox::capi
