/*
 * Runs timers and descriptor watches inside a host's own loop by folding both into one epoll
 * descriptor. When the host calls poll(), ready watches run first, then due timers, and rearm()
 * finally sets the timerfd from the queue's next due time. Starting, stopping, pausing, resuming
 * or destroying a timer also ends in rearm(). A loop attaches itself to its clock for its whole
 * life, so that a manually moved clock can re-arm it. Timers and watches hold plain references to
 * their loop and must be destroyed before it.
 */
#include "notchbox/c/host_event_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace notchbox::capi {

namespace {

constexpr long kNanosPerMilli = 1000000;
constexpr long kNanosPerSecond = 1000000000;

timespec monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

}  // namespace

// ---- clocks ----------------------------------------------------------------

MonotonicClock::MonotonicClock() : start_(monotonicNow()) {}

Millis MonotonicClock::now() const {
    const timespec t = monotonicNow();
    // The nanosecond difference may be negative and still adds up: from 10 s 900000000 ns to 12 s
    // 100000000 ns is 2000000000 - 800000000 ns, or 1200 ms.
    const long long nanos = static_cast<long long>(t.tv_sec - start_.tv_sec) * kNanosPerSecond +
                            (t.tv_nsec - start_.tv_nsec);
    return static_cast<Millis>(nanos / kNanosPerMilli);
}

bool MonotonicClock::monotonicTime(Millis t, timespec& out) const {
    // Carries whole seconds over, because tv_nsec must stay below one second. With a start of 10 s
    // 900000000 ns and t = 1200, nanos is 1100000000, which gives 12 s 100000000 ns.
    const long long nanos = static_cast<long long>(start_.tv_nsec) + (t % 1000) * kNanosPerMilli;
    out.tv_sec = start_.tv_sec + static_cast<time_t>(t / 1000) +
                 static_cast<time_t>(nanos / kNanosPerSecond);
    out.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return true;
}

void MonotonicClock::waitUntil(Millis t) {
    // now() rounds down, so waiting for the exact instant of t is enough.
    timespec until{};
    monotonicTime(t, until);
    // The deadline is absolute, so starting again after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void ManualClock::waitUntil(Millis t) {
    now_ = std::max(now_, t);
}

void ManualClock::attach(HostEventLoop* loop) {
    loops_.push_back(loop);
}

void ManualClock::detach(HostEventLoop* loop) {
    loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
}

void ManualClock::advance(Millis ms) {
    now_ += std::max<Millis>(ms, 0);
    // Re-arming runs no handler; a timer that became due ticks in its loop's next poll() or
    // delay().
    for (HostEventLoop* loop : loops_) {
        loop->rearm();
    }
}

// ---- timers ----------------------------------------------------------------

class HostEventLoop::HostTimer final : public levrix::Timer {
  public:
    HostTimer(HostEventLoop& loop, levrix::TimerQueue::Id id) : loop_(loop), id_(id) {}
    ~HostTimer() override {
        // The timer leaves the queue first, so that rearm() no longer counts it when it looks for
        // the next due time.
        loop_.timers_.remove(id_);
        loop_.rearm();
    }
    void setInterval(Millis ms) override { loop_.timers_.setInterval(id_, ms); }
    Millis interval() const override { return loop_.timers_.interval(id_); }
    void start() override {
        loop_.timers_.start(id_);
        loop_.rearm();
    }
    void stop() override {
        loop_.timers_.stop(id_);
        loop_.rearm();
    }
    bool isActive() const override { return loop_.timers_.isActive(id_); }
    void pause() override {
        loop_.timers_.pause(id_);
        loop_.rearm();
    }
    void resume() override {
        loop_.timers_.resume(id_);
        loop_.rearm();
    }

  private:
    HostEventLoop& loop_;
    levrix::TimerQueue::Id id_;
};

// A descriptor in the loop's epoll set while its watch is on. The handler is
// not run inside itself, and may destroy its own watch.
class HostEventLoop::HostWatch final : public levrix::ReadyWatch {
  public:
    HostWatch(HostEventLoop& loop, int fd, std::function<void()> onReady)
        : loop_(loop), fd_(fd), onReady_(std::move(onReady)) {}
    ~HostWatch() override {
        *alive_ = false;
        inSet(false);
        loop_.watches_.remove(this);
    }
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    // False when epoll refuses the descriptor.
    bool inSet(bool on) {
        // Adding a descriptor twice or removing an absent one is an error for epoll, so a call
        // that changes nothing stops here.
        if (on == inSet_) {
            return true;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd_;
        if (epoll_ctl(loop_.fd(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd_, &ev) != 0) {
            return false;
        }
        inSet_ = on;
        return true;
    }
    void setEnabled(bool on) override {
        on_ = on;
        // While the handler runs, only the wish is recorded; the descriptor returns to the set
        // when the handler is done.
        inSet(on && !running_);
    }
    bool isEnabled() const override { return on_; }

    void runIfReady() {
        if (!on_ || running_) {
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        // Asks the descriptor itself, without waiting. Hang-ups and errors count as ready too, so
        // the handler gets to run for them.
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
            return;
        }
        running_ = true;
        // Out of the set during the handler, so that input it has not read yet does not keep fd()
        // readable.
        inSet(false);
        // Both are local copies because the handler may destroy this watch, and with it the
        // members, while it is still running.
        const std::shared_ptr<bool> alive = alive_;
        const std::function<void()> onReady = onReady_;
        struct Done {
            HostWatch* w;
            const std::shared_ptr<bool>& alive;
            // Runs on a normal return and on an exception alike. A surviving watch goes back into
            // the set only if the handler left it enabled.
            ~Done() {
                if (*alive) {
                    w->running_ = false;
                    w->inSet(w->on_);
                }
            }
        } done{this, alive};
        onReady();
    }
    const std::shared_ptr<bool>& alive() const { return alive_; }

  private:
    HostEventLoop& loop_;
    int fd_;
    std::function<void()> onReady_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool on_ = true;
    bool running_ = false;
    bool inSet_ = false;
};

LoopDescriptors::~LoopDescriptors() {
    if (timer_ >= 0) {
        close(timer_);
    }
    if (epoll_ >= 0) {
        close(epoll_);
    }
}

LoopDescriptors::LoopDescriptors(LoopDescriptors&& other) noexcept
    : epoll_(std::exchange(other.epoll_, -1)),
      timer_(std::exchange(other.timer_, -1)),
      failedCall_(other.failedCall_) {}

int LoopDescriptors::open() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
        failedCall_ = "epoll_create1";
        return errno;
    }
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = timer_;
    if (timer_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &ev) != 0) {
        // Saved before the close() calls below, which may overwrite errno.
        const int error = errno;
        failedCall_ = timer_ < 0 ? "timerfd_create" : "epoll_ctl";
        if (timer_ >= 0) {
            close(timer_);
            timer_ = -1;
        }
        close(epoll_);
        epoll_ = -1;
        return error;
    }
    return 0;
}

