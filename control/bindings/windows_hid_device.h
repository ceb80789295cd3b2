#pragma once

// The QxeHid port on Windows' own HID API, for a controller without the
// maker's library (Windows).
//
// EnumerateQXE lists every HID device interface of the vendor (SetupAPI,
// HidD_GetAttributes, HidP_GetCaps); on Windows each top-level collection is
// an interface of its own. Records and handles are made as on Linux: word 0
// the product id, word 1 the collection's usage, word 2 the usage code (12
// when the usage page or the usage is 12, else the usage page), word 3 a
// handle of this binding's own (1, 2, ...), kept for the same interface path
// and collection across enumerations. When this build's controller ids are
// listed without any collection offering 12, passedOver() says what they
// offered.
//
// SetupInterface opens the interface for overlapped reading and writing and
// asks the device for its current input report, which the first ReadData
// delivers. The report lengths are HidP_GetCaps' (report number included).
//
// ReadData never blocks: one overlapped read is always pending, and each call
// first collects every read that has completed into a queue, then hands out
// the oldest report. Windows delivers every report with its report number in
// byte 0 (0 for a device without numbered reports). A failed read marks the
// device lost: the reports already queued are still handed out, then ReadData
// gives 307 from then on and lastError() says why.
//
// WatchInput watches the pending read's event through the loop: it is
// signalled when a report has come or the read failed. Once it has told the
// control it is off until a ReadData finds nothing (a read is pending again
// then), so the control's poll pauses while the controller is idle.
//
// WriteData sends one output report of the device's length (a shorter report
// is padded with zeros) with WriteFile, or with HidD_SetOutputReport (a
// control transfer) when the device refuses the write.
//
// Not thread-safe: every call comes from the control's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>

#include "control/bindings/windows_hid_system.h"
#include "control/qxe_hid.h"

namespace notchbox {

class WindowsHidDevice final : public QxeHid {
  public:
    // Reports read and not yet handed out, at most; reading pauses while the
    // queue is full (Windows' own driver buffers more meanwhile).
    static constexpr std::size_t kQueueLimit = 64;
    // How long a write may take before it is cancelled, in milliseconds.
    static constexpr std::uint32_t kWriteTimeoutMs = 1000;

    // On SetupAPI and hid.dll.
    WindowsHidDevice();
    explicit WindowsHidDevice(std::unique_ptr<WindowsHidSystem> system);
    ~WindowsHidDevice() override;
    WindowsHidDevice(const WindowsHidDevice&) = delete;
    WindowsHidDevice& operator=(const WindowsHidDevice&) = delete;

    // 0: count records filled (at most records.size()); 102: nothing of the
    // vendor found (also for a vendor id outside 1..0xFFFF); 2: the HID class
    // cannot be listed (lastError(); records and count untouched).
    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override;
    // 0: opened, lastError() cleared; 2: unknown handle, or the interface
    // cannot be opened (lastError()). An open interface of the handle is
    // closed first.
    std::int32_t SetupInterface(std::int32_t handle) override;
    // The interface's report lengths as of the latest enumeration; 0 for an
    // unknown handle.
    std::int32_t GetReadLength(std::int32_t handle) override;
    std::int32_t GetWriteLength(std::int32_t handle) override;
    // 0: a report was placed in buffer (cut to the buffer, the rest zeroed);
    // 1: nothing queued; 307: the device is lost (lastError()); 2: the handle
    // is not open.
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override;
    // 0: the whole report was sent; 2 otherwise (lastError()).
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override;
    // Cancels the interface's reading and closes it; unknown or closed handles
    // are ignored.
    void CloseInterface(std::int32_t handle) override;
    // Through the pending read's event: false when the interface is not open
    // or the loop cannot watch a handle.
    bool WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                    std::function<void()> onInput) override;

    // The reason of the latest failure, for a person to read; empty when none.
    const std::string& lastError() const { return lastError_; }
    // After an enumeration: empty, or, when this build's vendor and product id
    // were listed but none of their collections has usage page or usage 12,
    // what each offered ("\\?\hid#vid_1234&pid_0042#... usage page 0xff00 usage 0x0001").
    const std::string& passedOver() const { return passedOver_; }

  private:
    class OpenFile;
    struct Interface {
        WindowsHidInfo info;
        std::unique_ptr<OpenFile> open;
        // The loop's watch of open's read event, while the control wants one;
        // declared after open, so that it goes first.
        std::unique_ptr<levrix::ReadyWatch> watch;
        bool lost = false;
    };
    using Key = std::tuple<std::wstring, std::uint16_t, std::uint16_t>;

    Interface* find(std::int32_t handle);

    std::unique_ptr<WindowsHidSystem> system_;
    std::map<std::int32_t, Interface> interfaces_;
    std::map<Key, std::int32_t> handles_;
    std::int32_t nextHandle_ = 1;
    std::string lastError_;
    std::string passedOver_;
};

}  // namespace notchbox
