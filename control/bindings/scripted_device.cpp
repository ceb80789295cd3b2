/*
 * Plays the controller side of the port from memory: script calls change a device's state and
 * queue snapshots of it, and port calls hand those snapshots out by handle. Script calls address a
 * device by its index, which stays fixed, while port calls use the handle, which changes with each
 * plug-in. A change is stored before the watcher is called, and the watcher runs inside the script
 * call, so it can read the new report straight away. Reading needs SetupInterface first.
 */
#include "control/bindings/scripted_device.h"

#include <algorithm>

#include "control/motrix.h"

namespace notchbox {

// The starting state is all zeros and already queued, so the first open finds a report waiting. A
// negative read length gives an empty state.
int ScriptedDevice::addDevice(const Hardware& hardware) {
    Device d;
    d.hardware = hardware;
    d.handle = nextHandle_++;
    d.state.assign(static_cast<std::size_t>(std::max(hardware.readLength, 0)), 0);
    d.queue.push_back(d.state);
    devices_.push_back(std::move(d));
    return static_cast<int>(devices_.size()) - 1;
}

// An offset outside the state changes nothing, yet a report is still queued and the watcher
// called. setButton relies on this for short states. An unknown device index throws from at().
void ScriptedDevice::setStateByte(int device, int offset, std::uint8_t value) {
    auto& d = devices_.at(i(device));
    if (offset >= 0 && offset < static_cast<int>(d.state.size())) {
        d.state[static_cast<std::size_t>(offset)] = value;
    }
    d.queue.push_back(d.state);
    notify(d.handle);
}

// Starts from the old byte so that other buttons sharing it keep their bits: with old 0x05 and
// mask 0x04, releasing gives 0x01.
void ScriptedDevice::setButton(int device, int button, bool down) {
    const int offset = report::buttonByte(button);
    const auto& state = devices_.at(i(device)).state;
    const std::uint8_t old = offset >= 0 && offset < static_cast<int>(state.size())
                                 ? state[static_cast<std::size_t>(offset)]
                                 : 0;
    const std::uint8_t mask = report::buttonMask(button);
    setStateByte(device, offset, down ? std::uint8_t(old | mask) : std::uint8_t(old & ~mask));
}

// Bytes beyond the read length are dropped; the state never changes size.
void ScriptedDevice::queueReport(int device, const std::vector<std::uint8_t>& bytes) {
    auto& d = devices_.at(i(device));
    std::fill(d.state.begin(), d.state.end(), 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), d.state.size()), d.state.begin());
    d.queue.push_back(d.state);
    notify(d.handle);
}

// The queue and the open flag stay as they are, which is what lets ReadData drain what is left
// before it answers goneCode.
void ScriptedDevice::unplug(int device, std::int32_t goneCode) {
    auto& d = devices_.at(i(device));
    d.attached = false;
    d.goneCode = goneCode;
    notify(d.handle);
}

void ScriptedDevice::plug(int device) {
    auto& d = devices_.at(i(device));
    // An interface opened under the old handle is gone from now on.
    const std::int32_t old = d.handle;
    // Whatever was queued under the old handle is lost, and the state itself survives. The watch
    // is still registered under the old handle, so that is the one to notify; its next read finds
    // no device and returns kDeviceGone.
    d.attached = true;
    d.open = false;
    d.handle = nextHandle_++;
    d.queue.clear();
    d.queue.push_back(d.state);
    notify(old);
}

void ScriptedDevice::notify(std::int32_t handle) {
    const auto it = watches_.find(handle);
    if (it != watches_.end()) {
        // A copy: the watcher may end or replace its watch in the call.
        const std::function<void()> onInput = it->second;
        onInput();
    }
}

bool ScriptedDevice::WatchInput(std::int32_t handle, levrix::EventLoop& /*loop*/,
                                std::function<void()> onInput) {
    if (!watchable_) {
        return false;
    }
    // An empty function ends the watch rather than being stored, since notify calls whatever it
    // finds.
    if (onInput) {
        watches_[handle] = std::move(onInput);
    } else {
        watches_.erase(handle);
    }
    return true;
}

// Finds detached devices too, so callers check attached themselves. The pointer goes into devices_
// and does not outlive an addDevice call.
ScriptedDevice::Device* ScriptedDevice::byHandle(std::int32_t handle) {
    for (auto& d : devices_) {
        if (d.handle == handle) {
            return &d;
        }
    }
    return nullptr;
}

std::int32_t ScriptedDevice::EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                                          std::int32_t& count) {
    calls.push_back("EnumerateQXE " + std::to_string(vendorId));
    // On a scripted failure count is left untouched.
    if (enumerationResult_ != qxe::kOk) {
        return enumerationResult_;
    }
    count = 0;
    for (const auto& d : devices_) {
        // Devices that do not fit in records are skipped silently. An empty records span therefore
        // yields kNoDevice even with a device attached.
        if (d.attached && static_cast<std::size_t>(count) < records.size()) {
            records[static_cast<std::size_t>(count++)] =
                DeviceRecord::make(d.hardware.productId, 0, d.hardware.usageCode, d.handle);
        }
    }
    return count == 0 ? qxe::kNoDevice : qxe::kOk;
}

std::int32_t ScriptedDevice::SetupInterface(std::int32_t handle) {
    calls.push_back("SetupInterface " + std::to_string(handle));
    Device* d = byHandle(handle);
    if (d == nullptr || !d->attached || d->hardware.setupFails) {
        return qxe::kFailed;
    }
    d->open = true;
    if (d->queue.empty()) {
        d->queue.push_back(d->state);
    }
    return qxe::kOk;
}

std::int32_t ScriptedDevice::GetReadLength(std::int32_t handle) {
    const Device* d = byHandle(handle);
    return d == nullptr ? 0 : d->hardware.readLength;
}

std::int32_t ScriptedDevice::GetWriteLength(std::int32_t handle) {
    const Device* d = byHandle(handle);
    return d == nullptr ? 0 : d->hardware.writeLength;
}

std::int32_t ScriptedDevice::ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) {
    Device* d = byHandle(handle);
    if (d == nullptr) {
        return qxe::kDeviceGone;  // a handle of an earlier attachment
    }
    if (!d->open) {
        return qxe::kFailed;
    }
    // A silent device never drains its queue, so once unplugged it answers goneCode at once.
    if (d->hardware.silent || d->queue.empty()) {
        return d->attached ? qxe::kNothingQueued : d->goneCode;
    }
    const auto& report = d->queue.front();
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(report.begin(), std::min(report.size(), buffer.size()), buffer.begin());
    d->queue.pop_front();
    return qxe::kOk;
}

std::int32_t ScriptedDevice::WriteData(std::int32_t handle, std::span<const std::uint8_t> report) {
    // Runs before the handle is checked, so the callback also sees reports whose write then fails.
    if (onWrite) {
        onWrite(report);
    }
    const Device* d = byHandle(handle);
    return d != nullptr && d->attached && d->open ? qxe::kOk : qxe::kFailed;
}

void ScriptedDevice::CloseInterface(std::int32_t handle) {
    calls.push_back("CloseInterface " + std::to_string(handle));
    // Dropped even when the handle is stale, so a watch left over from before a replug can still
    // be removed.
    watches_.erase(handle);
    if (Device* d = byHandle(handle)) {
        d->open = false;
        d->queue.clear();
    }
}

}  // namespace notchbox
