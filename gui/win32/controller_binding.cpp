#include "gui/win32/controller_binding.h"

#include "control/bindings/windows_binding.h"
#include "control/controller_ids.h"
#include "platform/win32_device_watcher.h"

namespace levrix::gui {

ControllerBinding openControllerBinding() {
    ControllerBinding b;
    std::string which;
    b.device = notchbox::openWindowsControllerBinding(&which);
    // As the Linux program says "the controller on USB", with which of the
    // two bindings, so that a report from a user tells whose library ran.
    b.name = "the controller on USB through " + which;
    return b;
}

std::unique_ptr<DeviceWatcher> watchControllerArrivals(std::string* why) {
    return Win32DeviceWatcher::create(notchbox::ControllerVendorId, why);
}

}  // namespace levrix::gui
