#pragma once

// The vendor HID access layer the control talks to: six operations with fixed
// result codes. Bindings: hidapi (Linux), the vendor library (Windows), a
// scripted device (tests and levrix-replay).
//
// Byte 0 of every report is the report number, 0 for a device without
// numbered reports. Buffers are passed with their size; a binding never
// writes past the end of a buffer.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "runtime/event_loop.h"

namespace notchbox {

namespace qxe {
inline constexpr std::int32_t kOk = 0;
// EnumerateQXE: no device of the vendor is attached (not an error).
inline constexpr std::int32_t kNoDevice = 102;
// ReadData: the device has gone.
inline constexpr std::int32_t kDeviceGone = 307;
inline constexpr std::int32_t kDeviceRemoved = 308;
// ReadData: nothing queued right now.
inline constexpr std::int32_t kNothingQueued = 1;
// Generic failure of the other operations.
inline constexpr std::int32_t kFailed = 2;
// Room the control gives the enumeration.
inline constexpr int kMaxDevices = 41;
}  // namespace qxe

// One device as the enumeration reports it: 16 bytes, four little-endian
// 32-bit words. Word 0 product id, word 1 unused, word 2 usage code (12 for
// the controller's interface), word 3 the handle for the other operations.
struct DeviceRecord {
    std::array<std::uint8_t, 16> bytes{};

    static DeviceRecord make(std::int32_t productId, std::int32_t word1, std::int32_t usageCode,
                             std::int32_t handle) {
        DeviceRecord r;
        r.setWord(0, productId);
        r.setWord(1, word1);
        r.setWord(2, usageCode);
        r.setWord(3, handle);
        return r;
    }

    std::int32_t word(int i) const {
        const auto* p = bytes.data() + 4 * i;
        const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        return static_cast<std::int32_t>(u);
    }
    void setWord(int i, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        auto* p = bytes.data() + 4 * i;
        p[0] = std::uint8_t(u);
        p[1] = std::uint8_t(u >> 8);
        p[2] = std::uint8_t(u >> 16);
        p[3] = std::uint8_t(u >> 24);
    }
    std::int32_t productId() const { return word(0); }
    std::int32_t usageCode() const { return word(2); }
    std::int32_t handle() const { return word(3); }
};
static_assert(sizeof(DeviceRecord) == 16);

class QxeHid {
  public:
    virtual ~QxeHid() = default;

    // 0: count records were filled (at most records.size()); 102: no device of
    // this vendor; anything else: the enumeration failed (records untouched).
    virtual std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                                      std::int32_t& count) = 0;
    // 0: the interface is ready for reading and writing; other: it cannot be opened.
    virtual std::int32_t SetupInterface(std::int32_t handle) = 0;
    // Report lengths in bytes, report byte 0 included.
    virtual std::int32_t GetReadLength(std::int32_t handle) = 0;
    virtual std::int32_t GetWriteLength(std::int32_t handle) = 0;
    // Returns at once. 0: the oldest queued input report was copied into
    // buffer (bytes the report does not carry are set to 0); 307 or 308: the
    // device has gone; other: nothing new.
    virtual std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) = 0;
    // 0: the report was sent; other: it was not.
    virtual std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) = 0;
    virtual void CloseInterface(std::int32_t handle) = 0;

    // Input notification, so that the control need not poll an idle device.
    // A binding that can tell when input is waiting on the open interface
    // handle (a report queued, or the device gone) calls onInput on the
    // thread of loop (the control's) when that happens, until the handle is
    // closed or watched again (an empty function ends the watch), and returns
    // true. It need not call again before ReadData has answered "nothing
    // queued" once: the control reads until then. The default returns false:
    // this binding cannot tell, and the control keeps polling every 50 ms.
    virtual bool WatchInput(std::int32_t /*handle*/, levrix::EventLoop& /*loop*/,
                            std::function<void()> /*onInput*/) {
        return false;
    }
};

}  // namespace notchbox
