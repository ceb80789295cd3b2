#include "gui/win32/controller_binding.h"

namespace levrix::gui {

// The build without a Windows HID binding: LEVRIX.exe runs with the virtual
// controller or a scenario only.
ControllerBinding openControllerBinding() {
    ControllerBinding b;
    b.error = "no controller binding in this build";
    return b;
}

std::unique_ptr<DeviceWatcher> watchControllerArrivals() {
    return nullptr;
}

}  // namespace levrix::gui
