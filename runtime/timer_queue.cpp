/*
 * Keeps timers and posted functions and runs those that are due. records_ owns each one by id,
 * while schedule_ orders their next moments by due time and then by sequence number. start() and
 * post() enter a moment; runPass() takes the earliest, enters the following one and then calls the
 * handler. Moments that pass during a pause or a running tick are skipped, by runPass() as it
 * meets them or by catchUp() afterwards.
 */
#include "runtime/timer_queue.h"

#include <algorithm>
#include <utility>

#include "runtime/timer_grid.h"

namespace levrix {

// One timer as the queue keeps it; shared, so that a timer removed inside
// its own tick finishes the tick.
struct TimerQueue::Record {
    std::function<void()> onTick;
    // The port's interval, and the one the current grid runs on: a change
    // made while the timer runs takes effect from its next tick.
    Millis interval = 0;
    Millis armed = 0;
    bool active = false;
    bool paused = false;
    bool oneShot = false;
    // Tells the end of a running tick that the timer is gone and must not be scheduled again.
    bool removed = false;
    // True exactly while schedule_ holds a key with this record's due and seq.
    bool scheduled = false;
    // The next moment of the grid and its place among moments of the same
    // millisecond.
    Millis due = 0;
    std::uint64_t seq = 0;
    // How many of its ticks are running (waiting in a delay).
    int ticking = 0;

    // A silent timer keeps its place in schedule_, but its moments pass without a call.
    bool silent() const { return paused || ticking > 0; }
};

TimerQueue::TimerQueue(std::function<Millis()> clock) : clock_(std::move(clock)) {}

TimerQueue::~TimerQueue() = default;

// Throws std::out_of_range for an id that was removed or never given out.
TimerQueue::Record& TimerQueue::at(Id id) const {
    return *records_.at(id);
}

TimerQueue::Id TimerQueue::add(std::function<void()> onTick) {
    const Id id = nextId_++;
    auto r = std::make_shared<Record>();
    r->onTick = std::move(onTick);
    records_.emplace(id, std::move(r));
    return id;
}

// Schedules directly instead of through start(), so posting still works after stopForGood().
void TimerQueue::post(Millis due, std::function<void()> fn) {
    const Id id = add(std::move(fn));
    Record& r = at(id);
    r.oneShot = true;
    r.active = true;
    schedule(id, r, std::max(due, clock_()));
}

void TimerQueue::remove(Id id) {
    const auto it = records_.find(id);
    if (it == records_.end()) {
        return;
    }
    unschedule(*it->second);
    it->second->active = false;
    it->second->removed = true;
    records_.erase(it);
}

void TimerQueue::schedule(Id id, Record& r, Millis due) {
    // Has to precede the new due and seq, because the old pair is the key by which the entry is
    // found.
    unschedule(r);
    r.due = due;
    r.seq = nextSeq_++;
    schedule_.insert(Key{r.due, r.seq, id});
    r.scheduled = true;
}

void TimerQueue::unschedule(Record& r) {
    if (r.scheduled) {
        // Key's ordering ignores the id, so 0 serves for the lookup.
        schedule_.erase(Key{r.due, r.seq, 0});
        r.scheduled = false;
    }
}

void TimerQueue::setInterval(Id id, Millis ms) {
    Record& r = at(id);
    r.interval = std::max<Millis>(ms, 0);
    // A running timer keeps its old armed value; the difference is how nextAfter() notices the
    // change.
    if (!r.active) {
        r.armed = r.interval;
    }
}

Millis TimerQueue::interval(Id id) const {
    return at(id).interval;
}

void TimerQueue::start(Id id) {
    if (stoppedForGood_) {
        return;
    }
    Record& r = at(id);
    r.active = true;
    r.paused = false;
    r.armed = r.interval;
    schedule(id, r, clock_() + r.interval);
}

void TimerQueue::stop(Id id) {
    Record& r = at(id);
    r.active = false;
    r.paused = false;
    unschedule(r);
}

bool TimerQueue::isActive(Id id) const {
    return at(id).active;
}

void TimerQueue::pause(Id id) {
    Record& r = at(id);
    if (r.active) {
        r.paused = true;
    }
}

void TimerQueue::resume(Id id) {
    Record& r = at(id);
    if (r.active && r.paused) {
        r.paused = false;
        catchUp(id, r);
    }
}

void TimerQueue::catchUp(Id id, Record& r) {
    if (!r.active || r.silent()) {
        return;
    }
    const Millis now = clock_();
    // A moment due exactly now is left to tick. With armed 100 and due 300, resuming at 450 moves
    // the timer to 500.
    if (r.due < now) {
        schedule(id, r, nextOnGrid(r.due, r.armed, now));
    }
}

void TimerQueue::stopForGood() {
    stoppedForGood_ = true;
    for (auto& [id, r] : records_) {
        // Posted functions stay scheduled and still run.
        if (!r->oneShot) {
            r->active = false;
            r->paused = false;
            unschedule(*r);
        }
    }
}

Millis TimerQueue::nextDue() const {
    for (const Key& k : schedule_) {
        if (!at(k.id).silent()) {
            return k.due;
        }
    }
    return kNever;
}

Millis TimerQueue::nextMoment() const {
    return schedule_.empty() ? kNever : schedule_.begin()->due;
}

Millis TimerQueue::nextAfter(Record& r, Millis now) const {
    // A changed interval begins a new grid at now instead of continuing the old one.
    if (r.armed != r.interval) {
        r.armed = r.interval;
        return now + r.armed;
    }
    if (r.armed <= 0) {
        return now;
    }
    // Asking for now + 1 gives a moment strictly after now, so missed ones merge into one tick:
    // due 100, armed 100 and now 350 lead to 400.
    return nextOnGrid(r.due + r.armed, r.armed, now + 1);
}

int TimerQueue::runPass(Millis now, Millis before, const std::function<bool()>& keepGoing,
                        const TickRunner& run) {
    // Whatever is scheduled from here on gets this number or a higher one and waits for a later
    // pass; otherwise a timer with interval 0 would keep the pass going forever.
    const std::uint64_t passSeq = nextSeq_;
    int ticks = 0;
    for (;;) {
        if (keepGoing && !keepGoing()) {
            break;
        }
        // The first moment of the pass: due by now, scheduled before it began.
        auto it = schedule_.begin();
        while (it != schedule_.end() && it->due <= now && it->seq >= passSeq) {
            ++it;
        }
        if (it == schedule_.end() || it->due > now || (before != kNever && it->due >= before)) {
            break;
        }
        const Id id = it->id;
        // This copy keeps the record alive when the handler removes its own timer.
        const std::shared_ptr<Record> r = records_.at(id);
        if (r->silent()) {
            schedule(id, *r, nextAfter(*r, now));
            continue;
        }
        if (r->oneShot) {
            remove(id);
        } else {
            schedule(id, *r, nextAfter(*r, now));
        }
        ++r->ticking;
        struct Done {
            TimerQueue& queue;
            Id id;
            Record& r;
            // Runs when the handler throws as well, so the timer does not stay silent.
            ~Done() {
                --r.ticking;
                if (!r.removed) {
                    queue.catchUp(id, r);
                }
            }
        } done{*this, id, *r};
        ++ticks;
        if (run) {
            run(r->onTick);
        } else {
            r->onTick();
        }
    }
    return ticks;
}

}  // namespace levrix
