#pragma once

// What the lever translation reads from and writes to the main window. The
// window's controls are read at the moment of use, as the operator may change
// them at any time, also while a pulse sequence waits.

#include <cstdint>
#include <string>

#include "app/levers/lever_mode.h"

namespace levrix {

enum class LampColour { Lime, Red };

class LeverWindow {
  public:
    virtual ~LeverWindow() = default;

    // The selected mode radio button.
    virtual LeverMode leverMode() const = 0;
    // "R- Richtung" boxes: CheckBox6 (throttle), CheckBox1 (train brake),
    // CheckBox4 (engine brake).
    virtual bool throttleReversed() const = 0;
    virtual bool trainBrakeReversed() const = 0;
    virtual bool locoBrakeReversed() const = 0;
    // Dead zone: nullbereich ticked, and the zero point ScrollBar1.
    virtual bool deadZoneOn() const = 0;
    virtual std::int32_t deadZonePoint() const = 0;
    // Item index of the language list ComboBox2: -1 none, 0 de, 1 en, 2 es.
    virtual int languageIndex() const = 0;
    // Label16: the throttle position read-out.
    virtual void setPositionReadout(const std::string& text) = 0;
    // Shape7: the key-activity lamp.
    virtual void setLamp(LampColour colour) = 0;
    // Shows position within low..high as per cent on the LED digits.
    virtual void LEDANzeige(std::int32_t position, std::int32_t low, std::int32_t high) = 0;
};

}  // namespace levrix
