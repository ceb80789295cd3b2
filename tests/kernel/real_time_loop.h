#pragma once

// A real-time EventLoop without Qt, for the test host inside the VM: timers
// on the monotonic clock, delay() runs whatever falls due while it waits
// (nested, as the program's loop does), sleep() blocks. One thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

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

  private:
    class RtTimer;
    struct Slot {
        std::function<void()> onTick;
        Millis interval = 0;
        Millis due = 0;
        bool active = false;
    };
    // Runs the earliest due timer; false when none is due.
    bool runOneDue();
    Millis nextDue() const;

    std::map<std::uint64_t, Slot> timers_;
    std::uint64_t nextId_ = 1;
    std::chrono::steady_clock::time_point start_;
    bool quitting_ = false;
};

}  // namespace levrix::vmtest
