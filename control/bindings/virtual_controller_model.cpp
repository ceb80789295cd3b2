/*
 * Models one controller on top of a scripted device, for something that shows and operates it.
 * Inputs go through the setters, which ignore bad or unchanged values, update the device state and
 * then announce the changed part. Outputs arrive the other way, through the device's write
 * callback, and are kept as digits and a speaker flag. Lever, switch and button positions are not
 * stored here but read back from the device state, so the two cannot drift apart.
 */
#include "control/bindings/virtual_controller_model.h"

#include "control/buttons.h"
#include "control/controller_ids.h"

namespace notchbox {

namespace {

int switchOffset(int which) {
    return which == 1 ? report::kSwitch1 : report::kSwitch2;
}

}  // namespace

VirtualControllerModel::VirtualControllerModel() {
    ScriptedDevice::Hardware hardware;
    hardware.productId = ControllerProductId;
    hardware.usageCode = ControllerUsageCode;
    controller_ = device_.addDevice(hardware);
    // The callback holds this, so the destructor clears it before the members go.
    device_.onWrite = [this](std::span<const std::uint8_t> bytes) { outputReport(bytes); };
}

VirtualControllerModel::~VirtualControllerModel() {
    device_.onWrite = nullptr;
}

std::uint8_t VirtualControllerModel::stateByte(int offset) const {
    return device_.state(controller_).at(static_cast<std::size_t>(offset));
}

int VirtualControllerModel::lever(std::size_t lever) const {
    return stateByte(kLevers.at(lever).offset);
}

// The two switches have separate decoders, so the raw byte must go to the one for its own switch.
int VirtualControllerModel::switchPosition(int which) const {
    const std::uint8_t raw = stateByte(switchOffset(which));
    return which == 1 ? DecodeSwitch1(raw) : DecodeSwitch2(raw);
}

bool VirtualControllerModel::buttonDown(int button) const {
    return (stateByte(report::buttonByte(button)) & report::buttonMask(button)) != 0;
}

void VirtualControllerModel::changed(Part part) {
    if (onChanged) {
        onChanged(part);
    }
}

void VirtualControllerModel::setLever(std::size_t lever, int value) {
    // The index test comes first because lever() throws on a bad index. An unchanged value queues
    // no report.
    if (lever >= kLevers.size() || value < 0 || value > 255 || this->lever(lever) == value) {
        return;
    }
    device_.setStateByte(controller_, kLevers[lever].offset, static_cast<std::uint8_t>(value));
    changed(Part::Levers);
}

void VirtualControllerModel::setSwitch(int which, int position) {
    if (which < 1 || which > kSwitchCount || position < 1 ||
        position > static_cast<int>(kSwitchBytes.size())) {
        return;
    }
    // Positions count from 1 and the table from 0, so position 1 takes entry 0.
    const std::uint8_t raw = kSwitchBytes[static_cast<std::size_t>(position - 1)];
    if (stateByte(switchOffset(which)) == raw) {
        return;
    }
    device_.setStateByte(controller_, switchOffset(which), raw);
    changed(Part::Switches);
}

void VirtualControllerModel::setButton(int button, bool down) {
    if (button < 1 || button > kButtonCount || buttonDown(button) == down) {
        return;
    }
    device_.setButton(controller_, button, down);
    changed(Part::Buttons);
}

void VirtualControllerModel::unplug() {
    if (!plugged_) {
        return;
    }
    // Set before the device call, which may run a watcher at once; that watcher then already sees
    // the controller as gone.
    plugged_ = false;
    device_.unplug(controller_);
    changed(Part::Plug);
}

void VirtualControllerModel::plug() {
    if (plugged_) {
        return;
    }
    plugged_ = true;
    device_.plug(controller_);
    changed(Part::Plug);
}

// The plugged_ test is needed besides isOpen, because unplugging leaves the interface marked open.
// Two bytes are the least that hold a command.
void VirtualControllerModel::outputReport(std::span<const std::uint8_t> bytes) {
    // A device that is gone or not opened shows nothing of what is written
    // to it (WriteData fails then).
    if (!plugged_ || !device_.isOpen(controller_) || bytes.size() < 2) {
        return;
    }
    if (bytes[1] == report::kLedCommand &&
        bytes.size() >= static_cast<std::size_t>(report::kLedLength)) {
        // Bytes 2, 3, 4 carry units, tens, hundreds; shown the way a number
        // reads.
        const std::array<std::uint8_t, 3> digits = {bytes[4], bytes[3], bytes[2]};
        // Bytes 5, 2, 1 at positions 2 to 4 become 1, 2, 5. Repeating the same number announces
        // nothing.
        if (digits != digits_) {
            digits_ = digits;
            changed(Part::Digits);
        }
    } else if (bytes[1] == report::kSpeakerCommand &&
               bytes.size() >= static_cast<std::size_t>(report::kSpeakerLength)) {
        const bool on = bytes[7] != 0;
        if (on != speakerOn_) {
            speakerOn_ = on;
            changed(Part::Speaker);
        }
    }
}

}  // namespace notchbox
