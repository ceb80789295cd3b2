#pragma once

// The controller as the VM test makes it, whichever way the kernel sees it:
// through /dev/uhid (UhidController) or as a USB device on the dummy host
// controller, made through configfs (UsbGadgetController). The checks in
// vm_check.cpp drive either through this face.

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace levrix::vmtest {

using Bytes = std::vector<std::uint8_t>;

class VmController {
  public:
    virtual ~VmController() = default;

    // "uhid" or "usb": how the device reaches the kernel.
    virtual std::string kind() const = 0;
    // Plugs the device in; false (with why()) when it failed. The hidraw node
    // appears asynchronously after this returns.
    virtual bool plug() = 0;
    // Unplugs it.
    virtual void unplug() = 0;
    virtual bool plugged() const = 0;
    // What to poll for the device's own events (-1: nothing) and for which.
    virtual int fd() const = 0;
    virtual short pollEvents() const { return POLLIN; }
    // Handles everything the kernel has for the device now (output reports,
    // requests, a report that could not be sent before).
    virtual void handleEvents() = 0;
    // Sends `state` as an input report.
    virtual bool sendState() = 0;
    // In a forked child: closes the device's descriptor without unplugging.
    void closeInChild() const {
        if (fd() >= 0) {
            ::close(fd());
        }
    }

    // Whether the output reports the device receives keep the report number
    // 0 in front (uhid) or arrive as the data bytes alone (USB).
    virtual bool keepsReportNumber() const = 0;
    // Whether the device learns when the host opens and closes it and of each
    // get-report request (uhid), or the kernel answers for it (USB gadget).
    virtual bool seesHost() const = 0;

    // The 13 data bytes sent as input reports.
    Bytes state = Bytes(13, 0);
    // The output reports received since the device was plugged in.
    std::vector<Bytes> outputs;
    // Counted where seesHost().
    int opens = 0;
    int getReports = 0;
    bool open = false;
    const std::string& why() const { return why_; }

  protected:
    std::string why_;
};

// The controller's report descriptor: a top-level collection on usage page
// 12 (Consumer) with 13 input and 8 output bytes on a vendor page, no report
// ids.
const Bytes& controllerDescriptor();

// The first /dev/hidrawN, or empty.
std::string firstHidrawNode();

// The devices from a hidraw node up to the root of /sys/devices with the
// driver bound to each, e.g. "hidraw0 <- 0003:FFFF:FFFF.0001 [hid-generic]
// <- 1-1:1.0 [usbhid] <- ...".
std::string driverChain(const std::string& hidrawNode);

}  // namespace levrix::vmtest
