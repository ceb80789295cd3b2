#include "app/levers/key_output.h"

namespace levrix {

bool KeyOutput::press(ScanCode scan) {
    if (silenced()) {
        return false;
    }
    if (pressCheck_) {
        // A copy: the check may replace itself.
        const std::function<bool()> check = pressCheck_;
        if (!check() || silenced()) {
            return false;
        }
    }
    sink_.press(scan);
    return true;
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

bool KeyOutput::pulse(ScanCode scan) {
    if (!press(scan)) {
        return false;
    }
    Delay(kPulseMillis);
    release(scan);
    return true;
}

void KeyOutput::chord(ScanCode modifier, ScanCode key) {
    if (!press(modifier)) {
        return;
    }
    if (!press(key)) {
        // Held back, and the modifier released with every key.
        return;
    }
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
