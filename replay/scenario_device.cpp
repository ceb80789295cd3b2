/*
 * Translates scenario lines about the controller into the state of one scripted device. A device
 * line becomes a DeviceSetup, from which setUp() rebuilds the device; other lines go through
 * parseChange(), which checks them without touching the device, and then apply(), which carries
 * them out. execute() joins these two for a caller that acts at once. The number returned by
 * addDevice() ties the steps together: setUp() renews it, and later changes address the controller
 * through it.
 */
#include "replay/scenario_device.h"

#include <string>
#include <utility>

#include "control/bindings/virtual_controller_model.h"
#include "control/controller_ids.h"
#include "control/motrix.h"

namespace levrix::replay {

namespace {

// The cast does not check the range; callers pass values that parseNumber() has limited to 0 to
// 255.
DeviceChange setByte(int offset, std::int64_t value) {
    DeviceChange d;
    d.kind = DeviceChange::Kind::SetByte;
    d.offset = offset;
    d.value = static_cast<std::uint8_t>(value);
    return d;
}

}  // namespace

std::optional<DeviceSetup> parseDeviceSetup(const Command& c) {
    if (c.name() != "device") {
        return std::nullopt;
    }
    expectArgs(c, 1, 1, "device present|absent|silent|enumfail");
    const std::string& how = c.arg(0);
    if (how == "present") {
        return DeviceSetup::Present;
    }
    if (how == "absent") {
        return DeviceSetup::Absent;
    }
    if (how == "silent") {
        return DeviceSetup::Silent;
    }
    if (how == "enumfail") {
        return DeviceSetup::EnumFail;
    }
    throw ScenarioError(c.line, "usage: device present|absent|silent|enumfail");
}

ScenarioDevice::ScenarioDevice() {
    // Takes the same path as a scenario line, so leaving out the device line equals "device
    // present".
    setUp(DeviceSetup::Present);
}

void ScenarioDevice::setUp(DeviceSetup how) {
    // The handler and the watch setting must be taken out before the assignment below replaces the
    // device's whole state. Otherwise a device line would cut Runner's trace off from the output
    // reports.
    auto onWrite = std::move(device_.onWrite);
    const bool watchable = device_.inputWatchable();
    device_ = notchbox::ScriptedDevice();
    device_.onWrite = std::move(onWrite);
    device_.setInputWatchable(watchable);
    notchbox::ScriptedDevice::Hardware hardware;
    hardware.productId = notchbox::ControllerProductId;
    hardware.usageCode = notchbox::ControllerUsageCode;
    hardware.silent = how == DeviceSetup::Silent;
    controller_ = device_.addDevice(hardware);
    if (how == DeviceSetup::Absent) {
        // The controller is added first and then unplugged, so controller_ still names a device
        // that a later "plug" line can attach.
        device_.unplug(controller_);
    } else if (how == DeviceSetup::EnumFail) {
        // Here the controller stays attached and only the enumeration result is set to a failure.
        device_.setEnumerationResult(notchbox::qxe::kFailed);
    }
}

std::optional<DeviceChange> ScenarioDevice::parseChange(const Command& c) const {
    const std::string& n = c.name();
    if (n == "lever") {
        expectArgs(c, 2, 2, "lever reverser|throttle|autobrake|indbrake|bailoff VALUE");
        // The model's table supplies both the accepted names and the report offsets. The name is
        // checked before the value, so a line with both wrong reports the lever.
        for (const auto& lever : notchbox::VirtualControllerModel::kLevers) {
            if (c.arg(0) == lever.id) {
                return setByte(lever.offset, parseNumber(c, 1, 0, 255, "VALUE"));
            }
        }
        throw ScenarioError(c.line, "unknown lever \"" + c.arg(0) +
                                        "\": reverser, throttle, autobrake, indbrake or bailoff");
    }
    if (n == "switch") {
        expectArgs(c, 2, 2, "switch 1|2 VALUE");
        // Limited to 1 or 2, so the choice below can treat anything but 1 as the second switch.
        const auto which = parseNumber(c, 0, 1, 2, "N");
        const auto value = parseNumber(c, 1, 0, 255, "VALUE");
        return setByte(which == 1 ? notchbox::report::kSwitch1 : notchbox::report::kSwitch2, value);
    }
    if (n == "press" || n == "release") {
        expectArgs(c, 1, 1, "press|release N");
        DeviceChange d;
        d.kind = n == "press" ? DeviceChange::Kind::Press : DeviceChange::Kind::Release;
        // Buttons count from 1, so 0 is refused here.
        d.button = static_cast<int>(parseNumber(c, 0, 1, notchbox::kButtonCount, "N"));
        return d;
    }
    if (n == "report") {
        // The limit follows the device's own state: with 14 bytes, "report 0 ff" passes as the
        // bytes 0 and 255, while a line of 15 bytes gets the usage error.
        const std::size_t length = device_.state(controller_).size();
        if (c.argc() < 1 || c.argc() > length) {
            throw ScenarioError(c.line, "usage: report B0 B1 ... (1 to " + std::to_string(length) +
                                            " hexadecimal bytes)");
        }
        DeviceChange d;
        d.kind = DeviceChange::Kind::Report;
        for (std::size_t i = 0; i < c.argc(); ++i) {
            d.bytes.push_back(parseHexByte(c, i));
        }
        return d;
    }
    if (n == "unplug" || n == "plug") {
        expectArgs(c, 0, 0, n.c_str());
        DeviceChange d;
        d.kind = n == "unplug" ? DeviceChange::Kind::Unplug : DeviceChange::Kind::Plug;
        return d;
    }
    return std::nullopt;
}

void ScenarioDevice::apply(const DeviceChange& change) {
    switch (change.kind) {
        case DeviceChange::Kind::SetByte:
            device_.setStateByte(controller_, change.offset, change.value);
            break;
        case DeviceChange::Kind::Press:
        case DeviceChange::Kind::Release:
            // Both kinds share this call; the comparison gives true for a press and false for a
            // release.
            device_.setButton(controller_, change.button, change.kind == DeviceChange::Kind::Press);
            break;
        case DeviceChange::Kind::Report:
            device_.queueReport(controller_, change.bytes);
            break;
        case DeviceChange::Kind::Unplug:
            device_.unplug(controller_);
            break;
        case DeviceChange::Kind::Plug:
            device_.plug(controller_);
            break;
    }
}

bool ScenarioDevice::execute(const Command& c) {
    auto change = parseChange(c);
    if (!change) {
        // Tells the caller to try the line as another command, as Runner does with "restart".
        return false;
    }
    apply(*change);
    return true;
}

}  // namespace levrix::replay