namespace {

LoopDescriptors openOrThrow() {
    LoopDescriptors d;
    if (const int error = d.open(); error != 0) {
        throw std::system_error(error, std::generic_category(), d.failedCall());
    }
    return d;
}

}  // namespace

HostEventLoop::HostEventLoop(std::shared_ptr<HostClock> clock)
    : HostEventLoop(std::move(clock), openOrThrow()) {}

HostEventLoop::HostEventLoop(std::shared_ptr<HostClock> clock, LoopDescriptors descriptors)
    : clock_(std::move(clock)), descriptors_(std::move(descriptors)) {
    clock_->attach(this);
}

HostEventLoop::~HostEventLoop() {
    // The clock is shared and may outlive this loop, while ManualClock keeps bare pointers to its
    // loops.
    clock_->detach(this);
}

std::unique_ptr<levrix::ReadyWatch> HostEventLoop::watch(levrix::Waitable fd,
                                                         std::function<void()> onReady) {
    auto w = std::make_unique<HostWatch>(*this, static_cast<int>(fd), std::move(onReady));
    // Epoll refuses regular files, for example, and a descriptor that is already in the set. The
    // watch joins watches_ only once it is accepted.
    if (!w->inSet(true)) {
        return nullptr;
    }
    watches_.push_back(w.get());
    return w;
}

void HostEventLoop::runReadyWatches() {
    // By their aliveness: a handler may destroy any watch, also a later one.
    std::vector<std::pair<HostWatch*, std::shared_ptr<bool>>> now;
    for (HostWatch* w : watches_) {
        now.emplace_back(w, w->alive());
    }
    // A watch created by one of these handlers is not in the copy and waits for the next round;
    // quit() in a handler skips the rest.
    for (auto& [w, alive] : now) {
        if (*alive && !quitting_) {
            w->runIfReady();
        }
    }
}

std::unique_ptr<levrix::Timer> HostEventLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<HostTimer>(*this, timers_.add(std::move(onTick)));
}

void HostEventLoop::poll() {
    runReadyWatches();
    timers_.runPass(now(), levrix::TimerQueue::kNever, [this] { return !quitting_; });
    // Comes last because the handlers and ticks above may have changed which timer is due next.
    rearm();
}

void HostEventLoop::delay(Millis ms) {
    if (ms <= 0 || quitting_) {
        return;
    }
    const Millis deadline = now() + ms;
    while (!quitting_) {
        runReadyWatches();
        timers_.runPass(now(), deadline, [this] { return !quitting_; });
        // Checked after the pass, so waking at the deadline still gives watches and timers one
        // last turn.
        if (quitting_ || now() >= deadline) {
            break;
        }
        const Millis next = timers_.nextDue();
        // At least one millisecond on, so that a timer due again at once
        // cannot hold a test clock still.
        const Millis wake = next < 0 ? deadline : std::min(deadline, std::max(next, now() + 1));
        clock_->waitUntil(wake);
    }
    rearm();
}

void HostEventLoop::sleep(Millis ms) {
    if (ms > 0) {
        clock_->waitUntil(now() + ms);
    }
}

Millis HostEventLoop::timeout() {
    const Millis next = timers_.nextDue();
    // An overdue timer gives 0 rather than a negative number, since -1 means that there is nothing
    // to wait for.
    return next < 0 ? -1 : std::max<Millis>(next - now(), 0);
}

void HostEventLoop::rearm() {
    // Take back an expiry the host has not read, so the fd is readable only
    // while something is due.
    std::uint64_t expirations = 0;
    // The timerfd does not block, so reading it when nothing has expired simply fails, and the
    // result can be ignored.
    [[maybe_unused]] const ssize_t n = read(descriptors_.timer_, &expirations, sizeof expirations);

    itimerspec spec{};  // all zero: disarmed
    int flags = 0;
    const Millis next = timers_.nextDue();
    if (next >= 0) {
        // An absolute time already past expires at once, so an overdue timer makes the descriptor
        // readable. On a test clock a future timer leaves it disarmed until advance() calls here
        // again.
        if (clock_->monotonicTime(next, spec.it_value)) {
            flags = TFD_TIMER_ABSTIME;
        } else if (next <= now()) {
            spec.it_value.tv_nsec = 1;  // a test clock's due timer: readable at once
        }
    }
    timerfd_settime(descriptors_.timer_, flags, &spec, nullptr);
}

}  // namespace notchbox::capi
