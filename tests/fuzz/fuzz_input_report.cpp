// Input reports come from the device: a report of any length and content is
// decoded without reading past it, and every event carries a value in range.

#include <array>
#include <cstdint>
#include <memory>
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

// Checks every event and folds it into the input's outcome.
struct CheckedEvents final : notchbox::MotrixEvents {
    void add(std::uint64_t kind, std::int16_t a, std::int16_t b = 0) {
        levrix::fuzz::addToOutcome((kind << 32) | (static_cast<std::uint16_t>(a) << 16) |
                                   static_cast<std::uint16_t>(b));
    }
    void ButtonChange(std::int16_t index, std::int16_t state) override {
        FUZZ_CHECK(index >= 1 && index <= notchbox::kButtonCount);
        FUZZ_CHECK(state == 0 || state == 1);
        add(1, index, state);
    }
    void lever(std::uint64_t kind, std::int16_t v) {
        FUZZ_CHECK(v >= 0 && v <= 255);
        add(kind, v);
    }
    void ReverserChange(std::int16_t v) override { lever(2, v); }
    void ThrottleChange(std::int16_t v) override { lever(3, v); }
    void AutoBrakeChange(std::int16_t v) override { lever(4, v); }
    void IndBrakeChange(std::int16_t v) override { lever(5, v); }
    void BailOffChange(std::int16_t v) override { lever(6, v); }
    void Switch1Change(std::int16_t v) override {
        FUZZ_CHECK(v >= 1 && v <= 3);
        add(7, v);
    }
    void Switch2Change(std::int16_t v) override {
        FUZZ_CHECK(v >= 1 && v <= 3);
        add(8, v);
    }
};

constexpr levrix::Millis kPoll = 50;

// A controller of one report layout with its control, opened once and kept
// for every input of that layout: making a control and opening its device
// cost far more than decoding a few reports.
struct World {
    explicit World(const notchbox::ScriptedDevice::Hardware& hardware)
        : dev(device.addDevice(hardware)), motrix(loop, device, site) {
        motrix.setEventSink(&events);
        motrix.InitNew();
        FUZZ_CHECK(motrix.Opened());
    }

    // Brings the control back to the same state whatever the input before
    // left: each lever to 255 and then to 0 (a change of 3 or more always
    // counts with the default tolerance of 3, so both steps are taken from
    // any value), each switch to its first position, every button up; and
    // drops what the device recorded.
    void reset(std::size_t length) {
        device.queueReport(dev, std::vector<std::uint8_t>(length, 0xFF));
        device.queueReport(dev, std::vector<std::uint8_t>(length, 0));
        loop.runUntil(loop.now() + kPoll);
        FUZZ_CHECK(device.queued(dev) == 0);
        device.calls.clear();
    }

    levrix::VirtualEventLoop loop;
    notchbox::ScriptedDevice device;
    Site site;
    CheckedEvents events;
    int dev;
    notchbox::Motrix motrix;
};

}  // namespace

// Byte 0 of the input is the device's report length (0..63) and output
// report length; the rest are reports of that length, one after the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static std::array<std::unique_ptr<World>, 256> worlds;
    auto& world = worlds[data[0]];
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.readLength = data[0] % 64;
    hardware.writeLength = data[0] / 64 * 4;  // 0, 4, 8 or 12
    if (!world) {
        world = std::make_unique<World>(hardware);
    }
    const std::size_t length =
        hardware.readLength == 0 ? 1 : static_cast<std::size_t>(hardware.readLength);
    world->reset(static_cast<std::size_t>(hardware.readLength));
    levrix::fuzz::clearOutcome();
    for (std::size_t at = 1; at < size; at += length) {
        const std::size_t n = std::min(length, size - at);
        world->device.queueReport(world->dev, std::vector<std::uint8_t>(data + at, data + at + n));
    }
    world->loop.runUntil(world->loop.now() + 2 * kPoll);
    FUZZ_CHECK(world->device.queued(world->dev) == 0);
    return 0;
}
