#include "app/levers/key_output.h"

namespace levrix {

void KeyOutput::press(ScanCode scan) {
    if (silenced()) {
        return;
    }
    sink_.press(scan);
}

void KeyOutput::release(ScanCode scan) {
    // Every key went up when the hold for the focus began and none has gone
    // down since: a key-up now would only reach the window that has the
    // focus instead of the simulator.
    if (suspended(Hold::Focus)) {
        return;
    }
    sink_.release(scan);
}

void KeyOutput::pulse(ScanCode scan) {
    if (silenced()) {
        return;
    }
    press(scan);
    Delay(kPulseMillis);
    release(scan);
}

void KeyOutput::chord(ScanCode modifier, ScanCode key) {
    if (silenced()) {
        return;
    }
    press(modifier);
    press(key);
    Delay(kPulseMillis);
    release(key);
    release(modifier);
}

void KeyOutput::Delay(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    loop_.delay(ms);
}

}  // namespace levrix
