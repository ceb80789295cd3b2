#pragma once

// The one-thread event loop every part of LEVRIX runs on.
//
// Timers, the controller's poll and the operator's actions are handled one at
// a time. The only nesting comes from delay(), which keeps handling due events
// while it waits, exactly like a message-pumping wait of a window program.

#include <cstdint>
#include <functional>
#include <memory>

namespace levrix {

using Millis = std::int64_t;

// A repeating timer. Stopped when created; start() begins a fresh interval.
class Timer {
  public:
    virtual ~Timer() = default;

    virtual void setInterval(Millis ms) = 0;
    virtual Millis interval() const = 0;
    // Starts (or restarts) the timer: the next tick is one interval from now.
    virtual void start() = 0;
    virtual void stop() = 0;
    // True from start() to stop(), also while paused.
    virtual bool isActive() const = 0;

    // Parks a running timer whose ticks would do nothing for now: it keeps
    // its grid (the moments it would tick on had it kept running, counted
    // from its last start() as the loop repeats it) but calls its handler no
    // more until resume(). Does nothing to a stopped timer. A loop that cannot
    // park keeps the timer running, so a handler must accept ticks while
    // paused: the default does exactly that.
    virtual void pause() {}
    // Ends a pause: the timer ticks again from the next moment of its grid
    // on. Does nothing to a timer that is stopped or not paused.
    virtual void resume() {}
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Milliseconds since the loop started.
    virtual Millis now() const = 0;

    // A stopped timer with interval 0 whose ticks call onTick. The timer must
    // not outlive the loop.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTick) = 0;

    // Waits ms milliseconds and handles every event that falls due meanwhile,
    // nested inside this call. Returns at once for ms <= 0, and as soon as
    // quit() has been called.
    virtual void delay(Millis ms) = 0;

    // Blocks for ms milliseconds without handling anything.
    virtual void sleep(Millis ms) = 0;

    // Tells the program to end: running and later delays return at once.
    virtual void quit() = 0;
    virtual bool quitting() const = 0;
};

}  // namespace levrix
