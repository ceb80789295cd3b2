#pragma once

// The event loop of the Windows program, on the thread's Win32 message queue.
//
// Timers are not window timers: SetTimer ticks on the system's timer
// granularity (about 15.6 ms), which would turn a 50 ms key pulse into 46.8 or
// 62.4 ms. The loop keeps its timers' due times itself and arms one
// high-resolution waitable timer (or, where Windows has none, a plain one with
// the system timer set to 1 ms) for the earliest of them.
//
// Timers must also tick while the system runs a message loop of its own: a
// message box, a file dialog, a modal dialog, a window being dragged or sized.
// None of those waits on the waitable timer, but all of them dispatch posted
// messages to every window of the thread. So a small waiter thread waits on
// the waitable timer and, when it fires, posts one message (never more than
// one queued) to a hidden message-only window of the loop, whose procedure
// ticks the due timers. run() and delay() are plain message loops that also
// tick due timers themselves; a delay waits for its own deadline on a second
// waitable timer. The timers are touched only on the loop's thread: the
// waiter thread only waits and posts.
//
// A tick that is still running (in a delay or in a dialog it opened) is not
// run again inside itself; its timer ticks once, late, when it is over. A
// paused timer costs no wakeup.
//
// Everything but the waiter runs on the thread that created the loop.

#include <functional>
#include <memory>
#include <string>

#include "runtime/event_loop.h"

namespace levrix {

class Win32EventLoop final : public EventLoop {
  public:
    // Throws std::runtime_error naming the call when Windows gives no timer,
    // window or thread.
    Win32EventLoop();
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    Millis now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    // An event or file HANDLE, waited for by the system's thread pool, which
    // posts to the loop's window when it is signalled: so also inside the
    // system's own message loops, like the timers.
    std::unique_ptr<ReadyWatch> watch(Waitable handle, std::function<void()> onReady) override;
    // Handles messages and due timers until ms have passed or quit().
    void delay(Millis ms) override;
    // Waits precisely, handling nothing (messages stay queued).
    void sleep(Millis ms) override;
    // Ends every running delay and run(), and stops every timer for good.
    void quit() override;
    bool quitting() const override;

    // The window program's main loop: handles messages and timers until
    // quit() or a WM_QUIT (PostQuitMessage, which also calls quit()). Returns
    // the WM_QUIT's exit code, 0 after quit().
    int run();

    // Whether the waitable timer is a high-resolution one; false means the
    // fallback to a 1 ms system timer period.
    bool highResolutionTimer() const;

    // A timer's tick must not unwind through the caller's message handling:
    // an exception that escapes a tick ends that tick and is handed here with
    // its message. The default writes it to standard error.
    void setUnhandledError(std::function<void(const std::string&)> report);

  private:
    struct Impl;
    class Win32Timer;
    std::unique_ptr<Impl> impl_;
};

}  // namespace levrix
