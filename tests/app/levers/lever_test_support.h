#pragma once

// The lever tests' window: the form harness with no controller until a test
// attaches one, in the default start state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ui/main_form.h"
#include "tests/support/form_harness.h"

namespace levrix::testing {

// A window in the default start state (steam profile, default calibration,
// German), before any tick has run.
class FormTest : public ::testing::Test, protected FormHarness {
  protected:
    FormTest() : FormHarness({.plugController = false}) { form->applyDefaultStartState(); }

    LeverState& s() { return form->leverState(); }

    ui::RadioButton& radio(LeverMode m) {
        switch (m) {
            case LeverMode::gashebel:
                return form->gashebel;
            case LeverMode::kombihebell:
                return form->kombihebell;
            case LeverMode::kombihebelb:
                return form->kombihebelb;
            case LeverMode::ubahn:
                return form->ubahn;
            case LeverMode::world:
                return form->world;
            case LeverMode::dampf:
            case LeverMode::None:
                break;
        }
        return form->dampf;
    }
    void selectMode(LeverMode m) { radio(m).select(); }
    // Whether LEDANzeige has written the digits since the window was created
    // (a fresh control shows the letter m on its hundreds digit).
    bool ledWritten() { return form->Motrix1().LEDSeg3() != notchbox::kLetterPatternM; }

    // Attaches a controller and lets the window's control open it.
    void attachController() {
        plugInController();
        openController();
    }
};

}  // namespace levrix::testing
