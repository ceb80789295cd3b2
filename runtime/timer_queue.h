#pragma once

// The timers of one event loop: their moments, their order, their passes and
// their pauses, by the rules written at Timer (runtime/event_loop.h). Every
// loop keeps its timers here and adds only its way of waiting: it asks
// nextDue() when to wake and calls runPass() when it wakes. Nothing here
// waits or reads a clock of its own.
//
// One thread: the loop's.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "runtime/event_loop.h"

namespace levrix {

class TimerQueue {
  public:
    using Id = std::uint64_t;
    static constexpr Millis kNever = -1;

    // clock gives the loop's time as its timers see it: a timer started now
    // counts its interval from there.
    explicit TimerQueue(std::function<Millis()> clock);
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // A stopped timer with interval 0 whose ticks call onTick.
    Id add(std::function<void()> onTick);
    // A function that runs once, as a timer's tick, at due (now when due is
    // past), and is then forgotten.
    void post(Millis due, std::function<void()> fn);
    // Forgets the timer; a tick of it that is running finishes.
    void remove(Id id);

    // A negative interval is 0.
    void setInterval(Id id, Millis ms);
    Millis interval(Id id) const;
    void start(Id id);
    void stop(Id id);
    bool isActive(Id id) const;
    void pause(Id id);
    void resume(Id id);

    // Stops every timer; start() does nothing from then on.
    void stopForGood();

    // The earliest moment at which a handler will run (of a running timer
    // that is neither paused nor ticking, or a posted function); kNever when
    // there is none. A loop wakes for it.
    Millis nextDue() const;
    // The earliest moment of anything scheduled, the silent moments of
    // paused and ticking timers too; kNever when there is none. A loop for
    // which waking costs nothing (virtual time) passes them one by one.
    Millis nextMoment() const;

    // Calls handler() for one tick, the way the loop must (catching what it
    // throws, arming the loop's wakeup first).
    using TickRunner = std::function<void(const std::function<void()>& handler)>;

    // One pass at the loop's time now: every timer due at or before now (and
    // before `before`, unless that is kNever) that was scheduled before the
    // pass began, in order, each at most once. A timer is scheduled again
    // before its handler runs. keepGoing (when set) is asked before each
    // tick; run (when set) calls each handler. Returns how many handlers
    // ran. What a handler throws ends the pass and propagates.
    int runPass(Millis now, Millis before = kNever, const std::function<bool()>& keepGoing = {},
                const TickRunner& run = {});

  private:
    struct Record;
    struct Key {
        Millis due;
        std::uint64_t seq;
        Id id;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };

    Record& at(Id id) const;
    void schedule(Id id, Record& r, Millis due);
    void unschedule(Record& r);
    // The moment after a tick (or a silent moment) at now.
    Millis nextAfter(Record& r, Millis now) const;
    // A pause or a running tick ended: skips the moments passed meanwhile.
    void catchUp(Id id, Record& r);

    std::function<Millis()> clock_;
    Id nextId_ = 1;
    std::uint64_t nextSeq_ = 0;
    bool stoppedForGood_ = false;
    std::unordered_map<Id, std::shared_ptr<Record>> records_;
    std::set<Key> schedule_;
};

}  // namespace levrix
