#pragma once

// A scripted stand-in for the controller hardware, used by tests and by
// levrix-replay. It holds any number of devices of the vendor and drives every
// result code of the QxeHid port.
//
// Each device has a current state (its whole input report) and a queue of
// reports not yet read. Opening a device (SetupInterface) delivers its current
// state as one report when nothing is queued, as a real controller reports its
// state when an interface is opened; a silent device never delivers anything.
// Closing an interface drops what it had queued. Unplugging lets reads drain
// the queue and then answer 307 (or 308); plugging in gives the device a new
// handle, so an interface opened before the unplug stays gone.
//
// It can tell when input is waiting (WatchInput): a watched open interface
// is notified of every report queued for it and of its device going away
// (unplugged, or plugged in again under a new handle).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/qxe_hid.h"

namespace notchbox {

class ScriptedDevice final : public QxeHid {
  public:
    // What an added device is: its ids, its report lengths and how it fails.
    struct Hardware {
        std::int32_t productId = 0;
        std::int32_t usageCode = 12;
        bool silent = false;
        bool setupFails = false;
        std::int32_t readLength = 14;
        std::int32_t writeLength = 9;
    };

    // Adds an attached device and returns its index.
    int addDevice(const Hardware& hardware);
    // Makes the enumeration fail with this result (0 again: it works).
    void setEnumerationResult(std::int32_t result) { enumerationResult_ = result; }

    // Changes one byte of the device's state and queues the whole new state.
    void setStateByte(int device, int offset, std::uint8_t value);
    // Sets or clears the bit of a button (1 to 44) in the state and queues
    // the whole new state; a state too short for the button is queued as it is.
    void setButton(int device, int button, bool down);
    // Makes bytes (padded with 0 to the read length) the state and queues it.
    void queueReport(int device, const std::vector<std::uint8_t>& bytes);
    // The device is gone: queued reports still read, then goneCode.
    void unplug(int device, std::int32_t goneCode = qxe::kDeviceGone);
    // Attached again, under a new handle, its current state ready as one report.
    void plug(int device);

    const std::vector<std::uint8_t>& state(int device) const {
        return devices_.at(i(device)).state;
    }
    std::size_t queued(int device) const { return devices_.at(i(device)).queue.size(); }
    std::int32_t handleOf(int device) const { return devices_.at(i(device)).handle; }
    bool isOpen(int device) const { return devices_.at(i(device)).open; }

    // Called with every report handed to WriteData.
    std::function<void(std::span<const std::uint8_t>)> onWrite;
    // Every call made to this device, e.g. "SetupInterface 101", for tests.
    std::vector<std::string> calls;

    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override;
    std::int32_t SetupInterface(std::int32_t handle) override;
    std::int32_t GetReadLength(std::int32_t handle) override;
    std::int32_t GetWriteLength(std::int32_t handle) override;
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override;
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override;
    void CloseInterface(std::int32_t handle) override;
    // Replaces any earlier watch of handle; true for any handle, unless
    // watching was switched off.
    bool WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                    std::function<void()> onInput) override;
    // Off: the device behaves as a binding that cannot tell when input waits.
    void setInputWatchable(bool on) { watchable_ = on; }
    bool inputWatchable() const { return watchable_; }
    bool watched(std::int32_t handle) const { return watches_.count(handle) != 0; }

  private:
    struct Device {
        Hardware hardware;
        std::int32_t handle = 0;
        bool attached = true;
        bool open = false;
        std::int32_t goneCode = qxe::kDeviceGone;
        std::vector<std::uint8_t> state;
        std::deque<std::vector<std::uint8_t>> queue;
    };

    static std::size_t i(int device) { return static_cast<std::size_t>(device); }
    Device* byHandle(std::int32_t handle);
    // Tells the watch of handle, if any, that input is waiting.
    void notify(std::int32_t handle);

    std::vector<Device> devices_;
    std::int32_t enumerationResult_ = qxe::kOk;
    std::int32_t nextHandle_ = 101;
    std::map<std::int32_t, std::function<void()>> watches_;
    bool watchable_ = true;
};

}  // namespace notchbox
