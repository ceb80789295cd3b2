#pragma once

// A real-time EventLoop without Qt, for the test host inside the VM: timers
// on the monotonic clock, delay() runs whatever falls due while it waits
// (nested, as the program's loop does), sleep() blocks. One thread.
//
// It wakes only when a timer falls due or a watched descriptor is ready, as
// the program's event loop does, so that the wakeups the VM test counts are
// those of the code it hosts, not of this loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/event_loop.h"

namespace levrix::vmtest {

class RealTimeLoop final : public EventLoop {
  public:
    RealTimeLoop();
    ~RealTimeLoop() override;
    RealTimeLoop(const RealTimeLoop&) = delete;
    RealTimeLoop& operator=(const RealTimeLoop&) = delete;

    Millis now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    void delay(Millis ms) override;
    void sleep(Millis ms) override;
    void quit() override { quitting_ = true; }
    bool quitting() const override { return quitting_; }

    // Handles events until quit().
    void run();
    // Calls onReady on this thread whenever fd is readable or hung up, until
    // unwatch(fd).
    void watch(int fd, std::function<void()> onReady);
    void unwatch(int fd);
    // Each timer as "id:ticks" with "*" when its tick is running, "-" when stopped.
    std::string describeTimers() const;

  private:
    class RtTimer;
    struct Slot {
        std::function<void()> onTick;
        Millis interval = 0;
        Millis due = 0;
        bool active = false;
        bool paused = false;
        bool running = false;
        long ticks = 0;
    };
    // Runs the earliest due timer; false when none is due.
    bool runOneDue();
    // The earliest moment a timer wants to tick, -1 for none.
    Millis nextDue() const;
    // Waits until `until` (-1: no end) or a watched descriptor is ready and
    // handles those that are.
    void waitFor(Millis until);
    void handleUntil(Millis deadline);

    std::map<std::uint64_t, Slot> timers_;
    std::map<int, std::function<void()>> watches_;
    std::uint64_t nextId_ = 1;
    std::chrono::steady_clock::time_point start_;
    bool quitting_ = false;
};

}  // namespace levrix::vmtest
