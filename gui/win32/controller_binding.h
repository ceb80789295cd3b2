#pragma once

// Where LEVRIX.exe --device hid gets the controller from: the binding of the
// QxeHid port on Windows and the news of a controller plugged in later. One
// function each, so the program does not know which binding a build has.

#include <memory>
#include <string>

#include "app/ui/device_watcher.h"
#include "control/qxe_hid.h"

namespace levrix::gui {

struct ControllerBinding {
    // Null when this build has no binding; error then says so.
    std::unique_ptr<notchbox::QxeHid> device;
    // What is used, for the log ("the controller on USB").
    std::string name;
    std::string error;
};

ControllerBinding openControllerBinding();

// Arrivals of devices that may be the controller; null where this build
// cannot hear of them (a controller plugged in later then needs a restart).
std::unique_ptr<DeviceWatcher> watchControllerArrivals();

}  // namespace levrix::gui
