#pragma once

// The event loop of the Windows program, on the thread's Win32 message queue.
//
// Timers are not window timers: SetTimer ticks on the system's timer
// granularity (about 15.6 ms), which would turn a 50 ms key pulse into 46.8 or
// 62.4 ms. The loop keeps its timers' due times in a heap and waits for the
// earliest of them on one high-resolution waitable timer (or, where Windows
// has none, a plain one with the system timer set to 1 ms), together with
// the message queue (MsgWaitForMultipleObjects with QS_ALLINPUT). So timers,
// the controller's poll and the window's messages are all handled inside a
// delay(), as in the window's own message loop.
//
// Everything runs on the thread that created the loop.

#include <functional>
#include <memory>
#include <string>

#include "runtime/event_loop.h"

namespace levrix {

class Win32EventLoop final : public EventLoop {
  public:
    // Throws std::runtime_error naming the call when Windows gives no timer.
    Win32EventLoop();
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    Millis now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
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
