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
    virtual bool isActive() const = 0;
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
