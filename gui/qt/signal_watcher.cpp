/*
 * Turns asynchronous signals into ordinary calls through a pipe shared at file scope. catchSignals
 * makes the pipe and installs the handler; the constructor calls it too, then attaches a notifier
 * that runs poll. The destructor restores the default actions and resets the shared state, so a
 * later watcher can start afresh.
 */
#include "gui/qt/signal_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace levrix::gui {

namespace {

int pipeFds[2] = {-1, -1};
bool watching = false;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void handleSignal(int number) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(number);
    // A full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &b, 1);
    errno = saved;
}

}  // namespace

void SignalWatcher::catchSignals() {
    if (pipeFds[0] >= 0) {
        return;
    }
    // Non-blocking, so the handler never stalls on a full pipe and poll's loop ends on an empty
    // one.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the signal pipe");
    }
    struct sigaction sa {};
    sa.sa_handler = &handleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : kSignals) {
        ::sigaction(s, &sa, nullptr);
    }
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    if (watching) {
        throw std::logic_error("one SignalWatcher at a time");
    }
    catchSignals();
    watching = true;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { poll(); });
}

bool SignalWatcher::poll() {
    unsigned char b = 0;
    while (::read(pipeFds[0], &b, 1) == 1) {
        caught_ = true;
        if (onSignal_) {
            onSignal_(b);
        }
    }
    return caught_;
}

SignalWatcher::~SignalWatcher() {
    // Default actions return before the pipe closes, or handleSignal could write to a closed
    // descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (const int s : kSignals) {
        ::sigaction(s, &sa, nullptr);
    }
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    watching = false;
}

}  // namespace levrix::gui
