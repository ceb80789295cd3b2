#include "app/levers/key_output.h"

#include "app/keys/key_names.h"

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

bool KeyOutput::send(const keys::KeyStroke& stroke) {
    if (silenced()) {
        return false;
    }
    return strike(stroke);
}

bool KeyOutput::strike(const keys::KeyStroke& stroke) {
    for (std::size_t i = 0; i < stroke.count; ++i) {
        if (i > 0) {
            Delay(kPulseMillis);
        }
        const keys::KeyChord& chord = stroke.chords[i];
        if (chord.count == 0) {
            continue;
        }
        // A key held back ends the stroke: the hold that held it back let
        // every key up, the ones of this chord included.
        for (std::size_t k = 0; k + 1 < chord.count; ++k) {
            if (!press(chord.keys[k])) {
                return false;
            }
            if (!keys::isModifier(chord.keys[k])) {
                Delay(kPulseMillis);
            }
        }
        if (!press(chord.keys[chord.count - 1])) {
            return false;
        }
        Delay(kPulseMillis);
        releaseChord(chord);
    }
    return true;
}

void KeyOutput::pressChord(const keys::KeyChord& chord) {
    for (std::size_t k = 0; k < chord.count; ++k) {
        press(chord.keys[k]);
    }
}

void KeyOutput::releaseChord(const keys::KeyChord& chord) {
    for (std::size_t k = chord.count; k > 0; --k) {
        release(chord.keys[k - 1]);
    }
}

void KeyOutput::Delay(std::int32_t ms) {
    if (ms <= 0) {
        return;
    }
    loop_.delay(ms);
}

}  // namespace levrix
