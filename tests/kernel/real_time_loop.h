#pragma once

// A real-time EventLoop without Qt, for the test host inside the VM: timers
// on the monotonic clock, kept in the TimerQueue every loop shares, delay()
// runs whatever falls due while it waits (nested, as the program's loop
// does), sleep() blocks, descriptors are watched with poll(). One thread.
//
// It wakes only when a timer falls due or a watched descriptor is ready, as
// the program's event loop does, so that the wakeups the VM test counts are
// those of the code it hosts, not of this loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "runtime/event_loop.h"
#include "runtime/timer_queue.h"

namespace levrix::vmtest {

class RealTimeLoop final : public EventLoop {
  public:
    RealTimeLoop();
    ~RealTimeLoop() override;
    RealTimeLoop(const RealTimeLoop&) = delete;
    RealTimeLoop& operator=(const RealTimeLoop&) = delete;

    Millis now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    std::unique_ptr<ReadyWatch> watch(Waitable fd, std::function<void()> onReady) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    void quit() override { quitting_ = true; }
    bool quitting() const override { return quitting_; }

    // Handles events until quit(), or until nothing can wake the loop.
    void run();
    // Each timer as "id:ticks" with "*" while its tick runs.
    std::string describeTimers() const;

  private:
    class RtTimer;
    class RtWatch;
    struct Count {
        long ticks = 0;
        bool running = false;
    };
    // Waits until `until` (-1: no end) or a watched descriptor is ready and
    // runs the watches of those that are.
    void waitFor(Millis until);
    void handleUntil(Millis deadline);

    std::chrono::steady_clock::time_point start_;
    bool quitting_ = false;
    TimerQueue timers_{[this] { return now(); }};
    std::map<TimerQueue::Id, Count> counts_;
    std::list<RtWatch*> watches_;
};

}  // namespace levrix::vmtest
