// The test build's world: one scripted controller set per process, shared by
// every control, driven through the exports of notchbox_test.h.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "notchbox/com/binding.h"
#include "notchbox/com/notchbox_test.h"

namespace notchbox::com {

namespace {

// The write callback captures this and updates both fields, so a World must stay at the address
// where it was built. A copy's device would go on counting into the original.
struct World {
    ScriptedDevice device;
    std::size_t writes = 0;
    std::vector<std::uint8_t> lastWrite;

    World() {
        device.onWrite = [this](std::span<const std::uint8_t> report) {
            ++writes;
            lastWrite.assign(report.begin(), report.end());
        };
    }
};

// Controls keep the world alive, so the order of tear-down does not matter.
std::shared_ptr<World>& world() {
    // Built on the first call, whether that comes from a control or from a test export.
    static auto w = std::make_shared<World>();
    return w;
}

// Runs fn on the shared device and turns its outcome into the exports' 0 or -1. Exceptions stop
// here because they must not cross the C interface; a failed allocation also comes out as -1.
template <class Fn>
int onDevice(int device, Fn fn) {
    try {
        fn(world()->device, device);
        return 0;
    } catch (const std::exception&) {
        return -1;  // unknown device index
    }
}

}  // namespace

std::shared_ptr<QxeHid> makeBinding() {
    const auto w = world();
    // Points at the device but shares ownership of the whole World, so the fields its write
    // callback fills live as long as the binding does.
    return std::shared_ptr<QxeHid>(w, &w->device);
}

}  // namespace notchbox::com

using notchbox::com::onDevice;
using notchbox::com::world;

extern "C" {

__declspec(dllexport) int __stdcall NotchboxTest_AddController() {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.usageCode = notchbox::ControllerUsageCode;
    return world()->device.addDevice(hardware);
}

__declspec(dllexport) void __stdcall NotchboxTest_SetEnumerationResult(std::int32_t result) {
    world()->device.setEnumerationResult(result);
}

__declspec(dllexport) int __stdcall NotchboxTest_QueueReport(int device, const std::uint8_t* bytes,
                                                             std::size_t size) {
    // A null pointer is accepted with size 0 and queues an empty vector.
    if (bytes == nullptr && size != 0) {
        return -1;
    }
    return onDevice(device, [&](notchbox::ScriptedDevice& d, int i) {
        d.queueReport(i, std::vector<std::uint8_t>(bytes, bytes + size));
    });
}

__declspec(dllexport) int __stdcall NotchboxTest_Unplug(int device) {
    return onDevice(device, [](notchbox::ScriptedDevice& d, int i) { d.unplug(i); });
}

__declspec(dllexport) int __stdcall NotchboxTest_Plug(int device) {
    return onDevice(device, [](notchbox::ScriptedDevice& d, int i) { d.plug(i); });
}

__declspec(dllexport) std::size_t
    __stdcall NotchboxTest_Writes(std::uint8_t* buf, std::size_t size, std::size_t* length) {
    const auto& w = *world();
    if (buf != nullptr) {
        // Copies no more than fits. With a 9 byte report and size 4, 4 bytes are copied and
        // *length still says 9, which tells the caller that the copy was cut short.
        std::memcpy(buf, w.lastWrite.data(), std::min(size, w.lastWrite.size()));
    }
    if (length != nullptr) {
        *length = w.lastWrite.size();
    }
    return w.writes;
}
}
