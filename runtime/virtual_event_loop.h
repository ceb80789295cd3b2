#pragma once

// Event loop in virtual time: nothing waits for the wall clock.
//
// - Events run in order of due time; events due at the same millisecond in
//   the order they were scheduled.
// - delay(D) runs, nested, every event due strictly before now + D, then sets
//   the time to now + D.
// - sleep(D) moves the time on by D without running anything.
// - runUntil(T) runs every event due at or before T, then sets the time to T
//   (never backwards: a nested delay may already have carried it past T).
// - A repeating timer is scheduled again, one interval after the moment its
//   tick starts, before the tick runs; a timer due while time was slept over
//   ticks once, late, not once per missed interval.
// - A paused timer keeps its place: it goes on being scheduled exactly as a
//   running one (same due times, same order among events of the same
//   millisecond), only its handler is not called. Resuming it therefore gives
//   the very tick a timer that never paused would have had. Nothing waits in
//   virtual time, so skipping the handler is all a pause needs to save.

#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "runtime/event_loop.h"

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

    // Runs one-shot fn at now + ms (0: after everything already due now).
    void postAt(Millis due, std::function<void()> fn);

    void runUntil(Millis t);
    // Runs every event due at or before now.
    void runDue() { runUntil(now_); }
    // Due time of the next pending event, or -1 when nothing is pending.
    Millis nextDue() const;
    // How deep delay() calls are nested right now.
    int delayDepth() const { return delayDepth_; }

    // With on, Timer::pause() and resume() do nothing: every timer ticks as
    // if no one paused it. A run with paused timers must give the same trace
    // as one without; this is the reference to compare with.
    void setTimersAlwaysRun(bool on) { timersAlwaysRun_ = on; }
    bool timersAlwaysRun() const { return timersAlwaysRun_; }

  private:
    class VirtualTimer;
    struct Entry {
        Millis due;
        std::uint64_t seq;
        std::uint64_t timerId;                      // 0 for a posted function
        std::uint64_t generation;                   // the timer's arming this entry belongs to
        std::shared_ptr<std::function<void()>> fn;  // posted functions only
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };
    struct TimerState {
        Millis interval = 0;
        bool active = false;
        bool paused = false;
        std::uint64_t generation = 0;
        std::shared_ptr<std::function<void()>> onTick;
    };

    // Runs the next event if it is due at or before limit (strictly before it
    // when strict); returns false when there is none.
    bool runNext(Millis limit, bool strict);
    bool isLive(const Entry& e) const;
    void dropDead();
    void arm(std::uint64_t timerId);

    Millis now_ = 0;
    std::uint64_t nextSeq_ = 0;
    std::uint64_t nextTimerId_ = 1;
    bool quitting_ = false;
    bool timersAlwaysRun_ = false;
    int delayDepth_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::map<std::uint64_t, TimerState> timers_;
};

}  // namespace levrix
