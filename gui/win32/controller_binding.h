#pragma once

// Where LEVRIX.exe --device hid gets the controller from: the binding of the
// QxeHid port on Windows (the maker's QXEHid.dll when installed, else our own
// on Windows' HID API) and the news of a controller plugged in later. One
// function each, so the program does not know which binding it runs on.

#include <memory>
#include <string>

#include "app/ui/device_watcher.h"
#include "control/qxe_hid.h"

namespace levrix::gui {

struct ControllerBinding {
    // Null when no binding can be used; error then says so.
    std::unique_ptr<notchbox::QxeHid> device;
    // What is used, for the log: "the controller on USB through QXEHid.dll
    // (C:\...\QXEHid.dll)" or "... through Windows HID API (why not the
    // maker's library)".
    std::string name;
    std::string error;
};

ControllerBinding openControllerBinding();

// Arrivals of devices that may be the controller, from the thread's message
// loop; null when they cannot be heard of, with the reason in *why (a
// controller plugged in later then needs a restart).
std::unique_ptr<DeviceWatcher> watchControllerArrivals(std::string* why);

}  // namespace levrix::gui
