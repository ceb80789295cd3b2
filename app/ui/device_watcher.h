#pragma once

// Where news of a plugged-in device comes from: the udev monitor, the virtual
// controller's plug button, a replayed "plug" line. Each source calls
// onArrived when a device that may be the controller has appeared; the
// program connects onArrived to MainForm::deviceArrived, so every source
// reaches the window the same way.

#include <functional>

namespace levrix {

class DeviceWatcher {
  public:
    virtual ~DeviceWatcher() = default;

    // Called on the event loop's thread for each arrival; unset: ignored.
    std::function<void()> onArrived;

    // A source reports one arrival.
    void arrived() const {
        if (onArrived) {
            onArrived();
        }
    }
};

}  // namespace levrix
