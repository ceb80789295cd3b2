#pragma once

// Arrivals of the controller's hidraw node, from udev (Linux).
//
// A libudev monitor on the "hidraw" subsystem, fed by the "udev" netlink
// source: events come after udev has run its rules for the node. An "add" or
// "change" of a node whose HID parent carries the controller's vendor id
// counts as an arrival. The monitor knows nothing of the event loop: the
// program watches fd() for readability and calls readArrivals(), which
// reports an arrival through the DeviceWatcher port (onArrived), as the
// Windows program's device notifications do.
//
// udev may announce a node before the user has been given access to it; the
// window copes with that by trying the open again for a while.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/device_watcher.h"

struct udev;
struct udev_monitor;

namespace levrix {

// Whether the HID_ID property of a HID device ("BBBB:VVVVVVVV:PPPPPPPP", bus,
// vendor and product in hexadecimal, e.g. "0003:00001234:00000042") names
// vendorId. False for anything not in that form.
bool hidIdHasVendor(std::string_view hidId, std::int32_t vendorId);

class UdevMonitor final : public DeviceWatcher {
  public:
    // A monitor for nodes of vendorId, receiving from now on; nullptr when
    // udev cannot be reached (no udev, no netlink socket in a sandbox), with
    // the reason in *error for a person to read.
    static std::unique_ptr<UdevMonitor> create(std::int32_t vendorId, std::string* error);
    ~UdevMonitor() override;
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // The monitor's socket; readable while events are pending.
    int fd() const { return fd_; }
    // Reads every pending event without blocking; when one of them was the
    // arrival of a node of the vendor, calls onArrived once and returns true.
    bool readArrivals();

  private:
    UdevMonitor(udev* context, udev_monitor* monitor, int fd, std::int32_t vendorId);

    udev* udev_;
    udev_monitor* monitor_;
    int fd_;
    std::int32_t vendorId_;
};

}  // namespace levrix
