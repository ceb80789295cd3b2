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

#include <cstdint>
#include <string>
#include <vector>

namespace levrix::vmtest {

using Bytes = std::vector<std::uint8_t>;

class UhidController {
  public:
    enum class GetReport {
        Answer,  // answers with the current state
        Ignore,  // never answers: the request waits for the kernel's timeout
    };

    UhidController();
    ~UhidController();
    UhidController(const UhidController&) = delete;
    UhidController& operator=(const UhidController&) = delete;

    // UHID_CREATE2; false (with why()) when it failed.
    bool create(GetReport mode);
    // UHID_DESTROY: the device is unplugged.
    void destroy();
    bool exists() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The 13 data bytes sent as input reports and answered to get-report.
    Bytes state = Bytes(13, 0);
    // UHID_INPUT2 with `state`.
    bool sendState();
    // Handles every event queued on the fd.
    void handleEvents();

    // What the kernel asked of the device since creation.
    int opens = 0;
    int getReports = 0;
    bool open = false;
    std::vector<Bytes> outputs;
    const std::string& why() const { return why_; }

  private:
    int fd_ = -1;
    GetReport mode_ = GetReport::Answer;
    std::string why_;
};

// The first /dev/hidrawN, or empty.
std::string firstHidrawNode();

}  // namespace levrix::vmtest
