#pragma once

// The controller as scenario lines drive it: one scripted controller of the
// build's model (input report 14 bytes, output report 9 bytes) and the lines
// that set it up and change it. levrix-replay applies each line as it reads
// it; the live scenario player checks every line when the file is read and
// applies it later, in real time. Both go through this class, so a scenario
// means the same to both.
//
//   device present|absent|silent|enumfail   setUp()
//   lever, switch, press, release, report, unplug, plug   parseChange(), apply()
//
// `restart` is not here: it calls the control, which belongs to the host.

#include <cstdint>
#include <optional>
#include <vector>

#include "control/bindings/scripted_device.h"
#include "replay/scenario.h"

namespace levrix::replay {

enum class DeviceSetup { Present, Absent, Silent, EnumFail };

// A checked device line, ready to apply.
struct DeviceChange {
    enum class Kind { SetByte, Press, Release, Report, Unplug, Plug };
    Kind kind = Kind::SetByte;
    int offset = 0;                   // SetByte: the report byte
    std::uint8_t value = 0;           // SetByte: its new value
    int button = 0;                   // Press, Release: 1 to 44
    std::vector<std::uint8_t> bytes;  // Report: from byte 0, missing bytes are 0

    bool operator==(const DeviceChange&) const = default;
};

// "device HOW"; nothing when c is another command. Throws ScenarioError for a
// malformed line.
std::optional<DeviceSetup> parseDeviceSetup(const Command& c);

class ScenarioDevice {
  public:
    // One controller, attached, its all-zero report ready.
    ScenarioDevice();

    notchbox::ScriptedDevice& device() { return device_; }
    const notchbox::ScriptedDevice& device() const { return device_; }
    int controller() const { return controller_; }

    // Replaces the controller by a fresh one set up as described; the device
    // object, its onWrite and whether it can be watched stay, so whoever
    // holds the port keeps it.
    void setUp(DeviceSetup how);

    // The change a device line asks for; nothing when c is not a device line.
    // Throws ScenarioError for a malformed one, before anything changes.
    std::optional<DeviceChange> parseChange(const Command& c) const;
    // Each change but unplug and plug queues one report of the whole new state.
    void apply(const DeviceChange& change);
    // parseChange() and apply() at once; false when c is not a device line.
    bool execute(const Command& c);

  private:
    notchbox::ScriptedDevice device_;
    int controller_ = 0;
};

}  // namespace levrix::replay
