#pragma once

// The few hidapi calls HidapiDevice makes, behind a small interface so that
// everything the binding does with their results (report numbers, short
// reads, buffer bounds, error codes) can be tried without a device.
// makeSystemHidapiBackend() is the real one: hidapi's hidraw backend and the
// hidraw nodes' sysfs entries.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace notchbox {

// One entry of hid_enumerate: one top-level collection of one hidraw node.
struct HidapiDeviceInfo {
    std::string path;  // e.g. /dev/hidraw3
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    int interfaceNumber = -1;
};

// One opened device (hid_open_path); closed (hid_close) when destroyed, which
// may happen on another thread once the one that used it is done with it
// (hid_close touches nothing but its own device).
class HidapiInterface {
  public:
    virtual ~HidapiInterface() = default;
    // hid_read_timeout(dev, data, size, 0): bytes read, 0 when nothing is
    // queued, -1 when the device failed (see error()). Never blocks.
    virtual int readNow(std::span<std::uint8_t> data) = 0;
    // hid_write: bytes written, -1 on failure.
    virtual int write(std::span<const std::uint8_t> data) = 0;
    // The current-state request (hid_get_input_report), cut loose from this
    // interface: it may run on another thread, at the same time as this
    // interface's calls and after the interface is gone, so it holds all it
    // needs itself. It is an ioctl that non-blocking mode does not cover: a
    // device that neither answers nor refuses keeps it waiting for the
    // kernel's timeout (about 5 s). Called with data[0] the wanted report
    // number: bytes read with the report number still in data[0], -1 on
    // failure.
    using ReportRequest = std::function<int(std::span<std::uint8_t> data)>;
    virtual ReportRequest currentReportRequest() = 0;
    // hid_error(dev) as UTF-8: the reason of this device's last failure.
    virtual std::string error() = 0;
    // A descriptor that becomes readable when a report arrives or the device
    // goes (hidapi keeps its own to itself: a second one of the same node,
    // which gets its own copy of every report); -1 when there is none.
    // Reading reports leaves it readable: drainReady() empties it.
    virtual int readyFd() { return -1; }
    virtual void drainReady() {}
};

class HidapiBackend {
  public:
    virtual ~HidapiBackend() = default;
    // hid_init: true when hidapi can be used.
    virtual bool init() = 0;
    // hid_enumerate(vendorId, 0), copied: empty when nothing of that vendor
    // was found (hidapi gives no other sign of a failed look).
    virtual std::vector<HidapiDeviceInfo> enumerate(std::uint16_t vendorId) = 0;
    // hid_open_path, then non-blocking mode; nullptr on failure (see error()).
    virtual std::unique_ptr<HidapiInterface> open(const std::string& path) = 0;
    // hid_error(NULL) as UTF-8: the reason of the last failed init or open.
    virtual std::string error() = 0;
    // The report descriptor of the device at path; nullopt when it cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> reportDescriptor(const std::string& path) = 0;
};

std::unique_ptr<HidapiBackend> makeSystemHidapiBackend();

// Where sysfs lists the hidraw nodes.
inline constexpr std::string_view kSysClassHidraw = "/sys/class/hidraw";

// Reads <classRoot>/hidrawN/device/report_descriptor for a device path
// /dev/hidrawN (only the last path element counts). nullopt when the path is
// not a hidraw node's, the file cannot be read, is empty or is longer than
// the 4096 bytes a HID report descriptor can have.
std::optional<std::vector<std::uint8_t>> readHidrawReportDescriptor(
    std::string_view devicePath,
    const std::filesystem::path& classRoot = std::filesystem::path(kSysClassHidraw));

}  // namespace notchbox
