#pragma once

// The application's one record of lever state: positions after clamping,
// calibration bounds, factors, pulse channels and key-activity flags. Owned by
// the main window; the lever handlers, the pulse timers, the profile loader,
// the calibration and the mode switches all work on it. Everything starts at
// zero (false).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace levrix {

struct LeverState {
    std::int32_t indBrakePos = 0;
    std::int32_t autoBrakePos = 0;
    std::int32_t throttlePos = 0;
    std::int32_t reverserPos = 0;
    std::int32_t subwaySpeed = 0;  // 130 or 170 once the bail-off lever chose a step
    std::int32_t indBrakeMin = 0;
    std::int32_t indBrakeMax = 0;
    std::int32_t autoBrakeMin = 0;
    std::int32_t autoBrakeMax = 0;
    std::int32_t throttleMin = 0;
    std::int32_t throttleMax = 0;
    std::int32_t reverserMin = 0;
    std::int32_t reverserMax = 0;
    std::int32_t bailOffMin = 0;
    std::int32_t bailOffMax = 0;
    double brakeFactor = 0;      // lever units per train-brake notch
    double throttleFactor = 0;   // lever units per throttle notch
    double reverserFactor = 0;   // lever units per cut-off step
    double locoBrakeFactor = 0;  // lever units per engine-brake notch
    // Pulse channels: the notch the lever stands for now, and the notch the
    // key pulses last drove the simulator to.
    std::int32_t indTarget = 0;
    std::int32_t indSent = 0;
    std::int32_t autoTarget = 0;
    std::int32_t autoSent = 0;
    std::int32_t throttleTarget = 0;
    std::int32_t throttleSent = 0;
    std::int32_t cutoffTarget = 0;
    std::int32_t cutoffSent = 0;
    std::int32_t reverserSent = 0;     // reverser position at the last direction key
    std::int32_t subwaySpeedSent = 0;  // speed step at the last speed key
    std::int32_t deadZoneHold = 0;     // 0 or 40
    // False while a pulse sequence of that group runs.
    bool throttleIdle = false;
    bool trainBrakeIdle = false;
    bool locoBrakeIdle = false;
    bool cutoffIdle = false;

    bool operator==(const LeverState&) const = default;
};

// Every field of the record in declaration order as name and value text:
// integers in decimal, doubles with up to 6 significant digits, flags as 0/1.
std::vector<std::pair<std::string, std::string>> leverStateFields(const LeverState& s);

// A double as "%.6g" would print it, independent of the locale.
std::string formatDouble(double v);

}  // namespace levrix
