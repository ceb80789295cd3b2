#pragma once

// The event loop of the Linux desktop program, on Qt's own loop.
//
// Timers run on one precise QTimer (key pulses are 50 ms apart) armed for the
// earliest due timer: timers due at the same millisecond share one wakeup,
// and a paused timer costs none until it resumes on its grid. delay() is a
// nested QEventLoop, so timers, the controller's poll and the window's
// events all keep running inside a key pulse, as they do in the window's
// message loop. A descriptor (the controller's) is watched by a
// QSocketNotifier, so input that comes by itself wakes the loop at once and
// costs nothing while none comes. Needs a QCoreApplication (or QApplication) on this thread
// before the first timer or delay; widgets are not needed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/event_loop.h"

namespace levrix {

class QtEventLoop final : public EventLoop {
  public:
    QtEventLoop();
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    Millis now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    // A QSocketNotifier on the descriptor.
    std::unique_ptr<ReadyWatch> watch(Waitable fd, std::function<void()> onReady) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    // Ends every running delay, stops every timer of this loop for good and
    // tells the application's main loop to exit.
    void quit() override;
    bool quitting() const override;

    // An exception must not unwind through Qt's dispatcher: one that escapes a
    // timer's tick ends that tick and is handed here with its message. The
    // default writes it to standard error.
    void setUnhandledError(std::function<void(const std::string&)> report);

    // How many times the timers' wakeup has fired: one per pass over the
    // timers due, however many ticked in it.
    std::uint64_t timerWakeups() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace levrix
