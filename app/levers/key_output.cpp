#include "app/levers/key_output.h"

#include "app/keys/key_names.h"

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

void KeyOutput::send(const keys::KeyStroke& stroke) {
    if (silenced()) {
        return;
    }
    strike(stroke);
}

void KeyOutput::strike(const keys::KeyStroke& stroke) {
    for (std::size_t i = 0; i < stroke.count; ++i) {
        if (i > 0) {
            Delay(kPulseMillis);
        }
        const keys::KeyChord& chord = stroke.chords[i];
        if (chord.count == 0) {
            continue;
        }
        for (std::size_t k = 0; k + 1 < chord.count; ++k) {
            press(chord.keys[k]);
            if (!keys::isModifier(chord.keys[k])) {
                Delay(kPulseMillis);
            }
        }
        press(chord.keys[chord.count - 1]);
        Delay(kPulseMillis);
        releaseChord(chord);
    }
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
