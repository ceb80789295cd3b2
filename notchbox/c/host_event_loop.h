#pragma once

// The EventLoop of a control that lives in someone else's program.
//
// The host owns the loop: it waits on fd() (or for timeout() milliseconds)
// and calls poll(), which runs one pass over the timers due by then. The
// timers are kept by the rules written at Timer (runtime/event_loop.h), in
// the TimerQueue every loop shares: a host that polls late sees one late
// tick, not a burst. delay() runs due timers, nested, while it waits on the
// clock for its deadline; sleep() waits without running anything.
//
// Time comes from a HostClock: the monotonic system clock in a shipped
// library, a clock that only moves when told to in tests. fd() is an epoll
// descriptor over a timerfd armed for the next due timer (on the system clock
// at that very moment, on a test clock as soon as the timer is due in the
// clock's time) and over every watched descriptor that is on: it is readable
// while a timer is due or a watched descriptor is ready. poll() runs the
// watches of ready descriptors first, then the due timers. Paused timers are
// not waited for, so a control whose binding tells when input comes costs
// its host no wakeups while none comes. Inside delay() the watches are
// looked at each time the delay wakes for a timer or its end.

#include <cstdint>
#include <ctime>
#include <list>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/event_loop.h"
#include "runtime/timer_queue.h"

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

// The two descriptors a loop is made of: the epoll set fd() and the timerfd
// in it. Made on their own, before anything else of a control, so that
// running out of descriptors is reported as an error number: no exception
// and no object with virtual functions on that path. (UBSan's vptr check
// needs two free descriptors the first time it meets a type: it probes the
// vtable through a pipe, and without one reports a valid object as invalid.)
class LoopDescriptors {
  public:
    LoopDescriptors() = default;
    ~LoopDescriptors();
    LoopDescriptors(LoopDescriptors&& other) noexcept;
    LoopDescriptors& operator=(LoopDescriptors&&) = delete;

    // 0, or the errno of the call that failed (named by failedCall()); on
    // failure nothing is kept open.
    int open();
    const char* failedCall() const { return failedCall_; }

  private:
    friend class HostEventLoop;
    int epoll_ = -1;
    int timer_ = -1;  // in epoll_
    const char* failedCall_ = "";
};

class HostEventLoop final : public levrix::EventLoop {
  public:
    // Throws std::system_error when the descriptors cannot be made.
    explicit HostEventLoop(std::shared_ptr<HostClock> clock);
    // Takes over descriptors that are open.
    HostEventLoop(std::shared_ptr<HostClock> clock, LoopDescriptors descriptors);
    ~HostEventLoop() override;
    HostEventLoop(const HostEventLoop&) = delete;
    HostEventLoop& operator=(const HostEventLoop&) = delete;

    Millis now() const override { return clock_->now(); }
    std::unique_ptr<levrix::Timer> createTimer(std::function<void()> onTick) override;
    // Watches a descriptor through fd(); nullptr when epoll refuses it.
    std::unique_ptr<levrix::ReadyWatch> watch(levrix::Waitable fd,
                                              std::function<void()> onReady) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    void quit() override { quitting_ = true; }
    bool quitting() const override { return quitting_; }

    // Runs the watches of ready descriptors and one pass over the timers due
    // now, then re-arms fd().
    void poll();
    // Milliseconds until the next due timer: 0 when due, -1 when none is
    // waited for (none runs, or all are paused until input comes).
    Millis timeout();
    int fd() const { return descriptors_.epoll_; }
    // Arms fd() for the next due timer (disarms it when none runs).
    void rearm();

  private:
    class HostTimer;
    class HostWatch;
    // Calls the handler of every watch that is on and whose descriptor is ready.
    void runReadyWatches();

    std::shared_ptr<HostClock> clock_;
    LoopDescriptors descriptors_;
    std::list<HostWatch*> watches_;
    bool quitting_ = false;
    levrix::TimerQueue timers_{[this] { return clock_->now(); }};
};

}  // namespace notchbox::capi
