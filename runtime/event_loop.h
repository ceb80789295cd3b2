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
//
// Every loop keeps its timers by the same rules (one TimerQueue, see
// runtime/timer_queue.h; checked for every loop by one conformance suite):
//
// - Grid. A timer's moments are whole milliseconds of the loop's clock:
//   start() + interval, + 2 * interval, ... It never ticks before one.
//   A new interval of a running timer takes effect at its next tick, whose
//   moment begins the new grid.
// - Order. The loop handles due timers in passes. A pass ticks, in order of
//   their moments, every timer due by the pass's time, each at most once;
//   timers due at the same millisecond tick in the order they were scheduled
//   (by start(), by their last tick, or by resume()). A timer that falls due
//   again within the pass (interval 0, or started by a tick) waits for the
//   next pass, so other events are handled between its ticks.
// - Late ticks. A timer whose moments passed while the loop could not run it
//   (in sleep(), in a long handler) ticks once, late, and then goes on with
//   the next moment of its grid after that: no burst, and no shift of its
//   grid.
// - Re-entry. A tick that is still running (waiting in delay() or in a
//   dialog it opened) is never run again inside itself. The moments of its
//   timer that pass meanwhile are skipped, as a toolkit's timer skips them;
//   the timer ticks next at the first moment of its grid not before the
//   running tick returns.
// - Pause. A paused timer keeps its grid but its moments pass silently: no
//   tick, and a real loop does not wake for it. resume() lets it tick again
//   from the first moment of its grid not before now, so pausing a timer
//   whose ticks would do nothing changes nothing else.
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

// Something the system can tell is ready, as an integer: on POSIX systems a
// file descriptor, ready while it has data to read or has hung up or failed;
// on Windows a waitable HANDLE, ready while it is signalled.
using Waitable = std::intptr_t;

// A watch of a Waitable, made by EventLoop::watch(). Readiness is a level, not
// an edge: while the watch is on and the waitable ready, the loop calls the
// handler again and again, so a handler takes away what made it ready or
// turns the watch off. A watch is on when made.
class ReadyWatch {
  public:
    virtual ~ReadyWatch() = default;
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Milliseconds since the loop started.
    virtual Millis now() const = 0;

    // A stopped timer with interval 0 whose ticks call onTick. The timer must
    // not outlive the loop.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTick) = 0;

    // Calls onReady on the loop's thread whenever w is ready while the watch
    // is on, also inside delay(), never inside itself. nullptr when this loop
    // cannot watch (the caller then keeps polling), the default. The watch
    // must not outlive the loop, nor w the watch.
    virtual std::unique_ptr<ReadyWatch> watch(Waitable /*w*/, std::function<void()> /*onReady*/) {
        return nullptr;
    }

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
