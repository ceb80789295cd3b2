#pragma once

// The controller as a USB device: a configfs gadget with the HID function
// (usb_f_hid) bound to the dummy host controller (dummy_hcd), so that the
// kernel's USB core enumerates it and usbhid and hid-generic make the hidraw
// node that hidapi opens, as for a controller on a real port. The build's
// vendor and product id, its strings, the report descriptor the uhid device
// uses (usage page 12, 13 input and 8 output bytes, no report ids).
//
// What the host sends arrives at /dev/hidg0: an output report as its 8 data
// bytes (usbhid drops the report number 0). An input report is written there
// and waits until the host's interrupt transfer takes it; one not yet taken
// holds the next back (it is sent when /dev/hidg0 is writable again, the
// newest state only). A get-report request never reaches this side: the
// kernel's HID function answers it itself.

#include <string>

#include "tests/kernel/vm_controller.h"

namespace levrix::vmtest {

class UsbGadgetController final : public VmController {
  public:
    UsbGadgetController();
    ~UsbGadgetController() override;
    UsbGadgetController(const UsbGadgetController&) = delete;
    UsbGadgetController& operator=(const UsbGadgetController&) = delete;

    std::string kind() const override { return "usb"; }
    // Makes the gadget in configfs (the first time), binds it to the dummy
    // controller and opens /dev/hidg0.
    bool plug() override;
    // Closes /dev/hidg0 and unbinds the gadget: the device leaves the bus.
    void unplug() override;
    bool plugged() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }
    short pollEvents() const override {
        return static_cast<short>(POLLIN | (unsent_ ? POLLOUT : 0));
    }
    void handleEvents() override;
    // Writes `state` to /dev/hidg0 if the previous report was taken; else
    // keeps it for handleEvents(). False only when the write failed.
    bool sendState() override;
    bool keepsReportNumber() const override { return false; }
    bool seesHost() const override { return false; }

    // Input reports written to /dev/hidg0 since plugging in, and how often
    // a write found the previous one not yet taken.
    long written = 0;
    long heldBack = 0;

  private:
    bool makeGadget();
    bool writeState();

    int fd_ = -1;
    bool made_ = false;
    bool unsent_ = false;
    std::string udc_;
};

}  // namespace levrix::vmtest
