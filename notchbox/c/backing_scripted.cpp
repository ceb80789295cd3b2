// The test build's world: one scripted device set and one clock per process,
// shared by every control, driven through notchbox_test.h.

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "notchbox/c/backing.h"
#include "notchbox/c/notchbox_test.h"

namespace notchbox::capi {

namespace {

struct World {
    ScriptedDevice device;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    bool systemClock = false;
    std::size_t writes = 0;
    std::vector<std::uint8_t> lastWrite;

    World() {
        // Most tests follow the poll's timing, as with a binding that cannot tell.
        device.setInputWatchable(false);
        device.onWrite = [this](std::span<const std::uint8_t> report) {
            ++writes;
            lastWrite.assign(report.begin(), report.end());
        };
    }
};

// Controls keep the world alive through their backing, so the order in which
// a test tears things down does not matter.
std::shared_ptr<World>& world() {
    static auto w = std::make_shared<World>();
    return w;
}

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

Backing makeBacking() {
    Backing b;
    const auto w = world();
    b.keepAlive = w;
    b.hid = &w->device;
    if (w->systemClock) {
        b.clock = std::make_shared<MonotonicClock>();
    } else {
        b.clock = w->clock;
    }
    return b;
}

}  // namespace notchbox::capi

using notchbox::capi::world;

extern "C" {

int32_t nb_test_controller_product_id(void) {
    return notchbox::ControllerProductId;
}

int nb_test_add_device(int32_t product_id, int32_t usage_code, int silent, int32_t read_length,
                       int32_t write_length) {
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = product_id;
    hardware.usageCode = usage_code;
    hardware.silent = silent != 0;
    hardware.readLength = read_length;
    hardware.writeLength = write_length;
    return world()->device.addDevice(hardware);
}

int nb_test_add_controller(void) {
    return nb_test_add_device(notchbox::ControllerProductId, notchbox::ControllerUsageCode, 0, 14,
                              9);
}

void nb_test_set_enumeration_result(int32_t result) {
    world()->device.setEnumerationResult(result);
}

int nb_test_queue_report(int device, const uint8_t* bytes, size_t size) {
    if (bytes == nullptr && size != 0) {
        return -1;
    }
    return notchbox::capi::onDevice(device, [&](notchbox::ScriptedDevice& d, int i) {
        d.queueReport(i, std::vector<std::uint8_t>(bytes, bytes + size));
    });
}

int nb_test_unplug(int device) {
    return notchbox::capi::onDevice(device,
                                    [](notchbox::ScriptedDevice& d, int i) { d.unplug(i); });
}

int nb_test_plug(int device) {
    return notchbox::capi::onDevice(device, [](notchbox::ScriptedDevice& d, int i) { d.plug(i); });
}

size_t nb_test_writes(uint8_t* buf, size_t size, size_t* length) {
    const auto& w = *world();
    if (buf != nullptr) {
        std::memcpy(buf, w.lastWrite.data(), std::min(size, w.lastWrite.size()));
    }
    if (length != nullptr) {
        *length = w.lastWrite.size();
    }
    return w.writes;
}

void nb_test_advance(int64_t ms) {
    // The clock stops far short of overflowing, so that the loops' deadlines
    // (now + an interval) still fit: a quarter of int64's range is ~73
    // million years.
    constexpr int64_t kLatest = INT64_MAX / 4;
    const int64_t now = world()->clock->now();
    world()->clock->advance(std::clamp<int64_t>(ms, 0, kLatest - now));
}

int64_t nb_test_now(void) {
    return world()->clock->now();
}

void nb_test_use_system_clock(int on) {
    world()->systemClock = on != 0;
}

void nb_test_set_input_watchable(int on) {
    world()->device.setInputWatchable(on != 0);
}

}  // extern "C"
