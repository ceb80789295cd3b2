#pragma once

// SIGINT, SIGTERM and SIGHUP end levrix the way closing its window does. The
// signal handler only writes the signal's number into a pipe; the window
// thread reads it in its event loop (also inside a key pulse's wait) and
// closes the window, so every held key is released before the program ends.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace levrix::gui {

class SignalWatcher final : public QObject {
  public:
    // onSignal runs on the event loop's thread with the signal's number.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace levrix::gui
