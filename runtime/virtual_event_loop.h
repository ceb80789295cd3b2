#pragma once

// Event loop in virtual time: nothing waits for the wall clock.
//
// - Timers and posted functions are kept by the rules written at Timer
//   (runtime/event_loop.h), in the TimerQueue every loop shares; a posted
//   function runs as a timer's tick would.
// - delay(D) runs, nested, every event due strictly before now + D, then sets
//   the time to now + D.
// - sleep(D) moves the time on by D without running anything.
// - runUntil(T) runs every event due at or before T, then sets the time to T
//   (never backwards: a nested delay may already have carried it past T).
// - Waiting costs nothing here, so the loop stops at every moment of every
//   timer, the silent ones of paused and ticking timers too: the order of a
//   paused timer among timers due at the same millisecond is then the one it
//   would have had running.

#include <functional>
#include <memory>

#include "runtime/event_loop.h"
#include "runtime/timer_queue.h"

namespace levrix {

class VirtualEventLoop final : public EventLoop {
  public:
    VirtualEventLoop() = default;
    ~VirtualEventLoop() override;
    VirtualEventLoop(const VirtualEventLoop&) = delete;
    VirtualEventLoop& operator=(const VirtualEventLoop&) = delete;

    Millis now() const override { return now_; }
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    void quit() override { quitting_ = true; }
    bool quitting() const override { return quitting_; }

    // Runs fn once at due (a past due: now, after everything already due).
    void postAt(Millis due, std::function<void()> fn);

    void runUntil(Millis t);
    // Runs every event due at or before now.
    void runDue() { runUntil(now_); }
    // Due time of the next pending event, or -1 when nothing is pending.
    Millis nextDue() const;
    // How many handlers have run (ticks and posted functions): what a real
    // loop would have woken for. The silent moments of paused timers, which
    // this loop passes too, do not count.
    std::uint64_t handlersRun() const { return ticks_; }
    // How deep delay() calls are nested right now.
    int delayDepth() const { return delayDepth_; }

    // With on, Timer::pause() and resume() do nothing: every timer ticks as
    // if no one paused it. A run with paused timers must give the same trace
    // as one without; this is the reference to compare with.
    void setTimersAlwaysRun(bool on) { timersAlwaysRun_ = on; }
    bool timersAlwaysRun() const { return timersAlwaysRun_; }

  private:
    class VirtualTimer;

    // Runs the events due at the next moment at or before limit (strictly
    // before it when strict); returns false when there is none.
    bool runNext(Millis limit, bool strict);

    Millis now_ = 0;
    bool quitting_ = false;
    bool timersAlwaysRun_ = false;
    int delayDepth_ = 0;
    std::uint64_t ticks_ = 0;
    TimerQueue timers_{[this] { return now_; }};
};

}  // namespace levrix
