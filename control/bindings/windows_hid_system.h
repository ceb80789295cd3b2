#pragma once

// The few Windows HID calls WindowsHidDevice makes besides reading and
// writing the device file, behind a small interface so that what the binding
// does with their results can be tried without a device: a test hands out a
// pipe as the device file. makeSystemWindowsHid() is the real one: SetupAPI
// and hid.dll.
//
// Device files are Windows HANDLEs (void*), opened for overlapped I/O; the
// binding reads, writes, cancels and closes them itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace notchbox {

// One HID device interface: one top-level collection of one device.
struct WindowsHidInfo {
    std::wstring path;  // e.g. \\?\hid#vid_1234&pid_0042#...#{4d1e55b2-...}
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    // HidP_GetCaps' report lengths, the report number byte included.
    std::uint16_t inputLength = 0;
    std::uint16_t outputLength = 0;
};

class WindowsHidSystem {
  public:
    virtual ~WindowsHidSystem() = default;
    // Every present interface of the HID class whose attributes and
    // capabilities could be read; nullopt when the class cannot be listed
    // (the reason in *error).
    virtual std::optional<std::vector<WindowsHidInfo>> enumerate(std::string* error) = 0;
    // CreateFileW read/write, shared, overlapped; nullptr on failure (the
    // reason in *error).
    virtual void* open(const std::wstring& path, std::string* error) = 0;
    // The device's current input report (IOCTL_HID_GET_INPUT_REPORT), data[0]
    // the wanted report number: bytes read, or -1 when the device refused or
    // did not answer within a second.
    virtual int getInputReport(void* file, std::span<std::uint8_t> data) = 0;
    // HidD_SetOutputReport: true when the device took the report.
    virtual bool setOutputReport(void* file, std::span<const std::uint8_t> data) = 0;
};

std::unique_ptr<WindowsHidSystem> makeSystemWindowsHid();

}  // namespace notchbox
