#pragma once

// The controller as a uhid device: the kernel makes a hidraw node of it that
// hidapi finds and opens like the USB one. Bus USB (hidapi does not list a
// virtual bus), the build's vendor and product id, a top-level collection on
// usage page 12 with 13 input and 8 output bytes and no report ids.
//
// Like usbhid would not, uhid hands on the report number 0 of a write (the
// output reports arrive here with their leading 0x00), and it expects an
// answer to a get-report request to start with it: a device without report
// ids answers 0x00 and the 13 data bytes.

#include <string>

#include "tests/kernel/vm_controller.h"

namespace levrix::vmtest {

class UhidController final : public VmController {
  public:
    enum class GetReport {
        Answer,  // answers with the current state
        Ignore,  // never answers: the request waits for the kernel's timeout
    };

    UhidController();
    ~UhidController() override;
    UhidController(const UhidController&) = delete;
    UhidController& operator=(const UhidController&) = delete;

    // How the next plug() answers get-report requests.
    void setGetReport(GetReport mode) { mode_ = mode; }

    std::string kind() const override { return "uhid"; }
    // UHID_CREATE2 (`state` is answered to get-report).
    bool plug() override;
    // UHID_DESTROY.
    void unplug() override;
    bool plugged() const override { return fd_ >= 0; }
    int fd() const override { return fd_; }
    // Handles every event queued on the fd.
    void handleEvents() override;
    // UHID_INPUT2 with `state`.
    bool sendState() override;
    bool keepsReportNumber() const override { return true; }
    bool seesHost() const override { return true; }

  private:
    int fd_ = -1;
    GetReport mode_ = GetReport::Answer;
};

}  // namespace levrix::vmtest
