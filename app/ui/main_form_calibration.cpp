// MainForm: lever calibration and the dead zone's zero point.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"

namespace levrix {

namespace {

// One lever reading taken when the operator confirms a step: the control's
// property, the bound it becomes and the calibration value it is stored as.
struct Reading {
    std::int16_t (notchbox::Motrix::*property)() const;
    std::int32_t LeverState::*bound;
    const char* stored;
};

// The levers at their lower end give the maxima; the bail-off lever there is
// at its minimum.
constexpr std::array<Reading, 5> kLowerEnd = {{
    {&notchbox::Motrix::IndBrake, &LeverState::indBrakeMax, "c1max"},
    {&notchbox::Motrix::AutoBrake, &LeverState::autoBrakeMax, "c2max"},
    {&notchbox::Motrix::Throttle, &LeverState::throttleMax, "c3max"},
    {&notchbox::Motrix::Reverser, &LeverState::reverserMax, "c4max"},
    {&notchbox::Motrix::BailOff, &LeverState::bailOffMin, "c5min"},
}};
constexpr std::array<Reading, 1> kBailOffMoved = {{
    {&notchbox::Motrix::BailOff, &LeverState::bailOffMax, "c5max"},
}};
constexpr std::array<Reading, 4> kUpperEnd = {{
    {&notchbox::Motrix::IndBrake, &LeverState::indBrakeMin, "c1min"},
    {&notchbox::Motrix::AutoBrake, &LeverState::autoBrakeMin, "c2min"},
    {&notchbox::Motrix::Throttle, &LeverState::throttleMin, "c3min"},
    {&notchbox::Motrix::Reverser, &LeverState::reverserMin, "c4min"},
}};

// Texts by language index: 0 German, 1 English, 2 Spanish.
using Texts = std::array<const char*, 3>;

struct CalibrationStep {
    Texts caption;
    Texts text;
    std::span<const Reading> readings;
};

// The Spanish texts of steps 1 and 3 have two blanks after "veces y", and
// only the first English caption has a capital C: both as the window shows
// them.
const std::array<CalibrationStep, 3> kCalibrationSteps = {{
    {{"Hebel-Kalibrierung", "Lever-Calibration", "Selecci\xC3\xB3n calibrar"},
     {"Bitte bewegen Sie alle Hebel mehrmals hin und her und lassen Sie sie dann in der unteren "
      "End-Position stehen!",
      "Please move all lever back and in front off for several times and then leave them in the "
      "lower end position!",
      "Por favor, mueve todas las palancas atr\xC3\xA1s y adelante varias veces y  d\xC3\xA9jalas "
      "en la posici\xC3\xB3n m\xC3\xA1s baja al final!"},
     kLowerEnd},
    {{"Hebel-Kalibrierung", "Lever-calibration", "Selecci\xC3\xB3n calibrar"},
     {"Bitte bewegen Sie den Bailoff Hebel nach unten rechts und best\xC3\xA4tigen dies mit OK",
      "Please move the bailoff lever to the bottom right and confirm this with OK",
      "Por favor, mueve la palanca bailoff (freno locomotora) a la parte inferior derecha y "
      "confirma con Aceptar"},
     kBailOffMoved},
    {{"Hebel-Kalibrierung", "Lever-calibration", "Selecci\xC3\xB3n calibrar"},
     {"Bitte bewegen Sie alle Hebel mehrmals hin und her und lassen Sie sie dann in der oberen "
      "End-Position stehen!",
      "Please move all lever back and in front off for several times and then leave them in the "
      "upper end position!",
      "Por favor, mueve todas las palancas atr\xC3\xA1s y adelante varias veces y  d\xC3\xA9jalas "
      "en la posici\xC3\xB3n m\xC3\xA1s alta al final!"},
     kUpperEnd},
}};

}  // namespace

void MainForm::BitBtn5Click() {
    asCommand([this] {
        const auto i = static_cast<std::size_t>(std::clamp(ComboBox2.itemIndex(), 0, 2));
        for (const CalibrationStep& step : kCalibrationSteps) {
            if (dialogs_.message(step.text[i], step.caption[i], MessageButtons::OkCancel,
                                 MessageIcon::Information) != MessageResult::Ok) {
                return;  // what earlier steps stored stays
            }
            // One reading per lever, the control's last reported value at the
            // moment of the OK; no plausibility test.
            std::vector<StoredValue> values;
            for (const Reading& r : step.readings) {
                const std::int32_t reading = ((*motrix1_).*r.property)();
                lever_.*r.bound = reading;
                values.push_back({r.stored, std::to_string(reading)});
            }
            profiles::writeValues(store_, profiles::calibrationPath(), values);
        }
    });
}

void MainForm::ScrollBar1Change() {
    Label15.setText(std::to_string(ScrollBar1.position()));
}

}  // namespace levrix
