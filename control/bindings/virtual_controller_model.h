#pragma once

// The virtual controller: one scripted controller of the build's model as an
// operator works it on screen. Both programs' virtual controller windows
// draw this model and forward the operator's actions to it; neither keeps
// state of its own.
//
//   operator  -> setLever / setSwitch / setButton / unplug / plug
//             -> the controller's state changes, one input report of it is
//                queued for the control, onChanged(what)
//   control   -> WriteData(LED or speaker report) -> digits() / speakerOn(),
//                onChanged(what)
//   window    <- onChanged(what): redraws that part from the model
//
// An action that leaves the controller as it was queues nothing and tells
// nobody, as a lever that is not moved sends nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "control/bindings/scripted_device.h"
#include "control/motrix.h"

namespace notchbox {

class VirtualControllerModel {
  public:
    struct Lever {
        const char* id;     // as a scenario's lever line names it
        const char* label;  // as a window shows it
        int offset;         // its byte of the input report
    };
    static constexpr std::array<Lever, 5> kLevers = {{
        {"reverser", "Reverser", report::kReverser},
        {"throttle", "Throttle", report::kThrottle},
        {"autobrake", "Automatic brake", report::kAutoBrake},
        {"indbrake", "Independent brake", report::kIndBrake},
        {"bailoff", "Bail-off", report::kBailOff},
    }};
    // Lever step of Page Up / Page Down.
    static constexpr int kLeverPageStep = 16;
    static constexpr int kSwitchCount = 2;
    // Raw switch bytes for positions 1, 2 and 3; each decodes to that
    // position on both switches.
    static constexpr std::array<std::uint8_t, 3> kSwitchBytes = {0, 128, 255};

    enum class Part { Levers, Switches, Buttons, Digits, Speaker, Plug };

    // One controller of the build's model, plugged in, every byte 0.
    VirtualControllerModel();
    // Writes after this reach nobody.
    ~VirtualControllerModel();
    VirtualControllerModel(const VirtualControllerModel&) = delete;
    VirtualControllerModel& operator=(const VirtualControllerModel&) = delete;

    // The port the control reads and writes.
    QxeHid& device() { return device_; }
    const ScriptedDevice& scriptedDevice() const { return device_; }
    int controllerIndex() const { return controller_; }

    // The controller's state.
    int lever(std::size_t lever) const;
    // 1, 2 or 3, as the control decodes the switch's byte; which is 1 or 2.
    int switchPosition(int which) const;
    bool buttonDown(int button) const;
    bool plugged() const { return plugged_; }

    // The LED digits left to right: hundreds, tens, units (the control's
    // LEDSeg3, LEDSeg2, LEDSeg1) as segment patterns (bits 0..6 = segments
    // a..g). Blank until the first LED report.
    const std::array<std::uint8_t, 3>& digits() const { return digits_; }
    // Off until the first speaker report.
    bool speakerOn() const { return speakerOn_; }

    // The operator's actions. A value outside its range (lever 0..255,
    // switch 1 or 2 at position 1..3, button 1..44) is ignored.
    void setLever(std::size_t lever, int value);
    void setSwitch(int which, int position);
    void setButton(int button, bool down);
    // Reads drain what is queued, then the device is gone.
    void unplug();
    // Attached again under a new handle, its current state ready as one report.
    void plug();

    // Told after each change, with the part that changed.
    std::function<void(Part)> onChanged;

  private:
    std::uint8_t stateByte(int offset) const;
    void changed(Part part);
    void outputReport(std::span<const std::uint8_t> bytes);

    ScriptedDevice device_;
    int controller_ = 0;
    bool plugged_ = true;
    bool speakerOn_ = false;
    std::array<std::uint8_t, 3> digits_{};
};

}  // namespace notchbox
