#pragma once

// Arrivals of HID devices, from Windows' device notifications.
//
// A message-only window of the watcher's own is registered for the device
// interface class of HID devices (RegisterDeviceNotificationW); Windows sends
// it WM_DEVICECHANGE with DBT_DEVICEARRIVAL whenever a HID interface appears,
// and the program's message loop hands the message to it like any other. An
// arrival whose interface name names another vendor is passed over; every
// other arrival calls arrived(). Removals are left to the control, which
// finds a lost device on its next read.
//
// Lives and is destroyed on the thread that runs the message loop.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/device_watcher.h"

namespace levrix {

// Whether a device interface name ("\\?\hid#vid_1234&pid_0042#...") may be a
// device of vendorId: true when its "vid_" part is vendorId (letters in any
// case) and when it names no vendor in that form at all.
bool interfaceMayBeVendor(std::wstring_view name, std::int32_t vendorId);

class Win32DeviceWatcher final : public DeviceWatcher {
  public:
    // A watcher for HID interfaces of vendorId, receiving from now on;
    // nullptr when the window or the registration cannot be made, with the
    // reason in *error for a person to read.
    static std::unique_ptr<Win32DeviceWatcher> create(std::int32_t vendorId, std::string* error);
    // Unregisters and destroys the window.
    ~Win32DeviceWatcher() override;
    Win32DeviceWatcher(const Win32DeviceWatcher&) = delete;
    Win32DeviceWatcher& operator=(const Win32DeviceWatcher&) = delete;

    // The message-only window the notifications go to (an HWND).
    void* window() const { return window_; }

  private:
    friend struct WatcherWindow;
    explicit Win32DeviceWatcher(std::int32_t vendorId) : vendorId_(vendorId) {}
    // WM_DEVICECHANGE's wParam and lParam.
    void deviceChanged(std::uintptr_t event, std::intptr_t data) const;

    std::int32_t vendorId_;
    void* window_ = nullptr;
    void* notification_ = nullptr;
};

}  // namespace levrix
