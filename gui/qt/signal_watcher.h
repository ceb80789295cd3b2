#pragma once

// SIGINT, SIGTERM and SIGHUP end levrix the way closing its window does, at
// any moment from the first line of main() on. The signal handler only writes
// the signal's number into a pipe; the window thread reads it in its event
// loop (also inside a key pulse's wait or a message box) or when the start-up
// asks between its steps, and closes everything, so every held key is
// released before the program ends with status 0.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace levrix::gui {

class SignalWatcher final : public QObject {
  public:
    // Installs the handlers, before there is an event loop: a signal that
    // arrives from now on waits in the pipe for the watcher. Idempotent.
    // Throws std::runtime_error when the pipe cannot be made.
    static void catchSignals();

    // onSignal runs on the event loop's thread with the signal's number,
    // once for every signal caught, including those caught before.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Hands every signal waiting in the pipe to onSignal now, without the
    // event loop. True when a signal has been caught since the start.
    bool poll();

  private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool caught_ = false;
};

}  // namespace levrix::gui
