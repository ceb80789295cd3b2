#pragma once

// Which key output levrix uses. "auto" takes the first that works: uinput
// (every desktop, Wayland included, and the console), then XTest (X11 and
// Wine windows), then printing the keys, with the reasons the others failed
// kept so the window can tell the operator what to do.

#include <functional>
#include <memory>
#include <string>

#include "app/levers/key_sink.h"
#include "gui/program_options.h"

namespace levrix::gui {

// Makers of the sinks; each throws KeySinkError with a message a person can
// act on when its output cannot be used.
struct KeySinkMakers {
    std::function<std::unique_ptr<KeySink>()> uinput;
    std::function<std::unique_ptr<KeySink>()> xtest;
    std::function<std::unique_ptr<KeySink>()> print;
};

struct KeyOutput {
    std::unique_ptr<KeySink> sink;
    // "uinput", "xtest" or "print".
    std::string name;
    // With auto: why keys are printed instead of typed; empty otherwise.
    std::string fallbackReason;
    // With auto when uinput failed: why. Only uinput reaches the windows of a
    // Wayland desktop, so the operator needs this even when XTest works.
    std::string uinputError;
};

// The sink for choice. An explicit uinput or xtest that fails throws its
// KeySinkError: the operator asked for that output and gets none silently.
KeyOutput chooseKeyOutput(KeysChoice choice, const KeySinkMakers& makers);

}  // namespace levrix::gui
