/*
 * Gives the control's tests one set-up. Input enters through the scripted device and the loop's
 * clock. Results come out as text: reports through the device's write hook, events through the
 * sink, property names through the site. A test adds devices, creates the control and then moves
 * time forward, since the poll runs on the loop's timer.
 */
#pragma once

// A Motrix hosted in virtual time on a scripted controller, with every event,
// output report and property notification logged as text.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/bindings/scripted_device.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "runtime/virtual_event_loop.h"

namespace notchbox::testing {

struct RecordingSite : ControlSite {
    bool userMode = true;
    std::vector<std::string> changed;
    bool AmbientUserMode() const override { return userMode; }
    void PropertyChanged(std::string_view name) override { changed.emplace_back(name); }
};

struct RecordingEvents : MotrixEvents {
    // Must be set before the first event, because add reads the clock through it.
    levrix::VirtualEventLoop* loop = nullptr;
    std::vector<std::string> log;
    std::function<void(const std::string&)> onEvent;

    void add(const std::string& e) {
        // Logged before the handler runs, so an event keeps its start time even if its handler
        // waits, and events raised meanwhile come after it.
        log.push_back(std::to_string(loop->now()) + " " + e);
        if (onEvent) {
            onEvent(e);
        }
    }
    void ButtonChange(std::int16_t i, std::int16_t s) override {
        add("ButtonChange " + std::to_string(i) + " " + std::to_string(s));
    }
    void ReverserChange(std::int16_t v) override { add("ReverserChange " + std::to_string(v)); }
    void ThrottleChange(std::int16_t v) override { add("ThrottleChange " + std::to_string(v)); }
    void AutoBrakeChange(std::int16_t v) override { add("AutoBrakeChange " + std::to_string(v)); }
    void IndBrakeChange(std::int16_t v) override { add("IndBrakeChange " + std::to_string(v)); }
    void BailOffChange(std::int16_t v) override { add("BailOffChange " + std::to_string(v)); }
    void Switch1Change(std::int16_t v) override { add("Switch1Change " + std::to_string(v)); }
    void Switch2Change(std::int16_t v) override { add("Switch2Change " + std::to_string(v)); }
    void Unplugged() override { add("Unplugged"); }
};

inline ScriptedDevice::Hardware controllerHardware() {
    ScriptedDevice::Hardware s;
    s.productId = ControllerProductId;
    return s;
}

inline std::string joinBytes(std::span<const std::uint8_t> bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i ? " " : "") << int(bytes[i]);
    }
    return out.str();
}

class MotrixHarness {
  public:
    levrix::VirtualEventLoop loop;
    ScriptedDevice device;
    RecordingSite site;
    RecordingEvents events;
    std::vector<std::string> writes;
    // Declared last and so destroyed first, while the loop, device, site and sink it uses still
    // exist.
    std::unique_ptr<Motrix> motrix;

    MotrixHarness() {
        // The sink and the write hook hold pointers into this object, so a harness must stay where
        // it was built.
        events.loop = &loop;
        device.onWrite = [this](std::span<const std::uint8_t> r) {
            writes.push_back(joinBytes(r));
        };
    }

    // Adds the usual controller (14-byte input, 9-byte output reports).
    int addController() { return device.addDevice(controllerHardware()); }

    Motrix& create() {
        motrix = std::make_unique<Motrix>(loop, device, site);
        // Attached before InitNew, so that an event raised during the open would be logged too.
        motrix->setEventSink(&events);
        return *motrix;
    }
    // Creates the control and initialises it as a fresh one.
    Motrix& createAndInit() {
        create().InitNew();
        return *motrix;
    }
    // A timer due exactly at the end still runs: advance(50) from 0 includes the tick at 50.
    void advance(levrix::Millis ms) { loop.runUntil(loop.now() + ms); }
};

}  // namespace notchbox::testing
