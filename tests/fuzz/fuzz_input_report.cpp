// Input reports come from the device: a report of any length and content is
// decoded without reading past it, and every event carries a value in range.

#include <cstdint>
#include <vector>

#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "runtime/virtual_event_loop.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Site final : notchbox::ControlSite {
    bool AmbientUserMode() const override { return true; }
};

struct CheckedEvents final : notchbox::MotrixEvents {
    void ButtonChange(std::int16_t index, std::int16_t state) override {
        FUZZ_CHECK(index >= 1 && index <= notchbox::kButtonCount);
        FUZZ_CHECK(state == 0 || state == 1);
    }
    static void lever(std::int16_t v) { FUZZ_CHECK(v >= 0 && v <= 255); }
    void ReverserChange(std::int16_t v) override { lever(v); }
    void ThrottleChange(std::int16_t v) override { lever(v); }
    void AutoBrakeChange(std::int16_t v) override { lever(v); }
    void IndBrakeChange(std::int16_t v) override { lever(v); }
    void BailOffChange(std::int16_t v) override { lever(v); }
    void Switch1Change(std::int16_t v) override { FUZZ_CHECK(v >= 1 && v <= 3); }
    void Switch2Change(std::int16_t v) override { FUZZ_CHECK(v >= 1 && v <= 3); }
};

}  // namespace

// Byte 0 of the input is the device's report length (0..63); the rest are
// reports of that length, one after the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    levrix::VirtualEventLoop loop;
    notchbox::ScriptedDevice device;
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.readLength = data[0] % 64;
    hardware.writeLength = data[0] / 64 * 4;  // 0, 4, 8 or 12
    const int dev = device.addDevice(hardware);
    Site site;
    CheckedEvents events;
    notchbox::Motrix motrix(loop, device, site);
    motrix.setEventSink(&events);
    motrix.InitNew();
    const std::size_t length =
        hardware.readLength == 0 ? 1 : static_cast<std::size_t>(hardware.readLength);
    for (std::size_t at = 1; at < size; at += length) {
        const std::size_t n = std::min(length, size - at);
        device.queueReport(dev, std::vector<std::uint8_t>(data + at, data + at + n));
    }
    loop.runUntil(100);
    return 0;
}
